/*
 * TStringGrid is a QTableView over a TStringGridModel whose fixed rows and columns are drawn by
 * three TFrozenPane views (top, left, corner). The panes share the model and lie over the room the
 * grid's own headers reserve beside the viewport. Column widths are kept in design units in
 * colWidths_ and applied in pixels to all four views by ApplyColumn, and row heights by ApplyRows.
 * UpdateFrozenExtent then sizes the reserved room, and PlacePanes positions the panes and copies
 * the scroll values into them. Selection passes through TGuardedSelection, which consults
 * CanSelectCell. A separate fixedCursor_ lets the keyboard stand on fixed cells, which the
 * selection never holds. Clicks from panes and from the grid meet in OnClicked, which sorts,
 * selects rows or presses button and checkbox cells.
 */
#include "widgets/string_grid.h"

#include "widgets/design_metrics.h"
#include "widgets/string_grid_accessible.h"
#include "widgets/string_grid_delegate.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <set>

namespace widgets {

namespace {

// Fixed columns of long lists (the key table's row numbers) are not measured cell by
// cell; their widths come from SetColContent.
constexpr int kMeasuredFixedRows = 256;
// Grid line and a little air beside the text's own indent.
constexpr int kCellSlack = 4;

}  // namespace

// The grid's selection: a cell the grid's select hook refuses never becomes
// current or selected, whichever way it is asked for.
class TGuardedSelection : public QItemSelectionModel {
public:
    // grid_ is the grid that parents this model. It answers CanSelectCell for every request.
    TGuardedSelection(QAbstractItemModel* model, TStringGrid* grid) : QItemSelectionModel(model, grid), grid_(grid) {}

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        // A refused cell is ignored entirely and the current index stays where it was. An invalid
        // index passes, so clearing the current index still works.
        if (index.isValid() && !grid_->CanSelectCell(index.column(), index.row())) return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (index.isValid() && !grid_->CanSelectCell(index.column(), index.row())) return;
        QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
        // Only a one-cell selection is checked. Multi-cell ranges, such as the one SelectRows
        // builds, pass unchecked even if they cover refused cells.
        if (selection.size() == 1 && selection.first().topLeft() == selection.first().bottomRight()) {
            const QModelIndex at = selection.first().topLeft();
            if (!grid_->CanSelectCell(at.column(), at.row())) return;
        }
        QItemSelectionModel::select(selection, command);
    }

private:
    TStringGrid* grid_;
};

// One frozen part of the grid: shares the model and the delegate, never scrolls on
// its own, follows the grid's scroll bar in the direction it is not frozen in.
class TFrozenPane : public QTableView {
public:
    // Top holds the fixed rows over the scrolling columns, Left holds the fixed columns beside the
    // data rows, and Corner holds the cells that are fixed both ways.
    enum TPart { Top, Left, Corner };

    // The pane is a child of the grid so it can lie over the grid's header area. With no focus and
    // no selection, keys and the current cell stay with the grid.
    TFrozenPane(TStringGrid* grid, TPart part) : QTableView(grid), grid_(grid), part_(part) {
        horizontalHeader()->hide();
        verticalHeader()->hide();
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollMode(ScrollPerPixel);
        setVerticalScrollMode(ScrollPerPixel);
        setFocusPolicy(Qt::NoFocus);
        setSelectionMode(NoSelection);
        setEditTriggers(NoEditTriggers);
        setCornerButtonEnabled(false);
        setAutoScroll(false);
        setContextMenuPolicy(Qt::CustomContextMenu);
        viewport()->setMouseTracking(true);
    }

    TPart Part() const { return part_; }
    bool ShowsFixedCols() const { return part_ != Top; }
    // Left is the only part that shows data rows. Top and Corner show fixed rows only.
    bool ShowsFixedRowsOnly() const { return part_ != Left; }

    // Left empty so that a click or a current-cell change in a pane never scrolls the pane away
    // from the position the grid's scroll bars set.
    void scrollTo(const QModelIndex&, ScrollHint) override {}

protected:
    void wheelEvent(QWheelEvent* event) override {
        // The wheel is forwarded so that scrolling over a pane scrolls the grid, and the grid's
        // scroll bars then move the panes.
        QCoreApplication::sendEvent(grid_->viewport(), event);
    }

private:
    TStringGrid* grid_;
    TPart part_;
};

