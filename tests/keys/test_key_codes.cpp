// Key numbers, the two checksums, the code makers and the whole-table code
// operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/key_codes.h"
#include "protocol/qd_data.h"

using namespace qd;

namespace {

// Only the code and number cells are filled; every other cell keeps the default of a fresh
// TKeyRow, so later checks see only what the function under test wrote.
TKeyRow RowWithCode(const std::string& code, const std::string& number = "") {
    TKeyRow row;
    row[kcol::Code] = code;
    row[kcol::Number] = number;
    return row;
}

}  // namespace

TEST(KeyCodes, DallasCrcOfTheOneWireExampleAndItsLogLine) {
    std::vector<std::string> log;
    const uint64_t serial = 0x00000001B81C02ull;  // 02 1C B8 01 00 00 00, least significant first
    // With a logger, one call over seven bytes yields a single log line, and that line carries the
    // result A2, as the find below checks.
    EXPECT_EQ(Crc8Dallas(serial, 7, [&](const std::string& s) { log.push_back(s); }), 0xA2);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("A2"), std::string::npos);
    // With the CRC as the eighth byte, the CRC over all eight is zero.
    EXPECT_EQ(Crc8Dallas(serial | (0xA2ull << 56), 8), 0);
    // A byte count of zero yields 0 whatever the serial holds.
    EXPECT_EQ(Crc8Dallas(serial, 0), 0);
}

TEST(KeyCodes, WiegandParityOver24Bits) {
    struct Case {
        uint64_t value;
        int parity;
    } cases[] = {
        {0, 1},            // no ones below bit 12: odd parity bit set
        {1, 0},
        {1u << 12, 3},     // one in the high half: even parity bit set too
        {0xFFF, 1},        // twelve ones: odd parity bit set
        {0xFFF000, 1},     // twelve ones above: even parity bit clear
        {1u << 24, 1},     // bits above the frame do not count
    };
    // Each result packs two bits, as the cases show: bit 0 is odd parity over bits 0-11 and bit 1
    // is even parity over bits 12-23, so 1<<12 gives 1|2 = 3. The value is streamed so that a
    // failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(WiegandParity(c.value, 24), c.parity) << c.value;

    // For a 24-bit frame the single logged line names the bit span, 0 to 23, which the two finds
    // check.
    std::vector<std::string> log;
    WiegandParity(0, 24, [&](const std::string& s) { log.push_back(s); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" 0 "), std::string::npos);
    EXPECT_NE(log[0].find(" 23"), std::string::npos);
}

TEST(KeyCodes, IndexAndReaderCodes) {
    // Codes print as 16 hex digits, most significant first; index 5 shows as the 05 just above the
    // low byte 02.
    EXPECT_EQ(Int64ToHex16(MakeIndexCode(5)), "0001000000000502");

    // MakeReaderCode returns an optional that is empty for text it does not take as a key number.
    const auto code = MakeReaderCode("0012345678");
    ASSERT_TRUE(code);
    // The ten digits 0012345678 land in bits 8-47, between the low byte 03 and the high bytes
    // 4E03, and KeyNumberFromCode reads those same bits back.
    EXPECT_EQ(Int64ToHex16(*code), "4E03001234567803");
    EXPECT_EQ(KeyNumberFromCode(*code), "0012345678");
    EXPECT_EQ(MakeReaderCode(" 12345678 "), code);  // blanks around the number are ignored

    // Rejected in turn: empty text, non-digits, an inner blank, a 0x prefix and seventeen
    // significant digits.
    for (const char* bad : {"", "ZZ", "12 34", "0x12", "11112222333344445"})
        EXPECT_FALSE(MakeReaderCode(bad)) << bad;
    EXPECT_TRUE(MakeReaderCode("00000000000000000001"));  // leading zeros are not digits that count
}

TEST(KeyCodes, NumberIsBitsEightToFortySeven) {
    // Bits 8-47 come back as ten hex digits with zeros kept, so the code 0x502 reads 0000000005.
    EXPECT_EQ(KeyNumberFromCode(0x1F00AB1234567803ull), "AB12345678");
    EXPECT_EQ(KeyNumberFromCode(0x0000000000000502ull), "0000000005");
}

