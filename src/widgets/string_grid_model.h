// The cell store of a string grid: rows of text cells addressed by (col, row)
// exactly as the grid shows them, fixed (title) rows and columns included.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace widgets {

// How a cell is drawn. Fixed cells start with the Fixed look, data cells with Text.
enum class TCellLook { Text, Fixed, Button, CheckBox };

struct TCellStyle {
    TCellLook look = TCellLook::Text;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int indent = 2;  // pixels between the cell edge and left- or right-aligned text
    QColor background;  // invalid: the look's usual colour
    QColor foreground;  // invalid: the palette's text colour
    bool bold = false;
    bool showText = true;  // false draws the background only
    bool checked = false;  // CheckBox look: preset to "text is neither empty nor 0"
    bool greyed = false;  // CheckBox look: drawn disabled, clicks do not toggle it
    QColor frameColor;    // a frame inside the cell's edge (the cell being edited, for example)
    int frameWidth = 0;   // 0: no frame
    std::optional<QString> drawnText;  // set: drawn in place of the cell's text, which stays as stored
};

// Adjusts the preset style of one cell (the grid's DrawCell/PrepareCanvas hook).
using TCellStyleHook = std::function<void(int col, int row, const QString& text, TCellStyle& style)>;
// Returns the hint (tool tip) of one cell; empty means none.
using TCellHintHook = std::function<QString(int col, int row)>;

// An external store of a grid's data rows (the key table): the grid keeps
// its fixed rows itself and reads and writes data cells here. `dataRow` 0 is
// the first row below the fixed rows. The store tells the model of its
// changes through the model's Source* calls, after making them.
class ICellSource {
public:
    virtual ~ICellSource() = default;
    virtual int Rows() const = 0;
    virtual QString Cell(int col, int dataRow) const = 0;
    virtual void SetCell(int col, int dataRow, const QString& text) = 0;
    virtual void AppendRows(const std::vector<QStringList>& rows) = 0;  // cells from column 0
    virtual void RemoveRows(int firstDataRow, int count) = 0;
    virtual void SetRows(int count) = 0;  // cut, or grow with empty rows
    virtual void Sort(int col, Qt::SortOrder order) = 0;
};

class TStringGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TStringGridModel(QObject* parent = nullptr);

    // Shape. The row count never drops below the fixed rows,
    // nor the column count below the fixed columns.
    int ColCount() const { return cols_; }
    int TotalRows() const {
        return source_ ? fixedRows_ + sourceRows_ : static_cast<int>(rows_.size());
    }
    int FixedRows() const { return fixedRows_; }
    int FixedCols() const { return fixedCols_; }
    void SetColCount(int cols);
    void SetRowCount(int rows);
    void SetFixedRows(int rows);
    void SetFixedCols(int cols);
    bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }

    // Cells. Out-of-range reads give an empty text; out-of-range writes are refused (false).
    QString Cell(int col, int row) const;
    bool SetCell(int col, int row, const QString& text);
    QStringList RowCells(int row) const;  // ColCount() texts
    bool SetRowCells(int row, const QStringList& cells);

    // Row operations on data rows; each is one model change for any number of rows.
    void AppendRows(const std::vector<QStringList>& rows);
    bool InsertDataRow(int row, const QStringList& cells);
    bool RemoveDataRows(int row, int count);
    bool MoveDataRow(int from, int to);
    void ClearDataRows();  // cut to the fixed rows
    void ClearDataCells();  // empty every data cell, keep the rows
    // Stable sort of the data rows by one column: integers by value, other texts ignoring case.
    void SortDataRows(int col, Qt::SortOrder order);

    // Column 0 of data rows shows the data row number (1, 2, ...) instead of its text.
    void SetRowNumbering(bool on);
    bool RowNumbering() const { return rowNumbering_; }

    // Editing attributes used by flags().
    void SetEditable(bool on);
    bool Editable() const { return editable_; }
    void SetColReadOnly(int col, bool readOnly);
    bool ColReadOnly(int col) const;

    void SetColAlignment(int col, Qt::Alignment alignment);
    void SetCellStyleHook(TCellStyleHook hook);
    void SetCellHintHook(TCellHintHook hook) { hintHook_ = std::move(hook); }
    TCellStyle CellStyle(int col, int row) const;

    // Data rows from an external store (nullptr: the model's own rows again,
    // empty). Insertion, moving and clearing cells of single rows are
    // refused while a store is set; everything else goes to the store.
    void SetCellSource(ICellSource* source);
    ICellSource* CellSource() const { return source_; }
    // What the store reports after each change: one model signal each.
    void SourceRowsAppended(int firstDataRow, int count);
    void SourceRowsRemoved(int firstDataRow, int count);
    void SourceCellsChanged(int firstDataRow, int lastDataRow, int firstCol, int lastCol);
    void SourceReset();

    // Bytes held by the cell texts (for the memory benchmark).
    size_t StorageBytes() const;

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool ValidCell(int col, int row) const;
    void ResizeColumnAttributes();

    // One row is one string: each cell is a length (one UTF-16 unit, or 0xFFFF and two
    // units for long cells) followed by its text; trailing empty cells are left out, so
    // an empty row costs no allocation. 100,000 rows of 26 cells stay in a few tens of MB.
    std::vector<QString> rows_;
    int cols_ = 5;
    int fixedRows_ = 1;
    int fixedCols_ = 1;
    bool rowNumbering_ = false;
    bool editable_ = false;
    std::vector<bool> readOnly_;
    std::vector<Qt::Alignment> align_;
    TCellStyleHook styleHook_;
    TCellHintHook hintHook_;
    ICellSource* source_ = nullptr;
    int sourceRows_ = 0;  // the store's row count as the views know it
};

namespace gridrow {
QString Pack(const QStringList& cells);
QStringList Unpack(const QString& packed, int cols);
QString CellAt(const QString& packed, int col);
}  // namespace gridrow

}  // namespace widgets
