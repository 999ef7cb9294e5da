// The key list compare: what each key and row is marked as, and what a
// write of the differences would send.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keys/key_compare.h"
#include "keys/key_records.h"

using namespace qd;

namespace {

// Builds a row that a classic write accepts. Only the code, rights 1 and schedule 2 vary between
// tests.
TKeyRow ClassicRow(const std::string& code, const std::string& rights1 = "0", const std::string& sched2 = "255") {
    // Cells built with append: g++ 12 at -O3 warns falsely on assigning literals here.
    const std::pair<int, std::string_view> cells[] = {
        {kcol::ValidFrom, "01-01-2020 00:00"}, {kcol::ValidTo, "31-12-2030 23:59"}, {kcol::Rights2, "0"},
        {kcol::Func1, "1"}, {kcol::Func2, "1"}, {kcol::Offset1, "+0"}, {kcol::Offset2, "+0"},
        {kcol::Sched1, "255"}, {kcol::Options, "0"}};
    TKeyRow r;
    r[kcol::Code].append(code);
    r[kcol::Rights1].append(rights1);
    r[kcol::Sched2].append(sched2);
    // Each cell is appended to the empty string of a fresh row. The column is an int, so it is
    // cast to index the row.
    for (const auto& [col, text] : cells) r[static_cast<std::size_t>(col)].append(text);
    return r;
}

TKeyTable Table(const std::vector<TKeyRow>& rows) {
    TKeyTable t;
    t.AppendRows(rows);
    return t;
}

// What the controller holds after a write of `rows`: the record values
// packed and read back as a classic read answer.
std::vector<TKeyValues> Written(const std::vector<TKeyRow>& rows) {
    // Each write entry holds the code in Value and the rest of the record in Numbers. They are
    // laid out as a read answer, code at item 0 and numbers from item 1, and then decoded the way
    // a real read would be.
    const TKeyWriteListResult list = BuildKeyWriteList(Table(rows), TKeyRecordKind::Classic);
    EXPECT_TRUE(list.ok) << list.error;
    std::vector<TKeyValues> out;
    for (const TQDDataItem& e : list.list) {
        TQDDataArray answer(kClassicRecordItems);
        answer[0].Value = e.Value;
        for (std::size_t i = 0; i < e.Numbers.size(); ++i) answer[i + 1].Value = static_cast<uint32_t>(e.Numbers[i]);
        out.push_back(*ControllerKeyValues(answer, TKeyRecordKind::Classic));
    }
    return out;
}

}  // namespace