TEST(KeyCodes, NumberRefreshKeepsTheNumberOfAnUnparsableCode) {
    TKeyTable table;
    table.AppendRow(RowWithCode("1F00AB1234567803", "old"));
    table.AppendRow(RowWithCode("ZZ", "kept"));
    table.AppendRow(RowWithCode(" 0000000000000502 ", ""));
    table.AppendRow(RowWithCode("", "empty code"));
    int notices = 0;
    table.SetObserver([&](const TKeyTableChange&) { ++notices; });

    // Each row's number is rebuilt from its code. Row 1's code does not parse and row 3's is
    // empty, so both keep their numbers. The blanks around row 2's code are ignored.
    RefreshKeyNumbers(table);

    EXPECT_EQ(table.Cell(0, kcol::Number), "AB12345678");
    EXPECT_EQ(table.Cell(1, kcol::Number), "kept");
    EXPECT_EQ(table.Cell(2, kcol::Number), "0000000005");
    EXPECT_EQ(table.Cell(3, kcol::Number), "empty code");
    // The whole refresh reaches the observer as one change, not as one change per row.
    EXPECT_EQ(notices, 1);
}

TEST(KeyCodes, ByteReversalSkipsRowsWithoutACode) {
    TKeyTable table;
    table.AppendRow(RowWithCode("4E03001234567803"));
    table.AppendRow(RowWithCode("ZZ", "kept"));
    int notices = 0;
    table.SetObserver([&](const TKeyTableChange&) { ++notices; });

    // The return counts the rows changed. Only row 0 has a parsable code, so the result is 1.
    EXPECT_EQ(ReverseKeyCodes(table), 1u);

    // The eight bytes are reversed: 4E 03 00 12 34 56 78 03 becomes 03 78 56 34 12 00 03 4E.
    EXPECT_EQ(table.Cell(0, kcol::Code), "037856341200034E");
    // The number is rebuilt from the reversed code, so it stays in step with the code cell.
    EXPECT_EQ(table.Cell(0, kcol::Number), KeyNumberFromCode(0x037856341200034Eull));
    EXPECT_EQ(table.Cell(1, kcol::Code), "ZZ");
    EXPECT_EQ(table.Cell(1, kcol::Number), "kept");
    EXPECT_EQ(notices, 1);

    // A second reversal brings back the first code.
    ReverseKeyCodes(table);
    EXPECT_EQ(table.Cell(0, kcol::Code), "4E03001234567803");
}

TEST(KeyCodes, RowDefaultsOfTheThreeProducers) {
    // Cells 4-25 of each producer, in column order.
    const std::vector<std::string> menu = {
        "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "0", "0", "255", "255", "0",
        "0", "0", "0", "0", "0", "255", "255", "0", "0", "0", "0"};
    const std::vector<std::string> added = {
        "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "0", "0", "255", "255", "0",
        "255", "0", "0", "1", "1", "255", "255", "0", "0", "255", "255"};
    std::vector<std::string> reader = added;
    // kcol values index whole rows. Subtracting 4 maps them into these vectors, which start at
    // cell 4.
    reader[kcol::ValidTo - 4] = "01-01-2099 23:59";
    reader[kcol::TimeZone1 - 4] = reader[kcol::TimeZone2 - 4] = "";

    TKeyTable table;
    table.AppendRow(RowWithCode("ABC", "NUM"));
    // Defaults fill cells 4 onward of the existing row, and its number and code stay as they were,
    // as checked below.
    ApplyDefaultParams(table, 0);
    const TKeyRow newKey = MakeNewKeyRow(5);
    const TKeyRow readerKey = MakeReaderKeyRow("0012345678", "4E03001234567803");
    for (int c = 4; c < kKeyColumnCount; ++c) {
        EXPECT_EQ(table.Cell(0, c), menu[c - 4]) << "menu col " << c;
        EXPECT_EQ(newKey[c], added[c - 4]) << "new key col " << c;
        EXPECT_EQ(readerKey[c], reader[c - 4]) << "reader col " << c;
    }
    EXPECT_EQ(table.Cell(0, kcol::Number), "NUM");
    EXPECT_EQ(table.Cell(0, kcol::Code), "ABC");
    // The new key gets a twelve-digit number, not the ten digits that KeyNumberFromCode would give
    // for the same code.
    EXPECT_EQ(newKey[kcol::Number], "000000000005");
    EXPECT_EQ(newKey[kcol::Code], "0001000000000502");
    EXPECT_EQ(readerKey[kcol::Number], "0012345678");
    EXPECT_EQ(readerKey[kcol::Code], "4E03001234567803");
    // Cells 0 and 1 stay empty in both made rows.
    for (int c : {0, 1}) EXPECT_TRUE(newKey[c].empty() && readerKey[c].empty());
}