TStringGrid::TStringGrid(const QString& name, QWidget* parent)
    : QTableView(parent),
      model_(new TStringGridModel(this)),
      delegate_(new TStringGridDelegate(this)),
      paneDelegate_(new TStringGridDelegate(this)) {
    setObjectName(name);
    InstallStringGridAccessible();
    // Example: a font 15 px high gives 21 px. Small fonts still get at least 20 px.
    defaultRowHeight_ = std::max(20, fontMetrics().height() + 6);
    setModel(model_);
    // setSelectionModel does not delete the model it replaces, so the old one is kept here and
    // deleted after the swap.
    QItemSelectionModel* plain = selectionModel();
    setSelectionModel(new TGuardedSelection(model_, this));
    delete plain;
    setItemDelegate(delegate_);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setCornerButtonEnabled(false);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setEditTriggers(NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setWordWrap(false);

    // The grid's own headers only reserve the margins; the frozen panes lie over them.
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setSectionsClickable(false);
        // A minimum of 1 keeps narrow columns and rows at their computed pixel size instead of the
        // header's larger default minimum.
        header->setMinimumSectionSize(1);
    }

    top_ = new TFrozenPane(this, TFrozenPane::Top);
    left_ = new TFrozenPane(this, TFrozenPane::Left);
    corner_ = new TFrozenPane(this, TFrozenPane::Corner);
    for (TFrozenPane* pane : {top_, left_, corner_}) {
        pane->setModel(model_);
        pane->setItemDelegate(paneDelegate_);
        pane->horizontalHeader()->setMinimumSectionSize(1);
        pane->verticalHeader()->setMinimumSectionSize(1);
        // The grid filters the panes' viewport mouse events to size columns and drag rows (see
        // PaneMouseEvent).
        pane->viewport()->installEventFilter(this);
        // Pane clicks arrive with fromPane true, which OnClicked uses for title sorting and
        // fixed-cell row selection.
        connect(pane, &QAbstractItemView::clicked, this,
                [this](const QModelIndex& at) { OnClicked(at, true); });
        connect(pane, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& at) { emit cellDoubleClicked(at.column(), at.row()); });
        // A pane reports a context menu only over a cell. The grid's own handler below also
        // reports empty space, as column and row -1.
        connect(pane, &QWidget::customContextMenuRequested, this, [this, pane](const QPoint& pos) {
            const QModelIndex at = pane->indexAt(pos);
            if (at.isValid())
                emit cellContextMenuRequested(at.column(), at.row(), pane->viewport()->mapToGlobal(pos));
        });
    }

    // The left pane follows the vertical scrolling, the top pane the horizontal one.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(),
            &QScrollBar::setValue);
    // When the pane's range changes, for example because rows were added, its value is copied
    // again so the pane stays aligned with the grid.
    connect(left_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { left_->verticalScrollBar()->setValue(verticalScrollBar()->value()); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, top_->horizontalScrollBar(),
            &QScrollBar::setValue);
    connect(top_->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { top_->horizontalScrollBar()->setValue(horizontalScrollBar()->value()); });

    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& at) { OnClicked(at, false); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& at) { emit cellDoubleClicked(at.column(), at.row()); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex at = indexAt(pos);
        emit cellContextMenuRequested(at.isValid() ? at.column() : -1, at.isValid() ? at.row() : -1,
                                      viewport()->mapToGlobal(pos));
    });
    // Only a valid current cell is reported, so clearing the current cell emits nothing.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& at) {
        if (at.isValid()) emit currentCellChanged(at.column(), at.row());
    });

    // A reset (new fixed rows or columns) drops the views' section sizes; lay them out again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        ApplyRows();
        ApplyAllColumns();
        emit rowCountChanged(RowCount());
    });
    // A new title or button caption may need a wider column.
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // The change touches title cells when it starts in a fixed row.
                const bool titles = topLeft.row() < FixedRows();
                // Edits to data cells in scrolling columns never change a width.
                if (!titles && topLeft.column() >= FixedCols()) return;
                // Long lists' fixed columns are not measured cell by cell (see ColContentPx).
                if (!titles && RowCount() > kMeasuredFixedRows) return;
                for (int c = topLeft.column(); c <= bottomRight.column() && c < ColCount(); ++c)
                    if (titles || c < FixedCols()) ApplyColumn(c);
                UpdateFrozenExtent();
            });
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this] { emit rowCountChanged(RowCount()); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this,
            [this] { emit rowCountChanged(RowCount()); });

    // These vectors are indexed by column. SetColCount resizes them together with the model so
    // indexing stays in range.
    colWidths_.assign(static_cast<size_t>(ColCount()), defaultColWidth_);
    colHidden_.assign(static_cast<size_t>(ColCount()), false);
    ApplyRows();
    ApplyAllColumns();
}

TStringGrid::~TStringGrid() = default;

std::vector<QTableView*> TStringGrid::AllViews() const {
    // The grid comes first, then the top, left and corner panes. Callers loop over all four to
    // apply the same setting.
    return {const_cast<TStringGrid*>(this), top_, left_, corner_};
}

// ---------------------------------------------------------------- shape

void TStringGrid::SetColCount(int cols) {
    model_->SetColCount(cols);
    // resize keeps the existing widths and flags. Only new columns get the default width and are
    // shown.
    colWidths_.resize(static_cast<size_t>(ColCount()), defaultColWidth_);
    colHidden_.resize(static_cast<size_t>(ColCount()), false);
    ApplyAllColumns();
}

void TStringGrid::SetRowCount(int rows) { model_->SetRowCount(rows); }

void TStringGrid::SetFixedCols(int cols) {
    model_->SetFixedCols(cols);
    ApplyAllColumns();
}

void TStringGrid::SetFixedRows(int rows) {
    model_->SetFixedRows(rows);
    ApplyRows();
    ApplyAllColumns();
}

void TStringGrid::SetTitles(const QStringList& titles, int row) {
    // Titles beyond the column count are ignored, and columns beyond the list keep their text.
    for (int c = 0; c < titles.size() && c < ColCount(); ++c) SetCell(c, row, titles.at(c));
}

// ---------------------------------------------------------------- rows

void TStringGrid::AppendRows(const std::vector<QStringList>& rows) { model_->AppendRows(rows); }

void TStringGrid::AppendRowTexts(const QStringList& rowTexts) {
    std::vector<QStringList> rows;
    rows.reserve(static_cast<size_t>(rowTexts.size()));
    // Each string becomes one row, split at LF into cells: "a\nb" gives {"a","b"}.
    for (const QString& text : rowTexts) rows.push_back(text.split(QLatin1Char('\n')));
    model_->AppendRows(rows);
}

int TStringGrid::AppendRow(const QStringList& cells) {
    model_->AppendRows({cells});
    // The returned index assumes the model appended the row as the last row.
    return RowCount() - 1;
}

