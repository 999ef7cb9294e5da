// The desktop reader's lines: pieces joined, carriage returns split, blanks
// trimmed, runaway text dropped; codes made from the lines.
#include <gtest/gtest.h>

#include "keys/reader_lines.h"

using namespace qd;

using Lines = std::vector<std::string>;

TEST(ReaderLines, SplitsAtCarriageReturnsAcrossPieces) {
    TReaderLineSplitter s;
    EXPECT_EQ(s.Feed("00123").lines, Lines{});
    EXPECT_EQ(s.Pending(), "00123");
    EXPECT_EQ(s.Feed("45678\r").lines, Lines{"0012345678"});
    EXPECT_EQ(s.Pending(), "");
    EXPECT_EQ(s.Feed("\n AB12 \r\nCD34\r12").lines, (Lines{"AB12", "CD34"}));
    EXPECT_EQ(s.Pending(), "12");
    // Empty lines (CR after CR, blanks only) give nothing.
    s.Clear();
    EXPECT_EQ(s.Feed("\r\r  \t\r\n\r").lines, Lines{});
}

TEST(ReaderLines, TextWithoutEndIsDroppedBeyondTheLimit) {
    TReaderLineSplitter s;
    const std::string junk(TReaderLineSplitter::kMaxPending, 'A');
    auto r = s.Feed(junk);
    EXPECT_EQ(r.dropped, 0u);
    r = s.Feed("B12\r");
    EXPECT_EQ(r.dropped, TReaderLineSplitter::kMaxPending);
    EXPECT_EQ(r.lines, Lines{"B12"});
    // A long stream never holds more than the limit.
    for (int i = 0; i < 100; ++i) s.Feed(junk);
    EXPECT_LE(s.Pending().size(), TReaderLineSplitter::kMaxPending);
}

TEST(ReaderLines, CodesAndDuplicates) {
    EXPECT_EQ(ReaderCodeText("0012345678"), "4E03001234567803");
    EXPECT_EQ(ReaderCodeText("ZZ"), "?");
    EXPECT_EQ(ReaderCodeText("12345678901234567"), "?");  // more than 64 bits
    EXPECT_EQ(TrimReaderLine("\x01\t 12ab \x7f"), "12ab");
    const std::vector<std::string> numbers = {"00AB12", "ZZ"};
    EXPECT_TRUE(ContainsNumberNoCase(numbers, "00ab12"));
    EXPECT_TRUE(ContainsNumberNoCase(numbers, "zz"));
    EXPECT_FALSE(ContainsNumberNoCase(numbers, "00AB1"));
}
