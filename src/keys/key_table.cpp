/*
 * Keeps each key row as one string holding its 26 cells back to back, plus each cell's cumulative
 * end offset. Cells are read by slicing between neighbouring offsets, and an edit splices the
 * string and shifts the offsets that follow. Every change goes through Notify, which either passes
 * the notice to the observer or, between BeginUpdate and EndUpdate, folds it into one notice that
 * is held back. Grow and ReplaceRows reserve row slots ahead so that repeated appends do not move
 * the whole list each time.
 */
#include "keys/key_table.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace qd {

using F = TKeyValueForm;

// The entries follow the kcol index order. Captions repeat (for example "Функ. 1" at columns 8 and
// 18), so a column cannot be found by its caption.
const std::array<TKeyColumnInfo, kKeyColumnCount> kKeyColumns = {{
    {"№", F::RowNumber, true},
    {"Запись", F::Unused, false},
    {"Номер ключа", F::KeyNumber, true},
    {"Код ключа", F::KeyCode, true},
    {"Действителен с", F::DateTime, true},
    {"Действителен по", F::DateTime, true},
    {"Права 1", F::Decimal, true},
    {"Права 2", F::Decimal, true},
    {"Функ. 1", F::Decimal, true},
    {"Функ. 2", F::Decimal, true},
    {"Нач.гр.1", F::StartOffset, false},
    {"Нач.гр.2", F::StartOffset, false},
    {"№ гр1", F::Decimal, false},
    {"№ гр2", F::Decimal, false},
    {"Опции", F::Decimal, true},
    {"Права", F::Decimal, true},
    {"Каналы 1", F::Decimal, false},
    {"Каналы 2", F::Decimal, false},
    {"Функ. 1", F::Decimal, false},
    {"Функ. 2", F::Decimal, false},
    {"№ гр1", F::Decimal, false},
    {"№ гр2", F::Decimal, false},
    {"Опции 1", F::Decimal, false},
    {"Опции 2", F::Decimal, false},
    {"Вр.зоны1", F::Decimal, true},
    {"Вр.зоны2", F::Decimal, true},
}};