bool TStringGrid::InsertRow(int row, const QStringList& cells) {
    return model_->InsertDataRow(row, cells);
}

bool TStringGrid::RemoveRows(int row, int count) { return model_->RemoveDataRows(row, count); }

void TStringGrid::ClearRows() { model_->ClearDataRows(); }

void TStringGrid::ClearCells() { model_->ClearDataCells(); }

bool TStringGrid::MoveRow(int from, int to) { return model_->MoveDataRow(from, to); }

void TStringGrid::SortRows(int col, Qt::SortOrder order) { model_->SortDataRows(col, order); }

void TStringGrid::SetRowHidden(int row, bool hidden) {
    // Fixed rows are not handled here; ApplyRows hides them permanently in the grid and left
    // views. Only those two views show data rows, so the panes are not touched.
    if (row < FixedRows() || row >= RowCount()) return;
    for (QTableView* view : {static_cast<QTableView*>(this), static_cast<QTableView*>(left_)})
        if (view->isRowHidden(row) != hidden) view->setRowHidden(row, hidden);
}

// Fixed rows report false even though the grid view hides them.
bool TStringGrid::IsRowHidden(int row) const { return row >= FixedRows() && row < RowCount() && isRowHidden(row); }

void TStringGrid::SetRowsHidden(int first, const std::vector<char>& hidden) {
    // Entries are applied from the clamped start, so with first 0 and one fixed row, hidden[0]
    // applies to row 1.
    first = std::max(first, FixedRows());
    const bool updates = updatesEnabled();
    // Repaints are held back during the batch. The caller's previous updates setting is restored
    // and then one repaint is issued.
    setUpdatesEnabled(false);
    const int rows = RowCount();
    for (std::size_t i = 0; i < hidden.size() && first + static_cast<int>(i) < rows; ++i)
        SetRowHidden(first + static_cast<int>(i), hidden[i] != 0);
    setUpdatesEnabled(updates);
    viewport()->update();
}

// ---------------------------------------------------------------- columns and rows

void TStringGrid::SetDefaultColWidth(int width) {
    defaultColWidth_ = std::max(width, 0);
    // This resets every column, including widths set earlier by SetColWidth or SetColWidths.
    std::fill(colWidths_.begin(), colWidths_.end(), defaultColWidth_);
    ApplyAllColumns();
}

int TStringGrid::ColWidth(int col) const {
    if (col < 0 || col >= ColCount()) return 0;
    // The value is in design units. ColPixelWidth converts it and adds the content check.
    return colWidths_[static_cast<size_t>(col)];
}

void TStringGrid::SetColWidth(int col, int width) {
    if (col < 0 || col >= ColCount()) return;
    colWidths_[static_cast<size_t>(col)] = std::max(width, 0);
    ApplyColumn(col);
    // A fixed column's width changes the frozen width, so the panes and the reserved header room
    // must be sized again.
    if (col < FixedCols()) UpdateFrozenExtent();
}

void TStringGrid::SetColContent(int col, const QStringList& widest) {
    if (col < 0) return;
    // col is not checked against the column count. Strings stored for a later column take effect
    // once it exists.
    colContent_[col] = widest;
    ApplyColumn(col);
    if (col < FixedCols()) UpdateFrozenExtent();
}

int TStringGrid::ColContentPx(int col) const {
    // SetColContent strings are padded like a measured cell. With no strings the value is 0 and no
    // padding is added.
    int widest = WidestTextPx(this, colContent_.count(col) ? colContent_.at(col) : QStringList{}, 0);
    if (widest > 0) widest += 2 * TCellStyle{}.indent + kCellSlack;
    // Fixed columns of lists up to kMeasuredFixedRows rows are measured on every row; other
    // columns are measured on their title rows only. Example: a fixed column of a 300-row list
    // measures only the fixed rows.
    const int rows = col < FixedCols() && RowCount() <= kMeasuredFixedRows ? RowCount() : FixedRows();
    QFont bold = font();
    bold.setBold(true);
    const QFontMetricsF plainMetrics(font(), this);
    const QFontMetricsF boldMetrics(bold, this);
    for (int r = 0; r < rows; ++r) {
        const TCellStyle style = model_->CellStyle(col, r);
        if (!style.showText) continue;
        const QString text = style.drawnText ? *style.drawnText : Cell(col, r);
        if (text.isEmpty()) continue;
        // Captions are measured bold: a page may embolden one later ("ЗАПИСАТЬ ВСЕ" with
        // unwritten values) without its text changing.
        const QFontMetricsF& fm = style.bold || r < FixedRows() || col < FixedCols() ? boldMetrics : plainMetrics;
        double px = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) px = std::max(px, fm.horizontalAdvance(line));
        // Example: an advance of 40.2 px with indent 3 gives 41 + 6 + 4 = 51 px.
        widest = std::max(widest, static_cast<int>(std::ceil(px)) + 2 * style.indent + kCellSlack);
    }
    return widest;
}

int TStringGrid::ColPixelWidth(int col) const {
    if (!IsColShown(col)) return 0;
    // The larger of the design width in pixels and the content width is used, so captions are
    // never cut by a narrow design width.
    return std::max(DesignToPx(this, ColWidth(col)), ColContentPx(col));
}

void TStringGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // top_ is null until the constructor has made the panes, so font changes before then are
    // skipped. Afterwards, a new font re-measures every column.
    if (event->type() == QEvent::FontChange && top_) ApplyAllColumns();
}

