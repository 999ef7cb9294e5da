/*
 * Converts text between Windows-1251 bytes and UTF-8. Bytes below 0x80 pass through both ways, and
 * 0xC0-0xFF map by arithmetic onto U+0410..U+044F. Bytes 0x80-0xBF use the kHigh table, read
 * forward when decoding and searched backward by FromCodePoint when encoding. Anything with no
 * counterpart, broken UTF-8 included, becomes one "?".
 */
#include "keys/cp1251.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qd {

namespace {

// Bytes 0x80-0xBF; 0xC0-0xFF are А..я (U+0410..U+044F) in order. 0 = unassigned.
constexpr std::array<uint16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Encodes one code point as one to three UTF-8 bytes. The callers here pass only table entries or
// U+0410..U+044F, all below 0x10000. Example: U+0410 gives 0xC0|0x10 = 0xD0, then 0x80|0x10 =
// 0x90.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char FromCodePoint(uint32_t cp) {
    if (cp < 0x80) return static_cast<char>(cp);
    // The contiguous Cyrillic block needs no search: U+044F gives 0xC0 + 0x3F = 0xFF.
    if (cp >= 0x0410 && cp <= 0x044F) return static_cast<char>(0xC0 + (cp - 0x0410));
    const auto it = std::find(kHigh.begin(), kHigh.end(), static_cast<uint16_t>(cp));
    // A table hit becomes 0x80 plus its index; any other code point has no byte in the code page.
    if (cp != 0 && it != kHigh.end()) return static_cast<char>(0x80 + (it - kHigh.begin()));
    return '?';
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) out += ch;
        else if (b >= 0xC0) AppendUtf8(out, 0x0410u + (b - 0xC0u));
        else if (kHigh[b - 0x80] == 0) out += '?';
        else AppendUtf8(out, kHigh[b - 0x80]);
    }
    return out;
}

std::string Utf8ToCp1251(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length. Continuation bytes 0x80-0xBF, 0xC0-0xC1, and
        // 0xF8 and above give 0, so they count as stray.
        const int len = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        uint32_t cp = len == 4 ? (b & 0x07u) : len == 3 ? (b & 0x0Fu) : (b & 0x1Fu);
        // The whole sequence must lie inside the text, and each following byte must have the form
        // 10xxxxxx.
        bool valid = len > 0 && i + static_cast<std::size_t>(len) <= text.size();
        for (int k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) valid = false;
            else cp = (cp << 6) | (c & 0x3Fu);
        }
        if (!valid) {  // one "?" per stray byte
            out += '?';
            // Only the lead byte is skipped, so the bytes after it are examined afresh: "\xD0A"
            // yields "?A".
            ++i;
            continue;
        }
        out += FromCodePoint(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

}  // namespace qd
