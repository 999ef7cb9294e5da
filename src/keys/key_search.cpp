/*
 * Turns the text typed in the number field into upper-case hexadecimal digits and finds the key
 * codes that contain them. MakeKeySearchPattern trims the text, picks the notation by a leading x
 * or a dot, parses each part with Unsigned and formats it with Hex. FindKeyCodes then looks for
 * those digits inside the number part that CodeNumberPart cuts out of each code.
 */
#include "keys/key_search.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace qd {

namespace {

constexpr uint64_t kMaxDecimal = 2147483647;
constexpr uint64_t kMaxHex = 0xFFFFFFFF;

// The unsigned cast keeps bytes of 0x80 and above, such as UTF-8 letters, from counting as blanks;
// every control character does count.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Digits only (no sign, no blanks) of the base, value at most `max`.
std::optional<uint64_t> Unsigned(std::string_view s, int base, uint64_t max) {
    if (s.empty()) return std::nullopt;
    // This loop refuses any character outside the base's digits, so signs, blanks and, in base 10,
    // hex letters fail.
    for (char c : s) {
        const bool digit = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(base == 16 && hex)) return std::nullopt;
    }
    uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The text must be used up entirely, and overflow or a value above max also fails.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

std::string Hex(uint64_t v, int width) {
    char buf[24];
    // Upper-case and zero-padded to at least `width` digits, with longer values keeping every
    // digit: 5 gives "05", and 45678 at width 4 gives "B26E".
    std::snprintf(buf, sizeof buf, "%0*llX", width, static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

TKeySearchPattern MakeKeySearchPattern(std::string_view text) {
    text = Trim(text);
    TKeySearchPattern p;
    if (text.empty()) {
        p.error = TKeySearchError::Empty;
        return p;
    }
    if (text.front() == 'x') {
        // Only a lower-case x marks hex: "x1a" gives "1A".
        if (const auto v = Unsigned(text.substr(1), 16, kMaxHex)) p.digits = Hex(*v, 2);
    } else if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        const auto facility = Unsigned(text.substr(0, dot), 10, kMaxDecimal);
        const auto card = Unsigned(text.substr(dot + 1), 10, kMaxDecimal);
        // "123.45678" gives "7B" followed by "B26E", that is "7BB26E"; an empty side or a second
        // dot fails the parse.
        if (facility && card) p.digits = Hex(*facility, 2) + Hex(*card, 4);
    } else if (const auto v = Unsigned(text, 10, kMaxDecimal)) {
        p.digits = Hex(*v, 2);
    }
    // A parse that fails leaves the digits empty, and that is the only way to reach BadNumber.
    if (p.digits.empty()) p.error = TKeySearchError::BadNumber;
    return p;
}

const char* KeySearchErrorText(TKeySearchError error) {
    switch (error) {
        case TKeySearchError::Empty: return "Не указан номер ключа для поиска";
        case TKeySearchError::BadNumber: return "Ошибка в номере";
        case TKeySearchError::None: break;
    }
    return "";
}

std::string_view CodeNumberPart(std::string_view code) {
    // A code of four characters or fewer has no number part, so no search finds it.
    if (code.size() <= 4) return {};
    return code.substr(4, 10);
}

std::vector<std::size_t> FindKeyCodes(const std::vector<std::string>& codes, std::string_view digits) {
    std::vector<std::size_t> found;
    // An empty pattern would be found in every code, so it matches none.
    if (digits.empty()) return found;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (CodeNumberPart(codes[i]).find(digits) != std::string_view::npos) found.push_back(i);
    return found;
}

}  // namespace qd