void TStringGrid::SetColWidths(const QList<int>& widths) {
    // A shorter list leaves the remaining columns as they were, and surplus entries are ignored.
    // Negative widths become 0.
    for (int c = 0; c < widths.size() && c < ColCount(); ++c)
        colWidths_[static_cast<size_t>(c)] = std::max(widths[c], 0);
    ApplyAllColumns();
}

bool TStringGrid::IsColHidden(int col) const {
    // Out-of-range columns count as hidden.
    if (col < 0 || col >= ColCount()) return true;
    return colHidden_[static_cast<size_t>(col)];
}

void TStringGrid::SetColHidden(int col, bool hidden) {
    if (col < 0 || col >= ColCount()) return;
    colHidden_[static_cast<size_t>(col)] = hidden;
    ApplyColumn(col);
    if (col < FixedCols()) UpdateFrozenExtent();
}

void TStringGrid::SetColAlignment(int col, Qt::Alignment alignment) {
    model_->SetColAlignment(col, alignment);
    RepaintAll();
}

void TStringGrid::SetDefaultRowHeight(int height) {
    defaultRowHeight_ = std::max(height, 1);
    ApplyRows();
}

void TStringGrid::SetRowHeight(int row, int height) {
    if (row < 0 || row >= RowCount()) return;
    rowHeights_[row] = std::max(height, 1);
    ApplyRows();
}

int TStringGrid::RowHeightOf(int row) const {
    const auto it = rowHeights_.find(row);
    return it == rowHeights_.end() ? defaultRowHeight_ : it->second;
}

// Each shown column appears in exactly one horizontal band of views: fixed columns in the left and
// corner panes, the others in the grid and the top pane. Everywhere else the column is hidden.
void TStringGrid::ApplyColumn(int col) {
    const bool shown = IsColShown(col);
    const bool fixed = col < FixedCols();
    const int px = shown ? ColPixelWidth(col) : 0;
    for (QTableView* view : AllViews()) {
        const bool fixedView = view == left_ || view == corner_;
        const bool here = shown && fixed == fixedView;
        view->setColumnHidden(col, !here);
        if (here) view->setColumnWidth(col, px);
    }
    updateGeometry();  // a grid without scroll bars asks for room for every column
}

void TStringGrid::ApplyAllColumns() {
    for (int c = 0; c < ColCount(); ++c) ApplyColumn(c);
    UpdateFrozenExtent();
}

void TStringGrid::ApplyRows() {
    for (QTableView* view : AllViews()) {
        QHeaderView* rows = view->verticalHeader();
        // Fixed resize modes keep header sections from being dragged. Heights stored for rows
        // beyond the row count are kept and applied once those rows exist.
        rows->setSectionResizeMode(QHeaderView::Fixed);
        rows->setDefaultSectionSize(defaultRowHeight_);
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        for (const auto& [row, height] : rowHeights_)
            if (row < RowCount()) view->setRowHeight(row, height);
    }
    // Fixed rows live in the top panes; the grid and the left pane show data rows only.
    for (QTableView* view : {static_cast<QTableView*>(this), static_cast<QTableView*>(left_)})
        for (int r = 0; r < FixedRows(); ++r) view->setRowHidden(r, true);
    UpdateFrozenExtent();
}

void TStringGrid::UpdateFrozenExtent() {
    int width = 0;
    // Hidden fixed columns add 0. Example: fixed columns of 40 px and hidden give a frozen width
    // of 40.
    for (int c = 0; c < FixedCols(); ++c)
        width += ColPixelWidth(c);
    int height = 0;
    for (int r = 0; r < FixedRows(); ++r) height += RowHeightOf(r);
    frozenWidth_ = width;
    frozenHeight_ = height;
    // The grid's own headers keep exactly this room free beside the viewport.
    verticalHeader()->setFixedWidth(width);
    horizontalHeader()->setFixedHeight(height);
    // A pane with zero extent is hidden. The corner shows only when both extents are positive.
    top_->setVisible(height > 0);
    left_->setVisible(width > 0);
    corner_->setVisible(width > 0 && height > 0);
    updateGeometries();
    updateGeometry();
}

void TStringGrid::updateGeometries() {
    QTableView::updateGeometries();
    PlacePanes();
}

void TStringGrid::PlacePanes() {
    if (!top_) return;  // called by the base class before the panes exist
    const QRect vg = viewport()->geometry();
    // The top pane sits just above the viewport at the same width, the left pane just to its left
    // at the same height, and the corner at the meeting point.
    top_->setGeometry(vg.left(), vg.top() - frozenHeight_, vg.width(), frozenHeight_);
    left_->setGeometry(vg.left() - frozenWidth_, vg.top(), frozenWidth_, vg.height());
    corner_->setGeometry(vg.left() - frozenWidth_, vg.top() - frozenHeight_, frozenWidth_,
                         frozenHeight_);
    // Raising the panes keeps them above the grid's headers, which are created as siblings.
    for (TFrozenPane* pane : {top_, left_, corner_}) pane->raise();
    // Geometry changes can reset a pane's scroll value, so both panes are aligned again here.
    left_->verticalScrollBar()->setValue(verticalScrollBar()->value());
    top_->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
}

void TStringGrid::RepaintAll() {
    for (QTableView* view : AllViews()) view->viewport()->update();
}

// ---------------------------------------------------------------- behaviour

void TStringGrid::SetRowSelect(bool on) {
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : SelectItems);
}

void TStringGrid::SetRangeSelect(bool on) { setSelectionMode(on ? ExtendedSelection : SingleSelection); }

