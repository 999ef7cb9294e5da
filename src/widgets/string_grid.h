// TStringGrid: the one string grid of the program (every SG_* control).
//
// A QTableView over TStringGridModel. Cells are addressed (col, row) like the
// program's grids always were: row 0 is the first title row, column 0 the first
// fixed column. Fixed rows and columns are frozen: they are drawn by three small
// panes laid over the view's margins (top, left, corner) that share the model and
// never scroll away, so titles, captions and the action "buttons" of the settings
// grids stay in place and each fixed cell is clickable on its own.
//
// Names of the classic grid and their equivalents here:
//   ColCount/RowCount/FixedCols/FixedRows  colCount()/rowCount()/fixedCols()/fixedRows() and setters
//   Cells[col,row]                         cell(col,row) / setCell(col,row,text)
//   ColWidths[col]                         colWidth()/setColWidth(); width 0 or setColHidden() hides
//   Options (goRowSelect, goRangeSelect, goEditing, goColSizing, goRowMoving, goFixedRowNumbering,
//            column click sorts)           setRowSelect(), setRangeSelect(), setEditable(), setColSizing(),
//                                          setRowMoving(), setRowNumbering(), setTitleClickSorts()
//   OnDrawCell/OnPrepareCanvas             setCellStyleHook()
//   OnGetEditMask/OnSelectEditor/PickList  setColInputMask(), setColPickList(), setCellPickList(), setEditorHook()
//   OnGetEditText/OnSetEditText            TCellEditor::text, setCommitHook()
//   OnHeaderClick                          fixedCellClicked(col,row)
//   OnButtonClick (button look)            buttonClicked(col,row)
//   OnClick/OnDblClick/OnContextPopup      cellClicked/cellDoubleClicked/cellContextMenuRequested
//   OnSelectCell/OnSelection               currentCellChanged(col,row), selectedRows()
//   OnEditingDone/OnSetEditText            cellEdited(col,row,text) after a user edit is stored
//   OnHeaderSized                          colResized(col,width) after the user resized a column
//   OnColRowMoved                          rowMoved(from,to)
//   OnColRowInserted/OnColRowDeleted       rowCountChanged(rows)
// Keyboard commands of a page (Ctrl+C, Ctrl+K ...) are QActions with Qt::WidgetShortcut
// added to the grid.
#pragma once

#include "widgets/string_grid_model.h"

#include <QRegularExpression>
#include <QTableView>

#include <functional>
#include <map>
#include <vector>

namespace zp {

enum class TEditKind { None, Text, PickList };

// The in-place editor of one cell; preset from the column's settings, then handed to the editor hook.
struct TCellEditor {
  TEditKind kind = TEditKind::Text;
  QString inputMask;              // QLineEdit input mask (see inputMaskFromEditMask)
  QRegularExpression validator;   // when valid, the typed text must match it (as far as it goes)
  int maxLength = 0;              // 0: no limit
  QStringList pickList;           // PickList: the offered texts
  QString text;                   // the text the editor starts with (preset: the cell's text)
};
using TCellEditorHook = std::function<void(int col, int row, TCellEditor& editor)>;
// Turns the edited text into the text stored in the cell.
using TEditCommitHook = std::function<QString(int col, int row, const QString& text)>;

class TStringGridDelegate;
class TFrozenPane;

class TStringGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TStringGrid(const QString& name, QWidget* parent = nullptr);
  ~TStringGrid() override;

  TStringGridModel* gridModel() const { return m_model; }

  // --- shape
  int colCount() const { return m_model->colCount(); }
  int rowCount() const { return m_model->totalRows(); }
  int fixedCols() const { return m_model->fixedCols(); }
  int fixedRows() const { return m_model->fixedRows(); }
  int dataRowCount() const { return rowCount() - fixedRows(); }
  void setColCount(int cols);
  void setRowCount(int rows);
  void setFixedCols(int cols);
  void setFixedRows(int rows);

  // --- cells
  QString cell(int col, int row) const { return m_model->cell(col, row); }
  bool setCell(int col, int row, const QString& text) { return m_model->setCell(col, row, text); }
  QStringList rowCells(int row) const { return m_model->rowCells(row); }
  bool setRowCells(int row, const QStringList& cells) { return m_model->setRowCells(row, cells); }
  void setTitles(const QStringList& titles, int row = 0);  // one text per column from column 0

  // --- rows
  void appendRows(const std::vector<QStringList>& rows);   // one insertion for the whole batch
  void appendRowTexts(const QStringList& rowTexts);        // each text's lines are the cells
  int appendRow(const QStringList& cells = {});            // returns the new row
  bool insertRow(int row, const QStringList& cells = {});
  bool removeRows(int row, int count = 1);
  void clearRows();   // cut to the fixed rows
  void clearCells();  // empty every data cell, keep the rows
  bool moveRow(int from, int to);
  void sortRows(int col, Qt::SortOrder order = Qt::AscendingOrder);

