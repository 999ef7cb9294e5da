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

TEST(ReaderLines, OverlongLinesAreDroppedWholeAndNoFragmentBecomesACard) {
    std::string lfNumbers;  // a reader ending its numbers with LF, one CR at the end
    for (int i = 0; i < 10; ++i) lfNumbers += "1234561\n";
    std::string lfOverlong;
    for (int i = 0; i < 40; ++i) lfOverlong += "2345623\n";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        Lines lines;  // what becomes a row
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"257 ones", {std::string(257, '1') + "\r"}, {}, {}},
        {"260 ones in pieces", {std::string(200, '1'), std::string(60, '1'), "\r"}, {}, {}},
        {"limit exactly", {std::string(256, '1') + "\r"}, {std::string(256, '1')}, {"?"}},
        {"LF-ended numbers", {lfNumbers + "\r"}, {lfNumbers.substr(0, lfNumbers.size() - 1)}, {"?"}},
        {"LF-ended numbers over the limit", {lfOverlong + "\r"}, {}, {}},
        {"good card", {"0012345678\r"}, {"0012345678"}, {"4E03001234567803"}},
        {"good card after an overlong line",
         {std::string(300, 'A'), "B12\r0012345678\r"},
         {"0012345678"},
         {"4E03001234567803"}},
    };
    for (const Case& c : cases) {
        TReaderLineSplitter s;
        Lines lines;
        for (const auto& piece : c.pieces) {
            auto r = s.Feed(piece);
            lines.insert(lines.end(), r.lines.begin(), r.lines.end());
            EXPECT_LE(s.Pending().size(), TReaderLineSplitter::kMaxPending) << c.name;
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        std::vector<std::string> codes;
        for (const auto& l : lines) codes.push_back(ReaderCodeText(l));
        EXPECT_EQ(codes, c.codes) << c.name;
    }
    // A long stream without an end never holds more than the limit, and the
    // first carriage return after it ends the dropped line.
    TReaderLineSplitter s;
    std::size_t dropped = 0;
    for (int i = 0; i < 100; ++i) dropped += s.Feed(std::string(TReaderLineSplitter::kMaxPending, 'A')).dropped;
    EXPECT_LE(s.Pending().size(), TReaderLineSplitter::kMaxPending);
    const auto r = s.Feed("\rAB\r");
    EXPECT_EQ(r.lines, Lines{"AB"});
    EXPECT_EQ(dropped + r.dropped, 100 * TReaderLineSplitter::kMaxPending + 1);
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
