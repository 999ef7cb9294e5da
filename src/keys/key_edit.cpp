/*
 * Moves the key editor's state between the key table and the editor window. MakeKeyEditState
 * clamps the selected range, takes the texts and five values of its top row, and ORs into the
 * differ masks how every other row departs from them. ApplyKeyEdit clamps the same way and, under
 * one table update, writes either the plain values (one row) or the keep/set combination (several
 * rows), skipping unedited values and empty validity texts. The validity helpers split a
 * "DD-MM-YY[YY] HH:MM" cell and check a date and a time separately.
 */
#include "keys/key_edit.h"

#include <charconv>

namespace qd {

namespace {

// Empty text is not all digits.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Callers pass only text that AllDigits accepted, two to four digits long, so the parse result is
// not checked.
int Digits(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

}  // namespace

// Counts above 4 take "ей", the rest "а": 3 gives "\n3 ключа" and 5 gives "\n5 ключей". The
// leading line break is what SeveralKeys tests for.
std::string SeveralKeysText(std::size_t count) {
    std::string text = "\n";
    text += std::to_string(count);
    text += " ключ";
    text += count > 4 ? "ей" : "а";
    return text;
}

int CellNumber(std::string_view cell) {
    cell = TrimBlanks(cell);
    int v = 0;
    const auto r = std::from_chars(cell.data(), cell.data() + cell.size(), v);
    // The whole trimmed cell must parse. A stray character, an overflow or a negative value all
    // give 0: " 7 " gives 7, while "12a" and "-3" give 0.
    if (cell.empty() || r.ec != std::errc() || r.ptr != cell.data() + cell.size() || v < 0) return 0;
    return v;
}

std::optional<TKeyEditState> MakeKeyEditState(const TKeyTable& table, TKeyRange range) {
    if (range.count == 0 || range.first >= table.RowCount()) return std::nullopt;
    // The count is clamped to the rows that exist; for example, 10 rows with first 8 and count 5
    // give count 2.
    if (range.count > table.RowCount() - range.first) range.count = table.RowCount() - range.first;

    TKeyEditState s;
    const std::size_t top = range.first;
    s.keyText = range.count == 1 ? std::string(table.Cell(top, kcol::Code)) : SeveralKeysText(range.count);
    s.startText = std::string(table.Cell(top, kcol::ValidFrom));
    s.endText = std::string(table.Cell(top, kcol::ValidTo));
    for (int v = 0; v < kevCount; ++v) s.values[v] = CellNumber(table.Cell(top, kKeyEditColumns[v]));

    bool startDiffers = false, endDiffers = false;
    for (std::size_t r = top + 1; r < top + range.count; ++r) {
        startDiffers = startDiffers || table.Cell(r, kcol::ValidFrom) != s.startText;
        endDiffers = endDiffers || table.Cell(r, kcol::ValidTo) != s.endText;
        for (int v = 0; v < kevCount; ++v)
            s.differs[v] |= s.values[v] ^ CellNumber(table.Cell(r, kKeyEditColumns[v]));
    }
    // An empty text tells ApplyKeyEdit to leave that validity cell as it is.
    if (startDiffers) s.startText.clear();
    if (endDiffers) s.endText.clear();
    return s;
}

void ApplyKeyEdit(TKeyTable& table, TKeyRange range, const TKeyEditState& state) {
    if (range.count == 0 || range.first >= table.RowCount()) return;
    if (range.count > table.RowCount() - range.first) range.count = table.RowCount() - range.first;
    TKeyTableUpdate update(table);
    const bool several = range.count > 1;
    for (std::size_t r = range.first; r < range.first + range.count; ++r) {
        if (!state.startText.empty()) table.SetCell(r, kcol::ValidFrom, state.startText);
        if (!state.endText.empty()) table.SetCell(r, kcol::ValidTo, state.endText);
        for (int v = 0; v < kevCount; ++v) {
            if (!state.edited[static_cast<std::size_t>(v)]) continue;
            const int col = kKeyEditColumns[v];
            // For several rows, for example old 6 (0110), keep 12 (1100) and set 1 (0001) give (6
            // & 12) | 1 = 5.
            const int value =
                several ? (CellNumber(table.Cell(r, col)) & state.keep[v]) | state.set[v] : state.values[v];
            const std::string text = std::to_string(value);
            // Only cells whose text changes are written.
            if (table.Cell(r, col) != text) table.SetCell(r, col, text);
        }
    }
}

// Accepts a date of 8 or 10 characters, then blanks, then "HH:MM"; for example, "05-03-24 13:00"
// gives "05-03-2024" and "13:00". Day and month ranges are checked only by ParseEditDate.
std::optional<TValidityParts> SplitValidity(std::string_view text) {
    text = TrimBlanks(text);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view date = text.substr(0, blank);
    std::string_view time = text.substr(blank + 1);
    while (!time.empty() && time.front() == ' ') time.remove_prefix(1);
    // DD-MM-YYYY or DD-MM-YY
    if (date.size() != 10 && date.size() != 8) return std::nullopt;
    if (date[2] != '-' || date[5] != '-') return std::nullopt;
    if (!AllDigits(date.substr(0, 2)) || !AllDigits(date.substr(3, 2)) || !AllDigits(date.substr(6)))
        return std::nullopt;
    if (time.size() != 5 || time[2] != ':' || !AllDigits(time.substr(0, 2)) || !AllDigits(time.substr(3, 2)))
        return std::nullopt;
    TValidityParts parts;
    parts.date = std::string(date.substr(0, 6)) + (date.size() == 8 ? "20" : "") + std::string(date.substr(6));
    parts.time = std::string(time);
    return parts;
}

std::optional<TDayMonthYear> ParseEditDate(std::string_view date) {
    if (date.size() != 10 || date[2] != '-' || date[5] != '-') return std::nullopt;
    const auto dd = date.substr(0, 2), mm = date.substr(3, 2), yyyy = date.substr(6, 4);
    if (!AllDigits(dd) || !AllDigits(mm) || !AllDigits(yyyy)) return std::nullopt;
    TDayMonthYear d{Digits(dd), Digits(mm), Digits(yyyy)};
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
    // Gregorian leap rule: 2000 is a leap year, 1900 is not, so "29-02-1900" is rejected.
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int days = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day > days) return std::nullopt;
    return d;
}

bool IsValidEditTime(std::string_view time) {
    if (time.size() != 5 || time[2] != ':') return false;
    const auto hh = time.substr(0, 2), mm = time.substr(3, 2);
    if (!AllDigits(hh) || !AllDigits(mm)) return false;
    const int h = Digits(hh), m = Digits(mm);
    // "24:00" is accepted; "24:01" and "23:60" are not.
    return (h < 24 && m < 60) || (h == 24 && m == 0);
}

}  // namespace qd
