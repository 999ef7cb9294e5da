/*
 * Converts between payload bytes and item arrays, between calendar date-times and the controller's
 * counters, and between text and bytes. DecodeData walks a format string letter by letter, reading
 * little-endian fields and gathering a parenthesised group into one item's Numbers; EncodeData
 * writes the same letters back. Date-times are doubles counting days from kDay0, built and split
 * by EncodeDateTime and DecodeDateTime over proleptic Gregorian day counts. Device times are
 * seconds or days since kDevEpoch, rounded half to even and kept to their low bits. Text dates are
 * read day-month-year and clamped up to kDevEpoch before conversion.
 */
#include "protocol/qd_data.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>

namespace qd {

namespace {

// Raised for a letter DecodeData or EncodeData do not handle, and for a misplaced parenthesis.
[[noreturn]] void ThrowUnknownChar(char c) {
    throw FormatError(std::string("Unknown format char \"") + c + "\"");
}

// Bytes a letter occupies in a payload; 0 for letters without a field of their own.
int FieldWidth(char c) {
    // DecodedSize, DecodeData and EncodeData all take widths from here, which keeps them in step.
    switch (c) {
        case 'b': return 1;
        case 'w': return 2;
        case 'f': return 3;
        case 'd': case 'D': case 't': return 4;
        case 'q': case 'k': return 8;
        default: return 0;
    }
}

uint64_t ReadLE(const uint8_t* p, int width) {
    uint64_t v = 0;
    // Works from the highest byte down, so p[0] ends up least significant. Example: 34 12 with
    // width 2 gives 0x1234.
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// How many bytes DecodeData reads for a format (letters it refuses count too).
std::size_t DecodedSize(std::string_view format) {
    // Blanks, parentheses and unknown letters add 0, and '*' adds the one byte it skips. Example:
    // "b*w" gives 4.
    std::size_t n = 0;
    for (char c : format) {
        if (c == '*') ++n;
        else n += static_cast<std::size_t>(FieldWidth(c));
    }
    return n;
}

// ---- Calendar arithmetic (proleptic Gregorian) -------------------------------------

constexpr int64_t kMsPerDay = 86400000;

// The year is shifted to start in March, which puts the leap day last. era counts 400-year blocks
// of 146097 days, floored for negative years. Example: year 1899, month 12, day 30 gives -25569,
// as the assert below checks.
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;  // days since 1970-01-01
}

// This is the inverse of DaysFromCivil. doe is the day within the era (0..146096), yoe the year
// within it, and mp the month counted from March.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// constexpr: EncodeDateTime may run during static initialisation of other units.
constexpr int64_t kDay0 = DaysFromCivil(1899, 12, 30);
static_assert(kDay0 == -25569);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1..12. EncodeDateTime tests the month before it calls this.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Round to nearest, ties to even, as a whole number; nothing when out of range.
std::optional<int64_t> RoundEven(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    // nearbyint follows the current rounding mode, which by default is nearest with ties to even.
    const double r = std::nearbyint(x);
    // ±9.2e18 stays inside the int64 range of about ±9.22e18, so the cast below is defined.
    if (r < -9.2e18 || r > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(r);
}

// ---- Text to date-time ---------------------------------------------------------------

[[noreturn]] void ThrowBadDate(std::string_view text) {
    throw ConvertError(QuoteForMessage(text) + " is not a valid date and time");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..maxDigits decimal digits at pos.
std::optional<int> ReadNumber(std::string_view s, std::size_t& pos, std::size_t maxDigits,
                              std::size_t* digits = nullptr) {
    std::size_t start = pos;
    int v = 0;
    // Reading stops after maxDigits. If a further digit follows, the field is too long and nothing
    // is returned, so "123" with a maximum of 2 fails.
    while (pos < s.size() && IsDigit(s[pos]) && pos - start < maxDigits) {
        v = v * 10 + (s[pos] - '0');
        ++pos;
    }
    if (pos == start || (pos < s.size() && IsDigit(s[pos]))) return std::nullopt;
    if (digits) *digits = pos - start;
    return v;
}

bool Expect(std::string_view s, std::size_t& pos, char c) {
    // pos advances only on a match.
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Day-month-year with "-", a two-digit year meaning 20yy, then (withTime) an
// optional blank and hours:minutes[:seconds] with ":". Field ranges
// are checked by EncodeDateTime. Times before the device epoch do not exist
// on a controller: they are taken as the epoch itself (a key valid "since
// 2005" is valid since 01-01-2010) rather than wrapped round into the 2140s.
TDateTime ParseDevDateTime(std::string_view original, bool withTime) {
    std::string text(original);
    // Index 8 follows a two-digit year only when day and month have two digits each, as in
    // "dd-mm-yy_hh:mm". With a four-digit year, index 8 is a year digit and is left alone.
    if (text.size() >= 9 && text[8] == '_') text[8] = ' ';
    std::string_view s(text);
    std::size_t pos = 0;
    std::size_t yearDigits = 0;
    const auto day = ReadNumber(s, pos, 2);
    if (!day || !Expect(s, pos, '-')) ThrowBadDate(original);
    const auto month = ReadNumber(s, pos, 2);
    if (!month || !Expect(s, pos, '-')) ThrowBadDate(original);
    auto year = ReadNumber(s, pos, 4, &yearDigits);
    // One or two year digits mean 2000 plus the value, so "5" gives 2005. Four digits are taken as
    // written, and three are refused.
    if (!year || yearDigits == 3) ThrowBadDate(original);
    if (yearDigits <= 2) *year += 2000;
    int hour = 0, minute = 0, second = 0;
    bool withSeconds = false;
    // The time part is read only when text remains after the year, so a bare date gives midnight.
    if (withTime && pos < s.size()) {
        if (!Expect(s, pos, ' ')) ThrowBadDate(original);
        while (pos < s.size() && s[pos] == ' ') ++pos;
        const auto h = ReadNumber(s, pos, 2);
        if (!h || !Expect(s, pos, ':')) ThrowBadDate(original);
        const auto m = ReadNumber(s, pos, 2);
        if (!m) ThrowBadDate(original);
        hour = *h;
        minute = *m;
        if (Expect(s, pos, ':')) {
            const auto sec = ReadNumber(s, pos, 2);
            if (!sec) ThrowBadDate(original);
            second = *sec;
            withSeconds = true;
        }
    }
    // Any leftover character refuses the text, including a time given to a date-only parse.
    if (pos != s.size()) ThrowBadDate(original);
    // "24:00" (without seconds) is the end of that day: 00:00 of the next
    // one. Nothing else past 23:59 reads.
    const bool endOfDay = hour == 24 && minute == 0 && !withSeconds;
    if (endOfDay) hour = 0;
    TDateTime t = 0;
    try {
        // An out-of-range field such as month 13 or minute 60 makes EncodeDateTime throw. That
        // error is re-thrown quoting the caller's text.
        t = EncodeDateTime(*year, *month, *day, hour, minute, second) + (endOfDay ? 1.0 : 0.0);
    } catch (const ConvertError&) {
        ThrowBadDate(original);
    }
    return t < kDevEpoch ? kDevEpoch : t;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int Base64Index(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void AppendLE(std::string& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Only pads and never cuts: Pad(7, 2) gives "07", and Pad(123, 2) stays "123".
std::string Pad(int value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

}  // namespace

// ---- Quoting outside text -------------------------------------------------------------

std::string CutForMessage(std::string_view text, std::size_t maxChars) {
    // Counts UTF-8 characters by skipping continuation bytes and cuts only at a lead byte, so no
    // character is split. Example: "abcd" with a maximum of 3 gives "abc…", while "abc" is
    // returned whole.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte belongs to the character before
        if (chars == maxChars) return std::string(text.substr(0, i)) + "…";
        ++chars;
    }
    return std::string(text);
}

std::string QuoteForMessage(std::string_view text, std::size_t maxChars) {
    std::string quoted = "\"";
    quoted += CutForMessage(text, maxChars);
    quoted += '"';
    return quoted;
}

// ---- Payloads ----------------------------------------------------------------------------

TQDDataArray DecodeData(const uint8_t* buffer, std::string_view format) {
    // format.size() is an upper bound on the number of items, and the array is trimmed to index at
    // the end. The buffer must hold DecodedSize(format) bytes, because reads here are unchecked.
    TQDDataArray out(format.size());
    std::size_t index = 0;
    std::size_t groupCount = 0;
    bool inGroup = false;
    const uint8_t* p = buffer;
    for (char c : format) {
        if (c == ' ') continue;
        if (c == '*') {
            ++p;
            continue;
        }
        if (c == '(') {
            if (inGroup) ThrowUnknownChar(c);  // groups do not nest
            inGroup = true;
            groupCount = 0;
            // Numbers is preset to 16 zeros and trimmed to the fields actually read when the group
            // closes.
            out[index].Numbers.assign(16, 0);
            continue;
        }
        if (c == ')') {
            if (!inGroup) ThrowUnknownChar(c);
            inGroup = false;
            out[index].Numbers.resize(groupCount);
            // A whole group yields a single item.
            ++index;
            continue;
        }
        if (inGroup) {
            if (c != 'b' && c != 'w' && c != 'f' && c != 'd') ThrowUnknownChar(c);
            // Numbers has room for 16 fields; a longer group is a broken format.
            if (groupCount == 16) throw FormatError("More than 16 fields in a format group");
            const int width = FieldWidth(c);
            // The field is cut to 32 bits and read as signed. Example: 'd' FF FF FF FF gives -1,
            // while 'b' FF gives 255.
            out[index].Numbers[groupCount++] = static_cast<int32_t>(static_cast<uint32_t>(ReadLE(p, width)));
            p += width;
            continue;
        }
        switch (c) {
            case 'b': case 'w': case 'f': case 'd': case 'q': {
                const int width = FieldWidth(c);
                // Value keeps the raw unsigned field and is not sign-extended.
                out[index].Value = ReadLE(p, width);
                p += width;
                ++index;
                break;
            }
            case 'D':
                // 'D' keeps the same four bytes both as a number and as raw Text.
                out[index].Value = ReadLE(p, 4);
                out[index].Text.assign(reinterpret_cast<const char*>(p), 4);
                p += 4;
                ++index;
                break;
            default:
                // 'k' and 't' have widths but are refused here.
                ThrowUnknownChar(c);
        }
    }
    if (inGroup) throw FormatError("Format group not closed");
    out.resize(index);
    return out;
}

TQDDataArray DecodeData(const std::string& buffer, std::string_view format) {
    const std::size_t need = DecodedSize(format);
    if (buffer.size() >= need)
        return DecodeData(reinterpret_cast<const uint8_t*>(buffer.data()), format);
    // A short buffer reads 0xFF where it does not reach, as the answer buffer does.
    std::string padded(buffer);
    // Padding with 0xFF up to the decoded size makes missing fields read as all ones.
    padded.resize(need, static_cast<char>(0xFF));
    return DecodeData(reinterpret_cast<const uint8_t*>(padded.data()), format);
}

std::string EncodeData(std::string_view format, const TQDDataArray& values) {
    std::string out;
    std::size_t index = 0;
    for (char c : format) {
        // Encoding stops when values run out, so a longer format yields only as many fields as
        // there are values.
        if (index >= values.size()) break;
        const uint64_t v = values[index].Value;
        switch (c) {
            case ' ':
                // continue skips the ++index below, so blanks consume no value.
                continue;
            case 'b': case 'w': case 'f': case 'd': case 'q': case 'k':
                AppendLE(out, v, FieldWidth(c));
                break;
            case 't':
                // 't' expects Value to hold a TDateTime's bit pattern, as DateTimeToValue makes
                // it, and writes it as four bytes of device seconds.
                AppendLE(out, DateTimeToDevTime(ValueToDateTime(v)), 4);
                break;
            default:
                // '*', parentheses and 'D' have no encoding and are refused.
                ThrowUnknownChar(c);
        }
        ++index;
    }
    return out;
}

TQDDataArray MakeData(std::initializer_list<TLooseValue> values) {
    return MakeData(std::vector<TLooseValue>(values));
}

TQDDataArray MakeData(const std::vector<TLooseValue>& values) {
    TQDDataArray out;
    out.reserve(values.size());
    for (const auto& v : values) {
        TQDDataItem item;
        // An int32 goes through uint32, so -1 becomes 0xFFFFFFFF rather than 64 set bits, while an
        // int64 keeps all 64. Text items leave Value at its default.
        if (const auto* s = std::get_if<std::string>(&v)) item.Text = *s;
        else if (const auto* i = std::get_if<int32_t>(&v)) item.Value = static_cast<uint32_t>(*i);
        else if (const auto* u = std::get_if<uint32_t>(&v)) item.Value = *u;
        else if (const auto* l = std::get_if<int64_t>(&v)) item.Value = static_cast<uint64_t>(*l);
        else if (const auto* ul = std::get_if<uint64_t>(&v)) item.Value = *ul;
        else if (const auto* b = std::get_if<bool>(&v)) item.Value = *b ? 1 : 0;
        out.push_back(std::move(item));
    }
    return out;
}

std::string DataToText(const TQDDataArray& values) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        const auto& item = values[i];
        // An item with empty Text prints as a number even if Text was meant.
        if (!item.Text.empty()) {
            out += '"';
            out += item.Text;
            out += '"';
            continue;
        }
        // Only the low 32 bits print, in hex without leading zeros, so 0 gives "$0".
        auto v = static_cast<uint32_t>(item.Value);
        std::string digits;
        do {
            digits.insert(digits.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += '$';
        out += digits;
    }
    return out;
}

// ---- Calendar date-time ------------------------------------------------------------

TDateTime NowDateTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&secs, &tm);
    // The modulo can be negative for a clock before the counter's zero, and that case is guarded
    // below.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(ms < 0 ? 0 : ms));
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || msec < 0 || msec > 999)
        throw ConvertError("Invalid argument to date encode");
    // Subtracting kDay0 makes kDay0's civil date 0.0.
    const auto days = static_cast<double>(DaysFromCivil(year, month, day) - kDay0);
    const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
    // The time is a fraction of a day, so 12:00 adds 0.5.
    return days + static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

TDateTimeParts DecodeDateTime(TDateTime t) {
    // Rounding to whole milliseconds first keeps values like 0.99999 of a second from showing as a
    // lower second.
    const auto total = RoundEven(t * static_cast<double>(kMsPerDay));
    if (!total) throw ConvertError("Invalid date-time value");
    int64_t days = *total / kMsPerDay;
    int64_t ms = *total % kMsPerDay;
    // Integer division truncates toward zero, so a negative remainder moves into the previous day.
    // Example: t = -0.25 gives day -1 at 18:00.
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    TDateTimeParts parts{};
    CivilFromDays(days + kDay0, parts.year, parts.month, parts.day);
    parts.msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    parts.second = static_cast<int>(ms % 60);
    ms /= 60;
    parts.minute = static_cast<int>(ms % 60);
    parts.hour = static_cast<int>(ms / 60);
    return parts;
}

uint64_t DateTimeToValue(TDateTime t) {
    uint64_t v;
    static_assert(sizeof v == sizeof t);
    // This is a bit copy, not a conversion. ValueToDateTime restores the exact double, so a
    // date-time can travel in a uint64 Value.
    std::memcpy(&v, &t, sizeof v);
    return v;
}

TDateTime ValueToDateTime(uint64_t value) {
    TDateTime t;
    std::memcpy(&t, &value, sizeof t);
    return t;
}

TDateTime DevTimeToDateTime(uint32_t devTime) {
    // The device time counts seconds since kDevEpoch.
    return static_cast<double>(devTime) / 86400.0 + kDevEpoch;
}

// Out-of-range times keep their low 32 bits, as the controller's counter would.
uint32_t DateTimeToDevTime(TDateTime t) {
    const auto s = RoundEven((t - kDevEpoch) * 86400.0);
    if (!s) throw ConvertError("Invalid date-time value");
    // Going through uint64 keeps the low 32 bits, so one second before the epoch gives 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(*s));
}

uint16_t DateTimeToDevDate(TDateTime t) {
    // Whole days since kDevEpoch, rounded half to even and kept to 16 bits.
    const auto d = RoundEven(t - kDevEpoch);
    if (!d) throw ConvertError("Invalid date-time value");
    return static_cast<uint16_t>(static_cast<uint64_t>(*d));
}

std::string FormatDateTime(std::string_view pattern, TDateTime t) {
    const TDateTimeParts p = DecodeDateTime(t);
    std::string out;
    char lastToken = 0;  // the last pattern letter, upper case: "m" after "h" means minutes
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // Quoted text is copied without its quotes, and an unclosed quote runs to the end of the
        // pattern.
        if (c == '"' || c == '\'') {
            const std::size_t end = pattern.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = stop == pattern.size() ? stop : stop + 1;
            continue;
        }
        char token = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        std::size_t count = 1;
        while (i + count < pattern.size() && pattern[i + count] == c) ++count;
        const bool isLetter = token >= 'A' && token <= 'Z';
        // lastToken changes only on letters, so the "m" in "hh:mm" still means minutes.
        if (token == 'M' && lastToken == 'H') token = 'N';
        if (isLetter) lastToken = token;
        switch (token) {
            case 'D': out += Pad(p.day, count >= 2 ? 2 : 1); break;
            case 'M': out += Pad(p.month, count >= 2 ? 2 : 1); break;
            // One or two Y give the last two year digits, and three or more give four.
            case 'Y': out += count <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4); break;
            case 'H': out += Pad(p.hour, count >= 2 ? 2 : 1); break;
            case 'N': out += Pad(p.minute, count >= 2 ? 2 : 1); break;
            case 'S': out += Pad(p.second, count >= 2 ? 2 : 1); break;
            case 'Z': out += Pad(p.msec, count >= 3 ? 3 : 1); break;
            // Other characters, including letters not listed, are copied once per repeat.
            default: out.append(count, c); break;
        }
        i += count;
    }
    return out;
}

std::string DevTimeToText(std::string_view pattern, uint32_t devTime) {
    return FormatDateTime(pattern, DevTimeToDateTime(devTime));
}

uint32_t TextToDevTime(std::string_view text) {
    return DateTimeToDevTime(ParseDevDateTime(text, true));
}

uint32_t TextToDevTimeHM(std::string_view text) {
    return DateTimeToDevTime(ParseDevDateTime(text, true));
}

uint32_t TextToDevTimeHMLong(std::string_view text) {
    const TDateTime t = ParseDevDateTime(text, true);
    // Beyond the clamp the device time would still fit 32 bits, but the
    // controller's key dates end there.
    if (t >= DevTimeToDateTime(kDevTimeLongMax)) return kDevTimeLongMax;
    return DateTimeToDevTime(t);
}

uint16_t TextToDevDate(std::string_view text) {
    // With withTime false, a time part stays unread and the parse refuses the text.
    return DateTimeToDevDate(ParseDevDateTime(text, false));
}

// ---- Byte and text helpers -----------------------------------------------------------

int64_t HexToInt64(std::string_view text) {
    std::size_t i = 0;
    while (i + 1 < text.size() && text[i] == '0') ++i;  // leading zeros do not count
    const std::string_view digits = text.substr(i);
    const auto fail = [&] { return ConvertError("\"$" + CutForMessage(text) + "\" is an invalid integer"); };
    // More than 16 significant digits would overflow 64 bits.
    if (text.empty() || digits.size() > 16) throw fail();
    uint64_t v = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) throw fail();
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    // Values above 0x7FFFFFFFFFFFFFFF come out negative, so sixteen F digits give -1.
    return static_cast<int64_t>(v);
}

std::string Int64ToHex16(uint64_t value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Always 16 digits, zero-filled on the left.
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = kHex[value & 0xF];
        value >>= 4;
    }
    return s;
}

uint64_t SwapBytes64(uint64_t value) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) {
        // Takes the low byte first and shifts it up, which reverses the byte order.
        r = (r << 8) | (value & 0xFF);
        value >>= 8;
    }
    return r;
}

