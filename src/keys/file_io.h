// Whole-file reads and atomic writes for the key files.
#pragma once

#include <cstddef>
#include <string>

namespace qd {

// Reads the file into `data`. On failure returns false with a message that
// names the file and the system's reason. Files over `maxBytes` are refused
// (a key list of a million keys is about 100 MB).
constexpr std::size_t kMaxKeyFileBytes = std::size_t{512} << 20;
bool ReadWholeFile(const std::string& path, std::string& data, std::string& error,
                   std::size_t maxBytes = kMaxKeyFileBytes);

// Writes `data` to a temporary file in the target's folder, flushes it to
// disk and renames it over the target, so the target is either the old file
// or the complete new one. On failure the temporary file is removed, the old
// file stays as it was, and `error` names the file and the reason.
bool WriteFileAtomic(const std::string& path, const std::string& data, std::string& error);

}  // namespace qd
