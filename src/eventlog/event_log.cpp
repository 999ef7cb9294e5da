/*
 * Builds event rows either from a raw controller record or from the cells of a grid row, filters
 * them, and writes or reads them as CSV or JSON lines. RowFromRecord decodes a record into the
 * same cell texts and passes them to RowFromCells. RowFromCells reads device time, code, door,
 * reader and key back from the dump and texts, and stores the lower-cased search text.
 * TEventMatcher prepares the filter once in its constructor; Matches then tests each row and
 * leaves the text search for last. ExportRows writes ExportHead and then one AppendExportRow per
 * row, and ParseCsv reads CSV text back into records of fields.
 */
#include "eventlog/event_log.h"

#include <algorithm>
#include <cstdio>

#include "device/qd_event.h"
#include "protocol/qd_data.h"

namespace evlog {

namespace {

// Passed to DevTimeToText, so a decoded record's time text has the same form as the grid's time
// cell.
constexpr std::string_view kTimePattern = "dd-mm-yy  hh:mm:ss";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit in either case, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The number right after `marker` when " - " follows it ("Дверь 2 - "); 0 otherwise.
int NumberAfter(std::string_view text, std::string_view marker) {
    // Every occurrence of the marker is tried, so an earlier "Дверь 3," does not hide a later
    // "Дверь 12 - ", which gives 12. At most four digits are read.
    for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
        std::size_t i = at + marker.size();
        int value = 0;
        const std::size_t first = i;
        while (i < text.size() && IsDigit(text[i]) && i - first < 4) value = value * 10 + (text[i++] - '0');
        if (i > first && text.substr(i, 3) == " - ") return value;
    }
    return 0;
}

// The 16 digits of "(ключ: HHHHHHHHHHHHHHHH)".
std::string KeyIn(std::string_view text) {
    static constexpr std::string_view marker = "(ключ: ";
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return {};
    // Seventeen bytes are taken: sixteen digits and the closing parenthesis. A shorter tail, a
    // missing ')' or any non-hex digit gives no key.
    const std::string_view digits = text.substr(at + marker.size(), 17);
    if (digits.size() != 17 || digits[16] != ')') return {};
    for (std::size_t i = 0; i < 16; ++i)
        if (HexDigit(digits[i]) < 0) return {};
    return std::string(digits.substr(0, 16));
}

}  // namespace

std::optional<uint32_t> ShownTimeToDevTime(std::string_view text) {
    // v holds day, month, two-digit year, hour, minute and second, in the order they appear in the
    // text.
    int v[6] = {};
    std::size_t i = 0;
    auto number = [&](int& out) {
        // number takes exactly two digits and advances i; sep takes one given character. Both
        // return false without consuming anything on a mismatch.
        if (i + 2 > text.size() || !IsDigit(text[i]) || !IsDigit(text[i + 1])) return false;
        out = (text[i] - '0') * 10 + (text[i + 1] - '0');
        i += 2;
        return true;
    };
    auto sep = [&](char c) {
        if (i >= text.size() || text[i] != c) return false;
        ++i;
        return true;
    };
    if (!number(v[0]) || !sep('-') || !number(v[1]) || !sep('-') || !number(v[2]) || !sep(' ')) return std::nullopt;
    if (i < text.size() && text[i] == ' ') ++i;
    if (!number(v[3]) || !sep(':') || !number(v[4]) || !sep(':') || !number(v[5]) || i != text.size())
        return std::nullopt;
    // Only the field ranges are checked here. The year is 2000 plus the two digits, and a time
    // before the device epoch is rejected after encoding.
    if (v[1] < 1 || v[1] > 12 || v[0] < 1 || v[0] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 59) return std::nullopt;
    const qd::TDateTime t = qd::EncodeDateTime(2000 + v[2], v[1], v[0], v[3], v[4], v[5]);
    if (t < qd::kDevEpoch) return std::nullopt;
    return qd::DateTimeToDevTime(t);
}

namespace {

std::string CodeText(unsigned code) {
    char text[16];
    // Code 9 gives "009 09h", the same form as the grid's code column.
    std::snprintf(text, sizeof text, "%.03u %.02Xh", code, code);
    return text;
}

void AppendCsvField(std::string& out, std::string_view field, char separator) {
    // A field is quoted when it holds the separator, a quote or a line break, or when it starts or
    // ends with a space. Inside the quotes each quote is doubled.
    bool quote = !field.empty() && (field.front() == ' ' || field.back() == ' ');
    for (char c : field)
        if (c == separator || c == '"' || c == '\r' || c == '\n') quote = true;
    if (!quote) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += esc;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string IsoTime(uint32_t devTime) {
    const qd::TDateTimeParts p = qd::DecodeDateTime(qd::DevTimeToDateTime(devTime));
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return text;
}

std::string FoldCase(std::string_view utf8) {
    std::string out(utf8);
    // Cyrillic capitals are two UTF-8 bytes led by 0xD0. А..П keep the lead byte and shift the
    // second by 0x20 (Д: D0 94 → D0 B4), while Р..Я and Ѐ..Џ move to lead byte 0xD1. The ++i steps
    // over the second byte so it is never taken as a lead byte.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < out.size()) {
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x90 && d <= 0x9F) {  // А..П -> а..п
                out[i + 1] = static_cast<char>(d + 0x20);
            } else if (d >= 0xA0 && d <= 0xAF) {  // Р..Я -> р..я
                out[i] = static_cast<char>(0xD1);
                out[i + 1] = static_cast<char>(d - 0x20);
            } else if (d >= 0x80 && d <= 0x8F) {  // Ѐ..Џ (Ё among them) -> ѐ..џ
                out[i] = static_cast<char>(0xD1);
                out[i + 1] = static_cast<char>(d + 0x10);
            }
            ++i;
        }
    }
    return out;
}

