// The key editor's state: taken from the selected rows, written back as one
// key's values or as set/keep masks over several keys; validity texts.
#include <gtest/gtest.h>

#include "keys/key_edit.h"

using namespace qd;

namespace {

// A row with validity and the five edited values (rights 1, 2, functions 1, 2, options).
TKeyRow Row(const char* code, const char* from, const char* to, std::array<const char*, 5> v) {
    TKeyRow r;
    r[kcol::Code] = code;
    r[kcol::ValidFrom] = from;
    r[kcol::ValidTo] = to;
    for (int i = 0; i < kevCount; ++i) r[kKeyEditColumns[i]] = v[i];
    r[kcol::Sched1] = "255";
    return r;
}

}  // namespace

TEST(KeyEdit, SeveralKeysText) {
    EXPECT_EQ(SeveralKeysText(2), "\n2 ключа");
    EXPECT_EQ(SeveralKeysText(4), "\n4 ключа");
    EXPECT_EQ(SeveralKeysText(5), "\n5 ключей");
    EXPECT_EQ(SeveralKeysText(21), "\n21 ключей");
}

TEST(KeyEdit, OneKeyTakesItsCellsAndWritesThemBack) {
    TKeyTable t;
    t.AppendRow(Row("01AA", "01-01-2010 00:00", "31-12-2099 23:59", {"1", "2", "1", "x", "20"}));
    t.AppendRow(Row("01BB", "02-02-2020 10:00", "03-03-2030 11:00", {"7", "7", "7", "7", "7"}));
    auto s = MakeKeyEditState(t, {1, 1});
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->SeveralKeys());
    EXPECT_EQ(s->keyText, "01BB");
    EXPECT_EQ(s->startText, "02-02-2020 10:00");
    EXPECT_EQ(s->differs, (std::array<int, 5>{}));
    s = MakeKeyEditState(t, {0, 1});
    EXPECT_EQ(s->values, (std::array<int, 5>{1, 2, 1, 0, 20}));  // "x" reads as 0

    s->values = {3, 4, 9, 1, 16};
    s->startText = "05-05-2025 05:05";
    s->endText.clear();  // blank: the cell stays
    ApplyKeyEdit(t, {0, 1}, *s);
    EXPECT_EQ(t.Cell(0, kcol::ValidFrom), "05-05-2025 05:05");
    EXPECT_EQ(t.Cell(0, kcol::ValidTo), "31-12-2099 23:59");
    EXPECT_EQ(t.Cell(0, kcol::Rights1), "3");
    EXPECT_EQ(t.Cell(0, kcol::Func2), "1");
    EXPECT_EQ(t.Cell(0, kcol::Options), "16");
    EXPECT_EQ(t.Cell(0, kcol::Sched1), "255");   // not an edited column
    EXPECT_EQ(t.Cell(1, kcol::Rights1), "7");    // not selected
}

TEST(KeyEdit, SeveralKeysCollectDiffersAndApplySetKeep) {
    TKeyTable t;
    t.AppendRow(Row("A", "01-01-2010 00:00", "31-12-2099 23:59", {"0", "0", "1", "1", "0"}));
    t.AppendRow(Row("B", "01-01-2010 00:00", "31-12-2099 23:59", {"0", "0", "9", "1", "4"}));
    t.AppendRow(Row("C", "01-02-2010 00:00", "31-12-2099 23:59", {"0", "0", "1", "1", "0"}));
    auto s = MakeKeyEditState(t, {0, 3});
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->SeveralKeys());
    EXPECT_EQ(s->keyText, "\n3 ключа");
    EXPECT_EQ(s->startText, "");  // third row differs
    EXPECT_EQ(s->endText, "31-12-2099 23:59");
    EXPECT_EQ(s->values[kevFunc1], 1);
    EXPECT_EQ(s->differs[kevFunc1], 8);
    EXPECT_EQ(s->differs[kevOptions], 4);

    // Set "open door" off on every key, keep bit 8 as each key has it, leave the rest.
    s->set = {0, 0, 0, 0, 0};
    s->keep = {255, 255, 255 & ~1, 255, 255};
    s->startText.clear();
    s->endText = "01-01-2030 00:00";
    ApplyKeyEdit(t, {0, 3}, *s);
    EXPECT_EQ(t.Cell(0, kcol::Func1), "0");
    EXPECT_EQ(t.Cell(1, kcol::Func1), "8");
    EXPECT_EQ(t.Cell(1, kcol::Options), "4");
    EXPECT_EQ(t.Cell(2, kcol::ValidFrom), "01-02-2010 00:00");
    EXPECT_EQ(t.Cell(2, kcol::ValidTo), "01-01-2030 00:00");
}

