// Small helpers for the frame codec tests: hex text, answer frames with a good FCS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/qd_com.h"

namespace qdtest {

// "FD 00 01" -> bytes; blanks are ignored.
inline std::string Hex(std::string_view text) {
    std::string out;
    int high = -1;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<char>(high * 16 + d));
            high = -1;
        }
    }
    return out;
}

// Bytes -> "FD 00 01".
inline std::string ToHex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Appends the complemented FCS, low byte first.
inline std::string WithFcs(std::string frame) {
    const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
    frame.push_back(static_cast<char>(fcs & 0xFF));
    frame.push_back(static_cast<char>(fcs >> 8));
    return frame;
}

// An unstuffed answer: address field, sequence, code, payload, FCS.
inline std::string Answer(std::string_view addressField, uint8_t seq, uint8_t code,
                          std::string_view payload) {
    std::string frame(addressField);
    frame.push_back(static_cast<char>(seq));
    frame.push_back(static_cast<char>(code));
    frame.append(payload);
    return WithFcs(frame);
}

// A permutation of 0..63 of the tests' own (37 is odd, so i*37+11 mod 64 is one).
inline qd::TCipherTable TestTable() {
    qd::TCipherTable t{};
    for (int i = 0; i < 64; ++i) t[i] = static_cast<uint8_t>((i * 37 + 11) % 64);
    return t;
}

}  // namespace qdtest
