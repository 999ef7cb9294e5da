// What the outputs page knows about outputs, without any widget: the
// functions an output can follow, the kind and caption of each of their
// parameters, the value rules and encodings, which grid row is which output,
// the presets, the fixed records of the alarm-only model and the types of the
// user blink patterns.
//
// An output's settings are ten bytes (index 0 the function code, 1..9 its
// parameters); the page keeps them as ints with -1 for a value the controller
// did not send.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::outs {

constexpr int kOutputCount = 33;  // outputs 0..32
constexpr int kValueCount = 10;   // indices 0..9 of a record
constexpr int kAbsent = -1;       // a value the answer did not carry
using TRecord = std::array<int, kValueCount>;
constexpr TRecord kAbsentRecord = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// ---- Functions -----------------------------------------------------------------------

struct TFunction {
    int code;
    std::string_view text;
};

// The functions offered for a model, in the order of the pick list: codes 0..4
// for the alarm-only model (family 0), otherwise 0..20 in the usual order and
// 21 "Замок" when the model has the lock function.
std::vector<TFunction> FunctionList(int family, bool lockFunction);
// The text shown for a code: the first entry carrying it, else "%d - ???".
std::string FunctionName(std::span<const TFunction> list, int code);
// The code of an entry's text; nothing when no entry has that text.
std::optional<int> FunctionCode(std::span<const TFunction> list, std::string_view text);

// ---- Parameters ----------------------------------------------------------------------

enum TParamKind : int {
    pkNone = 0,
    pkTime = 1,
    pkLoopMask = 2,
    pkDoor = 3,
    pkZone = 4,
    pkNumber = 5,     // 1..8; no function uses it
    pkEndSwitch = 6,  // loop of an end switch, 0 = not used
    pkReader = 7,
    pkState = 8,      // output state algorithm
};

struct TParam {
    int kind = pkNone;
    std::string_view caption;  // empty: none
};

// The parameter at `index` of function `code`. Codes outside 0..20 (21 "Замок"
// and unknown ones) have no parameters. `timedCardReceiver`: the model's card
// receiver function (20) takes a time at index 2.
TParam ParamOf(int code, int index, bool timedCardReceiver);
// The validity rule of a kind (an absent value fails every kind but 0).
bool IsValidValue(int kind, int value);

// ---- State algorithms (kind 8) -------------------------------------------------------

// The 14 entries of the algorithm list, texts as the user sees them.
std::span<const std::string_view> AlgorithmTexts();
// The leading number of an entry: its first two characters, trimmed.
std::optional<int> LeadingNumber(std::string_view entry);
// The entry made for an algorithm number without one: "%d - ???".
std::string UnknownAlgorithmText(int number);

struct TStateView {
    bool none = false;      // above 255 (or below 0): nothing is selected
    std::string entry;      // the algorithm entry
    bool known = false;     // false: entry is an UnknownAlgorithmText to append
    bool inverted = false;  // bit 7
    bool invEnd = false;    // bit 6
};
TStateView StateView(int value);

// ---- Time (kind 1) -------------------------------------------------------------------

constexpr double kMaxSeconds = 63;
constexpr double kMaxMinutes = 31.5;  // 63 half-minutes

struct TTimeView {
    double value = 0;  // seconds, or minutes in steps of 0.5
    bool minutes = false;
};
TTimeView DecodeTime(int value);
// The byte for a shown time; the value is clamped to the unit's range.
int EncodeTime(double value, bool minutes);
// The editor's value after the unit changes: a whole number (ties to even) in
// seconds, at most 31.5 in minutes.
double ValueForUnit(double value, bool minutes);
double RoundHalfEven(double value);

// ---- Rows ----------------------------------------------------------------------------

struct TOutputRow {
    int output;
    std::string_view name;  // empty for the unnamed rows of the QD2
};
// The output rows of a model family (capability 0), in grid order.
std::vector<TOutputRow> OutputRows(int family);
// Row r (0 = first output row) to its output: r + 2 on QD models; r up to 3,
// else r + 2, on the alarm-only model.
int RowOutput(int family, int r);

// ---- Presets and built-in records ----------------------------------------------------

struct TOutsPreset {
    std::string_view name;
    std::array<uint8_t, kValueCount> bytes;
};
std::span<const TOutsPreset> OutsPresets();  // 23, in menu order

// What the alarm-only model's output o holds (it rejects reading it).
std::array<uint8_t, 8> BuiltInRecord(int output);

// ---- Records as sent -----------------------------------------------------------------

// The `count` values of a record as they go out: an absent value goes as 0,
// as it is shown, and every value keeps its low 8 bits.
std::vector<uint8_t> ValuesToSend(const TRecord& record, int count);

// ---- User blink patterns -------------------------------------------------------------

constexpr int kBlinkCount = 4;
constexpr int kBlinkWords = 5;

struct TBlinkType {
    std::string_view text;
    int value;
};
std::span<const TBlinkType> BlinkTypes();  // 0, 16, 48
std::string BlinkTypeText(int value);      // "???" for other values
bool IsContinuousBlink(std::string_view typeText);  // "Непрерывные импульсы"
// The five words to send for one pattern row from its texts (type, period,
// pulse, pause, count); nothing when a word that would be sent is not a number
// 0..65535. The type is that of the matching entry, 0 when none matches; a
// continuous pattern sends 0 as period and count.
std::optional<std::array<uint16_t, kBlinkWords>> BlinkWordsToSend(std::string_view typeText,
                                                                  std::span<const std::string> cells);

// A cell's typed text as a value: its first three characters, trimmed, as a
// number 0..255; nothing otherwise.
std::optional<int> TypedValue(std::string_view text);

}  // namespace app::outs