std::string_view TrimBlanks(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

// Cells {"1", "", "AB"} give the text "1AB" with end offsets 1, 1 and 3, and every later column
// ends at 3, so it is empty.
TKeyTable::TRow TKeyTable::MakeRow(std::span<const std::string_view> cells) {
    TRow row;
    std::size_t total = 0;
    const std::size_t n = std::min<std::size_t>(cells.size(), kKeyColumnCount);
    for (std::size_t i = 0; i < n; ++i) total += cells[i].size();
    // The offsets are uint32_t, so the length is checked before any offset is stored.
    if (total > std::numeric_limits<uint32_t>::max()) throw std::length_error("key row too long");
    row.text.reserve(total);
    uint32_t pos = 0;
    // The loop runs over all 26 columns, not just the given cells, so missing cells still get an
    // end offset equal to the previous one.
    for (std::size_t i = 0; i < kKeyColumnCount; ++i) {
        if (i < n) {
            row.text.append(cells[i]);
            pos += static_cast<uint32_t>(cells[i].size());
        }
        row.end[i] = pos;
    }
    return row;
}

std::string_view TKeyTable::Cell(std::size_t row, int col) const {
    if (row >= rows_.size() || col < 0 || col >= kKeyColumnCount) return {};
    const TRow& r = rows_[row];
    // Column 0 starts at 0 and every other column starts where the one before it ends; in the
    // example above, column 2 spans 1 to 3, which is "AB".
    const uint32_t b = col == 0 ? 0 : r.end[col - 1];
    return std::string_view(r.text).substr(b, r.end[col] - b);
}

TKeyRow TKeyTable::Row(std::size_t row) const {
    TKeyRow out;
    for (int c = 0; c < kKeyColumnCount; ++c) out[c] = std::string(Cell(row, c));
    return out;
}

void TKeyTable::SetCell(std::size_t row, int col, std::string_view text) {
    if (row >= rows_.size() || col < 0 || col >= kKeyColumnCount) return;
    TRow& r = rows_[row];
    const uint32_t b = col == 0 ? 0 : r.end[col - 1];
    const uint32_t oldLen = r.end[col] - b;
    // Writing the text a cell already holds raises no notice.
    if (std::string_view(r.text).substr(b, oldLen) == text) return;
    if (r.text.size() - oldLen + text.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("key row too long");
    r.text.replace(b, oldLen, text);
    // The delta may be negative, so the shift is done in int64_t. Replacing "AB" with "ABCD" gives
    // a delta of 2, and the ends from this column on move from 3 to 5.
    const int64_t delta = static_cast<int64_t>(text.size()) - oldLen;
    for (int c = col; c < kKeyColumnCount; ++c)
        r.end[c] = static_cast<uint32_t>(static_cast<int64_t>(r.end[c]) + delta);
    Notify({TKeyTableChange::Kind::CellsChanged, row, 1, col, col});
}

void TKeyTable::AppendRow(std::span<const std::string_view> cells) {
    rows_.push_back(MakeRow(cells));
    Notify({TKeyTableChange::Kind::RowsAppended, rows_.size() - 1, 1});
}

// Going through AppendRows lets a single row use Grow's doubling as well.
void TKeyTable::AppendRow(const TKeyRow& row) { AppendRows(std::span<const TKeyRow>(&row, 1)); }

void TKeyTable::AppendRows(std::span<const TKeyRow> rows) {
    if (rows.empty()) return;
    const std::size_t first = rows_.size();
    Grow(rows.size());
    std::array<std::string_view, kKeyColumnCount> views;
    for (const TKeyRow& row : rows) {
        // The views point into the caller's rows; MakeRow copies their text, so they are not kept.
        for (int c = 0; c < kKeyColumnCount; ++c) views[c] = row[c];
        rows_.push_back(MakeRow(views));
    }
    Notify({TKeyTableChange::Kind::RowsAppended, first, rows.size()});
}

void TKeyTable::AppendRowTexts(std::span<const std::string> rowTexts) {
    if (rowTexts.empty()) return;
    const std::size_t first = rows_.size();
    Grow(rowTexts.size());
    std::array<std::string_view, kKeyColumnCount> views;
    for (const std::string& text : rowTexts) {
        // The text is split at each "\n" into at most 26 cells. "1\n\nAB" gives "1", "" and "AB",
        // a text with no newline gives one cell, and anything after the 26th cell's newline is
        // dropped.
        std::size_t n = 0, pos = 0;
        std::string_view sv(text);
        while (n < views.size()) {
            const std::size_t nl = sv.find('\n', pos);
            views[n++] = sv.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            if (nl == std::string_view::npos) break;
            pos = nl + 1;
        }
        rows_.push_back(MakeRow(std::span<const std::string_view>(views.data(), n)));
    }
    Notify({TKeyTableChange::Kind::RowsAppended, first, rowTexts.size()});
}

// Room for `more` rows, growing geometrically: batches of one row must not
// reallocate every time.
void TKeyTable::Grow(std::size_t more) {
    const std::size_t need = rows_.size() + more;
    // With 100 rows in a capacity of 100, adding one row reserves 200, so a run of one-row appends
    // reallocates only now and then.
    if (need > rows_.capacity()) rows_.reserve(std::max(need, rows_.capacity() * 2));
}

void TKeyTable::RemoveRows(std::size_t first, std::size_t count) {
    if (first >= rows_.size() || count == 0) return;
    // A count running past the end is clipped: with 10 rows, first 8 and count 5, rows 8 and 9 go
    // and the notice says 2.
    count = std::min(count, rows_.size() - first);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                rows_.begin() + static_cast<std::ptrdiff_t>(first + count));
    Notify({TKeyTableChange::Kind::RowsRemoved, first, count});
}

void TKeyTable::Clear() {
    rows_.clear();
    // Clear also gives the row memory back, not just the rows.
    rows_.shrink_to_fit();
    Notify({TKeyTableChange::Kind::Reset});
}

void TKeyTable::ReplaceRows(TKeyTable&& other) {
    rows_ = std::move(other.rows_);
    // Clearing after the move leaves the other table certainly empty; its observer is not touched.
    other.rows_.clear();
    // A loaded list is usually followed by rows read from a controller: room
    // for them now, while the load moves every row anyway, so that the first
    // appends cost the new rows only instead of moving the whole list.
    const std::size_t room = rows_.size() + rows_.size() / 2 + 64;
    // For 1000 loaded rows this reserves 1564 slots.
    if (rows_.capacity() < room) rows_.reserve(room);
    Notify({TKeyTableChange::Kind::Reset});
}

void TKeyTable::BeginUpdate() {
    // Only the outermost BeginUpdate clears what was held.
    if (updateDepth_++ == 0) {
        heldStructural_ = false;
        heldCells_ = false;
    }
}

void TKeyTable::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate does nothing, and only the outermost one raises
    // the held notice.
    if (updateDepth_ == 0 || --updateDepth_ > 0) return;
    // A Reset is sent instead of the cell range because appends or removals may have moved the
    // rows that range names.
    if (heldStructural_) {
        Notify({TKeyTableChange::Kind::Reset});
    } else if (heldCells_) {
        Notify({TKeyTableChange::Kind::CellsChanged, heldRowMin_, heldRowMax_ - heldRowMin_ + 1,
                heldColMin_, heldColMax_});
    }
    heldStructural_ = heldCells_ = false;
}

void TKeyTable::Notify(const TKeyTableChange& change) {
    if (updateDepth_ > 0) {
        if (change.kind != TKeyTableChange::Kind::CellsChanged) {
            // Reset, appends and removals are all held as one structural change.
            heldStructural_ = true;
        } else if (!heldCells_) {
            heldCells_ = true;
            heldRowMin_ = change.firstRow;
            heldRowMax_ = change.firstRow + change.rowCount - 1;
            heldColMin_ = change.firstCol;
            heldColMax_ = change.lastCol;
        } else {
            // The held range is the box around every edit, so cells (3,2) and (7,5) give rows 3 to
            // 7 and columns 2 to 5, including cells that did not change.
            heldRowMin_ = std::min(heldRowMin_, change.firstRow);
            heldRowMax_ = std::max(heldRowMax_, change.firstRow + change.rowCount - 1);
            heldColMin_ = std::min(heldColMin_, change.firstCol);
            heldColMax_ = std::max(heldColMax_, change.lastCol);
        }
        return;
    }
    // Without an observer the notice is dropped.
    if (observer_) observer_(change);
}

std::size_t TKeyTable::MemoryBytes() const {
    std::size_t bytes = rows_.capacity() * sizeof(TRow);
    for (const TRow& r : rows_) {
        // Short strings live inside the object; longer ones take a heap block.
        if (r.text.capacity() > 15) bytes += r.text.capacity() + 1;
    }
    return bytes;
}

}  // namespace qd