void TStringGrid::SetEditable(bool on) {
    model_->SetEditable(on);
    setEditTriggers(on ? (DoubleClicked | EditKeyPressed | AnyKeyPressed) : NoEditTriggers);
    // Only an editor inside the grid that holds focus is closed, and its text is not stored.
    if (!on && state() == EditingState) {
        // Switching editing off drops the edit in progress rather than storing it.
        QWidget* editor = QApplication::focusWidget();
        if (editor && isAncestorOf(editor)) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

// ---------------------------------------------------------------- editors

void TStringGrid::SetColPickList(int col, const QStringList& items) {
    // An entry is created if the column has none. The column is not range-checked.
    TCellEditor& editor = colEditors_[col];
    editor.kind = TEditKind::PickList;
    editor.pickList = items;
}

void TStringGrid::SetCellPickList(int col, int row, const QStringList& items) {
    cellPickLists_[{col, row}] = items;
}

void TStringGrid::SetColInputMask(int col, const QString& qtInputMask) {
    colEditors_[col].inputMask = qtInputMask;
}

void TStringGrid::SetColValidator(int col, const QRegularExpression& pattern, int maxLength) {
    TCellEditor& editor = colEditors_[col];
    editor.validator = pattern;
    editor.maxLength = maxLength;
}

TCellEditor TStringGrid::EditorFor(int col, int row) const {
    TCellEditor editor;
    // Precedence: column settings first, then a per-cell pick list replaces the kind and list,
    // then a read-only column or fixed cell forces None. The hook has the last word on every
    // field, text included.
    if (const auto it = colEditors_.find(col); it != colEditors_.end()) editor = it->second;
    if (const auto it = cellPickLists_.find({col, row}); it != cellPickLists_.end()) {
        editor.kind = TEditKind::PickList;
        editor.pickList = it->second;
    }
    if (model_->ColReadOnly(col) || model_->IsFixed(col, row)) editor.kind = TEditKind::None;
    editor.text = Cell(col, row);
    if (editorHook_) editorHook_(col, row, editor);
    return editor;
}

bool TStringGrid::EditCell(int col, int row) {
    // Only data cells in scrolling columns of an editable grid can be opened. Button and checkbox
    // cells are pressed, not edited.
    if (!IsEditable() || col < 0 || col >= ColCount() || row < FixedRows() || row >= RowCount())
        return false;
    if (col < FixedCols()) return false;
    const TCellLook look = model_->CellStyle(col, row).look;
    if (look == TCellLook::Button || look == TCellLook::CheckBox) return false;
    if (EditorFor(col, row).kind == TEditKind::None) return false;
    SetCurrentCell(col, row);
    // AllEditTriggers opens the editor whatever triggers are set. The result is true only if an
    // editor actually opened.
    return edit(model_->index(row, col), AllEditTriggers, nullptr) && state() == EditingState;
}

bool TStringGrid::CommitOpenEditor() {
    if (state() != EditingState) return false;
    // The open editor is the index widget of the current cell. Without one, nothing is committed.
    QWidget* editor = indexWidget(currentIndex());
    if (!editor) return false;
    commitData(editor);
    // NoHint closes the editor without moving to another cell.
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void TStringGrid::SetScrollBars(bool on) {
    const Qt::ScrollBarPolicy policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
}

QSize TStringGrid::minimumSizeHint() const {
    QSize size = QTableView::minimumSizeHint();
    const int frame = 2 * frameWidth();
    // With scroll bars off, the grid asks for room for every column and every row. Hidden columns
    // add 0, but hidden and fixed rows still add their heights.
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
        int width = 0;
        for (int c = 0; c < ColCount(); ++c) width += ColPixelWidth(c);
        size.setWidth(std::max(size.width(), width + frame));
    }
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
        int height = 0;
        for (int r = 0; r < RowCount(); ++r) height += RowHeightOf(r);
        size.setHeight(std::max(size.height(), height + frame));
    }
    return size;
}

void TStringGrid::CommitEdit(int col, int row, const QString& text) {
    // The hook may rewrite the typed text. cellEdited reports the stored text, and only when
    // SetCell returns true.
    const QString stored = commitHook_ ? commitHook_(col, row, text) : text;
    if (!SetCell(col, row, stored)) return;
    emit cellEdited(col, row, stored);
}

// ---------------------------------------------------------------- looks

void TStringGrid::SetCellStyleHook(TCellStyleHook hook) {
    model_->SetCellStyleHook(std::move(hook));
    RepaintAll();
}

QRect TStringGrid::CellRect(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return {};
    const bool fixedCol = col < FixedCols(), fixedRow = row < FixedRows();
    const QTableView* view = this;
    // The view chosen is the one that shows this cell. The rect is mapped from that view's
    // viewport into grid coordinates.
    if (fixedCol) view = fixedRow ? corner_ : left_;
    else if (fixedRow) view = top_;
    const QRect r = view->visualRect(model_->index(row, col));
    // A hidden column or row yields an empty rect, which is returned as an empty QRect.
    if (r.isEmpty()) return {};
    return QRect(view->viewport()->mapTo(this, r.topLeft()), r.size());
}

QPoint TStringGrid::CellAtPos(const QPoint& pos) const {
    // Panes lie over the grid, so they are tried first, corner before top and left. The first
    // visible viewport containing the point answers, even over empty space, which gives (-1,-1).
    for (const QTableView* view :
         {static_cast<const QTableView*>(corner_), static_cast<const QTableView*>(top_),
          static_cast<const QTableView*>(left_), static_cast<const QTableView*>(this)}) {
        const QWidget* port = view->viewport();
        if (!port->isVisible() && view != this) continue;
        const QPoint local = port->mapFrom(this, pos);
        if (!port->rect().contains(local)) continue;
        const QModelIndex at = view->indexAt(local);
        return at.isValid() ? QPoint(at.column(), at.row()) : QPoint(-1, -1);
    }
    return {-1, -1};
}

// ---------------------------------------------------------------- selection

int TStringGrid::CurrentCol() const {
    const QModelIndex at = currentIndex();
    return at.isValid() ? at.column() : -1;
}

int TStringGrid::CurrentRow() const {
    const QModelIndex at = currentIndex();
    return at.isValid() ? at.row() : -1;
}

void TStringGrid::SetCurrentCell(int col, int row) {
    // A fixed or out-of-range cell clears the current cell. A cell the select hook refuses leaves
    // the current cell unchanged, because TGuardedSelection drops the request.
    if (col < FixedCols() || col >= ColCount() || row < FixedRows() || row >= RowCount()) {
        selectionModel()->clearCurrentIndex();
        return;
    }
    const QModelIndex at = model_->index(row, col);
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect;
    if (selectionBehavior() == QAbstractItemView::SelectRows) how |= QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(at, how);
    scrollTo(at);
}

QList<int> TStringGrid::SelectedRows() const {
    std::set<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = std::max(range.top(), FixedRows()); r <= range.bottom(); ++r) rows.insert(r);
    return QList<int>(rows.begin(), rows.end());
}

