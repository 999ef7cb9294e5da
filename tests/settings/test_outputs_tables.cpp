// The outputs page's tables: functions, parameter kinds and captions, value
// rules, encodings, rows, presets, built-in records and blink patterns.
#include <gtest/gtest.h>

#include "settings/outputs_store.h"
#include "settings/outputs_tables.h"

namespace app::outs {
namespace {

// One case per model. The family and lock flag go to FunctionList; the model name only labels the
// trace.
struct TListCase {
    const char* model;
    int family;
    bool lock;
    std::size_t count;
    const char* last;
};

TEST(OutputsTables, FunctionListPerModel) {
    const TListCase cases[] = {
        {"alarm-only", 0, false, 5, "Индикация 2"},
        {"QD2", 1, false, 21, "Картоприёмник"},
        {"VI8", 5, false, 21, "Картоприёмник"},
        {"VI8, 4 readers", 5, true, 22, "Замок"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const auto list = FunctionList(c.family, c.lock);
        ASSERT_EQ(list.size(), c.count);
        EXPECT_EQ(list.back().text, c.last);
        EXPECT_EQ(list.front().text, "Постоянно");
    }
    std::vector<int> codes;
    // For family 4 with a lock the codes are not in numeric order: 7, 8 and 16 come right after 4,
    // and 21 comes last.
    for (const auto& f : FunctionList(4, true)) codes.push_back(f.code);
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 3, 4, 7, 8, 16, 5, 6, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21}));

    const auto alarm = FunctionList(0, false);
    EXPECT_EQ(FunctionName(alarm, 4), "Индикация 2");
    EXPECT_EQ(FunctionName(alarm, 5), "5 - ???");  // not offered on this model
    // Code 21 is the lock, listed only when the lock flag is set.
    EXPECT_EQ(FunctionName(FunctionList(5, false), 21), "21 - ???");
    EXPECT_EQ(FunctionCode(FunctionList(5, true), "Замок"), 21);
    EXPECT_EQ(FunctionCode(alarm, "Замок 1"), std::nullopt);
}

struct TParamCase {
    int code, index;
    bool timed;
    int kind;
    const char* caption;
};

TEST(OutputsTables, KindsAndCaptions) {
    const TParamCase cases[] = {
        {0, 0, false, pkNone, ""},
        {0, 2, false, pkTime, "вкл. на время"},
        {0, 3, false, pkState, "постоянно"},
        {1, 1, false, pkLoopMask, "маска шлейфов"},
        {3, 6, false, pkState, "переходные сост."},
        {4, 6, false, pkState, "тревога"},
        {6, 4, false, pkState, "открыт"},
        {7, 5, false, pkState, "кол-во нажатий кнопки считывателя"},
        {8, 8, false, pkState, "невзятие"},
        {8, 9, false, pkNone, ""},
        {16, 1, false, pkDoor, "№ двери"},
        {16, 9, false, pkState, "просадка питания"},
        {10, 1, false, pkZone, "№ зоны"},
        {13, 1, false, pkEndSwitch, "№ шлейфа концевика"},
        {13, 5, false, pkTime, "пауза после закр"},
        {19, 2, false, pkTime, "макс. время закр"},
        {19, 5, false, pkTime, "пауза после откр"},
        {15, 1, false, pkNone, ""},
        {17, 3, false, pkState, "нет тревоги и св. прохода"},
        {20, 1, false, pkReader, "№ считывателя"},
        {20, 2, false, pkNone, "не исп"},
        {20, 2, true, pkTime, "вкл. на время"},
        {5, 2, true, pkTime, "вкл. на время"},  // the exception is for code 20 only
        {21, 2, true, pkNone, ""},
        {-1, 3, false, pkNone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " index " << c.index << " timed " << c.timed);
        // ParamOf gives the kind and caption of one parameter index of a function code. Code 20 at
        // index 2 has the caption "не исп" and no kind unless timed, when it becomes a time. Code
        // 21 with the timed flag, and an unknown code, give neither kind nor caption.
        const TParam p = ParamOf(c.code, c.index, c.timed);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.caption, c.caption);
    }
    // With the timed flag, index 0 carries no parameter for any code from 0 to 21.
    for (int code = 0; code <= 21; ++code) EXPECT_EQ(ParamOf(code, 0, true).kind, pkNone) << code;
}