TEST(KeyEdit, RangesOutsideTheTable) {
    TKeyTable t;
    EXPECT_FALSE(MakeKeyEditState(t, {0, 1}));
    t.AppendRow(Row("A", "", "", {"1", "1", "1", "1", "1"}));
    EXPECT_FALSE(MakeKeyEditState(t, {1, 1}));
    EXPECT_FALSE(MakeKeyEditState(t, {0, 0}));
    const auto s = MakeKeyEditState(t, {0, 5});  // cut to the rows there are
    ASSERT_TRUE(s);
    EXPECT_EQ(s->keyText, "A");
    ApplyKeyEdit(t, {0, 5}, *s);  // writes row 0 only, no crash
    EXPECT_EQ(t.RowCount(), 1u);
}

TEST(KeyEdit, ValidityTexts) {
    struct Case {
        const char* cell;
        const char* date;  // nullptr: not a validity text
        const char* time;
    };
    const Case cases[] = {
        {"05-03-2021 08:00", "05-03-2021", "08:00"},
        {"01-02-21 00:00", "01-02-2021", "00:00"},
        {"31-12-38 24:00", "31-12-2038", "24:00"},
        {" 01-01-2010  23:59 ", "01-01-2010", "23:59"},
        {"", nullptr, nullptr},
        {"01-01-2010", nullptr, nullptr},
        {"1-1-2010 00:00", nullptr, nullptr},
        {"01.01.2010 00:00", nullptr, nullptr},
        {"01-01-2010 0:00", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto parts = SplitValidity(c.cell);
        if (!c.date) {
            EXPECT_FALSE(parts) << c.cell;
            continue;
        }
        ASSERT_TRUE(parts) << c.cell;
        EXPECT_EQ(parts->date, c.date);
        EXPECT_EQ(parts->time, c.time);
    }
}

TEST(KeyEdit, DatesAndTimesTheEditorAccepts) {
    EXPECT_TRUE(ParseEditDate("29-02-2024"));
    EXPECT_TRUE(ParseEditDate("31-12-2099"));
    for (const char* bad : {"29-02-2023", "31-02-2021", "00-01-2021", "01-13-2021", "1_-0_-____", "", "01-01-21"})
        EXPECT_FALSE(ParseEditDate(bad)) << bad;
    for (const char* good : {"00:00", "23:59", "24:00"}) EXPECT_TRUE(IsValidEditTime(good)) << good;
    for (const char* bad : {"24:01", "25:00", "12:60", "__:__", "1:00", ""}) EXPECT_FALSE(IsValidEditTime(bad)) << bad;
}

// Values not marked edited keep their cells, whatever they hold (a QD2.43
// row has blanks where other records keep rights and options).
TEST(KeyEdit, ValuesNotEditedKeepTheirCells) {
    TKeyTable t;
    t.AppendRow(Row("01AA", " ", " ", {" ", " ", "1", "8", " "}));
    auto s = MakeKeyEditState(t, {0, 1});
    ASSERT_TRUE(s);
    s->values = {5, 5, 9, 0, 5};
    s->startText.clear();
    s->endText.clear();
    s->edited = {false, false, true, true, false};
    ApplyKeyEdit(t, {0, 1}, *s);
    EXPECT_EQ(t.Cell(0, kcol::Func1), "9");
    EXPECT_EQ(t.Cell(0, kcol::Func2), "0");
    for (const int col : {kcol::ValidFrom, kcol::Rights1, kcol::Rights2, kcol::Options}) EXPECT_EQ(t.Cell(0, col), " ");
}
