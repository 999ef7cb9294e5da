/*
 * Exposes a TStringGrid to Qt's accessibility layer as a table of cells. GridFactory is installed
 * once by InstallStringGridAccessible and builds a TStringGridAccessible for each grid that Qt
 * asks about. That table object answers child, hit-test, focus and selection queries, and hands
 * out one TCellAccessible per (row, col), cached by its registered accessibility Id. Each cell
 * object holds only a guarded pointer to the grid and its own coordinates, and reads text, style,
 * rect and state from the grid and its model on every call. The cell's Press and SetFocus actions
 * feed back into the grid's own click and cursor handling.
 */
#include "widgets/string_grid_accessible.h"

#include "widgets/string_grid.h"

#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPointer>
#include <QWindow>

#include <map>
#include <utility>

namespace widgets {

// Children are numbered row by row, the inverse of TStringGridAccessible::child. With ColCount()
// 5, column 2 of row 3 is index 3 * 5 + 2 = 17.
int AccessibleCellIndex(const TStringGrid& grid, int col, int row) { return row * grid.ColCount() + col; }

namespace {

// Whether a click on the cell does something of its own: a button, a check box, or a fixed
// cell (its click is the grid's header click).
bool IsPressable(const TStringGrid& grid, int col, int row) {
    // The look and fixed state are read from the model on every call, so a style hook that changes
    // a cell's look takes effect at once.
    const TCellLook look = grid.GridModel()->CellStyle(col, row).look;
    return look == TCellLook::Button || look == TCellLook::CheckBox || grid.GridModel()->IsFixed(col, row);
}

// Stands for one cell. It is not a QObject (object() is null), so Qt reaches it only through the
// Id that the table registers in Cell().
class TCellAccessible : public QAccessibleInterface,
                        public QAccessibleTableCellInterface,
                        public QAccessibleActionInterface {
public:
    TCellAccessible(TStringGrid* grid, int col, int row) : grid_(grid), col_(col), row_(row) {}

    // The QPointer becomes null once the grid is destroyed, and a grid that shrank makes cells
    // beyond its new size invalid. The queries below check this first.
    bool isValid() const override {
        return grid_ && col_ < grid_->ColCount() && row_ < grid_->RowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // Name and Value give the same text: the style's drawnText when a hook set one, which is also
    // what the delegate paints, or else the model's display text. Description is the cell's
    // tooltip, and other kinds are empty.
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name || t == QAccessible::Value) {
            const TCellStyle style = grid_->GridModel()->CellStyle(col_, row_);
            if (style.drawnText) return *style.drawnText;
            // Row numbering and the like: the model's display text is what is drawn.
            return grid_->GridModel()->data(grid_->GridModel()->index(row_, col_), Qt::DisplayRole).toString();
        }
        if (t == QAccessible::Description)
            return grid_->GridModel()->data(grid_->GridModel()->index(row_, col_), Qt::ToolTipRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Returns screen coordinates. CellRect is in grid coordinates and is empty for a cell that is
    // not in view, in which case the result is empty too.
    QRect rect() const override {
        if (!isValid() || !grid_->isVisible()) return {};
        const QRect local = grid_->CellRect(col_, row_);
        if (local.isEmpty()) return {};
        return QRect(grid_->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override {
        if (isValid() && grid_->GridModel()->CellStyle(col_, row_).look == TCellLook::Button)
            return QAccessible::Button;
        return QAccessible::Cell;
    }

    // An invalid cell reports only invalid. Fixed cells are never selectable and always read-only.
    // Checkable, checked and disabled are set only for the check-box look, from the style's
    // checked and greyed flags.
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const TCellStyle style = grid_->GridModel()->CellStyle(col_, row_);
        const bool fixed = grid_->GridModel()->IsFixed(col_, row_);
        s.focusable = true;
        s.focused = grid_->ShowsCursorAt(col_, row_);
        s.selectable = !fixed && grid_->CanSelectCell(col_, row_);
        s.selected = isSelected();
        s.invisible = grid_->CellRect(col_, row_).isEmpty();
        s.readOnly = fixed || !grid_->IsEditable();
        if (style.look == TCellLook::CheckBox) {
            s.checkable = true;
            s.checked = style.checked;
            s.disabled = style.greyed;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // ---- table cell
    bool isSelected() const override {
        // Reads the grid's selection model, which is also what the delegate uses to paint a cell
        // as selected.
        return isValid() && grid_->selectionModel()->isSelected(grid_->GridModel()->index(row_, col_));
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return Headers(true); }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return Headers(false); }
    int columnIndex() const override { return col_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // ---- actions
    QStringList actionNames() const override {
        // Press is listed only for cells where a click does something (see IsPressable). SetFocus
        // is listed even for an invalid cell.
        QStringList names;
        if (isValid() && IsPressable(*grid_, col_, row_)) names << pressAction();
        names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (!isValid()) return;
        // The pressable check is repeated so that a Press request on a plain text cell does
        // nothing.
        if (name == pressAction() && IsPressable(*grid_, col_, row_)) {
            grid_->PressCell(col_, row_);
        } else if (name == setFocusAction()) {
            // The grid takes keyboard focus before the cursor moves, so focusChild then reports
            // this cell.
            grid_->setFocus(Qt::OtherFocusReason);
            grid_->SetCursorCell(col_, row_);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        // Space is reported for Press on every cell, whether or not it is pressable.
        if (name == pressAction()) return {QKeySequence(Qt::Key_Space).toString()};
        return {};
    }

private:
    // The fixed cells above the cell (column headers) or left of it (row headers).
    QList<QAccessibleInterface*> Headers(bool above) const {
        // Headers are fetched through the table interface so they come from the same cache as
        // every other cell. A cell inside the fixed rows gets no column headers, and one inside
        // the fixed columns gets no row headers. With FixedRows() 2, the cell at column 3, row 5
        // gets the cells at rows 0 and 1 of column 3.
        QList<QAccessibleInterface*> out;
        QAccessibleInterface* tableIface = parent();
        if (!isValid() || !tableIface) return out;
        auto* cells = tableIface->tableInterface();
        if (above) {
            if (row_ >= grid_->FixedRows())
                for (int r = 0; r < grid_->FixedRows(); ++r) out << cells->cellAt(r, col_);
        } else if (col_ >= grid_->FixedCols()) {
            for (int c = 0; c < grid_->FixedCols(); ++c) out << cells->cellAt(row_, c);
        }
        return out;
    }

    // A guarded pointer, so a cell that Qt's registry keeps after its grid is gone reads as
    // invalid and does not dangle.
    QPointer<TStringGrid> grid_;
    int col_;
    int row_;
};

// The table object of one grid. It keeps only the registered Ids of its cells in cells_ and looks
// each one up again on use.
class TStringGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TStringGridAccessible(TStringGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~TStringGridAccessible() override {
        // Cells registered through Cell() are deleted through their Ids when the table goes away.
        for (const auto& [cell, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    }

    TStringGrid* Grid() const { return static_cast<TStringGrid*>(object()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The cells are the only children: the frozen panes and scroll bars are the grid's own
    // machinery, not something to read.
    int childCount() const override { return Grid()->RowCount() * Grid()->ColCount(); }
    // Decodes the row-by-row index: with 5 columns, index 17 is column 17 % 5 = 2, row 17 / 5 = 3.
    // A grid with no columns has no children.
    QAccessibleInterface* child(int index) const override {
        const int cols = Grid()->ColCount();
        if (index < 0 || cols <= 0 || index >= childCount()) return nullptr;
        return Cell(index % cols, index / cols);
    }
    // Only table cells whose parent is this table count. Their index is computed from their
    // coordinates rather than searched for.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        const QAccessibleTableCellInterface* cell =
            const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        if (!cell || child->parent() != this) return -1;
        return AccessibleCellIndex(*Grid(), cell->columnIndex(), cell->rowIndex());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // x and y are screen coordinates. A negative column from CellAtPos means that no cell is
        // under the point.
        const QPoint at = Grid()->CellAtPos(Grid()->mapFromGlobal(QPoint(x, y)));
        return at.x() < 0 ? nullptr : Cell(at.x(), at.y());
    }
    QAccessibleInterface* focusChild() const override {
        const QPoint at = Grid()->CursorCell();
        // Reports a cell only while the grid itself has focus and a cursor cell exists.
        return Grid()->hasFocus() && at.x() >= 0 ? Cell(at.x(), at.y()) : nullptr;
    }

    // ---- table
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= Grid()->RowCount() || column >= Grid()->ColCount()) return nullptr;
        return Cell(column, row);
    }
    int columnCount() const override { return Grid()->ColCount(); }
    int rowCount() const override { return Grid()->RowCount(); }
    int selectedCellCount() const override {
        return static_cast<int>(Grid()->selectionModel()->selectedIndexes().size());
    }
    // No column is ever reported as selected, and the column requests below are refused. Rows are
    // selected through the grid's SelectRows.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(Grid()->SelectedRows().size()); }
    QString columnDescription(int column) const override {
        // The first fixed row serves as the column description and the first fixed column as the
        // row description. Without them the description is empty.
        return Grid()->FixedRows() > 0 ? Grid()->Cell(column, 0) : QString();
    }
    QString rowDescription(int row) const override {
        return Grid()->FixedCols() > 0 ? Grid()->Cell(0, row) : QString();
    }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> out;
        for (const QModelIndex& at : Grid()->selectionModel()->selectedIndexes()) out << Cell(at.column(), at.row());
        return out;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return Grid()->SelectedRows(); }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return Grid()->SelectedRows().contains(row); }
    bool selectRow(int row) override {
        // Fixed rows and rows out of range are refused. Otherwise the grid's SelectRows is called
        // with the single row as both bounds.
        if (row < Grid()->FixedRows() || row >= Grid()->RowCount()) return false;
        Grid()->SelectRows(row, row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Cells are kept by their place, which stays meaningful when rows come and go.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    // Returns the cached interface while Qt still knows its Id. If there is no entry, or its
    // interface was deleted, a new cell is created and registered, and its Id replaces the old
    // entry.
    QAccessibleInterface* Cell(int col, int row) const {
        const auto key = std::make_pair(row, col);
        if (const auto it = cells_.find(key); it != cells_.end())
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second)) return known;
        auto* cell = new TCellAccessible(Grid(), col, row);
        cells_[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }

    // Mutable because the cache fills from const query methods. It is keyed by (row, col), so a
    // cell keeps its object while rows are added or removed around it.
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

QAccessibleInterface* GridFactory(const QString& className, QObject* object) {
    // Answers only when Qt asks under TStringGrid's exact class name and the object casts to
    // TStringGrid. Otherwise it returns null, which leaves the request to other factories.
    if (className != QLatin1String(TStringGrid::staticMetaObject.className())) return nullptr;
    auto* grid = qobject_cast<TStringGrid*>(object);
    return grid ? new TStringGridAccessible(grid) : nullptr;
}

}  // namespace

void InstallStringGridAccessible() {
    // The function-local static makes the factory install run once, however many grids call this.
    static const bool installed = [] {
        QAccessible::installFactory(&GridFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace widgets
