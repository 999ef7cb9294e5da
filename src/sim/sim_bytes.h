// Little-endian field helpers for building and reading payloads by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qd::sim {

// Appends the low `width` bytes of value, least significant first: 0x1234 with width 2 gives 0x34
// then 0x12.
inline void PutLE(std::string& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline uint64_t GetLE(std::string_view in, std::size_t offset, int width) {
    uint64_t v = 0;
    // Builds the value from the highest byte down; bytes past the end of the input read as 0.
    for (int i = width - 1; i >= 0; --i) {
        std::size_t at = offset + static_cast<std::size_t>(i);
        v = (v << 8) | (at < in.size() ? static_cast<uint8_t>(in[at]) : 0u);
    }
    return v;
}

inline uint8_t ByteAt(std::string_view in, std::size_t offset) {
    return offset < in.size() ? static_cast<uint8_t>(in[offset]) : 0;
}

}  // namespace qd::sim
