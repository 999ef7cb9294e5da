// TStringGrid: the one string grid of the program (every SG_* control).
//
// A QTableView over TStringGridModel. Cells are addressed (col, row): row 0 is
// the first title row, column 0 the first fixed column, as the window code and
// the controller's tables count them. Fixed rows and columns are frozen: they are drawn by three small
// panes laid over the view's margins (top, left, corner) that share the model and
// never scroll away, so titles, captions and the action "buttons" of the settings
// grids stay in place and each fixed cell is clickable on its own.
//
// The window code names its grid handlers after grid properties and events
// (SG_OutsDrawCell, SG_KeysDblClick ...); this is where each one lives here:
//   ColCount/RowCount/FixedCols/FixedRows  ColCount()/RowCount()/FixedCols()/FixedRows(), setters
//   Cells[col,row]                         Cell(col,row) / SetCell(col,row,text)
//   ColWidths[col]                         ColWidth()/SetColWidth() in design units (see below);
//                                          width 0 or SetColHidden() hides
//   Options goRowSelect/goRangeSelect      SetRowSelect()/SetRangeSelect()
//           goEditing/goColSizing          SetEditable()/SetColSizing()
//           goRowMoving                    SetRowMoving()
//           goFixedRowNumbering            SetRowNumbering()
//           (column click sorts)           SetTitleClickSorts()
//   OnDrawCell/OnPrepareCanvas             SetCellStyleHook()
//   OnGetEditMask/OnSelectEditor/PickList  SetColInputMask(), SetColPickList(), SetCellPickList(),
//                                          SetEditorHook()
//   OnGetEditText/OnSetEditText            TCellEditor::text, SetCommitHook()
//   OnHeaderClick                          fixedCellClicked(col,row)
//   OnButtonClick (button look)            buttonClicked(col,row)
//   (a click from keyboard or screen reader) PressCell(col,row)
//   OnClick/OnDblClick/OnContextPopup      cellClicked/cellDoubleClicked/cellContextMenuRequested
//   OnSelectCell/OnSelection               currentCellChanged(col,row), SelectedRows()
//   OnEditingDone/OnSetEditText            cellEdited(col,row,text) after a user edit is stored
//   OnHeaderSized                          colResized(col,width) after the user resized a column
//   OnColRowMoved                          rowMoved(from,to)
//   OnColRowInserted/OnColRowDeleted       rowCountChanged(rows)
// Column widths are design units (widgets/design_metrics.h): the grid shows a column
// DesignToPx(width) pixels wide, but never narrower than the widest of its title and
// button captions (its fixed cells) and of the texts SetColContent() declares, so a
// value is never cut whatever the desktop's font. ColPixelWidth() is what is on screen;
// a user's resize is converted back, so colResized() and ColWidth() stay design units.
// Methods follow the house style (PascalCase); signals keep Qt's camelCase.
// Keyboard commands of a page (Ctrl+C, Ctrl+K ...) are QActions with Qt::WidgetShortcut
// added to the grid.
//
// Keyboard: the arrows move the current cell as in any table and walk on into the fixed
// rows and columns (Up from the first data row, Left from the first data column), where a
// keyboard cursor of its own stands, since a fixed cell is never current. Space or Enter
// on a button cell, or on any fixed cell, does what a click on it does. Screen readers see
// the grid through TStringGridAccessible (string_grid_accessible.h).
#pragma once

#include "widgets/string_grid_model.h"

#include <QRegularExpression>
#include <QTableView>

#include <functional>
#include <map>
#include <vector>

namespace widgets {

enum class TEditKind { None, Text, PickList };

// The in-place editor of one cell; preset from the column's settings, then handed to the editor hook.
struct TCellEditor {
    TEditKind kind = TEditKind::Text;
    QString inputMask;  // QLineEdit input mask (see InputMaskFromEditMask)
    QRegularExpression validator;  // when valid, the typed text must match it (as far as it goes)
    int maxLength = 0;  // 0: no limit
    QStringList pickList;  // PickList: the offered texts
    QString text;  // the text the editor starts with (preset: the cell's text)
};
using TCellEditorHook = std::function<void(int col, int row, TCellEditor& editor)>;
// Turns the edited text into the text stored in the cell.
using TEditCommitHook = std::function<QString(int col, int row, const QString& text)>;
// Whether a data cell may become the current (selected) cell.
using TSelectCellHook = std::function<bool(int col, int row)>;

class TStringGridDelegate;
class TFrozenPane;

class TStringGrid : public QTableView {
    Q_OBJECT

public:
    explicit TStringGrid(const QString& name, QWidget* parent = nullptr);
    ~TStringGrid() override;

