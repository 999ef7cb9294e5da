// SG_Keys shows the key table itself: this store hands the grid the table's
// cells and turns each change notice of the table into one model signal
// (append: one insertion, removal: one removal, cells: one data change,
// reset: a model reset). There is no second copy of the rows.
#pragma once

#include <functional>

#include "keys/key_table.h"
#include "widgets/string_grid_model.h"

namespace app {

class TKeyTableSource : public widgets::ICellSource {
public:
    // Takes the table's observer; the grid's model shows the table from now on.
    TKeyTableSource(qd::TKeyTable& table, widgets::TStringGridModel& model);
    ~TKeyTableSource() override;
    TKeyTableSource(const TKeyTableSource&) = delete;
    TKeyTableSource& operator=(const TKeyTableSource&) = delete;

    int Rows() const override { return static_cast<int>(table_.RowCount()); }
    QString Cell(int col, int dataRow) const override;
    void SetCell(int col, int dataRow, const QString& text) override;
    void AppendRows(const std::vector<QStringList>& rows) override;
    void RemoveRows(int firstDataRow, int count) override;
    void SetRows(int count) override;
    void Sort(int col, Qt::SortOrder order) override;

    // Also told of every change of the table, after the grid.
    void SetChangeHook(std::function<void(const qd::TKeyTableChange&)> hook) { hook_ = std::move(hook); }

private:
    void OnChange(const qd::TKeyTableChange& change);

    qd::TKeyTable& table_;
    widgets::TStringGridModel& model_;
    std::function<void(const qd::TKeyTableChange&)> hook_;
};

}  // namespace app
