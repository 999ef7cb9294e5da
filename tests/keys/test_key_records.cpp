// Key answers into rows, rows into key write lists and record bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "keys/key_records.h"
#include "protocol/qd_data.h"

using namespace qd;

namespace {

// In the Bytes calls below, q takes eight bytes, d four, w two and b one. The classic answer is 25
// bytes, the short one 24 and the QD2.43 one 16.
constexpr const char* kClassicFormat = "q dd bb bb bb bb b";
constexpr const char* kShortFormat = "q dd bb bb wb b";
constexpr const char* kQD243Format = "q b b b b d";

// Packs each value into its width in bytes, lowest byte first.
std::string Bytes(std::initializer_list<std::pair<uint64_t, int>> fields) {
    std::string out;
    for (auto [value, width] : fields)
        for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Starting with one empty cell means each newline opens the next cell, so the three leading
// newlines give three empty columns.
std::vector<std::string> Cells(const std::string& rowText) {
    std::vector<std::string> cells(1);
    for (char c : rowText) {
        if (c == '\n') cells.emplace_back();
        else cells.back() += c;
    }
    return cells;
}

TKeyTable TableOf(const std::vector<std::string>& rowTexts) {
    TKeyTable table;
    table.AppendRowTexts(rowTexts);
    return table;
}

// Fifteen cells: three empty columns, the code, two dates and nine numbers.
const std::string kClassicRow =
    "\n\n\n4E03001234567803\n02-01-2010 00:01\n31-12-2099 23:59\n1\n2\n9\n128\n+2\n+3\n254\n255\n37";

}  // namespace

TEST(KeyRecords, ClassicAnswerBecomesARow) {
    // The start field 86460 shows as 02-01-2010 00:01. That is one day (86400) and one minute past
    // the point that the short answer's 0 shows as 01-01-2010 00:00.
    const std::string answer = Bytes({{0x4E03001234567803ull, 8}, {86460, 4},
                                      {TextToDevTimeHM("31-12-2099 23:59"), 4}, {1, 1}, {2, 1},
                                      {9, 1}, {128, 1}, {17, 1}, {3, 1}, {254, 1}, {255, 1},
                                      {37, 1}});
    ASSERT_EQ(answer.size(), 25u);
    // Start offset 17 shows as "+2": offsets are taken modulo 15.
    EXPECT_EQ(KeyRecordToRowText(DecodeData(answer, kClassicFormat)), kClassicRow);
}

TEST(KeyRecords, ShortAnswerFillsBothSchedulesAndNoOptions) {
    const std::string answer = Bytes({{0x1122334455667788ull, 8}, {0, 4}, {86400, 4}, {0xAA, 1},
                                      {0xBB, 1}, {1, 1}, {8, 1}, {16, 2}, {4, 1}, {7, 1}});
    ASSERT_EQ(answer.size(), 24u);
    // Trace: AA and BB do not appear (columns 6 and 7 read 0), and 1 and 8 fill columns 8 and 9.
    // The two-byte 16 shows as +1 (16 mod 15) and 4 as +4. The 7 fills both columns 12 and 13, and
    // options read 0.
    const auto cells = Cells(KeyRecordToRowText(DecodeData(answer, kShortFormat)));
    const std::vector<std::string> expected = {
        "", "", "", "1122334455667788", "01-01-2010 00:00", "02-01-2010 00:00",
        "0", "0", "1", "8", "+1", "+4", "7", "7", "0"};
    EXPECT_EQ(cells, expected);
}

TEST(KeyRecords, QD243AnswerPutsFunctionsAndTimeZonesInTheirColumns) {
    const std::string answer =
        Bytes({{0x0102030405060708ull, 8}, {5, 1}, {7, 1}, {6, 1}, {8, 1}, {0xDEADBEEF, 4}});
    // The function, zone, function, zone order of the answer lands in Func1, TimeZone1, Func2 and
    // TimeZone2. The final four-byte field appears in no column.
    const auto cells = Cells(KeyRecordToRowText(DecodeData(answer, kQD243Format)));
    ASSERT_EQ(cells.size(), 26u);
    EXPECT_EQ(cells[kcol::Code], "0102030405060708");
    EXPECT_EQ(cells[kcol::Func1], "5");
    EXPECT_EQ(cells[kcol::TimeZone1], "7");
    EXPECT_EQ(cells[kcol::Func2], "6");
    EXPECT_EQ(cells[kcol::TimeZone2], "8");
    for (int c : {4, 5, 6, 7, 10, 15, 23}) EXPECT_EQ(cells[c], " ") << c;
}

TEST(KeyRecords, OtherItemCountsGiveTheCodeAloneAndALogLine) {
    std::vector<std::string> log;
    // Four items match no known layout, so only the code is shown, padded to sixteen hex digits,
    // and the item count goes to the log callback.
    const auto items = DecodeData(Bytes({{0xABCDull, 8}, {1, 4}, {2, 4}, {3, 1}}), "qddb");
    EXPECT_EQ(KeyRecordToRowText(items, [&](const std::string& s) { log.push_back(s); }),
              "\n\n\n000000000000ABCD");
    EXPECT_EQ(log, std::vector<std::string>{"Key not supported [4]"});
}

TEST(KeyRecords, RecordKindByModel) {
    struct Case {
        std::map<int, int> caps;
        TKeyRecordKind kind;
    } cases[] = {
        {{{0, 1}}, TKeyRecordKind::Classic},
        {{{0, 5}, {23, 1}, {24, 1}}, TKeyRecordKind::Extended},
        // Four readers on older firmware: built and packed as classic.
        {{{0, 5}, {23, 1}, {24, 0}}, TKeyRecordKind::Classic},
        {{{0, -2}}, TKeyRecordKind::QD243},
        {{{0, 0}}, TKeyRecordKind::None},
        {{{0, 3}}, TKeyRecordKind::None},
    };
    for (const Case& c : cases) {
        // Returns the mapped value, or 0 for a selector not in the map, so an absent selector
        // reads as zero.
        auto caps = [&](int sel) {
            const auto it = c.caps.find(sel);
            return it == c.caps.end() ? 0 : it->second;
        };
        EXPECT_EQ(KeyRecordKindFor(caps), c.kind) << c.caps.at(0);
    }
    EXPECT_STREQ(KeyWriteCommand(TKeyRecordKind::Extended), "write_keys_ptr");
    EXPECT_STREQ(KeyWriteCommand(TKeyRecordKind::QD243), "QD243_write_keys_ptr");
    // A None kind refuses even an empty table.
    EXPECT_FALSE(BuildKeyWriteList(TKeyTable{}, TKeyRecordKind::None).ok);
}

TEST(KeyRecords, ClassicRowsGoThroughTheWriteListAndBackUnchanged) {
    // The second row tests tolerance: blanks around the code, two-digit years, and an offset
    // written as " 0".
    const TKeyTable table = TableOf({kClassicRow, "\n\n\n 0000000000000502 \n01-01-10 00:00\n"
                                                  "31-12-99 23:59\n0\n0\n1\n1\n 0\n+0\n255\n255\n0"});
    const auto result = BuildKeyWriteList(table, TKeyRecordKind::Classic);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.list.size(), 2u);
    EXPECT_EQ(result.list[0].Value, 0x4E03001234567803ull);
    // The two dates come first, in seconds, followed by columns 6 to 14, with the offsets +2 and
    // +3 as plain 2 and 3.
    EXPECT_EQ(result.list[0].Numbers,
              (TIntegerArray{86460, static_cast<int32_t>(TextToDevTimeHM("31-12-2099 23:59")), 1,
                             2, 9, 128, 2, 3, 254, 255, 37}));