std::optional<std::string> BytesFromHex(std::string_view hex) {
    std::string bytes;
    int high = -1;
    // A space may stand only between bytes. A space between the two digits of one byte, an odd
    // number of digits or any non-hex character gives nothing, while empty text gives an empty
    // byte string. "0A FF" gives 0x0A, 0xFF.
    for (char c : hex) {
        if (c == ' ') {
            if (high >= 0) return std::nullopt;
            continue;
        }
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            bytes += static_cast<char>(high * 16 + d);
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return bytes;
}

TEventRow RowFromCells(std::string_view time, std::string_view code, std::string_view door, std::string_view turn,
                       std::string_view raw) {
    TEventRow row;
    row.timeText = time;
    row.codeText = code;
    row.doorText = door;
    row.turnText = turn;
    row.rawHex = raw;
    const auto bytes = BytesFromHex(raw);
    // A dump of at least five bytes wins: bytes 0..3 are the device time, low byte first, and byte
    // 4 is the code. Without one, the time is parsed from the shown text and the code from its
    // first three digits. "009 09h" gives 9, while "300" is over 255 and leaves -1.
    if (bytes && bytes->size() >= 5) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
        row.deviceTime = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        row.code = b[4];
    } else {
        row.deviceTime = ShownTimeToDevTime(time);
        if (code.size() >= 3 && IsDigit(code[0]) && IsDigit(code[1]) && IsDigit(code[2])) {
            const int value = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
            if (value <= 255) row.code = value;
        }
    }
    // Door and reader are read only from the door-worded text; the key comes from the door text,
    // else from the turnstile text.
    row.door = NumberAfter(door, "Дверь ");
    row.reader = NumberAfter(door, "Канал ");
    row.key = KeyIn(door);
    if (row.key.empty()) row.key = KeyIn(turn);
    // The newlines keep the end of one text and the start of the next from running together into a
    // false match.
    row.folded.reserve(door.size() + turn.size() + row.key.size() + 2);
    row.folded += door;
    row.folded += '\n';
    row.folded += turn;
    row.folded += '\n';
    row.folded += row.key;
    row.folded = FoldCase(row.folded);
    return row;
}

std::optional<TEventRow> RowFromRecord(std::string_view raw) {
    if (raw.size() < qd::kEventRecordMin) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
    const uint32_t devTime = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    // DecodeEvent gives both descriptions split at the first newline. Without one, the whole text
    // is the door text and the turnstile text is empty.
    const std::string texts = qd::DecodeEvent(raw);
    const std::size_t cut = texts.find('\n');
    const std::string_view all = texts;
    const std::string_view door = all.substr(0, cut);
    const std::string_view turn = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    return RowFromCells(qd::DevTimeToText(kTimePattern, devTime), CodeText(b[4]), door, turn, qd::EventRawHex(raw));
}

bool TEventFilter::Active() const {
    return !text.empty() || codes.any() || door != 0 || reader != 0 || !key.empty() || from || to;
}

TEventMatcher::TEventMatcher(TEventFilter filter) : filter_(std::move(filter)) {
    // The text is folded, and the key stripped of spaces and upper-cased, once here. Matches can
    // then compare them directly with each row's folded text and upper-case key digits.
    filter_.text = FoldCase(filter_.text);
    std::string key;
    for (char c : filter_.key)
        if (c != ' ') key += c;
    for (char& c : key)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
    filter_.key = key;  // key digits are upper case
    active_ = filter_.Active();
    const std::string& t = filter_.text;
    const std::size_t n = t.size();
    // skip_ holds bytes, so only the needle's last 255 bytes enter the table and the default shift
    // is capped at 255; a smaller shift only costs speed. The needle's final byte is left out of
    // the loop. For "ab", every byte shifts 2 and 'a' shifts 1.
    const std::size_t far = std::min<std::size_t>(n, 255);
    skip_.fill(static_cast<uint8_t>(far));
    for (std::size_t i = n > 255 ? n - 255 : 0; i + 1 < n; ++i)
        skip_[static_cast<uint8_t>(t[i])] = static_cast<uint8_t>(n - 1 - i);
}

