/*
 * Holds a string table for TStringGrid and exposes it as a flat QAbstractTableModel whose first
 * fixedRows_ rows and fixedCols_ columns are fixed header cells. Each locally held row is one
 * QString in rows_, packed by gridrow::Pack as length-prefixed cells with trailing empty cells
 * dropped, and reads unpack only as far as they need. When an ICellSource is set, data rows (those
 * at or after fixedRows_) are read from it and writes are forwarded to it, and views learn of the
 * source's changes only through the Source* notification methods. Structural changes are wrapped
 * in the matching begin/end calls so that views and persistent indexes stay aligned.
 */
#include "widgets/string_grid_model.h"

#include <algorithm>
#include <numeric>

namespace widgets {

namespace gridrow {

namespace {
// Marks a long header. Lengths below this value take one code unit; a longer text takes this
// marker followed by the high and low 16 bits of its length.
constexpr char16_t kLongCell = 0xFFFF;

void AppendCell(QString& out, const QString& text) {
    const auto len = static_cast<qsizetype>(text.size());
    // For example, "abc" is written as the code unit 3 followed by abc. A 70000-character text is
    // written as the marker, then 1 (70000 >> 16), then 4464 (70000 & 0xFFFF), then the text.
    if (len < kLongCell) {
        out.append(QChar(static_cast<char16_t>(len)));
    } else {
        out.append(QChar(kLongCell));
        out.append(QChar(static_cast<char16_t>((len >> 16) & 0xFFFF)));
        out.append(QChar(static_cast<char16_t>(len & 0xFFFF)));
    }
    out.append(text);
}

// Reads the cell header at pos; returns the text length and moves pos to the text.
// A truncated header or text (never written by pack) ends the row.
qsizetype ReadHeader(const QString& packed, qsizetype& pos) {
    const qsizetype size = packed.size();
    if (pos >= size) return -1;
    qsizetype len = packed.at(pos).unicode();
    ++pos;
    if (len == kLongCell) {
        if (pos + 2 > size) return -1;
        // Rebuilds the length from the two units that AppendCell wrote, high part first.
        len = (static_cast<qsizetype>(packed.at(pos).unicode()) << 16) | packed.at(pos + 1).unicode();
        pos += 2;
    }
    if (pos + len > size) return -1;
    return len;
}
}  // namespace

// Trailing empty cells are not stored. ["a", "", ""] packs to the unit 1 followed by a, and a row
// of only empty cells packs to an empty string. Unpack restores the missing cells as empty.
QString Pack(const QStringList& cells) {
    qsizetype used = cells.size();
    while (used > 0 && cells.at(used - 1).isEmpty()) --used;
    if (used == 0) return {};
    qsizetype total = 0;
    // Reserves one header unit per cell plus its text. Long headers need two more units each, and
    // append grows the string for them.
    for (qsizetype i = 0; i < used; ++i) total += cells.at(i).size() + 1;
    QString out;
    out.reserve(total);
    for (qsizetype i = 0; i < used; ++i) AppendCell(out, cells.at(i));
    return out;
}

// Always returns exactly cols cells: stored cells beyond cols are ignored and missing ones are
// filled with empty strings. A packed ["a"] with cols 3 gives ["a", "", ""].
QStringList Unpack(const QString& packed, int cols) {
    QStringList cells;
    cells.reserve(cols);
    qsizetype pos = 0;
    for (int c = 0; c < cols; ++c) {
        const qsizetype len = ReadHeader(packed, pos);
        if (len < 0) break;
        cells.append(packed.mid(pos, len));
        pos += len;
    }
    while (cells.size() < cols) cells.append(QString());
    return cells;
}

// Walks the headers up to col without building a list. A column past the last stored cell, or a
// negative one, reaches the end and returns empty.
QString CellAt(const QString& packed, int col) {
    qsizetype pos = 0;
    for (int c = 0;; ++c) {
        const qsizetype len = ReadHeader(packed, pos);
        if (len < 0) return {};
        if (c == col) return packed.mid(pos, len);
        pos += len;
    }
}

}  // namespace gridrow

TStringGridModel::TStringGridModel(QObject* parent) : QAbstractTableModel(parent) {
    // The fixed rows are held locally from the start, and they stay local when a cell source later
    // supplies the data rows.
    rows_.resize(static_cast<size_t>(fixedRows_));
    ResizeColumnAttributes();
}

void TStringGridModel::ResizeColumnAttributes() {
    // Keeps one read-only flag and one alignment per column. New columns start writable and
    // aligned left, centred vertically.
    readOnly_.resize(static_cast<size_t>(cols_), false);
    align_.resize(static_cast<size_t>(cols_), Qt::AlignLeft | Qt::AlignVCenter);
}

void TStringGridModel::SetColCount(int cols) {
    cols = std::max(cols, 0);
    if (cols == cols_) return;
    if (cols > cols_) {
        beginInsertColumns({}, cols_, cols - 1);
        cols_ = cols;
        ResizeColumnAttributes();
        endInsertColumns();
    } else {
        beginRemoveColumns({}, cols, cols_ - 1);
        cols_ = cols;
        ResizeColumnAttributes();
        // Cells beyond the last column are dropped, so that growing again shows empty cells.
        for (QString& row : rows_) row = gridrow::Pack(gridrow::Unpack(row, cols_));
        endRemoveColumns();
    }
    // The number of fixed columns never exceeds the column count. This clamp emits no reset of its
    // own.
    fixedCols_ = std::min(fixedCols_, cols_);
}

void TStringGridModel::SetRowCount(int rows) {
    // The row count never drops below the number of fixed rows.
    rows = std::max(rows, fixedRows_);
    if (source_) {
        // With a source, only the source is asked to resize. sourceRows_ and the views change only
        // when SourceRowsAppended, SourceRowsRemoved or SourceReset is called.
        source_->SetRows(rows - fixedRows_);
        return;
    }
    const int now = TotalRows();
    if (rows > now) {
        beginInsertRows({}, now, rows - 1);
        // New rows are null strings, which read back as all-empty cells.
        rows_.resize(static_cast<size_t>(rows));
        endInsertRows();
    } else if (rows < now) {
        beginRemoveRows({}, rows, now - 1);
        rows_.resize(static_cast<size_t>(rows));
        endRemoveRows();
    }
}

void TStringGridModel::SetFixedRows(int rows) {
    rows = std::max(rows, 0);
    // Growing past the current total first adds the missing rows, so every fixed row exists. A
    // changed count then resets the whole model.
    if (rows > TotalRows()) SetRowCount(rows);
    if (rows == fixedRows_) return;
    beginResetModel();
    fixedRows_ = rows;
    endResetModel();
}

void TStringGridModel::SetFixedCols(int cols) {
    // Clamped to the range 0 to cols_.
    cols = std::clamp(cols, 0, cols_);
    if (cols == fixedCols_) return;
    beginResetModel();
    fixedCols_ = cols;
    endResetModel();
}

bool TStringGridModel::ValidCell(int col, int row) const {
    return col >= 0 && col < cols_ && row >= 0 && row < TotalRows();
}

QString TStringGridModel::Cell(int col, int row) const {
    if (!ValidCell(col, row)) return {};
    // Data rows come from the source with the fixed rows subtracted: with fixedRows_ 1, grid row 4
    // is source row 3.
    if (source_ && row >= fixedRows_) return source_->Cell(col, row - fixedRows_);
    return gridrow::CellAt(rows_[static_cast<size_t>(row)], col);
}

bool TStringGridModel::SetCell(int col, int row, const QString& text) {
    if (!ValidCell(col, row)) return false;
    if (source_ && row >= fixedRows_) {
        // Writes to the source only when the text differs. No dataChanged is emitted here; views
        // hear of source changes through SourceCellsChanged.
        if (source_->Cell(col, row - fixedRows_) != text) source_->SetCell(col, row - fixedRows_, text);
        return true;
    }
    QString& packed = rows_[static_cast<size_t>(row)];
    QStringList cells = gridrow::Unpack(packed, cols_);
    // Unchanged text neither repacks the row nor signals the views.
    if (cells[col] == text) return true;
    cells[col] = text;
    packed = gridrow::Pack(cells);
    const QModelIndex at = index(row, col);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QStringList TStringGridModel::RowCells(int row) const {
    if (row < 0 || row >= TotalRows()) return {};
    if (source_ && row >= fixedRows_) {
        QStringList cells;
        for (int c = 0; c < cols_; ++c) cells << source_->Cell(c, row - fixedRows_);
        return cells;
    }
    return gridrow::Unpack(rows_[static_cast<size_t>(row)], cols_);
}

bool TStringGridModel::SetRowCells(int row, const QStringList& cells) {
    if (row < 0 || row >= TotalRows()) return false;
    if (source_ && row >= fixedRows_) {
        // With a source, each column is written through SetCell, and cells missing from the list
        // become empty.
        for (int c = 0; c < cols_; ++c) SetCell(c, row, c < cells.size() ? cells.at(c) : QString());
        return true;
    }
    // Cells beyond cols_ are discarded, and the whole row is reported as changed.
    rows_[static_cast<size_t>(row)] = gridrow::Pack(cells.mid(0, cols_));
    emit dataChanged(index(row, 0), index(row, std::max(cols_ - 1, 0)), {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void TStringGridModel::AppendRows(const std::vector<QStringList>& rows) {
    if (rows.empty()) return;
    if (source_) {
        source_->AppendRows(rows);
        return;
    }
    const int first = TotalRows();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    // Grow geometrically: reserving the exact size each batch would move every row every batch.
    if (rows_.capacity() < rows_.size() + rows.size())
        rows_.reserve(std::max(rows_.size() + rows.size(), rows_.capacity() * 2));
    for (const QStringList& cells : rows) rows_.push_back(gridrow::Pack(cells.mid(0, cols_)));
    endInsertRows();
}

bool TStringGridModel::InsertDataRow(int row, const QStringList& cells) {
    // Not available with a source. row may equal TotalRows(), which appends; a row index inside
    // the fixed rows is refused.
    if (source_ || row < fixedRows_ || row > TotalRows()) return false;
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, gridrow::Pack(cells.mid(0, cols_)));
    endInsertRows();
    return true;
}

bool TStringGridModel::RemoveDataRows(int row, int count) {
    // Writing the bound as TotalRows() - count checks that the whole range from row to row + count
    // - 1 lies within the data rows.
    if (count <= 0 || row < fixedRows_ || row > TotalRows() - count) return false;
    if (source_) {
        source_->RemoveRows(row - fixedRows_, count);
        return true;
    }
    beginRemoveRows({}, row, row + count - 1);
    rows_.erase(rows_.begin() + row, rows_.begin() + row + count);
    endRemoveRows();
    return true;
}

bool TStringGridModel::MoveDataRow(int from, int to) {
    const int rows = TotalRows();
    if (source_) return false;
    // Both ends must be data rows. Moving is available only for locally held rows.
    if (from < fixedRows_ || to < fixedRows_ || from >= rows || to >= rows) return false;
    if (from == to) return true;
    // Qt names the destination as the row the moved row goes in front of.
    if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to)) return false;
    QString moved = std::move(rows_[static_cast<size_t>(from)]);
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moved));
    endMoveRows();
    return true;
}

