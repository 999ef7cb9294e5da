// The event list core: rows read back from grid cells equal rows decoded from
// records, the filter's parts, and the exports read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventlog/event_log.h"
#include "protocol/qd_data.h"

namespace evlog {
namespace {

// A raw record: time, code, byte 5, n | c << 4, byte 7, the 8 argument bytes.
std::string Record(uint32_t devTime, uint8_t code, int n, int c, uint64_t key) {
    // Writes the time in bytes 0-3 and the key in bytes 8-15, both least significant byte first.
    // Both n and c are masked to 4 bits, so n = 2, c = 1 gives byte 6 = 0x12. Bytes 5 and 7 stay
    // zero.
    std::string r(16, '\0');
    for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(i)] = static_cast<char>(devTime >> (8 * i));
    r[4] = static_cast<char>(code);
    r[6] = static_cast<char>((n & 15) | (c & 15) << 4);
    for (int i = 0; i < 8; ++i) r[static_cast<std::size_t>(8 + i)] = static_cast<char>(key >> (8 * i));
    return r;
}

// Device time for the given day of March 2024, at the given hour, with zero minutes and seconds.
uint32_t At(int day, int hour) { return qd::DateTimeToDevTime(qd::EncodeDateTime(2024, 3, day, hour, 0, 0)); }

constexpr uint64_t kNoKey = 0xFFFFFFFFFFFFFFF0ull;

// The filter cases below refer to these six rows by index. Each dereference relies on
// RowFromRecord accepting a 16-byte record.
std::vector<TEventRow> SampleRows() {
    const std::string records[] = {
        Record(At(5, 22), 0x14, 2, 1, 0x00000000AB12CD34ull),  // Дверь 2, Канал 1, начало прохода, key
        Record(At(5, 23), 0x16, 2, 1, 0x00000000AB12CD34ull),  // Дверь 2, проход завершен
        Record(At(6, 9), 0x14, 1, 2, 0x0000000011223344ull),   // Дверь 1, Канал 2
        Record(At(6, 10), 0x1A, 1, 0, kNoKey),                  // Дверь 1 взломана
        Record(At(7, 8), 0x0B, 0, 3, 0xFFFFFFFFFFFFFFFFull),    // Неизвестный ключ (по сети)
        Record(At(7, 9), 0x28, 3, 0, kNoKey),                   // Шлейф 3 поставлен на охрану
    };
    std::vector<TEventRow> rows;
    for (const std::string& r : records) rows.push_back(*RowFromRecord(r));
    return rows;
}

TEST(EventRow, DecodedRecordAndGridCellsGiveTheSameFacts) {
    const auto row = *RowFromRecord(Record(At(5, 22), 0x14, 2, 1, 0xAB12CD34ull));
    // The time cell is day-month-two-digit-year, two spaces, then the clock time.
    EXPECT_EQ(row.timeText, "05-03-24  22:00:00");
    EXPECT_EQ(row.codeText, "020 14h");
    EXPECT_EQ(row.doorText, "Канал 1 - Дверь 2 - Начало прохода (ключ: 00000000AB12CD34)");
    EXPECT_EQ(row.code, 0x14);
    EXPECT_EQ(row.door, 2);
    EXPECT_EQ(row.reader, 1);
    EXPECT_EQ(row.key, "00000000AB12CD34");
    EXPECT_EQ(IsoTime(*row.deviceTime), "2024-03-05T22:00:00");

    // Rebuilding a row from its five grid cells must give the same device time, code and folded
    // search text as decoding the record.
    const TEventRow back = RowFromCells(row.timeText, row.codeText, row.doorText, row.turnText, row.rawHex);
    EXPECT_EQ(back.deviceTime, row.deviceTime);
    EXPECT_EQ(back.code, row.code);
    EXPECT_EQ(back.folded, row.folded);

    // A notice row without a raw dump: the time and code come from the texts.
    const TEventRow notice = RowFromCells("05-03-24  22:00:00", "---", "Внимание", "Внимание", "");
    EXPECT_EQ(notice.deviceTime, row.deviceTime);
    // With "---" in the code cell and no raw dump, no code can be recovered, so code is -1.
    EXPECT_EQ(notice.code, -1);
    // An impossible date gives no device time, even when a raw cell is present.
    EXPECT_FALSE(RowFromCells("31-02-24  99:00:00", "", "", "", "ZZ").deviceTime);
    // A record shorter than 16 bytes is refused outright.
    EXPECT_FALSE(RowFromRecord(std::string(5, '\0')));
}

TEST(EventFilter, TableOfCases) {
    const auto rows = SampleRows();
    struct Case {
        const char* name;
        TEventFilter filter;
        std::vector<int> expected;  // indexes into SampleRows
    };
    // Builds the 256-bit code set that TEventFilter::codes takes, one bit per code.
    auto codes = [](std::initializer_list<int> list) {
        std::bitset<256> set;
        for (int c : list) set.set(static_cast<std::size_t>(c));
        return set;
    };
    TEventFilter text;
    text.text = "ДВЕРЬ 1";  // upper case finds "Дверь 1"
    TEventFilter textKey;
    textKey.text = "ab12cd";
    TEventFilter textTurn;
    textTurn.text = "турникет";  // the turnstile wording is searched too
    TEventFilter code;
    code.codes = codes({0x14, 0x0B});
    TEventFilter door;
    door.door = 2;
    TEventFilter reader;
    reader.reader = 2;
    TEventFilter key;
    // Spaces in the key filter are ignored, so "11 22 33" finds key 0000000011223344, which is row
    // 2 only.
    key.key = "11 22 33";
    TEventFilter range;
    // Both ends are inclusive: row 1 at 5th 23:00 and row 3 at 6th 10:00 both match.
    range.from = At(5, 23);
    range.to = At(6, 10);
    TEventFilter combined;
    // Row 0 also has code 0x14 but falls before the 6th, so parts combine as AND and only row 2
    // remains.
    combined.codes = codes({0x14});
    combined.from = At(6, 0);
    TEventFilter none;
    none.text = "нет такого";
    const Case cases[] = {
        {"empty", {}, {0, 1, 2, 3, 4, 5}},
        {"text any case", text, {2, 3}},
        {"text finds key", textKey, {0, 1}},
        {"text in turnstile wording", textTurn, {1, 3}},
        {"codes", code, {0, 2, 4}},
        {"door", door, {0, 1}},
        {"reader", reader, {2}},
        {"key digits with spaces", key, {2}},
        {"time range both ends included", range, {1, 2, 3}},
        {"parts combine", combined, {2}},
        {"nothing", none, {}},
    };
    for (const Case& c : cases) {
        // Active() must be false only for the empty filter and true for every filter with any part
        // set.
        const TEventMatcher matcher(c.filter);
        std::vector<int> got;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (matcher.Matches(rows[i])) got.push_back(static_cast<int>(i));
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(matcher.Active(), std::string(c.name) != "empty") << c.name;
    }
}

// The text search against std::string::find on texts where a naive skip
// would miss: the needle at either end, overlapping repeats, a needle longer
// than the skip table reaches, one byte.
TEST(EventFilter, TextSearchAgreesWithFind) {
    // The needle is 302 bytes: 300 'a' bytes plus the two-byte UTF-8 'б'. The second long case has
    // a haystack one byte shorter than the needle.
    const std::string longNeedle = std::string(300, 'a') + "б";
    const std::pair<std::string, std::string> cases[] = {
        {"дверь 1 - проход", "дверь"}, {"дверь 1 - проход", "проход"}, {"ааааб", "аааб"},
        {"abababac", "ababac"},      {"x", "xy"},                      {std::string(400, 'a') + "б", longNeedle},
        {std::string(299, 'a') + "б", longNeedle}, {"щ", "щ"},         {"abc", "c"},
    };
    for (const auto& [hay, needle] : cases) {
        TEventRow row;
        // folded is set directly, so only the search itself is tested here, not the folding that
        // RowFromRecord does.
        row.folded = hay;
        TEventFilter f;
        f.text = needle;
        EXPECT_EQ(TEventMatcher(f).Matches(row), hay.find(needle) != std::string::npos) << hay.size() << " " << needle;
    }
}

TEST(EventFilter, FoldCaseCoversCyrillic) {
    EXPECT_EQ(FoldCase("ДВЕРЬ Ёж Яя ABC"), "дверь ёж яя abc");
    EXPECT_EQ(FoldCase("уже маленькие 123"), "уже маленькие 123");
}

TEST(EventExport, CsvReadsBackEqualWithEitherSeparator) {
    auto rows = SampleRows();
    // Texts that need quoting: separators, quotes, a line break.
    rows.push_back(RowFromCells("01-01-24  00:00:00", "---", "a;b,\"c\"", "x\ny", ""));
    for (char sep : {';', ','}) {
        const std::string csv = ExportRows(rows, {TExportFormat::Csv, sep});
        // The export must start with the UTF-8 byte order mark.
        ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
        const auto records = ParseCsv(csv, sep);
        ASSERT_TRUE(records);
        // One header record plus one record per row, including the row with embedded separators
        // and line break.
        ASSERT_EQ(records->size(), rows.size() + 1);
        EXPECT_EQ((*records)[0][0], "Время (ISO 8601)");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& r = (*records)[i + 1];
            ASSERT_EQ(r.size(), 6u);
            // The first column is the ISO time, or empty when the row has no device time.
            EXPECT_EQ(r[0], rows[i].deviceTime ? IsoTime(*rows[i].deviceTime) : "");
            EXPECT_EQ(r[1], rows[i].timeText);
            EXPECT_EQ(r[2], rows[i].codeText);
            EXPECT_EQ(r[3], rows[i].doorText);
            EXPECT_EQ(r[4], rows[i].turnText);
            EXPECT_EQ(r[5], rows[i].rawHex);  // trailing spaces kept by quoting
        }
    }
    // An unterminated quoted field makes the parse fail rather than return partial records.
    EXPECT_FALSE(ParseCsv("a;\"open", ';'));
}

TEST(EventExport, JsonLinesOneObjectPerRowWithEscapes) {
    std::vector<TEventRow> rows{RowFromCells("xx", "---", "a\"b\\c", "t\n\x01", "")};
    rows.push_back(SampleRows()[0]);
    const std::string out = ExportRows(rows, {TExportFormat::JsonLines, ';'});
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "{\"time\":null,\"time_shown\":\"xx\",\"code\":null,\"code_text\":\"---\",\"door\":\"a\\\"b\\\\c\","
              "\"turnstile\":\"t\\n\\u0001\",\"raw\":\"\",\"key\":null}\n");
    // The code is written in decimal: 0x14 appears as 20.
    EXPECT_NE(out.find("\"time\":\"2024-03-05T22:00:00\",\"time_shown\":\"05-03-24  22:00:00\",\"code\":20,"),
              std::string::npos);
    EXPECT_NE(out.find("\"key\":\"00000000AB12CD34\"}\n"), std::string::npos);
}

}  // namespace
}  // namespace evlog
