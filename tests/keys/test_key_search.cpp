// The search notations and the substring search over the key numbers.
#include <gtest/gtest.h>

#include "keys/key_search.h"

using namespace qd;

// Dotted text reads as a decimal high part and a decimal low part, and the low part becomes four
// hex digits. So 123.45678 gives 7B and B26E, the same 7BB26E as plain 8106606 (123*65536+45678).
// In 0.1 the low part 1 is padded to 0001.
TEST(KeySearch, Notations) {
    struct Case {
        const char* text;
        const char* digits;  // "": the error below
        TKeySearchError error;
    };
    // Plain decimal is accepted up to 2147483647, and 5 becomes 05. A leading x means hex: taken
    // in either case, upper-cased, stripped of leading zeros, and limited to 32 bits of value.
    // Outer blanks are trimmed, while signs, inner blanks, a capital X and an empty half of a
    // dotted number all fail.
    const Case cases[] = {
        {"123.45678", "7BB26E", TKeySearchError::None},
        {"123456789", "75BCD15", TKeySearchError::None},
        {"x1234ABCD", "1234ABCD", TKeySearchError::None},
        {"x1234abcd", "1234ABCD", TKeySearchError::None},
        {"5", "05", TKeySearchError::None},
        {" 8106606 ", "7BB26E", TKeySearchError::None},
        {"0.1", "000001", TKeySearchError::None},
        {"x00000000FF", "FF", TKeySearchError::None},  // leading zeros allowed
        {"xFFFFFFFF", "FFFFFFFF", TKeySearchError::None},
        {"2147483647", "7FFFFFFF", TKeySearchError::None},
        {"", "", TKeySearchError::Empty},
        {"   ", "", TKeySearchError::Empty},
        {"X12", "", TKeySearchError::BadNumber},
        {"12.-3", "", TKeySearchError::BadNumber},
        {"12.", "", TKeySearchError::BadNumber},
        {".5", "", TKeySearchError::BadNumber},
        {"1.2.3", "", TKeySearchError::BadNumber},
        {"x100000000", "", TKeySearchError::BadNumber},
        {"x", "", TKeySearchError::BadNumber},
        {"xG1", "", TKeySearchError::BadNumber},
        {"2147483648", "", TKeySearchError::BadNumber},
        {"-5", "", TKeySearchError::BadNumber},
        {"+5", "", TKeySearchError::BadNumber},
        {"1 2", "", TKeySearchError::BadNumber},
    };
    // The case text goes into each failure message so a bad case can be found at once.
    for (const auto& c : cases) {
        const auto p = MakeKeySearchPattern(c.text);
        EXPECT_EQ(p.error, c.error) << c.text;
        EXPECT_EQ(p.digits, c.digits) << c.text;
    }
    EXPECT_STREQ(KeySearchErrorText(TKeySearchError::Empty), "Не указан номер ключа для поиска");
    EXPECT_STREQ(KeySearchErrorText(TKeySearchError::BadNumber), "Ошибка в номере");
}

// Only the ten characters from index 4 of a code are searched, and case matters. So 7BB26E at the
// start of code 1, or in lower case in code 2, is not found. Code 5 is fourteen characters long
// and still holds a ten-character part, 0000007BB2. Results come back as indices in code order.
TEST(KeySearch, MatchesOnlyTheNumberDigitsOfEachCode) {
    const std::vector<std::string> codes = {
        "4E0300007BB26E03",  // number 00007BB26E
        "7BB26E0000000001",  // the digits outside the number part
        "4e0300007bb26e03",  // stored in lower case: not matched
        "",                  // no code
        "0300",              // too short to hold a number
        "03000000007BB2",    // cut short: the part it has
    };
    EXPECT_EQ(FindKeyCodes(codes, "7BB26E"), (std::vector<std::size_t>{0}));
    EXPECT_EQ(FindKeyCodes(codes, "7BB2"), (std::vector<std::size_t>{0, 5}));
    EXPECT_EQ(FindKeyCodes(codes, "FFFF"), (std::vector<std::size_t>{}));
    // An empty pattern matches no code rather than every code.
    EXPECT_EQ(FindKeyCodes(codes, ""), (std::vector<std::size_t>{}));
    EXPECT_EQ(std::string(CodeNumberPart("4E0300007BB26E03")), "00007BB26E");
}