TEST(OutputsTables, Validity) {
    struct {
        int kind, value;
        bool valid;
    } cases[] = {
        {pkNone, -1, true},      {pkNone, 999, true},     {pkDoor, 0, false},      {pkDoor, 1, true},
        {pkDoor, 2, true},       {pkZone, 3, false},      {pkNumber, 0, false},    {pkNumber, 8, true},
        {pkNumber, 9, false},    {pkEndSwitch, 0, true},  {pkEndSwitch, 8, true},  {pkEndSwitch, 9, false},
        {pkState, -1, false},    {pkState, 255, true},    {pkTime, 256, false},    {pkLoopMask, 0, true},
        {pkReader, -1, false},   {pkReader, 3, true},
    };
    // The cases show these ranges: a door from 1, a number from 1 to 8, an end switch from 0 to 8,
    // a state from 0 to 255 and a time below 256. A negative reader is refused, and pkNone accepts
    // any value, -1 included.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidValue(c.kind, c.value), c.valid) << "kind " << c.kind << " value " << c.value;
}

TEST(OutputsTables, RowsAndOutputs) {
    struct {
        int family;
        std::size_t rows;
        int firstOutput, lastOutput;
        const char* lastName;
    } cases[] = {
        {0, 8, 0, 9, "RF зел"},
        {1, 6, 2, 7, ""},
        {2, 8, 2, 9, "RF2 Led"},
        {4, 12, 2, 13, "RF2 буззер (Beep)"},
        {5, 16, 2, 17, "RF2 буз (Beep)"},
        {-2, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        // Rows list only the outputs a family can set. Family 0 starts at output 0 and the others
        // at 2, and an unknown family has no rows. RowOutput must agree with the row table for
        // every row.
        const auto rows = OutputRows(c.family);
        ASSERT_EQ(rows.size(), c.rows);
        if (rows.empty()) continue;
        EXPECT_EQ(rows.front().output, c.firstOutput);
        EXPECT_EQ(rows.back().output, c.lastOutput);
        EXPECT_EQ(rows.back().name, c.lastName);
        for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(RowOutput(c.family, static_cast<int>(r)), rows[r].output);
    }
    // The alarm-only model skips outputs 4 and 5: its fifth row is output 6.
    EXPECT_EQ(RowOutput(0, 3), 3);
    EXPECT_EQ(RowOutput(0, 4), 6);
    EXPECT_EQ(OutputRows(0)[4].name, "св. кр (2х цв. на плате)");
    EXPECT_EQ(OutputRows(1)[3].name, "RF2");
}

TEST(OutputsTables, TimeEncoding) {
    struct {
        int byte;
        double value;
        bool minutes;
    } decode[] = {{0x4A, 5.0, true}, {0x19, 25, false}, {0x4F, 7.5, true}, {0x7F, 31.5, true}, {0xBF, 63, false}, {-1, 0, false}};
    for (const auto& c : decode) {
        // The low six bits hold the value. Bit 0x40 marks minutes counted in halves, so 0x4A is 10
        // halves, 5.0 minutes, and 0x4F is 15 halves, 7.5. Without 0x40 the value is whole seconds
        // and bit 0x80 is ignored: 0xBF reads as 63 seconds. A negative byte reads as 0 seconds.
        const TTimeView v = DecodeTime(c.byte);
        EXPECT_DOUBLE_EQ(v.value, c.value) << c.byte;
        EXPECT_EQ(v.minutes, c.minutes) << c.byte;
    }
    struct {
        double value;
        bool minutes;
        int byte;
    } encode[] = {
        {25, false, 0x19}, {7.5, true, 0x4F}, {5, true, 0x4A},   {31.5, true, 0x7F},
        {40, true, 0x7F},  // clamped: half-minutes & 0x3F would make 40 minutes into 8
        {63, false, 0x3F}, {99, false, 0x3F}, {2.5, false, 0x02}, {3.5, false, 0x04}, {0.25, true, 0x40},
    };
    // Encoding clamps at 63 units, and in these cases a half rounds to the even neighbour. So 2.5
    // seconds gives 2, 3.5 gives 4, and 0.25 minutes, half of one half-minute unit, gives 0x40.
    for (const auto& c : encode) EXPECT_EQ(EncodeTime(c.value, c.minutes), c.byte) << c.value << " " << c.minutes;
    // Switching units keeps the number, clamped to the new unit's range.
    EXPECT_DOUBLE_EQ(ValueForUnit(7.5, false), 8);
    EXPECT_DOUBLE_EQ(ValueForUnit(6.5, false), 6);
    EXPECT_DOUBLE_EQ(ValueForUnit(50, true), 31.5);
    EXPECT_DOUBLE_EQ(ValueForUnit(12, true), 12);
}

TEST(OutputsTables, StateBytes) {
    struct {
        int value;
        const char* entry;
        bool known, inverted, invEnd;
    } cases[] = {
        {0x82, "2 - Мигание (500мс / 500мс)", true, true, false},
        {0x1C, "28 - Пользовательский 1", true, false, false},
        {0x0C, "12 - ???", false, false, false},
        {0x45, "5 - Мигание (25мс  / 475мс)", true, false, true},
        {0x08, "8 - Мигание (250мс / 250мс, X*500мс  + 1сек)", true, false, false},
        {0xDF, "31 - Пользовательский 4", true, true, true},
    };
    for (const auto& c : cases) {
        const TStateView v = StateView(c.value);
        EXPECT_FALSE(v.none);
        EXPECT_EQ(v.entry, c.entry) << c.value;
        EXPECT_EQ(v.known, c.known) << c.value;
        EXPECT_EQ(v.inverted, c.inverted) << c.value;
        EXPECT_EQ(v.invEnd, c.invEnd) << c.value;
    }
    // 256 is past a byte, so it gives no state at all.
    EXPECT_TRUE(StateView(256).none);
    EXPECT_EQ(AlgorithmTexts().size(), 14u);
    EXPECT_EQ(LeadingNumber("9 - Мигание"), 9);
    EXPECT_EQ(LeadingNumber("30 - Пользовательский 3"), 30);
    // LeadingNumber reads the number before the dash of a list entry and gives nullopt when the
    // text starts with no number.
    EXPECT_EQ(LeadingNumber("- x"), std::nullopt);
}

TEST(OutputsTables, Presets) {
    // Each preset has ten bytes, the first being a function code.
    const auto presets = OutsPresets();
    ASSERT_EQ(presets.size(), 23u);
    EXPECT_EQ(presets[4].name, "Мигать из \"выкл\", если тревога (шлейфы)");
    EXPECT_EQ(presets[7].name, "Мигать из \"вкл\", если тревога (зона)");
    EXPECT_EQ(presets[15].name, "Вкл. при взятии  (зона)");
    struct {
        std::size_t index;
        std::array<uint8_t, 10> bytes;
    } cases[] = {
        {0, {0x02, 0xFF, 0x4A, 0, 0x01, 0, 0, 0, 0, 0}},
        {6, {0x02, 0xFF, 0x4A, 0x80, 0x82, 0x80, 0x80, 0, 0, 0}},
        {8, {0x04, 0xFF, 0, 0, 0x01, 0x07, 0x02, 0, 0, 0}},
        {14, {0x0F, 0, 0, 0, 0x08, 0, 0, 0, 0, 0}},
        {20, {0x04, 0xFF, 0, 0x80, 0x80, 0x81, 0x80, 0, 0, 0}},
        {22, {0x14, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(presets[c.index].bytes, c.bytes) << presets[c.index].name;
    for (const auto& p : presets) EXPECT_LE(p.bytes[0], 20) << p.name;  // every preset names a known function
}

TEST(OutputsTables, BuiltInRecordsAndSentValues) {
    using R = std::array<uint8_t, 8>;
    // Built-in records are eight bytes, looked up by number. Numbers 4 and 6 give the same record,
    // and 8 and 32 give all zeros.
    EXPECT_EQ(BuiltInRecord(0), (R{0x01, 0xFF, 0xF0, 0, 0x01, 0, 0, 0}));
    EXPECT_EQ(BuiltInRecord(3), (R{0x02, 0xFF, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BuiltInRecord(6), (R{0x04, 0xFF, 0, 0x01, 0x03, 0x02, 0, 0}));
    EXPECT_EQ(BuiltInRecord(6), BuiltInRecord(4));
    EXPECT_EQ(BuiltInRecord(7), (R{0, 0xFF, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BuiltInRecord(8), R{});
    EXPECT_EQ(BuiltInRecord(32), R{});

    // An absent value goes out as the 0 it is shown as, not as 0xFF.
    const TRecord rec = {8, 1, 0, 0x82, 300, -1, -1, -1, -1, -1};
    EXPECT_EQ(ValuesToSend(rec, 10), (std::vector<uint8_t>{8, 1, 0, 0x82, 0x2C, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ValuesToSend(rec, 8).size(), 8u);
}

TEST(OutputsTables, BlinkPatterns) {
    EXPECT_EQ(BlinkTypeText(16), "Несколько импульсов");
    EXPECT_EQ(BlinkTypeText(48), "Импульсы с повторением");
    EXPECT_EQ(BlinkTypeText(1), "???");

    using W = std::array<uint16_t, 5>;
    using Cells = std::vector<std::string>;
    // A continuous pattern sends 0 as period and count, whatever the cells hold.
    EXPECT_EQ(BlinkWordsToSend("Непрерывные импульсы", Cells{"x", "4", "36", ""}), (W{0, 0, 4, 36, 0}));
    // The words go out as the type followed by the four cells in order. The burst text gives type
    // 16, the repeating text 48, and an unknown text 0 with its cells kept.
    EXPECT_EQ(BlinkWordsToSend("Несколько импульсов", Cells{"40", "2", "2", "3"}), (W{16, 40, 2, 2, 3}));
    EXPECT_EQ(BlinkWordsToSend("???", Cells{"40", "2", "2", "3"}), (W{0, 40, 2, 2, 3}));
    EXPECT_EQ(BlinkWordsToSend("Импульсы с повторением", Cells{"300", "0", "65535", "1"}), (W{48, 300, 0, 65535, 1}));
    // Unread (empty) or non-numeric cells: nothing to send.
    EXPECT_EQ(BlinkWordsToSend("", Cells{"", "", "", ""}), std::nullopt);
    // Every cell must be an integer from 0 to 65535.
    EXPECT_EQ(BlinkWordsToSend("Несколько импульсов", Cells{"40", "2x", "2", "3"}), std::nullopt);
    EXPECT_EQ(BlinkWordsToSend("Несколько импульсов", Cells{"40", "2", "65536", "3"}), std::nullopt);
    EXPECT_EQ(BlinkWordsToSend("Несколько импульсов", Cells{"40", "-2", "2", "3"}), std::nullopt);

    // TypedValue trims spaces and takes only integers that fit in a byte.
    EXPECT_EQ(TypedValue("255"), 255);
    EXPECT_EQ(TypedValue(" 7 "), 7);
    EXPECT_EQ(TypedValue("300"), std::nullopt);
    EXPECT_EQ(TypedValue("12a"), std::nullopt);
    EXPECT_EQ(TypedValue(""), std::nullopt);
}

TEST(OutputsStore, MarksFollowTheThreeTables) {
    // The store keeps edit, current and factory tables per output, and RecomputeAll sets the marks
    // for the shown outputs. An index counts as unwritten while its edit value differs from the
    // value written.
    TOutputsStore s;
    const std::vector<int> shown = {2, 3};
    const std::vector<int> rec = {5, 0, 0x0A, 0x80, 0x01, 0, 0, 0, 0, 0};
    s.Store(TTable::Edit, 2, rec);
    s.Store(TTable::Current, 2, rec);
    s.Store(TTable::Factory, 2, rec);
    s.RecomputeAll(shown, true);
    EXPECT_FALSE(s.AnyUnwritten());
    EXPECT_FALSE(s.AnyInvalid());  // output 3 holds no function: nothing of it is a parameter

    // 0x4F is 7.5 minutes in the time encoding. Only index 2 changes, so only that index and its
    // output are marked.
    s.Edit(2)[2] = 0x4F;
    s.RecomputeAll(shown, true);
    EXPECT_TRUE(s.Unwritten(2, 2));
    EXPECT_FALSE(s.Unwritten(2, 3));
    EXPECT_TRUE(s.OutputUnwritten(2));
    EXPECT_TRUE(s.AnyUnwritten());

    // After an acknowledgement a later recomputation keeps the values written.
    s.Acknowledge(2, std::vector<int>{5, 0, 0x4F, 0x80, 0x01, 0, 0, 0, 0, 0});
    s.RecomputeAll(shown, true);
    EXPECT_FALSE(s.AnyUnwritten());
    EXPECT_FALSE(s.Unwritten(2, 2));

    // An 8-byte answer on function 8 leaves indices 8 (a state) absent: invalid.
    s.Store(TTable::Edit, 3, std::vector<int>{8, 1, 0, 0, 0, 0, 0, 0});
    s.RecomputeAll(shown, true);
    EXPECT_TRUE(s.AnyInvalid());
    EXPECT_EQ(s.Edit(3)[8], kAbsent);
    // The invalid flag looks at shown outputs only.
    s.RecomputeAll(std::vector<int>{2}, true);
    EXPECT_FALSE(s.AnyInvalid());

    s.SetLoaded(2, true);
    // BeginRefresh clears the loaded flags, the factory-known flags and the unwritten marks.
    s.BeginRefresh();
    EXPECT_FALSE(s.Loaded(2));
    EXPECT_FALSE(s.FactoryKnown(2, 0));
    EXPECT_FALSE(s.AnyUnwritten());
    // Out-of-range outputs are refused, not written past the tables.
    s.Store(TTable::Edit, 40, rec);
    s.SetLoaded(-1, true);
    // Reading an output past the tables gives kAbsentRecord.
    EXPECT_EQ(s.Edit(40), kAbsentRecord);
}

TEST(OutputsStore, BlinkMarks) {
    TBlinkStore b;
    // A read leaves nothing unwritten. Editing and then recomputing marks the changed index, and
    // an acknowledgement with the new values clears it.
    b.StoreRead(1, std::vector<int>{0, 0, 4, 36, 0});
    EXPECT_FALSE(b.AnyUnwritten());
    b.Edit(1)[2] = 5;
    b.RecomputeMarks();
    EXPECT_TRUE(b.Unwritten(1, 2));
    EXPECT_TRUE(b.AnyUnwritten());
    b.Acknowledge(1, std::vector<int>{0, 0, 5, 36, 0});
    EXPECT_FALSE(b.AnyUnwritten());

    // Values from 256 are invalid where they are shown; a continuous pattern hides period and count.
    b.StoreRead(2, std::vector<int>{0, 300, 4, 4, 0});
    EXPECT_FALSE(b.AnyInvalid());
    // With type 0 the period at index 1 is hidden, so 300 there is not checked. With type 16 the
    // period is shown and fails the range.
    b.StoreRead(2, std::vector<int>{16, 300, 4, 4, 0});
    EXPECT_TRUE(b.AnyInvalid());
}

}  // namespace
}  // namespace app::outs