    TStringGridModel* GridModel() const { return model_; }

    // --- shape
    int ColCount() const { return model_->ColCount(); }
    int RowCount() const { return model_->TotalRows(); }
    int FixedCols() const { return model_->FixedCols(); }
    int FixedRows() const { return model_->FixedRows(); }
    int DataRowCount() const { return RowCount() - FixedRows(); }
    void SetColCount(int cols);
    void SetRowCount(int rows);
    void SetFixedCols(int cols);
    void SetFixedRows(int rows);

    // --- cells
    QString Cell(int col, int row) const { return model_->Cell(col, row); }
    bool SetCell(int col, int row, const QString& text) { return model_->SetCell(col, row, text); }
    QStringList RowCells(int row) const { return model_->RowCells(row); }
    bool SetRowCells(int row, const QStringList& cells) { return model_->SetRowCells(row, cells); }
    void SetTitles(const QStringList& titles, int row = 0);  // one text per column from column 0

    // --- rows
    void AppendRows(const std::vector<QStringList>& rows);  // one insertion for the whole batch
    void AppendRowTexts(const QStringList& rowTexts);  // each text's lines are the cells
    int AppendRow(const QStringList& cells = {});  // returns the new row
    bool InsertRow(int row, const QStringList& cells = {});
    bool RemoveRows(int row, int count = 1);
    void ClearRows();  // cut to the fixed rows
    void ClearCells();  // empty every data cell, keep the rows
    bool MoveRow(int from, int to);
    void SortRows(int col, Qt::SortOrder order = Qt::AscendingOrder);
    // Hidden data rows keep their cells and their index (a filter over the list); rows
    // appended later are shown. A fixed row cannot be hidden this way.
    void SetRowHidden(int row, bool hidden);
    bool IsRowHidden(int row) const;
    // hidden[i] for the data row first + i, changed in one pass with one redraw.
    void SetRowsHidden(int first, const std::vector<char>& hidden);