// Drops all data rows (through the source when one is set) and keeps the fixed rows.
void TStringGridModel::ClearDataRows() { SetRowCount(fixedRows_); }

void TStringGridModel::ClearDataCells() {
    if (TotalRows() <= fixedRows_ || source_) return;
    // Clearing to an empty string leaves each row with empty cells while keeping the row count. A
    // source's rows are not touched.
    for (size_t r = static_cast<size_t>(fixedRows_); r < rows_.size(); ++r) rows_[r].clear();
    emit dataChanged(index(fixedRows_, 0), index(TotalRows() - 1, std::max(cols_ - 1, 0)),
                     {Qt::DisplayRole, Qt::EditRole});
}

namespace {
// Integers compare by value, anything else as text without regard to letter case.
int CompareCells(const QString& a, const QString& b) {
    // For example, "10" sorts after " 9 " because both are trimmed and compared as numbers, and
    // "abc" sorts after both. Two texts compare without regard to case.
    bool aNum = false, bNum = false;
    const qlonglong av = a.trimmed().toLongLong(&aNum);
    const qlonglong bv = b.trimmed().toLongLong(&bNum);
    if (aNum && bNum) return av < bv ? -1 : (av > bv ? 1 : 0);
    if (aNum != bNum) return aNum ? -1 : 1;  // numbers before texts
    return a.compare(b, Qt::CaseInsensitive);
}
}  // namespace

