// The key table model: compact cells, column metadata and change notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/key_table.h"

using namespace qd;

namespace {

// Keeps every notice in arrival order. The lambda holds this, so the recorder must outlive the
// table's use of the observer.
struct Recorder {
    std::vector<TKeyTableChange> changes;
    TKeyTable::ObserverFn Fn() {
        return [this](const TKeyTableChange& c) { changes.push_back(c); };
    }
};

}  // namespace

TEST(KeyTable, ColumnsAsTheGridShowsThem) {
    EXPECT_STREQ(kKeyColumns[0].caption, "№");
    EXPECT_STREQ(kKeyColumns[kcol::Code].caption, "Код ключа");
    EXPECT_STREQ(kKeyColumns[kcol::TimeZone2].caption, "Вр.зоны2");
    EXPECT_EQ(kKeyColumns[kcol::Offset1].form, TKeyValueForm::StartOffset);
    EXPECT_EQ(kKeyColumns[kcol::ValidTo].form, TKeyValueForm::DateTime);
    std::vector<int> shown;
    for (int c = 0; c < kKeyColumnCount; ++c)
        if (kKeyColumns[c].shownAtStart) shown.push_back(c);
    // Thirteen columns are visible when the grid first shows the table.
    EXPECT_EQ(shown, (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 24, 25}));
}

TEST(KeyTable, CellEditsKeepTheOtherCells) {
    TKeyTable table;
    TKeyRow row;
    // g++ 12 at -O3 reports a false -Wrestrict inside std::string's inlined copy here
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int c = 0; c < kKeyColumnCount; ++c) row[c] = "c" + std::to_string(c);
#pragma GCC diagnostic pop
    table.AppendRow(row);

    // These edits grow one cell, empty cells 0 and 6, and rewrite the last column. The compact
    // storage has to move text at the start, the middle and the end without touching the
    // neighbouring cells.
    table.SetCell(0, 5, "a much longer text than before");
    table.SetCell(0, 0, "");
    table.SetCell(0, 25, "end");
    table.SetCell(0, 6, "");
    row[5] = "a much longer text than before";
    row[0] = "";
    row[25] = "end";
    row[6] = "";
    EXPECT_EQ(table.Row(0), row);
    // Out of range reads are empty, writes do nothing.
    EXPECT_EQ(table.Cell(1, 0), "");
    EXPECT_EQ(table.Cell(0, 26), "");
    // Row 3 does not exist in a one-row table, so this neither writes anything nor adds rows.
    table.SetCell(3, 3, "x");
    EXPECT_EQ(table.RowCount(), 1u);
}

TEST(KeyTable, EveryBatchRaisesOneNotice) {
    TKeyTable table;
    Recorder rec;
    table.SetObserver(rec.Fn());

    // Each text splits at newlines into consecutive columns from 0, and columns past the last line
    // stay empty. The first text fills columns 3 and 4, and the third fills only column 0. All
    // three rows arrive in one RowsAppended notice.
    const std::vector<std::string> texts = {"\n\n\nAAAA\n01-01-2010 00:00", "\n\n\nBBBB", "x"};
    table.AppendRowTexts(texts);
    ASSERT_EQ(rec.changes.size(), 1u);
    EXPECT_EQ(rec.changes[0].kind, TKeyTableChange::Kind::RowsAppended);
    EXPECT_EQ(rec.changes[0].firstRow, 0u);
    EXPECT_EQ(rec.changes[0].rowCount, 3u);
    EXPECT_EQ(table.Cell(0, kcol::Code), "AAAA");
    EXPECT_EQ(table.Cell(0, kcol::ValidFrom), "01-01-2010 00:00");
    EXPECT_EQ(table.Cell(1, kcol::ValidFrom), "");
    EXPECT_EQ(table.Cell(2, 0), "x");

    {
        // Edits inside one update scope merge into a single notice when the scope ends, and the
        // notice covers their bounding box. Rows 2 and 0 give firstRow 0 and rowCount 3; columns 7
        // and 4 give 4 to 7.
        TKeyTableUpdate update(table);
        table.SetCell(2, 7, "1");
        table.SetCell(0, 4, "2");
    }
    ASSERT_EQ(rec.changes.size(), 2u);
    EXPECT_EQ(rec.changes[1].kind, TKeyTableChange::Kind::CellsChanged);
    EXPECT_EQ(rec.changes[1].firstRow, 0u);
    EXPECT_EQ(rec.changes[1].rowCount, 3u);
    EXPECT_EQ(rec.changes[1].firstCol, 4);
    EXPECT_EQ(rec.changes[1].lastCol, 7);

    {
        // A row removal inside the batch turns the merged notice into Reset. The former last row,
        // x, then sits at index 1.
        TKeyTableUpdate update(table);
        table.SetCell(0, 4, "3");
        table.RemoveRows(1, 1);
    }
    ASSERT_EQ(rec.changes.size(), 3u);
    EXPECT_EQ(rec.changes[2].kind, TKeyTableChange::Kind::Reset);
    EXPECT_EQ(table.RowCount(), 2u);
    EXPECT_EQ(table.Cell(1, 0), "x");

    {
        TKeyTableUpdate update(table);  // nothing changed: no notice
        // Writing the value the cell already holds does not count as a change.
        table.SetCell(0, 4, "3");
    }
    EXPECT_EQ(rec.changes.size(), 3u);
}

TEST(KeyTable, ReplaceKeepsTheObserverAndTakesTheRows) {
    TKeyTable table, loaded;
    Recorder rec;
    table.SetObserver(rec.Fn());
    table.AppendRow(TKeyRow{});
    TKeyRow row;
    row[kcol::Code] = "01";
    loaded.AppendRow(row);
    loaded.AppendRow(row);

    // The observer set on table stays in place, the rows come from loaded, and the change is
    // reported as Reset.
    table.ReplaceRows(std::move(loaded));
    EXPECT_EQ(table.RowCount(), 2u);
    EXPECT_EQ(table.Cell(1, kcol::Code), "01");
    EXPECT_EQ(rec.changes.back().kind, TKeyTableChange::Kind::Reset);

    table.RemoveRows(1, 5);  // clipped to the rows that exist
    EXPECT_EQ(table.RowCount(), 1u);
    // rowCount reports the one row actually removed, not the five that were asked for.
    EXPECT_EQ(rec.changes.back().kind, TKeyTableChange::Kind::RowsRemoved);
    EXPECT_EQ(rec.changes.back().rowCount, 1u);
}
