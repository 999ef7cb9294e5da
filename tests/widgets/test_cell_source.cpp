// A grid over an external row store: the grid draws the title row and the
// row numbers, reads and writes data cells in the store, and turns each
// change the store reports into one model signal.
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "widgets/string_grid.h"
#include "widgets/time_picker.h"

namespace {

// A store of rows that reports its changes the way the key table does: after making them.
class TRowStore : public widgets::ICellSource {
public:
    // The grid's model, which every mutator below notifies after it has changed rows; it must be
    // set before any of them runs, since each one dereferences it unchecked.
    widgets::TStringGridModel* model = nullptr;
    std::vector<QStringList> rows;
    // Counts Sort calls, so the test can tell that the grid passed sorting on to the store instead
    // of reordering rows itself.
    int sorts = 0;

    int Rows() const override { return static_cast<int>(rows.size()); }
    // A row past the end, or a column past a short row's length, reads as an empty string, so a
    // two-cell row reads column 2 as empty.
    QString Cell(int col, int r) const override {
        return r < Rows() && col < rows[static_cast<std::size_t>(r)].size() ? rows[static_cast<std::size_t>(r)].at(col) : QString();
    }
    // Pads the row with empty cells up to col, so writing column 4 into a three-cell row adds two
    // cells; then it reports the single changed cell as the range r..r, col..col.
    void SetCell(int col, int r, const QString& text) override {
        QStringList& row = rows[static_cast<std::size_t>(r)];
        while (row.size() <= col) row << QString();
        row[col] = text;
        model->SourceCellsChanged(r, r, col, col);
    }
    // The old count is taken before inserting, so appending three rows to one reports first = 1,
    // count = 3: one notification for the whole batch.
    void AppendRows(const std::vector<QStringList>& more) override {
        const int first = Rows();
        rows.insert(rows.end(), more.begin(), more.end());
        model->SourceRowsAppended(first, static_cast<int>(more.size()));
    }
    void RemoveRows(int first, int count) override {
        rows.erase(rows.begin() + first, rows.begin() + first + count);
        model->SourceRowsRemoved(first, count);
    }
    // Shrinks or pads with empty rows and reports a full reset rather than row-level changes.
    void SetRows(int count) override {
        rows.resize(static_cast<std::size_t>(count));
        model->SourceReset();
    }
    // Ignores the column and the order and only reverses the rows, which is enough for the test to
    // see the order change.
    void Sort(int, Qt::SortOrder) override {
        ++sorts;
        std::reverse(rows.begin(), rows.end());
        model->SourceReset();
    }
};

// Store row 0 is grid row 1, because the grid keeps one fixed title row of its own above the
// store's rows.
TEST(CellSource, TheGridShowsTheStoreAndSignalsOncePerChange) {
    widgets::TStringGrid grid(QStringLiteral("SG_Test"));
    grid.SetColCount(3);
    grid.SetFixedRows(1);
    grid.SetTitles({"№", "A", "B"});
    grid.SetRowNumbering(true);
    TRowStore store;
    store.model = grid.GridModel();
    store.rows = {{"", "a1", "b1"}};
    grid.GridModel()->SetCellSource(&store);
    // One title row plus one store row.
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(1, 0), QStringLiteral("A"));  // the title row stays the grid's
    EXPECT_EQ(grid.Cell(2, 1), QStringLiteral("b1"));
    // With numbering on, column 0 of a data row displays its 1-based number, though the store's
    // cell there is empty.
    EXPECT_EQ(grid.GridModel()->data(grid.GridModel()->index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("1"));

    int insertedCount = 0, changedCount = 0, removedCount = 0;
    // The counters are connected only after the source is attached, so the setup's own signals are
    // not counted.
    QObject::connect(grid.GridModel(), &QAbstractItemModel::rowsInserted, [&] { ++insertedCount; });
    QObject::connect(grid.GridModel(), &QAbstractItemModel::dataChanged, [&] { ++changedCount; });
    QObject::connect(grid.GridModel(), &QAbstractItemModel::rowsRemoved, [&] { ++removedCount; });
    // Each text is split at line breaks into cells, so "\na2\nb2" gives "", "a2", "b2"; the three
    // texts reach the store as one append, hence one rowsInserted.
    grid.AppendRowTexts({"\na2\nb2", "\na3\nb3", "\na4\nb4"});
    EXPECT_EQ(insertedCount, 1);
    EXPECT_EQ(store.Rows(), 4);
    EXPECT_EQ(grid.Cell(1, 4), QStringLiteral("a4"));
    // Grid row 2 is store row 1.
    grid.SetCell(2, 2, QStringLiteral("x"));
    EXPECT_EQ(store.rows[1][2], QStringLiteral("x"));
    EXPECT_EQ(changedCount, 1);
    grid.SetCell(1, 0, QStringLiteral("title"));  // fixed rows are not the store's
    EXPECT_EQ(store.rows[0][1], QStringLiteral("a1"));
    // Grid rows 2 and 3 are store rows 1 and 2, which leaves "a1" and "a4".
    EXPECT_TRUE(grid.RemoveRows(2, 2));
    EXPECT_EQ(removedCount, 1);
    EXPECT_EQ(store.Rows(), 2);
    EXPECT_FALSE(grid.InsertRow(1));  // single-row surgery belongs to the store
    // The store reverses [a1, a4] to [a4, a1], so grid row 1 now shows "a4".
    grid.SortRows(1);
    EXPECT_EQ(store.sorts, 1);
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("a4"));
    // The store is emptied, and only the title row is left in the grid.
    grid.ClearRows();
    EXPECT_EQ(store.Rows(), 0);
    EXPECT_EQ(grid.RowCount(), 1);
    // Detaching the store leaves the title row in place.
    grid.GridModel()->SetCellSource(nullptr);
    EXPECT_EQ(grid.RowCount(), 1);
}

TEST(TimePicker, TakesAndReturnsHoursAndMinutes) {
    widgets::TTimePicker picker(QStringLiteral("08:00"));
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Время"));
    EXPECT_EQ(picker.Time(), QStringLiteral("08:00"));
    // The preset buttons are found by object name; both 24:00 and 00:00 are accepted as times.
    picker.findChild<QPushButton*>(QStringLiteral("Btn_2400"))->click();
    EXPECT_EQ(picker.Time(), QStringLiteral("24:00"));
    picker.findChild<QPushButton*>(QStringLiteral("Btn_0000"))->click();
    EXPECT_EQ(picker.Time(), QStringLiteral("00:00"));
    // Each string is rejected because its hour, minute or form is out of range, and Time() then
    // holds no value at all, not the earlier "00:00".
    for (const char* bad : {"24:01", "25:00", "12:60", "1"}) {
        picker.SetTime(QLatin1String(bad));
        EXPECT_FALSE(picker.Time()) << bad;
    }
}

}  // namespace