bool TEventMatcher::HasText(std::string_view hay) const {
    const std::string& t = filter_.text;
    const std::size_t n = t.size();
    // Needs a non-empty filter text, since t[n-1] must exist; Matches calls it only then.
    if (n > hay.size()) return false;
    const unsigned char last = static_cast<unsigned char>(t[n - 1]);
    // Each step checks the hay byte under the needle's last byte and compares the rest only on a
    // hit. It then shifts by that byte's table entry whether or not the rest matched.
    for (std::size_t at = 0; at + n <= hay.size();) {
        const unsigned char c = static_cast<unsigned char>(hay[at + n - 1]);
        if (c == last && hay.compare(at, n - 1, t, 0, n - 1) == 0) return true;
        at += skip_[c];
    }
    return false;
}

bool TEventMatcher::Matches(const TEventRow& row) const {
    if (!active_) return true;
    // The cheap numeric tests come before the key and text searches. A row without a code (-1)
    // fails any code filter, and a row without a device time fails any time bound.
    if (filter_.codes.any() && (row.code < 0 || !filter_.codes.test(static_cast<std::size_t>(row.code)))) return false;
    if (filter_.door != 0 && row.door != filter_.door) return false;
    if (filter_.reader != 0 && row.reader != filter_.reader) return false;
    if (filter_.from || filter_.to) {
        if (!row.deviceTime) return false;
        if (filter_.from && *row.deviceTime < *filter_.from) return false;
        if (filter_.to && *row.deviceTime > *filter_.to) return false;
    }
    if (!filter_.key.empty()) {
        // The key digits match as a substring, so part of a key finds the row.
        if (row.key.empty() || row.key.find(filter_.key) == std::string::npos) return false;
    }
    if (!filter_.text.empty() && !HasText(row.folded)) return false;
    return true;
}

// ---- Export -----------------------------------------------------------------------------

std::string ExportHead(const TExportOptions& options) {
    // JSON lines have no head.
    if (options.format != TExportFormat::Csv) return {};
    std::string head = "\xEF\xBB\xBF";
    const char* const titles[] = {"Время (ISO 8601)", "Дата/Время", "Код", "Расшифровка (для двери)",
                                  "Расшифровка (для турникета)", "Raw (hex)"};
    bool first = true;
    for (const char* title : titles) {
        if (!first) head += options.separator;
        first = false;
        AppendCsvField(head, title, options.separator);
    }
    head += "\r\n";
    return head;
}

void AppendExportRow(std::string& out, const TEventRow& row, const TExportOptions& options) {
    // A row without a device time gets an empty ISO cell in CSV and null in JSON.
    const std::string iso = row.deviceTime ? IsoTime(*row.deviceTime) : std::string();
    if (options.format == TExportFormat::Csv) {
        const char sep = options.separator;
        AppendCsvField(out, iso, sep);
        out += sep;
        AppendCsvField(out, row.timeText, sep);
        out += sep;
        AppendCsvField(out, row.codeText, sep);
        out += sep;
        AppendCsvField(out, row.doorText, sep);
        out += sep;
        AppendCsvField(out, row.turnText, sep);
        out += sep;
        AppendCsvField(out, row.rawHex, sep);
        out += "\r\n";
        return;
    }
    out += "{\"time\":";
    if (row.deviceTime) AppendJsonString(out, iso);
    else out += "null";
    out += ",\"time_shown\":";
    AppendJsonString(out, row.timeText);
    out += ",\"code\":";
    // A code of -1 and an empty key become null, so a notice row stays distinct from code 0.
    if (row.code >= 0) out += std::to_string(row.code);
    else out += "null";
    out += ",\"code_text\":";
    AppendJsonString(out, row.codeText);
    out += ",\"door\":";
    AppendJsonString(out, row.doorText);
    out += ",\"turnstile\":";
    AppendJsonString(out, row.turnText);
    out += ",\"raw\":";
    AppendJsonString(out, row.rawHex);
    out += ",\"key\":";
    if (row.key.empty()) out += "null";
    else AppendJsonString(out, row.key);
    out += "}\n";
}

std::string ExportRows(const std::vector<TEventRow>& rows, const TExportOptions& options) {
    std::string out = ExportHead(options);
    for (const TEventRow& row : rows) AppendExportRow(out, row, options);
    return out;
}

std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text, char separator) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;      // inside a quoted field
    bool anyInRecord = false;  // the record has begun
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes, a doubled quote is one literal quote and a single quote ends quoting.
        // Separators and line breaks there stay as field text.
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        // A quote outside quoting opens it even in mid-field, so ab"c"d reads as abcd.
        if (c == '"') {
            quoted = true;
            anyInRecord = true;
        } else if (c == separator) {
            record.push_back(std::move(field));
            field.clear();
            anyInRecord = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            anyInRecord = false;
        } else {
            field += c;
            anyInRecord = true;
        }
    }
    // An unclosed quote rejects the whole text.
    if (quoted) return std::nullopt;
    // Text without a final line break still yields its last record, while text that ends in one
    // adds no empty record after it. A trailing "a;" gives two fields, the second empty.
    if (anyInRecord || !field.empty()) {
        record.push_back(std::move(field));
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace evlog
