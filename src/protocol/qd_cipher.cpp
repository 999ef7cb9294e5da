// The inner-block cipher: the output stage of RC4 over a 64-entry state that
// is reloaded from the installation's table for every block.
#include <utility>

#include "protocol/qd_com.h"

namespace qd {

namespace {

// Returns the digit's value 0 to 15, or -1 for any other character, which makes the parser reject
// the whole text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Reads hex digit pairs, skipping blanks anywhere, even between the two digits of a pair; "3F"
// gives 63, while "40" gives 64 and fails.
std::optional<TCipherTable> ParseCipherTable(std::string_view hex128) {
    TCipherTable table{};
    std::array<bool, 64> seen{};
    std::size_t count = 0;
    int high = -1;
    for (char c : hex128) {
        if (IsBlank(c)) continue;
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
            continue;
        }
        const int value = high * 16 + digit;
        high = -1;
        // The values must all differ and stay below 64, and there may be no more than the table
        // holds.
        if (count >= table.size() || value >= 64 || seen[value]) return std::nullopt;
        seen[value] = true;
        table[count++] = static_cast<uint8_t>(value);
    }
    // An odd digit count or a short table also fails.
    if (high >= 0 || count != table.size()) return std::nullopt;
    return table;
}

std::string StreamCipher(const TCipherTable& table, std::string_view block) {
    // A copy is taken so every block starts from the same state; XOR with that keystream both
    // enciphers and deciphers.
    TCipherTable s = table;
    unsigned i = 0;
    unsigned j = 0;
    std::string out(block);
    for (char& c : out) {
        i = (i + 1) & 63u;
        j = (j + s[i]) & 63u;
        std::swap(s[i], s[j]);
        const uint8_t k = s[(s[i] + s[j]) & 63u];
        c = static_cast<char>(static_cast<uint8_t>(c) ^ k);
    }
    return out;
}

}  // namespace qd