TOutByte UnpackOutByte(uint8_t x) {
    // Bits 0..4 are the number, bit 7 is flag7 and bit 6 is flag6, and bit 5 is dropped. Example:
    // 0xC3 gives number 3 with both flags set.
    return TOutByte{static_cast<uint8_t>(x & 0x1F), (x & 0x80) != 0, (x & 0x40) != 0};
}

uint8_t PackOutByte(uint8_t number, bool flag7, bool flag6) {
    return static_cast<uint8_t>((number & 0x1F) | (flag7 ? 0x80 : 0) | (flag6 ? 0x40 : 0));
}

std::string LittleEndianBytes(uint64_t value, int width) {
    if (width < 1 || width > 8) throw std::invalid_argument("LittleEndianBytes: width must be 1..8");
    std::string out;
    AppendLE(out, value, width);
    return out;
}

// Characters outside the alphabet and "=" (line breaks, blanks) are skipped;
// a trailing group of fewer than four characters is ignored.
std::string Base64DecodeText(std::string_view text) {
    std::string out;
    int quad[4];
    int n = 0;
    for (char c : text) {
        // '=' is marked -2 so it fills a slot of the group, while other characters outside the
        // alphabet (-1) are skipped.
        const int v = c == '=' ? -2 : Base64Index(c);
        if (v == -1) continue;
        quad[n++] = v;
        if (n < 4) continue;
        n = 0;
        // Padding slots contribute zero bits.
        const int a = quad[0] < 0 ? 0 : quad[0];
        const int b = quad[1] < 0 ? 0 : quad[1];
        const int c2 = quad[2] < 0 ? 0 : quad[2];
        const int d = quad[3] < 0 ? 0 : quad[3];
        out += static_cast<char>(((a << 2) | (b >> 4)) & 0xFF);
        // A '=' in the third or fourth slot drops the byte it would have completed, so a group
        // ending "==" yields one byte.
        if (quad[2] != -2) out += static_cast<char>(((b << 4) | (c2 >> 2)) & 0xFF);
        if (quad[3] != -2) out += static_cast<char>(((c2 << 6) | d) & 0xFF);
    }
    return out;
}

std::string BytesToHex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Two digits and a blank for each byte, one blank fewer in all.
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        const auto b = static_cast<uint8_t>(bytes[i]);
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

std::string HexToBytes(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        const int hi = HexDigit(text[i]);
        // A digit split from its partner by a blank, or an odd final digit, fails here.
        const int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            throw ConvertError(QuoteForMessage(text) +
                               " is not hexadecimal bytes (pairs of digits, blanks between pairs)");
        out += static_cast<char>((hi << 4) | lo);
        i += 2;
    }
    return out;
}

}  // namespace qd
