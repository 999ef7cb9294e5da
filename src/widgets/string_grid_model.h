// The cell store of a string grid: rows of text cells addressed by (col, row)
// exactly as the grid shows them, fixed (title) rows and columns included.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <functional>
#include <vector>

namespace zp {

// How a cell is drawn. Fixed cells start with the Fixed look, data cells with Text.
enum class TCellLook { Text, Fixed, Button, CheckBox };

struct TCellStyle {
  TCellLook look = TCellLook::Text;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  int indent = 2;        // pixels between the cell edge and left- or right-aligned text
  QColor background;     // invalid: the look's usual colour
  QColor foreground;     // invalid: the palette's text colour
  bool bold = false;
  bool showText = true;  // false draws the background only
  bool checked = false;  // CheckBox look: preset to "text is neither empty nor 0"
  bool greyed = false;   // CheckBox look: drawn disabled, clicks do not toggle it
};

// Adjusts the preset style of one cell (the grid's DrawCell/PrepareCanvas hook).
using TCellStyleHook = std::function<void(int col, int row, const QString& text, TCellStyle& style)>;
// Returns the hint (tool tip) of one cell; empty means none.
using TCellHintHook = std::function<QString(int col, int row)>;

class TStringGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TStringGridModel(QObject* parent = nullptr);

  // Shape. The row count never drops below the fixed rows, nor the column count below the fixed columns.
  int colCount() const { return m_cols; }
  int totalRows() const { return static_cast<int>(m_rows.size()); }
  int fixedRows() const { return m_fixedRows; }
  int fixedCols() const { return m_fixedCols; }
  void setColCount(int cols);
  void setRowCount(int rows);
  void setFixedRows(int rows);
  void setFixedCols(int cols);
  bool isFixed(int col, int row) const { return col < m_fixedCols || row < m_fixedRows; }

  // Cells. Out-of-range reads give an empty text; out-of-range writes are refused (false).
  QString cell(int col, int row) const;
  bool setCell(int col, int row, const QString& text);
  QStringList rowCells(int row) const;  // colCount() texts
  bool setRowCells(int row, const QStringList& cells);

  // Row operations on data rows; each is one model change for any number of rows.
  void appendRows(const std::vector<QStringList>& rows);
  bool insertDataRow(int row, const QStringList& cells);
  bool removeDataRows(int row, int count);
  bool moveDataRow(int from, int to);
  void clearDataRows();   // cut to the fixed rows
  void clearDataCells();  // empty every data cell, keep the rows
  // Stable sort of the data rows by one column: integers by value, other texts ignoring case.
  void sortDataRows(int col, Qt::SortOrder order);

  // Column 0 of data rows shows the data row number (1, 2, ...) instead of its text.
  void setRowNumbering(bool on);
  bool rowNumbering() const { return m_rowNumbering; }

  // Editing attributes used by flags().
  void setEditable(bool on);
  bool editable() const { return m_editable; }
  void setColReadOnly(int col, bool readOnly);
  bool colReadOnly(int col) const;

  void setColAlignment(int col, Qt::Alignment alignment);
  void setCellStyleHook(TCellStyleHook hook);
  void setCellHintHook(TCellHintHook hook) { m_hintHook = std::move(hook); }
  TCellStyle cellStyle(int col, int row) const;

  // Bytes held by the cell texts (for the memory benchmark).
  size_t storageBytes() const;

  // QAbstractItemModel
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  bool validCell(int col, int row) const;
  void resizeColumnAttributes();

  // One row is one string: each cell is a length (one UTF-16 unit, or 0xFFFF and two
  // units for long cells) followed by its text; trailing empty cells are left out, so
  // an empty row costs no allocation. 100,000 rows of 26 cells stay in a few tens of MB.
  std::vector<QString> m_rows;
  int m_cols = 5;
  int m_fixedRows = 1;
  int m_fixedCols = 1;
  bool m_rowNumbering = false;
  bool m_editable = false;
  std::vector<bool> m_readOnly;
  std::vector<Qt::Alignment> m_align;
  TCellStyleHook m_styleHook;
  TCellHintHook m_hintHook;
};

namespace gridrow {
QString pack(const QStringList& cells);
QStringList unpack(const QString& packed, int cols);
QString cellAt(const QString& packed, int col);
}  // namespace gridrow

}  // namespace zp
