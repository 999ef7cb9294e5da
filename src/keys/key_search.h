// Finding keys of the key table by a card number or a part of one. The number
// is typed in one of three notations and turned into the hexadecimal digits
// to look for in the key numbers:
//   "x1234ABCD"  hexadecimal (lower-case x only; up to FFFFFFFF)
//   "123.45678"  facility.card, both decimal: facility in hex (at least two
//                digits) followed by the card in hex (at least four digits)
//   "123456789"  a decimal number up to 2147483647
// The digits found are matched as a case-sensitive substring of characters
// 5-14 of each code, which are the ten digits of the key number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qd {

enum class TKeySearchError { None, Empty, BadNumber };

struct TKeySearchPattern {
    TKeySearchError error = TKeySearchError::None;
    std::string digits;  // upper-case hexadecimal, at least two
};

// The pattern for the text of the number field (blanks around it ignored).
TKeySearchPattern MakeKeySearchPattern(std::string_view text);

// What the result label says for a pattern that could not be made.
const char* KeySearchErrorText(TKeySearchError error);

// The key number part of a code: its characters 5 to 14 (fewer when short).
std::string_view CodeNumberPart(std::string_view code);

// Indices of the codes whose number part contains `digits`, in order.
std::vector<std::size_t> FindKeyCodes(const std::vector<std::string>& codes, std::string_view digits);

}  // namespace qd
