// Typed payload values, format strings and the controller's time units.
//
// Every payload exchanged with a controller is a run of little-endian fields
// described by a format string (one letter per field). DecodeData and
// EncodeData convert between bytes and arrays of TQDDataItem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qd {

using TStringArray = std::vector<std::string>;
using TIntegerArray = std::vector<int32_t>;

// One value of a payload.
struct TQDDataItem {
    std::string Text;       // raw bytes of a D field, or a string argument
    TStringArray Texts;     // texts filled in by the event and status decoders
    TIntegerArray Numbers;  // the fields of one parenthesised group
    uint64_t Value = 0;     // scalar, zero-extended; for request letter t: bits of a double

    bool operator==(const TQDDataItem&) const = default;
};

using TQDDataArray = std::vector<TQDDataItem>;

// A format letter the direction does not accept: "Unknown format char "%s"".
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text that does not convert: an invalid integer or an invalid date.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Outside text as a message quotes it: between double quotes, and cut after
// `maxChars` characters with "…" when longer, so that a runaway input (a
// megabyte on one line) is named, not echoed. UTF-8 sequences stay whole.
constexpr std::size_t kMessageQuoteChars = 80;
std::string QuoteForMessage(std::string_view text, std::size_t maxChars = kMessageQuoteChars);
// The same cut without the quotes.
std::string CutForMessage(std::string_view text, std::size_t maxChars = kMessageQuoteChars);

// Answers: reads exactly the bytes the format consumes; the caller's buffer
// must hold them (answers live in a buffer padded with 0xFF). The string form
// reads 0xFF where a short buffer does not reach. FormatError on a letter the
// direction does not accept, a nested or unclosed group, or a group of more
// than 16 fields.
TQDDataArray DecodeData(const uint8_t* buffer, std::string_view format);
TQDDataArray DecodeData(const std::string& buffer, std::string_view format);

// Requests: stops at the first letter with no value left.
std::string EncodeData(std::string_view format, const TQDDataArray& values);

// A loose value for MakeData: 32-bit integers, booleans and characters go to
// the low 32 bits of Value, 64-bit integers fill it, strings go to Text.
using TLooseValue = std::variant<int32_t, uint32_t, int64_t, uint64_t, bool, std::string>;
TQDDataArray MakeData(std::initializer_list<TLooseValue> values);
TQDDataArray MakeData(const std::vector<TLooseValue>& values);

// Log form: "$5, $2A, \"ab\"".
std::string DataToText(const TQDDataArray& values);

// Calendar date-time: days since 1899-12-30, fraction = time of day.
using TDateTime = double;
constexpr TDateTime kDevEpoch = 40179.0;  // 2010-01-01 00:00:00
constexpr uint32_t kDevTimeLongMax = 943718340;  // 2039-11-27 15:59:00

TDateTime NowDateTime();  // local time, no zone conversion
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, int msec = 0);
struct TDateTimeParts {
    int year, month, day, hour, minute, second, msec;
};
TDateTimeParts DecodeDateTime(TDateTime t);

// A TDateTime stored in a 64-bit Value (request letter t) and back.
uint64_t DateTimeToValue(TDateTime t);
TDateTime ValueToDateTime(uint64_t value);

TDateTime DevTimeToDateTime(uint32_t devTime);
uint32_t DateTimeToDevTime(TDateTime t);
uint16_t DateTimeToDevDate(TDateTime t);
// Pattern in the date-time pattern language: d dd m mm yy yyyy h hh n nn s ss z zzz
// ("mm" right after an hour is minutes), other characters copied, "..." quoted.
std::string FormatDateTime(std::string_view pattern, TDateTime t);
std::string DevTimeToText(std::string_view pattern, uint32_t devTime);

uint32_t TextToDevTime(std::string_view text);        // "dd-mm-yy hh:mm:ss" ("_" for the blank)
uint32_t TextToDevTimeHM(std::string_view text);      // "dd-mm-yy hh:mm"
uint32_t TextToDevTimeHMLong(std::string_view text);  // "dd-mm-yyyy hh:mm", clamped
uint16_t TextToDevDate(std::string_view text);        // "dd-mm-yy"

int64_t HexToInt64(std::string_view text);  // no prefix; ConvertError when not hexadecimal
std::string Int64ToHex16(uint64_t value);   // 16 upper-case digits
uint64_t SwapBytes64(uint64_t value);

struct TOutByte {
    uint8_t number;  // bits 0-4
    bool flag7;
    bool flag6;
};
TOutByte UnpackOutByte(uint8_t x);
uint8_t PackOutByte(uint8_t number, bool flag7, bool flag6);

std::string LittleEndianBytes(uint64_t value, int width);  // width 2, 3, 4 or 8
std::string Base64DecodeText(std::string_view text);

// Upper-case hexadecimal pairs separated by single spaces: "FD 00 01".
std::string BytesToHex(std::string_view bytes);
// Hexadecimal text back to bytes; blanks between pairs are allowed.
// ConvertError on anything else.
std::string HexToBytes(std::string_view text);

}  // namespace qd
