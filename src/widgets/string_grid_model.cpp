#include "widgets/string_grid_model.h"

#include <algorithm>
#include <numeric>

namespace zp {

namespace gridrow {

namespace {
constexpr char16_t kLongCell = 0xFFFF;

void appendCell(QString& out, const QString& text) {
  const auto len = static_cast<qsizetype>(text.size());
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
qsizetype readHeader(const QString& packed, qsizetype& pos) {
  const qsizetype size = packed.size();
  if (pos >= size) return -1;
  qsizetype len = packed.at(pos).unicode();
  ++pos;
  if (len == kLongCell) {
    if (pos + 2 > size) return -1;
    len = (static_cast<qsizetype>(packed.at(pos).unicode()) << 16) | packed.at(pos + 1).unicode();
    pos += 2;
  }
  if (pos + len > size) return -1;
  return len;
}
}  // namespace

QString pack(const QStringList& cells) {
  qsizetype used = cells.size();
  while (used > 0 && cells.at(used - 1).isEmpty()) --used;
  if (used == 0) return {};
  qsizetype total = 0;
  for (qsizetype i = 0; i < used; ++i) total += cells.at(i).size() + 1;
  QString out;
  out.reserve(total);
  for (qsizetype i = 0; i < used; ++i) appendCell(out, cells.at(i));
  return out;
}

QStringList unpack(const QString& packed, int cols) {
  QStringList cells;
  cells.reserve(cols);
  qsizetype pos = 0;
  for (int c = 0; c < cols; ++c) {
    const qsizetype len = readHeader(packed, pos);
    if (len < 0) break;
    cells.append(packed.mid(pos, len));
    pos += len;
  }
  while (cells.size() < cols) cells.append(QString());
  return cells;
}

QString cellAt(const QString& packed, int col) {
  qsizetype pos = 0;
  for (int c = 0;; ++c) {
    const qsizetype len = readHeader(packed, pos);
    if (len < 0) return {};
    if (c == col) return packed.mid(pos, len);
    pos += len;
  }
}

}  // namespace gridrow

TStringGridModel::TStringGridModel(QObject* parent) : QAbstractTableModel(parent) {
  m_rows.resize(static_cast<size_t>(m_fixedRows));
  resizeColumnAttributes();
}

void TStringGridModel::resizeColumnAttributes() {
  m_readOnly.resize(static_cast<size_t>(m_cols), false);
  m_align.resize(static_cast<size_t>(m_cols), Qt::AlignLeft | Qt::AlignVCenter);
}

void TStringGridModel::setColCount(int cols) {
  cols = std::max(cols, 0);
  if (cols == m_cols) return;
  if (cols > m_cols) {
    beginInsertColumns({}, m_cols, cols - 1);
    m_cols = cols;
    resizeColumnAttributes();
    endInsertColumns();
  } else {
    beginRemoveColumns({}, cols, m_cols - 1);
    m_cols = cols;
    resizeColumnAttributes();
    // Cells beyond the last column are dropped, so that growing again shows empty cells.
    for (QString& row : m_rows) row = gridrow::pack(gridrow::unpack(row, m_cols));
    endRemoveColumns();
  }
  m_fixedCols = std::min(m_fixedCols, m_cols);
}

void TStringGridModel::setRowCount(int rows) {
  rows = std::max(rows, m_fixedRows);
  const int now = totalRows();
  if (rows > now) {
    beginInsertRows({}, now, rows - 1);
    m_rows.resize(static_cast<size_t>(rows));
    endInsertRows();
  } else if (rows < now) {
    beginRemoveRows({}, rows, now - 1);
    m_rows.resize(static_cast<size_t>(rows));
    endRemoveRows();
  }
}

void TStringGridModel::setFixedRows(int rows) {
  rows = std::max(rows, 0);
  if (rows > totalRows()) setRowCount(rows);
  if (rows == m_fixedRows) return;
  beginResetModel();
  m_fixedRows = rows;
  endResetModel();
}

void TStringGridModel::setFixedCols(int cols) {
  cols = std::clamp(cols, 0, m_cols);
  if (cols == m_fixedCols) return;
  beginResetModel();
  m_fixedCols = cols;
  endResetModel();
}

bool TStringGridModel::validCell(int col, int row) const {
  return col >= 0 && col < m_cols && row >= 0 && row < totalRows();
}

QString TStringGridModel::cell(int col, int row) const {
  if (!validCell(col, row)) return {};
  return gridrow::cellAt(m_rows[static_cast<size_t>(row)], col);
}

bool TStringGridModel::setCell(int col, int row, const QString& text) {
  if (!validCell(col, row)) return false;
  QString& packed = m_rows[static_cast<size_t>(row)];
  QStringList cells = gridrow::unpack(packed, m_cols);
  if (cells[col] == text) return true;
  cells[col] = text;
  packed = gridrow::pack(cells);
  const QModelIndex at = index(row, col);
  emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

QStringList TStringGridModel::rowCells(int row) const {
  if (row < 0 || row >= totalRows()) return {};
  return gridrow::unpack(m_rows[static_cast<size_t>(row)], m_cols);
}

bool TStringGridModel::setRowCells(int row, const QStringList& cells) {
  if (row < 0 || row >= totalRows()) return false;
  m_rows[static_cast<size_t>(row)] = gridrow::pack(cells.mid(0, m_cols));
  emit dataChanged(index(row, 0), index(row, std::max(m_cols - 1, 0)), {Qt::DisplayRole, Qt::EditRole});
  return true;
}

void TStringGridModel::appendRows(const std::vector<QStringList>& rows) {
  if (rows.empty()) return;
  const int first = totalRows();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  // Grow geometrically: reserving the exact size each batch would move every row every batch.
  if (m_rows.capacity() < m_rows.size() + rows.size())
    m_rows.reserve(std::max(m_rows.size() + rows.size(), m_rows.capacity() * 2));
  for (const QStringList& cells : rows) m_rows.push_back(gridrow::pack(cells.mid(0, m_cols)));
  endInsertRows();
}

bool TStringGridModel::insertDataRow(int row, const QStringList& cells) {
  if (row < m_fixedRows || row > totalRows()) return false;
  beginInsertRows({}, row, row);
  m_rows.insert(m_rows.begin() + row, gridrow::pack(cells.mid(0, m_cols)));
  endInsertRows();
  return true;
}

bool TStringGridModel::removeDataRows(int row, int count) {
  if (count <= 0 || row < m_fixedRows || row > totalRows() - count) return false;
  beginRemoveRows({}, row, row + count - 1);
  m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
  endRemoveRows();
  return true;
}

bool TStringGridModel::moveDataRow(int from, int to) {
  const int rows = totalRows();
  if (from < m_fixedRows || to < m_fixedRows || from >= rows || to >= rows) return false;
  if (from == to) return true;
  // Qt names the destination as the row the moved row goes in front of.
  if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to)) return false;
  QString moved = std::move(m_rows[static_cast<size_t>(from)]);
  m_rows.erase(m_rows.begin() + from);
  m_rows.insert(m_rows.begin() + to, std::move(moved));
  endMoveRows();
  return true;
}

void TStringGridModel::clearDataRows() { setRowCount(m_fixedRows); }

void TStringGridModel::clearDataCells() {
  if (totalRows() <= m_fixedRows) return;
  for (size_t r = static_cast<size_t>(m_fixedRows); r < m_rows.size(); ++r) m_rows[r].clear();
  emit dataChanged(index(m_fixedRows, 0), index(totalRows() - 1, std::max(m_cols - 1, 0)),
                   {Qt::DisplayRole, Qt::EditRole});
}

namespace {
// Integers compare by value, anything else as text without regard to letter case.
int compareCells(const QString& a, const QString& b) {
  bool aNum = false, bNum = false;
  const qlonglong av = a.trimmed().toLongLong(&aNum);
  const qlonglong bv = b.trimmed().toLongLong(&bNum);
  if (aNum && bNum) return av < bv ? -1 : (av > bv ? 1 : 0);
  if (aNum != bNum) return aNum ? -1 : 1;  // numbers before texts
  return a.compare(b, Qt::CaseInsensitive);
}
}  // namespace

void TStringGridModel::sortDataRows(int col, Qt::SortOrder order) {
  if (col < 0 || col >= m_cols || totalRows() - m_fixedRows < 2) return;
  const size_t first = static_cast<size_t>(m_fixedRows);
  const size_t n = m_rows.size() - first;
  std::vector<QString> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = gridrow::cellAt(m_rows[first + i], col);
  std::vector<size_t> perm(n);  // perm[newPos] = oldPos
  std::iota(perm.begin(), perm.end(), size_t{0});
  std::stable_sort(perm.begin(), perm.end(), [&](size_t x, size_t y) {
    const int c = compareCells(keys[x], keys[y]);
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  });

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newPosOf(n);
  for (size_t i = 0; i < n; ++i) newPosOf[perm[i]] = static_cast<int>(i);
  std::vector<QString> sorted(n);
  for (size_t i = 0; i < n; ++i) sorted[i] = std::move(m_rows[first + perm[i]]);
  std::move(sorted.begin(), sorted.end(), m_rows.begin() + static_cast<std::ptrdiff_t>(first));
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& at : before) {
    if (at.row() < m_fixedRows) {
      after.append(at);
    } else {
      const int moved = newPosOf[static_cast<size_t>(at.row() - m_fixedRows)] + m_fixedRows;
      after.append(index(moved, at.column()));
    }
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TStringGridModel::setRowNumbering(bool on) {
  if (on == m_rowNumbering) return;
  m_rowNumbering = on;
  if (m_cols > 0 && totalRows() > 0) emit dataChanged(index(0, 0), index(totalRows() - 1, 0));
}

void TStringGridModel::setEditable(bool on) { m_editable = on; }

void TStringGridModel::setColReadOnly(int col, bool readOnly) {
  if (col >= 0 && col < m_cols) m_readOnly[static_cast<size_t>(col)] = readOnly;
}

bool TStringGridModel::colReadOnly(int col) const {
  return col >= 0 && col < m_cols && m_readOnly[static_cast<size_t>(col)];
}

void TStringGridModel::setColAlignment(int col, Qt::Alignment alignment) {
  if (col < 0 || col >= m_cols) return;
  m_align[static_cast<size_t>(col)] = alignment;
}

void TStringGridModel::setCellStyleHook(TCellStyleHook hook) {
  m_styleHook = std::move(hook);  // the grid repaints its views
}

TCellStyle TStringGridModel::cellStyle(int col, int row) const {
  TCellStyle style;
  if (!validCell(col, row)) return style;
  const QString text = cell(col, row);
  style.look = isFixed(col, row) ? TCellLook::Fixed : TCellLook::Text;
  style.alignment = m_align[static_cast<size_t>(col)];
  if (!(style.alignment & Qt::AlignVertical_Mask)) style.alignment |= Qt::AlignVCenter;
  style.checked = !text.isEmpty() && text != QLatin1String("0");
  if (m_styleHook) m_styleHook(col, row, text, style);
  return style;
}

size_t TStringGridModel::storageBytes() const {
  size_t bytes = m_rows.capacity() * sizeof(QString);
  for (const QString& row : m_rows)
    if (!row.isNull()) bytes += static_cast<size_t>(row.capacity()) * sizeof(QChar) + 16;
  return bytes;
}

int TStringGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : totalRows();
}

int TStringGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_cols; }

QVariant TStringGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int col = index.column(), row = index.row();
  switch (role) {
    case Qt::DisplayRole:
      if (m_rowNumbering && col == 0 && row >= m_fixedRows) return QString::number(row - m_fixedRows + 1);
      return cell(col, row);
    case Qt::EditRole:
      return cell(col, row);
    case Qt::ToolTipRole:
      if (m_hintHook) {
        const QString hint = m_hintHook(col, row);
        if (!hint.isEmpty()) return hint;
      }
      return {};
    default:
      return {};
  }
}

bool TStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  return setCell(index.column(), index.row(), value.toString());
}

Qt::ItemFlags TStringGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (isFixed(index.column(), index.row())) return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (m_editable && !colReadOnly(index.column())) f |= Qt::ItemIsEditable;
  return f;
}

}  // namespace zp