  // --- columns and row heights
  int defaultColWidth() const { return m_defaultColWidth; }
  void setDefaultColWidth(int width);  // applied to every column
  int colWidth(int col) const;
  void setColWidth(int col, int width);
  void setColWidths(const QList<int>& widths);  // from column 0
  bool isColHidden(int col) const;
  void setColHidden(int col, bool hidden);
  bool isColShown(int col) const { return !isColHidden(col) && colWidth(col) > 0; }
  void setColAlignment(int col, Qt::Alignment alignment);
  int defaultRowHeight() const { return m_defaultRowHeight; }
  void setDefaultRowHeight(int height);
  void setRowHeight(int row, int height);
  int rowHeightOf(int row) const;

  // --- behaviour
  void setRowSelect(bool on);
  void setRangeSelect(bool on);
  void setEditable(bool on);
  bool isEditable() const { return m_model->editable(); }
  void setColSizing(bool on) { m_colSizing = on; }
  void setRowMoving(bool on) { m_rowMoving = on; }
  void setTitleClickSorts(bool on) { m_titleClickSorts = on; }
  void setRowNumbering(bool on) { m_model->setRowNumbering(on); }
  // A click on a check-box cell that is not greyed stores "0" when it held "1", otherwise "1".
  void setAutoToggleChecks(bool on) { m_autoToggle = on; }

  // --- editors
  void setColReadOnly(int col, bool readOnly) { m_model->setColReadOnly(col, readOnly); }
  void setColPickList(int col, const QStringList& items);
  void setCellPickList(int col, int row, const QStringList& items);
  void setColInputMask(int col, const QString& qtInputMask);
  void setColValidator(int col, const QRegularExpression& pattern, int maxLength = 0);
  void setEditorHook(TCellEditorHook hook) { m_editorHook = std::move(hook); }
  void setCommitHook(TEditCommitHook hook) { m_commitHook = std::move(hook); }
  TCellEditor editorFor(int col, int row) const;
  bool editCell(int col, int row);  // opens the in-place editor when the cell can be edited

  // --- looks and hints
  void setCellStyleHook(TCellStyleHook hook);
  void setCellHintHook(TCellHintHook hook) { m_model->setCellHintHook(std::move(hook)); }
  QRect cellRect(int col, int row) const;  // in this widget's coordinates; empty when not shown
  QPoint cellAtPos(const QPoint& pos) const;  // (col,row) under a point of this widget, (-1,-1) if none

  // --- selection
  int currentCol() const;
  int currentRow() const;
  void setCurrentCell(int col, int row);  // a fixed row or column clears the current cell
  QList<int> selectedRows() const;        // data rows with a selected cell, ascending
  void selectRows(int top, int bottom);

  // Stores text as if the user had edited the cell: commit hook, store, cellEdited. Used by the editors.
  void commitEdit(int col, int row, const QString& text);

 signals:
  void cellClicked(int col, int row);
  void fixedCellClicked(int col, int row);
  void buttonClicked(int col, int row);
  void checkBoxToggled(int col, int row, bool checked);
  void cellDoubleClicked(int col, int row);
  void cellContextMenuRequested(int col, int row, const QPoint& globalPos);
  void currentCellChanged(int col, int row);
  void cellEdited(int col, int row, const QString& text);
  void colResized(int col, int width);
  void rowMoved(int from, int to);
  void rowCountChanged(int rows);

 protected:
  void updateGeometries() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyColumn(int col);
  void applyAllColumns();
  void applyRows();
  void updateFrozenExtent();
  void placePanes();
  void repaintAll();
  void onClicked(const QModelIndex& index, bool fromPane);
  void activateLookAt(int col, int row);
  bool paneMouseEvent(TFrozenPane* pane, QEvent* event);
  std::vector<QTableView*> allViews() const;

  TStringGridModel* m_model;
  TStringGridDelegate* m_delegate;
  TStringGridDelegate* m_paneDelegate;  // a delegate's editor signals go to every view it serves
  TFrozenPane* m_top = nullptr;
  TFrozenPane* m_left = nullptr;
  TFrozenPane* m_corner = nullptr;

  int m_defaultColWidth = 64;
  int m_defaultRowHeight = 24;
  std::vector<int> m_colWidths;
  std::vector<bool> m_colHidden;
  std::map<int, int> m_rowHeights;
  int m_frozenWidth = 0;
  int m_frozenHeight = 0;

  bool m_colSizing = false;
  bool m_rowMoving = false;
  bool m_titleClickSorts = false;
  bool m_autoToggle = true;
  int m_sortCol = -1;
  Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

  // user column resizing and row dragging in the fixed panes
  int m_resizeCol = -1;
  int m_resizeStartX = 0;
  int m_resizeStartWidth = 0;
  int m_dragRow = -1;

  std::map<int, TCellEditor> m_colEditors;
  std::map<std::pair<int, int>, QStringList> m_cellPickLists;
  TCellEditorHook m_editorHook;
  TEditCommitHook m_commitHook;
};

// Converts the classic edit-mask notation ("00\-00\-00 00\:00", "099"; '0' a required digit,
// '9' an optional one, ';' sections after the mask) into a Qt input mask.
QString inputMaskFromEditMask(const QString& editMask);

}  // namespace zp
