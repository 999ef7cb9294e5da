// Whole-file reads for the key files; writes go through the one atomic
// writer (base/atomic_file.h).
#pragma once

#include <cstddef>
#include <string>

#include "base/atomic_file.h"

namespace qd {

// Reads the file into `data`. On failure returns false with a message that
// names the file and the system's reason. Files over `maxBytes` are refused
// (a key list of a million keys is about 100 MB).
constexpr std::size_t kMaxKeyFileBytes = std::size_t{512} << 20;
bool ReadWholeFile(const std::string& path, std::string& data, std::string& error,
                   std::size_t maxBytes = kMaxKeyFileBytes);

}  // namespace qd
