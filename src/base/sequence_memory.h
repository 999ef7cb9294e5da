// The sequence byte the command-line tool used last on each channel, kept
// between runs. A controller answers a frame whose sequence byte equals that
// of the frame before from its resend cache, without doing the work: a run
// that started on the byte the previous run ended with would have its first
// command taken for a repeat. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qd {

// The byte remembered for `channel` in the file at `path`; nothing when the
// file is missing, unreadable or holds no good line for it.
std::optional<uint8_t> LastSequence(const std::string& path, const std::string& channel);

// Puts `sequence` for `channel` into the file (written atomically), keeping
// the other channels' lines that are well formed, the newest few dozen only.
// False with the reason in `error` when the file cannot be written.
bool RememberSequence(const std::string& path, const std::string& channel, uint8_t sequence,
                      std::string& error);

// The engine sends its first frame with the start byte plus one: a drawn
// start byte that would make that frame repeat `last` is moved on by one.
uint8_t StartAvoiding(uint8_t drawn, std::optional<uint8_t> last);

}  // namespace qd