void TStringGridModel::SortDataRows(int col, Qt::SortOrder order) {
    if (col < 0 || col >= cols_ || TotalRows() - fixedRows_ < 2) return;
    if (source_) {
        source_->Sort(col, order);
        return;
    }
    const size_t first = static_cast<size_t>(fixedRows_);
    const size_t n = rows_.size() - first;
    std::vector<QString> keys(n);
    // Keys are unpacked once per row rather than on every comparison. stable_sort keeps rows with
    // equal keys in their old order.
    for (size_t i = 0; i < n; ++i) keys[i] = gridrow::CellAt(rows_[first + i], col);
    std::vector<size_t> perm(n);  // perm[newPos] = oldPos
    std::iota(perm.begin(), perm.end(), size_t{0});
    std::stable_sort(perm.begin(), perm.end(), [&](size_t x, size_t y) {
        const int c = CompareCells(keys[x], keys[y]);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPosOf(n);
    // Inverts perm. For keys 10, b, 2 in ascending order, perm is [2, 0, 1] and newPosOf is [1, 2,
    // 0], which is the map the persistent-index remap below needs.
    for (size_t i = 0; i < n; ++i) newPosOf[perm[i]] = static_cast<int>(i);
    std::vector<QString> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = std::move(rows_[first + perm[i]]);
    std::move(sorted.begin(), sorted.end(), rows_.begin() + static_cast<std::ptrdiff_t>(first));
    // Between layoutAboutToBeChanged and layoutChanged, persistent indexes in data rows move to
    // their rows' new places, and those in fixed rows stay put.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& at : before) {
        if (at.row() < fixedRows_) {
            after.append(at);
        } else {
            const int moved = newPosOf[static_cast<size_t>(at.row() - fixedRows_)] + fixedRows_;
            after.append(index(moved, at.column()));
        }
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TStringGridModel::SetRowNumbering(bool on) {
    if (on == rowNumbering_) return;
    rowNumbering_ = on;
    // Only column 0 is reported as changed, because numbering affects only its display text.
    if (cols_ > 0 && TotalRows() > 0) emit dataChanged(index(0, 0), index(TotalRows() - 1, 0));
}

void TStringGridModel::SetEditable(bool on) { editable_ = on; }

void TStringGridModel::SetColReadOnly(int col, bool readOnly) {
    if (col >= 0 && col < cols_) readOnly_[static_cast<size_t>(col)] = readOnly;
}

bool TStringGridModel::ColReadOnly(int col) const {
    return col >= 0 && col < cols_ && readOnly_[static_cast<size_t>(col)];
}

void TStringGridModel::SetColAlignment(int col, Qt::Alignment alignment) {
    if (col < 0 || col >= cols_) return;
    align_[static_cast<size_t>(col)] = alignment;
}

void TStringGridModel::SetCellStyleHook(TCellStyleHook hook) {
    styleHook_ = std::move(hook);  // the grid repaints its views
}

TCellStyle TStringGridModel::CellStyle(int col, int row) const {
    TCellStyle style;
    // An invalid cell gets the default style, and the hook is not called for it.
    if (!ValidCell(col, row)) return style;
    const QString text = Cell(col, row);
    style.look = IsFixed(col, row) ? TCellLook::Fixed : TCellLook::Text;
    style.alignment = align_[static_cast<size_t>(col)];
    // A column alignment without a vertical part is centred vertically.
    if (!(style.alignment & Qt::AlignVertical_Mask)) style.alignment |= Qt::AlignVCenter;
    // Check boxes take their state from the text: any non-empty text other than "0" is checked.
    style.checked = !text.isEmpty() && text != QLatin1String("0");
    // The hook runs last, so it can override every field set above, look included.
    if (styleHook_) styleHook_(col, row, text, style);
    return style;
}

void TStringGridModel::SetCellSource(ICellSource* source) {
    beginResetModel();
    source_ = source;
    // Local data rows are dropped and the fixed rows kept. sourceRows_ records the source's row
    // count.
    rows_.resize(static_cast<size_t>(fixedRows_));
    sourceRows_ = source_ ? source_->Rows() : 0;
    endResetModel();
}

void TStringGridModel::SourceRowsAppended(int firstDataRow, int count) {
    if (!source_ || count <= 0) return;
    // Source row numbers are shifted by the fixed rows to give model rows.
    const int first = fixedRows_ + firstDataRow;
    beginInsertRows({}, first, first + count - 1);
    sourceRows_ = source_->Rows();
    endInsertRows();
}

void TStringGridModel::SourceRowsRemoved(int firstDataRow, int count) {
    if (!source_ || count <= 0) return;
    const int first = fixedRows_ + firstDataRow;
    beginRemoveRows({}, first, first + count - 1);
    sourceRows_ = source_->Rows();
    endRemoveRows();
}

void TStringGridModel::SourceCellsChanged(int firstDataRow, int lastDataRow, int firstCol, int lastCol) {
    if (!source_ || lastDataRow < firstDataRow || cols_ == 0) return;
    // Columns are clamped into range, so a source may pass a wider span. Rows are not clamped.
    firstCol = std::clamp(firstCol, 0, cols_ - 1);
    lastCol = std::clamp(lastCol, 0, cols_ - 1);
    emit dataChanged(index(fixedRows_ + firstDataRow, firstCol), index(fixedRows_ + lastDataRow, lastCol),
                     {Qt::DisplayRole, Qt::EditRole});
}

void TStringGridModel::SourceReset() {
    if (!source_) return;
    beginResetModel();
    sourceRows_ = source_->Rows();
    endResetModel();
}

size_t TStringGridModel::StorageBytes() const {
    // An estimate: the vector's slots, plus for each allocated row its character capacity and a
    // fixed 16 bytes. Null rows add nothing.
    size_t bytes = rows_.capacity() * sizeof(QString);
    for (const QString& row : rows_)
        if (!row.isNull()) bytes += static_cast<size_t>(row.capacity()) * sizeof(QChar) + 16;
    return bytes;
}

int TStringGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : TotalRows();
}

int TStringGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : cols_;
}

QVariant TStringGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int col = index.column(), row = index.row();
    switch (role) {
        case Qt::DisplayRole:
            // With numbering on, column 0 of each data row shows its 1-based data row number
            // instead of its text; with fixedRows_ 1, row 1 shows 1. EditRole still gives the
            // stored text.
            if (rowNumbering_ && col == 0 && row >= fixedRows_)
                return QString::number(row - fixedRows_ + 1);
            return Cell(col, row);
        case Qt::EditRole: return Cell(col, row);
        case Qt::ToolTipRole:
            // The tooltip comes from hintHook_, and an empty hint yields no tooltip.
            if (hintHook_) {
                const QString hint = hintHook_(col, row);
                if (!hint.isEmpty()) return hint;
            }
            return {};
        default: return {};
    }
}

bool TStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only EditRole writes are accepted, and they go through SetCell.
    if (!index.isValid() || role != Qt::EditRole) return false;
    return SetCell(index.column(), index.row(), value.toString());
}

Qt::ItemFlags TStringGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Fixed cells are enabled but neither selectable nor editable. Other cells are editable only
    // while the model is editable and their column is not read-only.
    if (IsFixed(index.column(), index.row())) return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable_ && !ColReadOnly(index.column())) f |= Qt::ItemIsEditable;
    return f;
}

}  // namespace widgets