    const auto record = PackKeyRecord(TKeyRecordKind::Classic, result.list[0]);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 25u);
    // The packed record holds 2 where the answer held 17, and 2 shows as +2 again, so the row text
    // matches.
    EXPECT_EQ(KeyRecordToRowText(DecodeData(*record, kClassicFormat)), kClassicRow);

    EXPECT_EQ(result.list[1].Value, 0x502u);
    EXPECT_EQ(result.list[1].Numbers[6], 0);  // " 0" trimmed
    EXPECT_FALSE(PackKeyRecord(TKeyRecordKind::Extended, result.list[0]));  // 11 values, not 12
}

TEST(KeyRecords, ExtendedRecordLayoutWithClampedDates) {
    TKeyRow row;
    row[kcol::Code] = "0807060504030201";
    row[kcol::ValidFrom] = "01-01-2010 00:00";
    row[kcol::ValidTo] = "01-01-2050 00:00";
    const char* ext[] = {"1", "2", "3", "4", "5", "6", "7", "8"};  // cols 16-23
    for (int c = kcol::ExtReaders1; c <= kcol::ExtOptions2; ++c) row[c] = ext[c - kcol::ExtReaders1];
    TKeyTable table;
    table.AppendRow(row);

    const auto result = BuildKeyWriteList(table, TKeyRecordKind::Extended);
    ASSERT_TRUE(result.ok) << result.error;
    // The eight extended cells 1 to 8 are taken from every other column, 1 3 5 7 and then 2 4 6 8.
    // Two zeros follow, and the packed record ends in two zero bytes.
    EXPECT_EQ(result.list[0].Numbers, (TIntegerArray{0, 943718340, 1, 3, 5, 7, 2, 4, 6, 8, 0, 0}));
    const auto record = PackKeyRecord(TKeyRecordKind::Extended, result.list[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, Bytes({{0x0807060504030201ull, 8}, {0, 4}, {943718340, 4}, {1, 1}, {3, 1},
                              {5, 1}, {7, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {0, 2}}));
}

TEST(KeyRecords, QD243RowWritesFunctionsAndTimeZones) {
    const std::string answer =
        Bytes({{0x0102030405060708ull, 8}, {5, 1}, {7, 1}, {6, 1}, {8, 1}, {0, 4}});
    // The row comes from decoding the answer, so packing it must reproduce those bytes, including
    // the zero in the last field.
    const TKeyTable table = TableOf({KeyRecordToRowText(DecodeData(answer, kQD243Format))});
    const auto result = BuildKeyWriteList(table, TKeyRecordKind::QD243);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.list[0].Numbers, (TIntegerArray{5, 6, 7, 8}));  // cols 8, 9, 24, 25
    EXPECT_EQ(PackKeyRecord(TKeyRecordKind::QD243, result.list[0]), answer);
}

TEST(KeyRecords, ACellThatDoesNotConvertRefusesTheWholeList) {
    struct Case {
        TKeyRecordKind kind;
        int col;
        const char* text;
        const char* caption;
    } cases[] = {
        {TKeyRecordKind::Classic, kcol::Code, "ZZ", "Код ключа"},
        {TKeyRecordKind::Classic, kcol::Code, "", "Код ключа"},
        {TKeyRecordKind::Classic, kcol::Rights2, "", "Права 2"},
        {TKeyRecordKind::Classic, kcol::Options, "256", "Опции"},
        {TKeyRecordKind::Classic, kcol::Sched1, "-1", "№ гр1"},
        {TKeyRecordKind::Classic, kcol::Offset1, "+x", "Нач.гр.1"},
        {TKeyRecordKind::Classic, kcol::ValidFrom, "32-01-2010 00:00", "Действителен с"},
        {TKeyRecordKind::Classic, kcol::ValidTo, "31-12-2099 25:00", "Действителен по"},
        {TKeyRecordKind::Extended, kcol::ExtOptions1, "", "Опции 1"},
        {TKeyRecordKind::QD243, kcol::TimeZone1, " ", "Вр.зоны1"},
    };
    // A row that converts for every kind. Each case spoils one cell of a copy placed between two
    // good rows.
    TKeyRow good;
    good[kcol::Code] = "0000000000000502";
    good[kcol::ValidFrom] = "01-01-2010 00:00";
    good[kcol::ValidTo] = "31-12-2099 23:59";
    // g++ 12 at -O3 reports a false -Wrestrict inside std::string's inlined copy here
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int c = kcol::Rights1; c < kKeyColumnCount; ++c) good[c] = "1";
#pragma GCC diagnostic pop
    for (const Case& c : cases) {
        TKeyRow bad = good;
        bad[c.col] = c.text;
        TKeyTable table;
        table.AppendRow(good);
        table.AppendRow(bad);
        table.AppendRow(good);
        const auto result = BuildKeyWriteList(table, c.kind);
        EXPECT_FALSE(result.ok) << c.caption;
        EXPECT_TRUE(result.list.empty());
        // The whole list is refused, with nothing kept from the good first row. The error names
        // row 2 and the column caption in quotes.
        EXPECT_NE(result.error.find("строка 2"), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(std::string("\"") + c.caption + "\""), std::string::npos)
            << result.error;
    }
}
