// The event list without widgets: one decoded event as a row, the filter of
// the events tab, and the CSV and JSON-lines exports. The events tab and
// `zelvarprog-cli events` both use it, so the file a script writes and the
// one the window saves hold the same columns.
//
// A row is built either from a raw record (the command line decodes it here)
// or from the five cells of a row of the event grid: time "dd-mm-yy
// hh:mm:ss", code "%.03d %.02Xh", door text, turnstile text and the raw dump.
// The facts the filter needs (device time, code, door, reader, key) are read
// back from the raw dump and the texts, so both ways give the same row.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace evlog {

struct TEventRow {
    std::string timeText;  // as shown: "dd-mm-yy  hh:mm:ss"
    std::string codeText;  // as shown: "009 09h"
    std::string doorText;  // the description worded for doors
    std::string turnText;  // the description worded for a turnstile
    std::string rawHex;    // the raw dump "XX XX ..."
    std::optional<uint32_t> deviceTime;  // seconds since 2010-01-01, when the row carries a time
    int code = -1;    // the event code; -1 when the row has none (a notice row)
    int door = 0;     // the door of "Дверь N - "; 0: none
    int reader = 0;   // the reader channel of "Канал N - "; 0: none
    std::string key;  // the 16 hexadecimal digits of "(ключ: …)"; empty: no key
    std::string folded;  // door text, turnstile text and key, lower case: what the text filter searches
};

// The grid's cells of one row (missing cells are empty).
TEventRow RowFromCells(std::string_view time, std::string_view code, std::string_view door, std::string_view turn,
                       std::string_view raw);
// A raw record as the controller sends it; nothing for a record shorter than
// the shortest the controller sends.
std::optional<TEventRow> RowFromRecord(std::string_view raw);

// "dd-mm-yy  hh:mm:ss" (one or two spaces in the middle) as a device time;
// nothing for another text or a time before 2010.
std::optional<uint32_t> ShownTimeToDevTime(std::string_view text);
// A device time as ISO 8601 local time without a zone: "2021-06-15T07:39:36".
std::string IsoTime(uint32_t devTime);
// Lower case for ASCII and Cyrillic letters (Ё included), other text as it is.
std::string FoldCase(std::string_view utf8);
// The bytes of a dump "0A FF 1B ..." (spaces anywhere); nothing when it holds anything else.
std::optional<std::string> BytesFromHex(std::string_view hex);

// What the operator asked to see. Empty or absent parts match every row.
struct TEventFilter {
    std::string text;        // part of the door text, turnstile text or key, any case
    std::bitset<256> codes;  // the codes to show; none set: every code
    int door = 0;            // 0: any
    int reader = 0;          // 0: any
    std::string key;         // part of the key's hexadecimal digits, any case
    std::optional<uint32_t> from, to;  // device times, both ends included

    bool Active() const;
};

// A filter made ready for many rows (its texts folded once).
class TEventMatcher {
public:
    explicit TEventMatcher(TEventFilter filter);
    bool Active() const { return active_; }
    bool Matches(const TEventRow& row) const;

private:
    // The folded text in a row's folded texts. Cyrillic letters all start
    // with one of two bytes, so a search that looks for the first byte and
    // compares from there stops at every other byte of Russian text; this one
    // (Horspool) skips by the byte under the needle's end instead.
    bool HasText(std::string_view hay) const;

    TEventFilter filter_;
    std::array<uint8_t, 256> skip_{};
    bool active_ = false;
};

// ---- Export -----------------------------------------------------------------------------

enum class TExportFormat { Csv, JsonLines };

struct TExportOptions {
    TExportFormat format = TExportFormat::Csv;
    char separator = ';';  // CSV: ';' or ','
};

// What starts the file: for CSV the UTF-8 byte order mark (spreadsheet
// programs take the file as UTF-8 then) and the title line; nothing for JSON
// lines.
std::string ExportHead(const TExportOptions& options);
// One row: a CSV line (time ISO 8601, time as shown, code, door text,
// turnstile text, raw dump; quoted by RFC 4180, lines end in CR LF) or one
// JSON object and "\n".
void AppendExportRow(std::string& out, const TEventRow& row, const TExportOptions& options);
// The whole file.
std::string ExportRows(const std::vector<TEventRow>& rows, const TExportOptions& options);

// RFC 4180 records of a CSV text (a leading byte order mark is skipped);
// nothing when a quoted field is never closed.
std::optional<std::vector<std::vector<std::string>>> ParseCsv(std::string_view text, char separator);

}  // namespace evlog