    // --- columns and row heights
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int width);  // applied to every column
    int ColWidth(int col) const;  // design units
    void SetColWidth(int col, int width);  // design units
    void SetColWidths(const QList<int>& widths);  // design units, from column 0
    // The widest texts a column's data cells are meant to hold ("15-06-21  07:39:36"):
    // the column is never narrower than they are.
    void SetColContent(int col, const QStringList& widest);
    int ColPixelWidth(int col) const;  // 0 when hidden
    // The widest a column's content (fixed cells and declared texts) needs, in pixels.
    int ColContentPx(int col) const;
    bool IsColHidden(int col) const;
    void SetColHidden(int col, bool hidden);
    bool IsColShown(int col) const { return !IsColHidden(col) && ColWidth(col) > 0; }
    void SetColAlignment(int col, Qt::Alignment alignment);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int height);
    void SetRowHeight(int row, int height);
    int RowHeightOf(int row) const;
    // QTableView's setter would size the rows of the scrolling view only, not those of the frozen
    // panes, and the next layout would undo it; SetRowHeight sizes them all.
    void setRowHeight(int row, int height) = delete;

    // --- behaviour
    void SetRowSelect(bool on);
    void SetRangeSelect(bool on);
    void SetEditable(bool on);
    bool IsEditable() const { return model_->Editable(); }
    void SetColSizing(bool on) { colSizing_ = on; }
    void SetRowMoving(bool on) { rowMoving_ = on; }
    void SetTitleClickSorts(bool on) { titleClickSorts_ = on; }
    void SetRowNumbering(bool on) { model_->SetRowNumbering(on); }
    // A click on a check-box cell that is not greyed stores "0" when it held "1", otherwise "1".
    void SetAutoToggleChecks(bool on) { autoToggle_ = on; }
    // Off: no scroll bars at all; the grid then asks its layout for room to show every
    // cell (minimumSizeHint), and a page too small for it scrolls as a whole.
    void SetScrollBars(bool on);
    QSize minimumSizeHint() const override;
    // Off: a click on a fixed cell of a data row leaves the current cell where it is
    // (grids whose fixed cells are action buttons).
    void SetFixedClickSelects(bool on) { fixedClickSelects_ = on; }

    // --- editors
    void SetColReadOnly(int col, bool readOnly) { model_->SetColReadOnly(col, readOnly); }
    void SetColPickList(int col, const QStringList& items);
    void SetCellPickList(int col, int row, const QStringList& items);
    void SetColInputMask(int col, const QString& qtInputMask);
    void SetColValidator(int col, const QRegularExpression& pattern, int maxLength = 0);
    void SetEditorHook(TCellEditorHook hook) { editorHook_ = std::move(hook); }
    void SetCommitHook(TEditCommitHook hook) { commitHook_ = std::move(hook); }
    // Cells the hook refuses cannot be selected, by mouse, keyboard or SetCurrentCell.
    void SetSelectCellHook(TSelectCellHook hook) { selectHook_ = std::move(hook); }
    bool CanSelectCell(int col, int row) const { return !selectHook_ || selectHook_(col, row); }
    // Stores the text of the open in-place editor (as Enter would) and closes it;
    // false when no editor is open.
    bool CommitOpenEditor();
    bool IsEditing() const { return state() == EditingState; }
    TCellEditor EditorFor(int col, int row) const;
    bool EditCell(int col, int row);  // opens the in-place editor when the cell can be edited

    // --- looks and hints
    void SetCellStyleHook(TCellStyleHook hook);
    // Draws every cell again (the style hook's data changed).
    void RepaintCells() { RepaintAll(); }
    void SetCellHintHook(TCellHintHook hook) { model_->SetCellHintHook(std::move(hook)); }
    QRect CellRect(int col, int row) const;  // in this widget's coordinates; empty when not shown
    QPoint CellAtPos(
        const QPoint& pos) const;  // (col,row) under a point of this widget, (-1,-1) if none

    // --- keyboard and assistive technology
    // Does what a mouse click on the cell does (a fixed cell as a header click); false when
    // the cell does not exist or is not shown.
    bool PressCell(int col, int row);
    // The cell the keyboard stands on: the fixed-cell cursor when it is set, else the
    // current cell, else (-1,-1).
    QPoint CursorCell() const;
    // Moves the keyboard there: a fixed cell takes the fixed-cell cursor, a data cell
    // becomes current.
    void SetCursorCell(int col, int row);
    // Whether the keyboard cursor is drawn on this cell (the grid has the focus).
    bool ShowsCursorAt(int col, int row) const;

    // --- selection
    int CurrentCol() const;
    int CurrentRow() const;
    void SetCurrentCell(int col, int row);  // a fixed row or column clears the current cell
    QList<int> SelectedRows() const;  // data rows with a selected cell, ascending
    void SelectRows(int top, int bottom);

    // Stores text as if the user had edited the cell: commit hook, store, cellEdited.
    // Used by the editors.
    void CommitEdit(int col, int row, const QString& text);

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
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Screen readers are told of the current cell by its index in TStringGridAccessible.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyColumn(int col);
    void ApplyAllColumns();
    void ApplyRows();
    void UpdateFrozenExtent();
    void PlacePanes();
    void RepaintAll();
    void OnClicked(const QModelIndex& index, bool fromPane);
    void ActivateLookAt(int col, int row);
    bool PaneMouseEvent(TFrozenPane* pane, QEvent* event);
    bool FixedCursorKey(QKeyEvent* event);
    QPoint Step(QPoint from, int key) const;  // the next shown cell, (-1,-1) at the edge
    void SetFixedCursor(QPoint cell);
    void NotifyCursorFocus();
    std::vector<QTableView*> AllViews() const;

    TStringGridModel* model_;
    TStringGridDelegate* delegate_;
    TStringGridDelegate* paneDelegate_;  // a delegate's editor signals go to every view it serves
    TFrozenPane* top_ = nullptr;
    TFrozenPane* left_ = nullptr;
    TFrozenPane* corner_ = nullptr;

    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 24;
    std::vector<int> colWidths_;
    std::vector<bool> colHidden_;
    std::map<int, QStringList> colContent_;
    std::map<int, int> rowHeights_;
    int frozenWidth_ = 0;
    int frozenHeight_ = 0;

    bool colSizing_ = false;
    bool rowMoving_ = false;
    bool titleClickSorts_ = false;
    bool autoToggle_ = true;
    bool fixedClickSelects_ = true;
    int sortCol_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;

    // user column resizing and row dragging in the fixed panes
    int resizeCol_ = -1;
    int resizeStartX_ = 0;
    int resizeStartWidth_ = 0;
    int dragRow_ = -1;

    QPoint fixedCursor_{-1, -1};  // the keyboard on a fixed cell; (-1,-1) when it is on the data

    std::map<int, TCellEditor> colEditors_;
    std::map<std::pair<int, int>, QStringList> cellPickLists_;
    TCellEditorHook editorHook_;
    TEditCommitHook commitHook_;
    TSelectCellHook selectHook_;
};

// Converts the classic edit-mask notation ("00\-00\-00 00\:00", "099"; '0' a required digit,
// '9' an optional one, ';' sections after the mask) into a Qt input mask.
QString InputMaskFromEditMask(const QString& editMask);

}  // namespace widgets