TEST(KeyCompare, NamesEveryKindOfDifferenceAndCountsThem) {
    const std::vector<TKeyRow> list = {ClassicRow("00000000000000A1"), ClassicRow("00000000000000A2"),
                                       ClassicRow("00000000000000A3", "5"), ClassicRow("00000000000000A4")};
    // The controller: A1 and A3 (its rights differ), and B1 that the list lacks.
    const auto controller = Written({ClassicRow("00000000000000B1"), ClassicRow("00000000000000A3"),
                                     ClassicRow("00000000000000A1")});
    // The controller holds its keys in a different order from the list, so matching goes by code,
    // not by position.
    const TKeyCompareResult r = CompareKeys(Table(list), controller, TKeyRecordKind::Classic);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.RowMatch(0), TKeyMatch::Same);
    EXPECT_EQ(r.RowMatch(1), TKeyMatch::OnlyInList);
    EXPECT_EQ(r.RowMatch(2), TKeyMatch::Differs);
    EXPECT_EQ(KeyMatchText(r, 2), "Отличается от QD: Права 1");
    EXPECT_EQ(r.RowMatch(3), TKeyMatch::OnlyInList);
    EXPECT_EQ(CodesOnlyInController(r), std::vector<uint64_t>{0xB1});
    // Only rows that are only in the list or that differ (rows 1, 2 and 3) are written again. The
    // matching row 0 is left out.
    EXPECT_EQ(RowsToWrite(r), (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_FALSE(r.summary.Equal());
    EXPECT_EQ(CompareSummaryText(r.summary),
              "Сравнение с QD: ключей в списке 4, в QD 3; только в списке: 2, только в QD: 1, различаются: 1, "
              "совпадают: 1");
}

TEST(KeyCompare, TheLastRowOfACodeIsComparedAndEarlierOnesAreDuplicates) {
    const std::vector<TKeyRow> list = {ClassicRow("00000000000000A1", "9"), ClassicRow("a1"),
                                       ClassicRow("00000000000000A2")};
    const TKeyCompareResult r =
        CompareKeys(Table(list), Written({ClassicRow("A1"), ClassicRow("A2")}), TKeyRecordKind::Classic);
    ASSERT_TRUE(r.ok);
    // Row 1 is the last row with code A1, so it is the one compared. Row 0, even with rights 9, is
    // only counted as a duplicate, and the message gives the compared row's position counting from
    // 1.
    EXPECT_EQ(r.RowMatch(0), TKeyMatch::Duplicate);
    EXPECT_EQ(KeyMatchText(r, 0), "Повтор кода: сравнивается строка 2");
    EXPECT_EQ(r.RowMatch(1), TKeyMatch::Same);
    EXPECT_TRUE(r.summary.Equal());
    EXPECT_EQ(r.summary.duplicateRows, 1u);
    EXPECT_TRUE(RowsToWrite(r).empty());
}

TEST(KeyCompare, DatesCountToTheMinuteTheListHolds) {
    // The controller's end of validity carries seconds (7FFFFFFF: 19-01-2078 03:14:07);
    // the list read from it says 03:14, and writing that would change nothing that counts.
    auto controller = Written({ClassicRow("E1")});
    // values[1] is set to hold the end of validity with its seconds.
    controller[0].values[1] = 0x7FFFFFFF;
    TKeyRow row = ClassicRow("E1");
    row[kcol::ValidTo].clear();
    row[kcol::ValidTo].append("19-01-2078 03:14");
    // Seconds are dropped, so 03:14 in the list matches 03:14:07 in the controller.
    EXPECT_EQ(CompareKeys(Table({row}), controller, TKeyRecordKind::Classic).RowMatch(0), TKeyMatch::Same);
    row[kcol::ValidTo].clear();
    row[kcol::ValidTo].append("19-01-2078 03:13");
    const TKeyCompareResult r = CompareKeys(Table({row}), controller, TKeyRecordKind::Classic);
    // One minute earlier differs, and the text names the end-of-validity field.
    EXPECT_EQ(KeyMatchText(r, 0), "Отличается от QD: Действителен по");
}

TEST(KeyCompare, FieldsAControllerDoesNotTellAreNotCompared) {
    // A short record (older firmware) carries no rights, no second schedule, no options.
    const TKeyWriteListResult w =
        BuildKeyWriteList(Table({ClassicRow("C1", "3", "7")}), TKeyRecordKind::Classic);
    ASSERT_TRUE(w.ok);
    const auto& n = w.list[0].Numbers;
    TQDDataArray shortAnswer(kShortRecordItems);
    shortAnswer[0].Value = 0xC1;
    shortAnswer[1].Value = static_cast<uint32_t>(n[0]);
    shortAnswer[2].Value = static_cast<uint32_t>(n[1]);
    // The short answer has the code at item 0, numbers 0-1 at items 1-2 and numbers 4-8 at items
    // 5-9. Items 3-4 stay unset, and no item carries rights 3 or schedule 7.
    for (std::size_t i = 5; i <= 9; ++i) shortAnswer[i].Value = static_cast<uint32_t>(n[i - 1]);
    const auto k = ControllerKeyValues(shortAnswer, TKeyRecordKind::Classic);
    ASSERT_TRUE(k);
    const TKeyCompareResult r = CompareKeys(Table({ClassicRow("C1", "3", "7")}), {*k}, TKeyRecordKind::Classic);
    // The rights and second schedule the list holds are missing from the short record, so they are
    // skipped and the key still matches.
    EXPECT_EQ(r.RowMatch(0), TKeyMatch::Same);
}

TEST(KeyCompare, QD243RecordOrderAndExtendedColumns) {
    TKeyRow row;
    row[kcol::Code].append("D1");
    row[kcol::Func1].append("1");
    row[kcol::Func2].append("2");
    row[kcol::TimeZone1].append("3");
    row[kcol::TimeZone2].append("4");
    // The QD2.43 record: code, functions 1, time zone 1, functions 2, time zone 2.
    TQDDataArray answer(kQD243RecordItems);
    answer[0].Value = 0xD1;
    answer[1].Value = 1;
    answer[2].Value = 3;
    // Functions 2 arrives as 9 while the list says 2. This is the only difference, since both time
    // zones match.
    answer[3].Value = 9;
    answer[4].Value = 4;
    const TKeyCompareResult r =
        CompareKeys(Table({row}), {*ControllerKeyValues(answer, TKeyRecordKind::QD243)}, TKeyRecordKind::QD243);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(KeyMatchText(r, 0), "Отличается от QD: Функ. 2");
    // The mask selects fields by bit. For the extended record, bits 1 and 6 name the end of
    // validity and channels 2.
    EXPECT_EQ(DifferingFieldsText(TKeyRecordKind::Extended, 0b1000010),
              "Действителен по, Каналы 2");
}

TEST(KeyCompare, AListThatWouldNotWriteIsNotCompared) {
    TKeyRow bad = ClassicRow("A1");
    bad[kcol::Rights1].clear();
    bad[kcol::Rights1].append("x");
    // Rights 1 of x cannot be written, so the list is rejected before any comparison. The error
    // starts with the phrase "comparison not started" and names row 1, which rfind at position 0
    // checks.
    const TKeyCompareResult r = CompareKeys(Table({bad}), {}, TKeyRecordKind::Classic);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("Сравнение не начато: строка 1", 0), 0u) << r.error;
}