void TStringGrid::SelectRows(int top, int bottom) {
    // Example: top 0 with one fixed row becomes 1. An empty range, or a grid with no scrolling
    // columns, clears the selection.
    top = std::max(top, FixedRows());
    bottom = std::min(bottom, RowCount() - 1);
    if (top > bottom || ColCount() <= FixedCols()) {
        selectionModel()->clearSelection();
        return;
    }
    const QItemSelection range(model_->index(top, FixedCols()), model_->index(bottom, ColCount() - 1));
    selectionModel()->select(range, QItemSelectionModel::ClearAndSelect);
    const int col = CurrentCol() >= FixedCols() ? CurrentCol() : FixedCols();
    // NoUpdate moves the current cell to the top row, in its current data column, without
    // replacing the range just selected.
    selectionModel()->setCurrentIndex(model_->index(top, col), QItemSelectionModel::NoUpdate);
}

// ---------------------------------------------------------------- mouse and keyboard

void TStringGrid::OnClicked(const QModelIndex& index, bool fromPane) {
    if (!index.isValid()) return;
    const int col = index.column(), row = index.row();
    emit cellClicked(col, row);
    if (fromPane) {
        emit fixedCellClicked(col, row);
        if (titleClickSorts_ && row == 0 && FixedRows() > 0) {
            // The first click on a title sorts ascending. Clicking the same column again toggles
            // the order. Only row 0 sorts, even with several fixed rows.
            sortOrder_ = (col == sortCol_ && sortOrder_ == Qt::AscendingOrder) ? Qt::DescendingOrder
                                                                               : Qt::AscendingOrder;
            sortCol_ = col;
            SortRows(col, sortOrder_);
        } else if (fixedClickSelects_ && row >= FixedRows() && col < FixedCols() && FixedCols() < ColCount()) {
            // A click on the fixed cell of a data row makes that row current. A row that is
            // already selected keeps the selection (a double click there acts on all of it);
            // with Shift the selection runs from the current row to this one.
            const int target = CurrentCol() >= FixedCols() ? CurrentCol() : FixedCols();
            const QList<int> selected = SelectedRows();
            if (selected.contains(row)) {
                selectionModel()->setCurrentIndex(model_->index(row, target),
                                                  QItemSelectionModel::NoUpdate);
            } else if ((QApplication::keyboardModifiers() & Qt::ShiftModifier) &&
                       CurrentRow() >= FixedRows() && selectionMode() == ExtendedSelection) {
                const int from = CurrentRow();
                SelectRows(std::min(from, row), std::max(from, row));
                selectionModel()->setCurrentIndex(model_->index(row, target),
                                                  QItemSelectionModel::NoUpdate);
            } else {
                SetCurrentCell(target, row);
            }
        }
    }
    // Every click, from a pane or from the grid, can press a button or toggle a checkbox.
    ActivateLookAt(col, row);
}

void TStringGrid::ActivateLookAt(int col, int row) {
    const TCellStyle style = model_->CellStyle(col, row);
    if (style.look == TCellLook::Button) {
        emit buttonClicked(col, row);
    } else if (style.look == TCellLook::CheckBox && !style.greyed && autoToggle_) {
        const QString text =
            Cell(col, row) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
        SetCell(col, row, text);
        emit checkBoxToggled(col, row, text == QLatin1String("1"));
        emit cellEdited(col, row, text);
    }
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    // While no editor is open, keys on or into fixed cells are handled before the table's own
    // navigation.
    if (state() != EditingState && FixedCursorKey(event)) return;
    const QModelIndex at = currentIndex();
    if (at.isValid() && state() != EditingState && event->modifiers() == Qt::NoModifier) {
        const TCellLook look = model_->CellStyle(at.column(), at.row()).look;
        const int key = event->key();
        // With no modifiers, Space presses both buttons and checkboxes, but Return and Enter press
        // only buttons.
        const bool press = key == Qt::Key_Space || ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
                                                    look == TCellLook::Button);
        if (press && (look == TCellLook::Button || look == TCellLook::CheckBox)) {
            OnClicked(at, false);
            event->accept();
            return;
        }
    }
    const bool hadCurrent = at.isValid();
    QTableView::keyPressEvent(event);
    // A grid without a data cell to stand on: the arrows start on the fixed cells.
    const int key = event->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    if (arrow && !hadCurrent && !currentIndex().isValid()) {
        // This is the first shown column of row 0. Example: with column 0 hidden and column 1
        // shown, the cursor goes to (1,0) if that cell is fixed.
        const QPoint first = Step({-1, 0}, Qt::Key_Right);
        if (first.x() >= 0 && model_->IsFixed(first.x(), first.y())) SetFixedCursor(first);
    }
}

