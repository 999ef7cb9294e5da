/*
 * Connects a qd::TKeyTable to the grid's TStringGridModel in both directions. The grid's reads,
 * edits, row inserts, removals and sorts go straight to the table. The table's observer callback
 * sends each change back to the model and then to an optional hook. The constructor installs both
 * links and the destructor removes them.
 */
#include "keyspage/key_grid_source.h"

#include "keys/key_list_ops.h"

namespace app {

TKeyTableSource::TKeyTableSource(qd::TKeyTable& table, widgets::TStringGridModel& model)
    : table_(table), model_(model) {
    // The lambda captures this, so the destructor must clear the observer before the object goes
    // away.
    table_.SetObserver([this](const qd::TKeyTableChange& change) { OnChange(change); });
    model_.SetCellSource(this);
}

TKeyTableSource::~TKeyTableSource() {
    table_.SetObserver({});
    model_.SetCellSource(nullptr);
}

QString TKeyTableSource::Cell(int col, int dataRow) const {
    // A negative row returns an empty cell instead of wrapping to a huge size_t index.
    if (dataRow < 0) return {};
    const std::string_view cell = table_.Cell(static_cast<std::size_t>(dataRow), col);
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

void TKeyTableSource::SetCell(int col, int dataRow, const QString& text) {
    if (dataRow < 0) return;
    table_.SetCell(static_cast<std::size_t>(dataRow), col, text.toStdString());
}

void TKeyTableSource::AppendRows(const std::vector<QStringList>& rows) {
    std::vector<qd::TKeyRow> keyRows(rows.size());
    // Columns past kKeyColumnCount are dropped, and short rows leave the remaining columns
    // default.
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < qd::kKeyColumnCount && c < rows[r].size(); ++c)
            keyRows[r][static_cast<std::size_t>(c)] = rows[r].at(c).toStdString();
    table_.AppendRows(keyRows);
}

void TKeyTableSource::RemoveRows(int firstDataRow, int count) {
    if (firstDataRow < 0 || count <= 0) return;
    table_.RemoveRows(static_cast<std::size_t>(firstDataRow), static_cast<std::size_t>(count));
}

void TKeyTableSource::SetRows(int count) {
    const auto now = table_.RowCount();
    // For example, with 10 rows a count of 4 removes rows 4 to 9, a count of 12 appends 2 empty
    // rows, and a negative count acts as 0.
    const auto want = static_cast<std::size_t>(std::max(count, 0));
    if (want < now) {
        if (want == 0) table_.Clear();
        else table_.RemoveRows(want, now - want);
    } else if (want > now) {
        std::vector<qd::TKeyRow> empty(want - now);
        table_.AppendRows(empty);
    }
}

void TKeyTableSource::Sort(int col, Qt::SortOrder order) {
    qd::SortKeyRows(table_, col, order == Qt::DescendingOrder);
}

void TKeyTableSource::OnChange(const qd::TKeyTableChange& change) {
    const int first = static_cast<int>(change.firstRow);
    const int count = static_cast<int>(change.rowCount);
    switch (change.kind) {
    case qd::TKeyTableChange::Kind::RowsAppended: model_.SourceRowsAppended(first, count); break;
    case qd::TKeyTableChange::Kind::RowsRemoved: model_.SourceRowsRemoved(first, count); break;
    case qd::TKeyTableChange::Kind::CellsChanged:
        // The model takes an inclusive range, so firstRow 3 with rowCount 2 gives rows 3 to 4.
        model_.SourceCellsChanged(first, first + count - 1, change.firstCol, change.lastCol);
        break;
    case qd::TKeyTableChange::Kind::Reset: model_.SourceReset(); break;
    }
    if (hook_) hook_(change);
}

}  // namespace app
