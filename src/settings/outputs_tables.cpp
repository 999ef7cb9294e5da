/*
 * Holds the constant tables behind the outputs page and the conversions between an output record's
 * values and what the page shows. Function codes map to texts through kFunctions, and ParamOf
 * finds each code's parameter slots in the list ParamsOf builds. StateView splits a state byte
 * into its bit fields, DecodeTime and EncodeTime convert time bytes both ways, and RowOutput maps
 * grid rows to output numbers for each model family. Records and blink patterns are turned into
 * the values sent. Nothing here keeps state: each function reads only constant tables and its
 * arguments.
 */
#include "settings/outputs_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace app::outs {

namespace {

// Every function in the order the full pick list offers them; the alarm-only
// model takes codes 0..4 in code order.
constexpr TFunction kFunctions[] = {
    {0, "Постоянно"},
    {1, "ARM для шлейфов"},
    {2, "ALARM для шлейфов"},
    {3, "Индикация 1"},
    {4, "Индикация 2"},
    {7, "Индикация 3"},
    {8, "Индикация 4"},
    {16, "Индикация 5"},
    {5, "Замок 1"},
    {6, "Замок 2"},
    {9, "Буззер"},
    {10, "ARM для зоны"},
    {11, "ALARM для зоны"},
    {12, "Триггер"},
    {13, "Эл-мот. замок 1 - откр."},
    {14, "Эл-мот. замок 1 - закр."},
    {15, "Пожарная тревога"},
    {17, "Пож. тр. + св. пр."},
    {18, "Эл-мот. замок 2 - откр."},
    {19, "Эл-мот. замок 2 - закр."},
    {20, "Картоприёмник"},
};
// Kept out of kFunctions so that FunctionList appends it only when the model has the lock
// function; because of this, FunctionText never finds code 21.
constexpr TFunction kLockFunction = {21, "Замок"};

// Linear search of kFunctions; an unknown code yields an empty view. FunctionList calls it only
// for codes 0..4, all of which are in the table.
std::string_view FunctionText(int code) {
    for (const TFunction& f : kFunctions)
        if (f.code == code) return f.text;
    return {};
}

// One parameter of the table below: index, kind, caption.
struct TParamAt {
    // Slot of the record, 1..9; slot 0 holds the function code itself.
    int index;
    // One of the TParamKind values; IsValidValue picks the accepted range from it.
    int kind;
    std::string_view caption;
};

// Captions shared by the slots of several functions.
constexpr std::string_view kMask = "маска шлейфов";
constexpr std::string_view kTimed = "вкл. на время";
constexpr std::string_view kDoorNo = "№ двери";

// The parameters of functions 0..20; indices not listed have none.
std::vector<TParamAt> ParamsOf(int code) {
    // Codes with the same layout share one case (5 and 6, 13 and 18, 14 and 19); the two
    // end-switch pairs differ only in the captions at indices 2 and 5.
    switch (code) {
    case 0: return {{2, pkTime, kTimed}, {3, pkState, "постоянно"}};
    case 1: return {{1, pkLoopMask, kMask}, {2, pkTime, kTimed}, {3, pkState, "снято"}, {4, pkState, "охрана"}};
    case 2:
        return {{1, pkLoopMask, kMask}, {2, pkTime, kTimed}, {3, pkState, "нет тревоги"}, {4, pkState, "тревога"}};
    case 3:
        return {{1, pkLoopMask, kMask}, {3, pkState, "снято"}, {4, pkState, "на охране"}, {5, pkState, "невзятие"},
                {6, pkState, "переходные сост."}};
    case 4:
        return {{1, pkLoopMask, kMask}, {3, pkState, "снято"}, {4, pkState, "на охране"}, {5, pkState, "невзятие"},
                {6, pkState, "тревога"}};
    case 5:
    case 6: return {{2, pkTime, kTimed}, {3, pkState, "закрыт"}, {4, pkState, "открыт"}};
    case 7:
        return {{1, pkDoor, kDoorNo}, {3, pkState, "закрыто"}, {4, pkState, "открыто"},
                {5, pkState, "кол-во нажатий кнопки считывателя"}};
    case 8:
    case 16: {
        std::vector<TParamAt> p = {{1, pkDoor, kDoorNo},          {3, pkState, "нет прохода"},
                                   {4, pkState, "время открывания двери"}, {5, pkState, "охрана"},
                                   {6, pkState, "тревога"},         {7, pkState, "заблокировано"},
                                   {8, pkState, "невзятие"}};
        // Code 16 is code 8's list plus a ninth slot, so the shared list is built first and then
        // extended.
        if (code == 16) p.push_back({9, pkState, "просадка питания"});
        return p;
    }
    case 9:
        return {{1, pkDoor, kDoorNo}, {3, pkState, "дверь закрыта"}, {4, pkState, "время открывания двери"},
                {5, pkState, "тревога"}};
    case 10:
        return {{1, pkZone, "№ зоны"}, {2, pkTime, kTimed}, {3, pkState, "снято"}, {4, pkState, "на охране"}};
    case 11:
        return {{1, pkZone, "№ зоны"}, {2, pkTime, kTimed}, {3, pkState, "нет тревоги"}, {4, pkState, "тревога"}};
    case 12:
        return {{2, pkTime, kTimed}, {3, pkState, "нач. сост."}, {4, pkState, "сост. 0"}, {5, pkState, "сост. 1"}};
    case 13:
    case 18:
        return {{1, pkEndSwitch, "№ шлейфа концевика"}, {2, pkTime, "макс. время откр"}, {3, pkState, "выкл."},
                {4, pkState, "вкл."}, {5, pkTime, "пауза после закр"}};
    case 14:
    case 19:
        return {{1, pkEndSwitch, "№ шлейфа концевика"}, {2, pkTime, "макс. время закр"}, {3, pkState, "выкл."},
                {4, pkState, "вкл."}, {5, pkTime, "пауза после откр"}};
    case 15: return {{3, pkState, "нет тревоги"}, {4, pkState, "тревога"}};
    case 17:
        return {{1, pkDoor, kDoorNo}, {2, pkTime, kTimed}, {3, pkState, "нет тревоги и св. прохода"},
                {4, pkState, "пожар"}, {5, pkState, "свободный проход"}};
    case 20:
        // Index 2 is listed as pkNone here; ParamOf replaces it with a time when the model's card
        // receiver is timed.
        return {{1, pkReader, "№ считывателя"}, {2, pkNone, "не исп"}, {3, pkState, "начальное состояние"},
                {4, pkState, "вернуть карту"}, {5, pkState, "изъять карту"}};
    // Negative codes, 21 and every code above 20 get an empty list, so ParamOf returns a default
    // TParam for them.
    default: return {};
    }
}

// Each entry begins with its algorithm number and StateView finds entries by reading that prefix
// with LeadingNumber, so the prefix must stay in the text. Numbers 10..27 have no entry and show
// as unknown.
constexpr std::string_view kAlgorithms[] = {
    "0 - Выключено",
    "1 - Включено",
    "2 - Мигание (500мс / 500мс)",
    "3 - Мигание (125мс / 125мс)",
    "4 - Мигание (125мс / 875мс)",
    "5 - Мигание (25мс  / 475мс)",
    "6 - Мигание (300мс / 200мс)",
    "7 - Мигание (1с / 1с)",
    "8 - Мигание (250мс / 250мс, X*500мс  + 1сек)",
    "9 - Мигание (500мс / 500мс, X*1000мс + 2сек)",
    "28 - Пользовательский 1",
    "29 - Пользовательский 2",
    "30 - Пользовательский 3",
    "31 - Пользовательский 4",
};

// One name per grid row in grid order; OutputRows pairs each name with the output number from
// RowOutput.
constexpr std::string_view kAlarmOnlyNames[] = {
    "Силовой 1", "Силовой 2", "ALARM", "ARM", "св. кр (2х цв. на плате)", "св. зел (2х цв. на плате)", "RF кр",
    "RF зел"};
// The last two QD2 rows have empty names but still get rows.
constexpr std::string_view kQd2Names[] = {"Замок 1", "RF1", "Замок 2", "RF2", "", ""};
constexpr std::string_view kDi4Names[] = {"Замок 1", "ARM 1", "ALARM 1 (силовой)", "RF1 Led",
                                          "Замок 2", "ARM 2", "ALARM 2 (силовой)", "RF2 Led"};
constexpr std::string_view kQd6Names[] = {
    "Замок 1", "Силовой R1", "ALARM 1", "RF1 кр (Led R)", "RF1 зел (Led G)", "RF1 буззер (Beep)",
    "Замок 2", "Силовой R3", "ALARM 2", "RF2 кр (Led R)", "RF2 зел (Led G)", "RF2 буззер (Beep)"};
constexpr std::string_view kVi8Names[] = {
    "Замок 1", "Силовой R1", "Силовой R2", "ARM 1", "ALARM 1", "RF1 кр (Led R)", "RF1 зел (Led G)",
    "RF1 буз (Beep)", "Замок 2", "Силовой R3", "Силовой R4", "ARM 2", "ALARM 2", "RF2 кр (Led R)",
    "RF2 зел (Led G)", "RF2 буз (Beep)"};

// Family 3 and any other unlisted family get an empty span, so OutputRows gives them no rows.
std::span<const std::string_view> NamesOf(int family) {
    switch (family) {
    case 0: return kAlarmOnlyNames;
    case 1: return kQd2Names;
    case 2: return kDi4Names;
    case 4: return kQd6Names;
    case 5: return kVi8Names;
    default: return {};
    }
}

// Each preset is a full ten-value record, index 0 the function code and 1..9 its parameters,
// listed in menu order.
constexpr TOutsPreset kPresets[] = {
    {"Включить, если тревога (шлейфы)", {0x02, 0xFF, 0x4A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Включить, если тревога (зона)", {0x0B, 0x01, 0x4A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Выключить, если тревога (шлейфы)", {0x02, 0xFF, 0x4A, 0x80, 0x81, 0x80, 0x00, 0x00, 0x00, 0x00}},
    {"Выключить, если тревога (зона)", {0x0B, 0x01, 0x4A, 0x80, 0x81, 0x80, 0x00, 0x00, 0x00, 0x00}},
    {"Мигать из \"выкл\", если тревога (шлейфы)", {0x02, 0xFF, 0x4A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Мигать из \"выкл\", если тревога (зона)", {0x0B, 0x01, 0x4A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Мигать из \"вкл\", если тревога (шлейфы)", {0x02, 0xFF, 0x4A, 0x80, 0x82, 0x80, 0x80, 0x00, 0x00, 0x00}},
    {"Мигать из \"вкл\", если тревога (зона)", {0x0B, 0x01, 0x4A, 0x80, 0x82, 0x80, 0x80, 0x00, 0x00, 0x00}},
    {"Лампа", {0x04, 0xFF, 0x00, 0x00, 0x01, 0x07, 0x02, 0x00, 0x00, 0x00}},
    {"ПЦН (шлейфы, вкл на охране)", {0x01, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"ПЦН (шлейфы, выкл на охране)", {0x01, 0xFF, 0x00, 0x80, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"ПЦН (зона, вкл на охране)", {0x0A, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"ПЦН (зона, выкл на охране)", {0x0A, 0x01, 0x00, 0x80, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Пожарная тревога", {0x0F, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Пожарная лампа", {0x0F, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Вкл. при взятии  (зона)", {0x0A, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Выкл. при взятии (зона)", {0x0A, 0x01, 0x00, 0x80, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Вкл. при снятии (зона)", {0x0A, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Выкл. при снятии (зона)", {0x0A, 0x01, 0x00, 0x81, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Вкл. при невзятии (шлейфы)", {0x04, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {"Выкл. при невзятии (шлейфы)", {0x04, 0xFF, 0x00, 0x80, 0x80, 0x81, 0x80, 0x00, 0x00, 0x00}},
    {"Картоприёмник - вернуть", {0x14, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Картоприёмник - изъять", {0x14, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
};

// The value is the type word BlinkWordsToSend puts first. IsContinuousBlink compares against the
// first entry's text, so the continuous type must stay first.
constexpr TBlinkType kBlinkTypes[] = {
    {"Непрерывные импульсы", 0},
    {"Несколько импульсов", 16},
    {"Импульсы с повторением", 48},
};

// Only spaces and tabs are stripped; any other whitespace stays and makes ParseNumber fail.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A whole decimal number 0..limit, nothing else.
std::optional<int> ParseNumber(std::string_view s, int limit) {
    s = Trim(s);
    if (s.empty()) return std::nullopt;
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Examples: " 12 " with limit 99 gives 12. "12a" fails because end stops at 'a'. "-3" parses
    // but fails v < 0, and "300" fails a limit of 255. A value past int range fails through ec.
    if (ec != std::errc() || end != s.data() + s.size() || v < 0 || v > limit) return std::nullopt;
    return v;
}

}  // namespace

// ---- Functions -----------------------------------------------------------------------

std::vector<TFunction> FunctionList(int family, bool lockFunction) {
    std::vector<TFunction> list;
    if (family == 0) {
        // Family 0 gets codes 0..4 in code order, whatever lockFunction says.
        for (int code = 0; code <= 4; ++code) list.push_back({code, FunctionText(code)});
        return list;
    }
    // Other families get the table order, which is not code order (7, 8 and 16 follow 4).
    list.assign(std::begin(kFunctions), std::end(kFunctions));
    if (lockFunction) list.push_back(kLockFunction);
    return list;
}

std::string FunctionName(std::span<const TFunction> list, int code) {
    for (const TFunction& f : list)
        if (f.code == code) return std::string(f.text);
    return std::to_string(code) + " - ???";
}

std::optional<int> FunctionCode(std::span<const TFunction> list, std::string_view text) {
    for (const TFunction& f : list)
        if (f.text == text) return f.code;
    return std::nullopt;
}

// ---- Parameters ----------------------------------------------------------------------

TParam ParamOf(int code, int index, bool timedCardReceiver) {
    // Checked before the table, since the table lists index 2 of code 20 as pkNone.
    if (code == 20 && index == 2 && timedCardReceiver) return {pkTime, kTimed};
    for (const TParamAt& p : ParamsOf(code))
        if (p.index == index) return {p.kind, p.caption};
    return {};
}

bool IsValidValue(int kind, int value) {
    switch (kind) {
    // Only pkNone accepts kAbsent; every other range starts at 0 or 1, so -1 fails them.
    case pkNone: return true;
    case pkDoor:
    case pkZone: return value == 1 || value == 2;
    case pkNumber: return value >= 1 && value <= 8;
    case pkEndSwitch: return value >= 0 && value <= 8;
    // Covers pkTime, pkLoopMask, pkReader, pkState and unknown kinds: any byte value.
    default: return value >= 0 && value <= 255;
    }
}

// ---- State algorithms ----------------------------------------------------------------

std::span<const std::string_view> AlgorithmTexts() { return kAlgorithms; }

std::optional<int> LeadingNumber(std::string_view entry) {
    // At most two characters are read: "28 - ..." gives "28", which is 28. "5 - ..." gives "5 ",
    // trimmed to 5. An entry starting with a non-digit gives nothing.
    std::string_view head = entry.substr(0, std::min<std::size_t>(2, entry.size()));
    return ParseNumber(head, 99);
}

std::string UnknownAlgorithmText(int number) { return std::to_string(number) + " - ???"; }

TStateView StateView(int value) {
    TStateView v;
    // Out-of-range values, kAbsent included, set only none and leave entry empty.
    if (value < 0 || value > 255) {
        v.none = true;
        return v;
    }
    // The low five bits select the algorithm (0..31), bits 7 and 6 are flags, and bit 5 is
    // ignored. E.g. 0xC2 gives number 2 with both inverted and invEnd set.
    const int number = value & 0x1F;
    v.inverted = (value & 0x80) != 0;
    v.invEnd = (value & 0x40) != 0;
    for (std::string_view entry : kAlgorithms) {
        if (LeadingNumber(entry) == number) {
            v.entry = std::string(entry);
            v.known = true;
            return v;
        }
    }
    v.entry = UnknownAlgorithmText(number);
    return v;
}

// ---- Time ----------------------------------------------------------------------------

double RoundHalfEven(double value) { return std::nearbyint(value); }  // default rounding: ties to even

TTimeView DecodeTime(int value) {
    // Bit 6 selects half-minute units and the low six bits hold the count; bit 7 is ignored. A
    // negative value such as kAbsent decodes as 0 seconds.
    const int count = value < 0 ? 0 : value & 0x3F;
    // E.g. 0x45 is count 5 with bit 6 set, giving 2.5 minutes; 0x05 gives 5 seconds.
    if (value >= 0 && (value & 0x40)) return {count / 2.0, true};
    return {static_cast<double>(count), false};
}

int EncodeTime(double value, bool minutes) {
    if (minutes) {
        const double v = std::clamp(value, 0.0, kMaxMinutes);
        // Minutes are stored as half-minute counts with bit 6 set: 2.5 min becomes count 5, i.e.
        // 0x45. The clamp keeps the count at 63 or below, so the mask never wraps. In the default
        // rounding mode ties go to even: 1.25 min becomes 2.5, rounded to 2, stored as 1.0 min.
        return (static_cast<int>(RoundHalfEven(v * 2)) & 0x3F) | 0x40;
    }
    // E.g. 62.5 s rounds to 62, and 70 s is clamped to 63 before rounding.
    return static_cast<int>(RoundHalfEven(std::clamp(value, 0.0, kMaxSeconds))) & 0x3F;
}

double ValueForUnit(double value, bool minutes) {
    // Rounds to the nearest half: 10.3 becomes 20.6, then 21, then 10.5. The bounds lie on the
    // half-step grid, so clamping keeps the result on it.
    if (minutes) return std::clamp(RoundHalfEven(value * 2) / 2, 0.0, kMaxMinutes);
    return std::clamp(RoundHalfEven(value), 0.0, kMaxSeconds);
}

// ---- Rows ----------------------------------------------------------------------------

int RowOutput(int family, int r) {
    // On family 0, rows 0..3 are outputs 0..3 and later rows skip outputs 4 and 5, so row 4 is
    // output 6. On other families row 0 is output 2.
    if (family == 0) return r <= 3 ? r : r + 2;
    return r + 2;
}

std::vector<TOutputRow> OutputRows(int family) {
    std::vector<TOutputRow> rows;
    const auto names = NamesOf(family);
    for (std::size_t r = 0; r < names.size(); ++r) rows.push_back({RowOutput(family, static_cast<int>(r)), names[r]});
    return rows;
}

// ---- Presets and built-in records ----------------------------------------------------

std::span<const TOutsPreset> OutsPresets() { return kPresets; }

std::array<uint8_t, 8> BuiltInRecord(int output) {
    switch (output) {
    // Outputs 4 and 6 share a record, as do 5 and 7; any output outside 0..7 gets eight zero
    // bytes.
    case 0: return {0x01, 0xFF, 0xF0, 0x00, 0x01, 0x00, 0x00, 0x00};
    case 1: return {0x02, 0xFF, 0xF0, 0x00, 0x01, 0x00, 0x00, 0x00};
    case 2: return {0x01, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    case 3: return {0x02, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    case 4:
    case 6: return {0x04, 0xFF, 0x00, 0x01, 0x03, 0x02, 0x00, 0x00};
    case 5:
    case 7: return {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    default: return {};
    }
}

std::vector<uint8_t> ValuesToSend(const TRecord& record, int count) {
    std::vector<uint8_t> out;
    // The count is capped at kValueCount; a count of zero or less gives an empty vector.
    for (int i = 0; i < count && i < kValueCount; ++i) {
        const int v = record[static_cast<std::size_t>(i)];
        // E.g. kAbsent goes as 0, and 300 goes as 44.
        out.push_back(static_cast<uint8_t>(v < 0 ? 0 : v & 0xFF));
    }
    return out;
}

// ---- User blink patterns -------------------------------------------------------------

std::span<const TBlinkType> BlinkTypes() { return kBlinkTypes; }

std::string BlinkTypeText(int value) {
    for (const TBlinkType& t : kBlinkTypes)
        if (t.value == value) return std::string(t.text);
    return "???";
}

// Compares by text, so it depends on kBlinkTypes[0] being the continuous entry.
bool IsContinuousBlink(std::string_view typeText) { return typeText == kBlinkTypes[0].text; }

std::optional<std::array<uint16_t, kBlinkWords>> BlinkWordsToSend(std::string_view typeText,
                                                                  std::span<const std::string> cells) {
    std::array<uint16_t, kBlinkWords> words{};
    // words[0] stays 0 when no type text matches.
    for (const TBlinkType& t : kBlinkTypes)
        if (t.text == typeText) words[0] = static_cast<uint16_t>(t.value);
    const bool continuous = IsContinuousBlink(typeText);
    // Word k comes from cell k - 1: period, pulse, pause and count fill words 1..4.
    for (std::size_t k = 1; k < kBlinkWords; ++k) {
        // A continuous pattern leaves words 1 and 4 at 0 and neither reads nor checks their cells.
        if (continuous && (k == 1 || k == 4)) continue;
        // Too few cells fails the whole row; e.g. a non-continuous type given three cells fails at
        // word 4.
        if (k - 1 >= cells.size()) return std::nullopt;
        const auto v = ParseNumber(cells[k - 1], 0xFFFF);
        if (!v) return std::nullopt;
        words[k] = static_cast<uint16_t>(*v);
    }
    return words;
}

// Only three characters are read, before trimming: "255abc" gives 255, "1000" gives 100, and "
// 12" gives "  1", which is 1.
std::optional<int> TypedValue(std::string_view text) { return ParseNumber(text.substr(0, 3), 255); }

}  // namespace app::outs