// The keys that walk into, over and out of the fixed cells, and press them.
bool TStringGrid::FixedCursorKey(QKeyEvent* event) {
    // The keypad modifier is ignored so keypad arrows and Enter act like the main keys. Any other
    // modifier leaves the key to the table.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const int key = event->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    if (fixedCursor_.x() >= 0) {
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            PressCell(fixedCursor_.x(), fixedCursor_.y());
            event->accept();
            return true;
        }
        if (!arrow) return false;
        const QPoint next = Step(fixedCursor_, key);
        // An arrow moves to a fixed cell, or leaves the fixed cells for a selectable data cell.
        // Otherwise the cursor stays put, but the key is still consumed.
        if (next.x() >= 0) {
            if (model_->IsFixed(next.x(), next.y())) {
                SetFixedCursor(next);
            } else if (CanSelectCell(next.x(), next.y())) {
                SetFixedCursor({-1, -1});
                SetCurrentCell(next.x(), next.y());
            }
        }
        event->accept();
        return true;
    }
    // From a data cell only Up and Left can step into fixed cells. Down and Right go to the table.
    if (key != Qt::Key_Up && key != Qt::Key_Left) return false;
    const QModelIndex at = currentIndex();
    if (!at.isValid()) return false;
    const QPoint next = Step({at.column(), at.row()}, key);
    if (next.x() < 0 || !model_->IsFixed(next.x(), next.y())) return false;
    SetFixedCursor(next);
    event->accept();
    return true;
}

// Left and Right skip hidden columns, while Up and Down move one row even onto hidden rows. A step
// off the grid gives (-1,-1).
QPoint TStringGrid::Step(QPoint from, int key) const {
    int col = from.x(), row = from.y();
    switch (key) {
        case Qt::Key_Up: --row; break;
        case Qt::Key_Down: ++row; break;
        case Qt::Key_Left:
            do --col;
            while (col >= 0 && !IsColShown(col));
            break;
        case Qt::Key_Right:
            do ++col;
            while (col < ColCount() && !IsColShown(col));
            break;
        default: return {-1, -1};
    }
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return {-1, -1};
    return {col, row};
}

void TStringGrid::SetFixedCursor(QPoint cell) {
    // An unchanged cell causes no repaint and no focus event.
    if (cell == fixedCursor_) return;
    fixedCursor_ = cell;
    RepaintAll();
    NotifyCursorFocus();
}

void TStringGrid::NotifyCursorFocus() {
    // The focus event is sent only while accessibility is active and the grid has focus. The cell
    // is numbered by AccessibleCellIndex.
    if (!QAccessible::isActive() || !hasFocus()) return;
    const QPoint cell = CursorCell();
    if (cell.x() < 0) return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(AccessibleCellIndex(*this, cell.x(), cell.y()));
    QAccessible::updateAccessibility(&focus);
}

// A press acts like a mouse click. A fixed cell goes to OnClicked as a pane click, so title
// sorting and fixed-cell row selection apply.
bool TStringGrid::PressCell(int col, int row) {
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount() || !IsColShown(col)) return false;
    const QModelIndex at = model_->index(row, col);
    const bool fixed = model_->IsFixed(col, row);
    // A mouse press makes a data cell current before the click is reported.
    if (!fixed && currentIndex() != at) SetCurrentCell(col, row);
    OnClicked(at, fixed);
    return true;
}

QPoint TStringGrid::CursorCell() const {
    // The fixed cursor wins over the current cell while it is set.
    if (fixedCursor_.x() >= 0) return fixedCursor_;
    const QModelIndex at = currentIndex();
    return at.isValid() ? QPoint(at.column(), at.row()) : QPoint(-1, -1);
}

void TStringGrid::SetCursorCell(int col, int row) {
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return;
    if (model_->IsFixed(col, row)) {
        SetFixedCursor({col, row});
    } else {
        SetFixedCursor({-1, -1});
        SetCurrentCell(col, row);
    }
}

bool TStringGrid::ShowsCursorAt(int col, int row) const {
    // The cursor is drawn only while the grid has focus, which is why the focus handlers repaint.
    return hasFocus() && CursorCell() == QPoint(col, row);
}

void TStringGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (fixedCursor_.x() >= 0) {
        RepaintAll();
        NotifyCursorFocus();
    }
}

void TStringGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    // This repaint removes the fixed cursor's drawing when the grid loses focus.
    if (fixedCursor_.x() >= 0) RepaintAll();
}

void TStringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Not QTableView's version: it numbers the cells for Qt's own accessible table, whose
    // children differ from ours.
    QAbstractItemView::currentChanged(current, previous);
    // Any new valid current cell releases the fixed cursor. Clearing the current cell leaves the
    // fixed cursor as it is.
    if (!current.isValid()) return;
    if (fixedCursor_.x() >= 0) {
        fixedCursor_ = {-1, -1};
        RepaintAll();
    }
    NotifyCursorFocus();
}

void TStringGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    if (QAccessible::isActive()) {
        // SelectionWithin tells readers that the selection inside the grid changed.
        QAccessibleEvent changed(this, QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&changed);
    }
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
    // Mouse events of the panes' viewports go to PaneMouseEvent. Other watched objects go to the
    // base filter.
    for (TFrozenPane* pane : {top_, left_, corner_})
        if (watched == pane->viewport()) return PaneMouseEvent(pane, event);
    return QTableView::eventFilter(watched, event);
}

// Column sizing on the title panes and row dragging on the fixed-column panes.
bool TStringGrid::PaneMouseEvent(TFrozenPane* pane, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->position().toPoint();
    const int globalX = static_cast<int>(mouse->globalPosition().x());

    auto edgeAt = [&](int x) {
        // A column edge is found within 3 px of a column's right edge. The left pane never sizes
        // columns, and sizing works only when colSizing_ is set.
        if (!colSizing_ || pane->Part() == TFrozenPane::Left) return -1;
        for (int c = 0; c < ColCount(); ++c) {
            if (pane->isColumnHidden(c)) continue;
            const int edge = pane->columnViewportPosition(c) + pane->columnWidth(c);
            if (std::abs(x - edge) <= 3) return c;
        }
        return -1;
    };

    if (resizeCol_ >= 0) {
        if (type == QEvent::MouseMove) {
            // The drag is in pixels; the column keeps its width in design units.
            SetColWidth(resizeCol_, PxToDesign(this, std::max(4, resizeStartWidth_ + globalX - resizeStartX_)));
        } else if (type == QEvent::MouseButtonRelease) {
            const int col = resizeCol_;
            resizeCol_ = -1;
            pane->viewport()->unsetCursor();
            // colResized is sent once, at release, with the design width.
            emit colResized(col, ColWidth(col));
        }
        return true;
    }

    const int edge = edgeAt(pos.x());
    if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        if (edge >= 0) pane->viewport()->setCursor(Qt::SplitHCursor);
        else pane->viewport()->unsetCursor();
        // Hover only changes the cursor and is not consumed, so the pane keeps its own mouse
        // tracking.
        return false;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        if (edge >= 0) {
            resizeCol_ = edge;
            resizeStartX_ = globalX;
            resizeStartWidth_ = pane->columnWidth(edge);
            return true;
        }
        const QModelIndex at = pane->indexAt(pos);
        // A drag starts only on a data row while row moving is on. The press is not consumed, so
        // the pane still handles it as a click.
        dragRow_ = (rowMoving_ && at.isValid() && at.row() >= FixedRows()) ? at.row() : -1;
        return false;
    }
    if (type == QEvent::MouseButtonRelease && dragRow_ >= 0) {
        const int from = dragRow_;
        dragRow_ = -1;
        const QModelIndex at = pane->indexAt(pos);
        if (at.isValid() && at.row() >= FixedRows() && at.row() != from && MoveRow(from, at.row())) {
            emit rowMoved(from, at.row());
            // A release on another data row moves the row and is consumed, so the pane does not
            // report a click.
            return true;  // a drag is not a click
        }
    }
    return false;
}

// ---------------------------------------------------------------- edit masks

QString InputMaskFromEditMask(const QString& editMask) {
    // Only the mask section counts; the classic "save literals" and blank sections are dropped.
    QString mask = editMask;
    // A backslash skips the next character, so the mask is cut only at the first unescaped ';'.
    // Example: "99/99;1;_" becomes "99/99".
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask.at(i) == QLatin1Char('\\')) {
            ++i;
        } else if (mask.at(i) == QLatin1Char(';')) {
            mask.truncate(i);
            break;
        }
    }
    // These characters have a meaning in a Qt input mask, so a literal one must be preceded by a
    // backslash.
    static const QString qtMeta = QStringLiteral("AaNnXx90Dd#HhBb><!{}[]\\;");
    QString out;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar ch = mask.at(i);
        switch (ch.unicode()) {
            // The two digit codes swap. Example: "(999) 000" becomes "(000) 999".
            case '0': out += QLatin1Char('9'); break;  // a digit is required
            case '9': out += QLatin1Char('0'); break;  // a digit is allowed
            case '#': out += QLatin1Char('#'); break;
            case 'L': out += QLatin1Char('A'); break;
            case 'l': out += QLatin1Char('a'); break;
            case 'A': out += QLatin1Char('N'); break;
            case 'a': out += QLatin1Char('n'); break;
            case 'C': out += QLatin1Char('X'); break;
            case 'c': out += QLatin1Char('x'); break;
            case '>': out += QLatin1Char('>'); break;
            case '<':
                if (i + 1 < mask.size() && mask.at(i + 1) == QLatin1Char('>')) {
                    // "<>" (case conversion off) becomes '!'.
                    out += QLatin1Char('!');
                    ++i;
                } else {
                    out += QLatin1Char('<');
                }
                break;
            case '_': out += QLatin1Char(' '); break;
            case '\\':
                // An escaped character stays literal and is escaped again only if Qt would read it
                // as a code. A lone trailing backslash is dropped.
                if (i + 1 < mask.size()) {
                    const QChar lit = mask.at(++i);
                    if (qtMeta.contains(lit)) out += QLatin1Char('\\');
                    out += lit;
                }
                break;
            default:
                // Any other character is copied as a literal. Example: ':' stays as it is, and 'H'
                // becomes "\H".
                if (qtMeta.contains(ch)) out += QLatin1Char('\\');
                out += ch;
        }
    }
    return out;
}

}  // namespace widgets
