/*
 * Exercises TStringGrid and its model: the packed form of a row's cells, range checks on the cell
 * store, and a shown grid whose fixed rows and columns stay in place while its data scrolls. Fixed
 * cells report clicks but are never selected or edited. Data cells open a line editor, a pick-list
 * combo or a check-box toggle, as column settings and the style hook decide, and the editor and
 * commit hooks rewrite text on its way into and out of the editor. Later tests cover title-click
 * sorting, row selection, row dragging, title-edge resizing in design units, the select hook, cell
 * frames, committing an open editor, scroll bars and hidden rows. Settle lets posted events and
 * deferred deletions run before results are read.
 */
#include "widgets/design_metrics.h"
#include "widgets/string_grid.h"

#include "grid_test_util.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <tuple>

namespace widgets {
namespace {

using test::ClickCell;
using test::SendKey;
using test::SendMouse;
using test::TypeText;

// ------------------------------------------------------------------ cell store

TEST(GridRowPacking, CellsSurviveThePackedRowForm) {
    const QString longCell(70000, QLatin1Char('x'));  // longer than one length unit can say
    // The rows cover an empty row, leading and trailing empty cells, a very long cell, and the
    // code units 0xFFFF and 0 next to a line break, comma and quote, so packing cannot rely on any
    // separator character.
    const std::vector<QStringList> rows = {
        {},
        {QString(), QStringLiteral("b")},
        {QStringLiteral("a"), QString(), QString()},
        {QStringLiteral("Шлейф 1"), longCell, QStringLiteral("z")},
        {QString(QChar(0xFFFF)), QString(QChar(0)), QStringLiteral("\n,\"")},
    };
    for (const QStringList& cells : rows) {
        const QString packed = gridrow::Pack(cells);
        QStringList expect = cells;
        while (expect.size() < 3) expect.append(QString());
        // Unpacking to width 3 pads short rows with empty cells, so {} comes back as three empty
        // cells; CellAt reads a single cell straight from the packed form and must agree with
        // Unpack.
        EXPECT_EQ(gridrow::Unpack(packed, 3), expect);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(gridrow::CellAt(packed, c), expect[c]) << c;
    }
    EXPECT_TRUE(gridrow::Pack({QString(), QString()}).isNull()) << "an empty row holds no text";
}

// A bare model with no grid around it, three columns by three rows.
TEST(GridModel, OutOfRangeCellsAreRefusedAndShrinkingDropsCells) {
    TStringGridModel model;
    model.SetColCount(3);
    model.SetRowCount(3);
    EXPECT_TRUE(model.SetCell(2, 2, QStringLiteral("c")));
    // Column 3 and row 3 are one past the end and -1 is below it: each write is refused, and an
    // out-of-range read returns an empty string.
    EXPECT_FALSE(model.SetCell(3, 0, QStringLiteral("x")));
    EXPECT_FALSE(model.SetCell(0, 3, QStringLiteral("x")));
    EXPECT_FALSE(model.SetCell(-1, 0, QStringLiteral("x")));
    EXPECT_EQ(model.Cell(5, 5), QString());
    // Shrinking to two columns drops column 2's cells, so growing back does not bring "c" back.
    model.SetColCount(2);
    model.SetColCount(3);
    EXPECT_EQ(model.Cell(2, 2), QString()) << "a column that comes back starts empty";
    // Asking for zero rows keeps the fixed rows, so the total never drops below FixedRows.
    model.SetRowCount(0);
    EXPECT_EQ(model.TotalRows(), model.FixedRows()) << "the title rows stay";
}

// ------------------------------------------------------------------ a shown grid

class GridTest : public ::testing::Test {
protected:
    // Wide enough for the settings-style grid below in any desktop font (column
    // widths are design units, scaled to the font).
    GridTest() : grid(QStringLiteral("SG_Test")) {
        // The grid is sized and shown so that CellRect and hit tests work on real geometry.
        grid.resize(900, 300);
        grid.show();
    }
    void Settle() {
        QApplication::processEvents();
        // processEvents alone does not deliver deferred deletions, so without this a closed editor
        // would linger and a later findChild could return it instead of the new one.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // closed editors go away
    }

    // A settings-style grid: captions in fixed column 0, titles in fixed row 0.
    void MakeSettingsGrid() {
        grid.SetColCount(11);
        // Three fixed columns and four fixed rows, so the first data cell is (3, 4); SetColWidths
        // gives design widths only to the three fixed columns.
        grid.SetFixedCols(3);
        grid.SetFixedRows(4);
        grid.SetRowCount(16);
        grid.SetColWidths({200, 20, 20});
        for (int r = 0; r < 16; ++r) grid.SetCell(0, r, QStringLiteral("row %1").arg(r));
        for (int c = 0; c < 11; ++c) grid.SetCell(c, 0, QStringLiteral("col %1").arg(c));
        Settle();
    }

    // Maps a cell's centre back through CellAtPos, so comparing the result with (col, row) checks
    // that layout and hit-testing agree.
    QPoint Hit(int col, int row) { return grid.CellAtPos(grid.CellRect(col, row).center()); }

    TStringGrid grid;
};

TEST_F(GridTest, FixedCellsStayInPlaceWhileDataScrolls) {
    MakeSettingsGrid();
    // Enough rows that the vertical scroll bar has room to move.
    grid.SetRowCount(200);
    Settle();
    EXPECT_EQ(grid.objectName(), QStringLiteral("SG_Test"));
    // The pairs cover the fixed corner, a fixed-row cell inside the fixed columns, a title, a
    // caption and a data cell.
    for (auto [c, r] : {std::pair{0, 0}, {1, 2}, {5, 0}, {0, 10}, {5, 10}})
        EXPECT_EQ(Hit(c, r), QPoint(c, r));

    const QRect title = grid.CellRect(5, 0), caption = grid.CellRect(0, 10), data = grid.CellRect(5, 10);
    const QRect corner = grid.CellRect(1, 0);
    EXPECT_EQ(caption.left(), grid.CellRect(0, 0).left());
    EXPECT_EQ(data.left(), title.left()) << "data columns line up under their titles";

    // Scrolling both bars to their ends must move only the data; the corner, the titles and the
    // captions are checked against their old places.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    Settle();
    EXPECT_EQ(grid.CellRect(1, 0), corner);
    EXPECT_EQ(grid.CellRect(5, 0).top(), title.top()) << "titles do not scroll vertically";
    EXPECT_EQ(grid.CellRect(0, 199).left(), caption.left()) << "captions do not scroll sideways";
    EXPECT_EQ(grid.CellRect(0, 199).top(), grid.CellRect(5, 199).top()) << "captions follow their rows";
    // A cell scrolled out of view may report an empty rect or one above the viewport; the test
    // accepts either.
    EXPECT_TRUE(grid.CellRect(5, 10).isEmpty() || grid.CellRect(5, 10).top() < 0)
        << "row 10 scrolled away";
    EXPECT_EQ(Hit(10, 199), QPoint(10, 199));
}

TEST_F(GridTest, FixedCellsAreClickableButNeverSelectedOrEdited) {
    MakeSettingsGrid();
    grid.SetEditable(true);
    grid.SetRangeSelect(true);
    std::vector<std::pair<int, int>> fixedClicks;
    // Only fixed cells are reported; the click on (6, 5) reaches a data cell, which becomes
    // current instead.
    QObject::connect(&grid, &TStringGrid::fixedCellClicked,
                     [&](int c, int r) { fixedClicks.emplace_back(c, r); });

    ClickCell(grid, 1, 2);
    ClickCell(grid, 0, 7);
    ClickCell(grid, 6, 5);
    EXPECT_EQ(fixedClicks, (std::vector<std::pair<int, int>>{{1, 2}, {0, 7}}));
    EXPECT_EQ(grid.CurrentCol(), 6);
    EXPECT_EQ(grid.CurrentRow(), 5);

    // selectAll covers data rows only: rows 4 to 15, twelve rows, the first of them 4.
    grid.selectAll();
    EXPECT_EQ(grid.SelectedRows().front(), 4);
    EXPECT_EQ(grid.SelectedRows().size(), 12);
    // Fixed column 0 and fixed row 1 refuse an editor; the data cell (5, 5) accepts one.
    EXPECT_FALSE(grid.EditCell(0, 5));
    EXPECT_FALSE(grid.EditCell(5, 1));
    EXPECT_TRUE(grid.EditCell(5, 5));
}

TEST_F(GridTest, HiddenColumnsKeepTheirCellsAndFreeTheirRoom) {
    MakeSettingsGrid();
    grid.SetCell(4, 5, QStringLiteral("kept"));
    const int dataLeft = grid.CellRect(3, 5).left();
    const int col1Width = grid.ColPixelWidth(1);

    // Hiding empties the rects of the column's data and title cells, but its cells keep their
    // text.
    grid.SetColHidden(4, true);
    EXPECT_TRUE(grid.CellRect(4, 5).isEmpty());
    EXPECT_TRUE(grid.CellRect(4, 0).isEmpty()) << "its title goes too";
    EXPECT_EQ(grid.Cell(4, 5), QStringLiteral("kept"));

    grid.SetColWidth(1, 0);  // a fixed column of width 0 is hidden as well
    Settle();
    EXPECT_FALSE(grid.IsColShown(1));
    // The data columns move left by exactly column 1's old pixel width.
    EXPECT_EQ(grid.CellRect(3, 5).left(), dataLeft - col1Width) << "the frozen part shrinks";

    grid.SetColHidden(1, false);
    // A column is shown only when it is not hidden and its width is above zero; restoring width 20
    // puts column 3 back where it was.
    EXPECT_FALSE(grid.IsColShown(1)) << "width 0 still hides a column that is not hidden";
    grid.SetColWidth(1, 20);
    Settle();
    EXPECT_EQ(grid.CellRect(3, 5).left(), dataLeft);
}

TEST_F(GridTest, BatchAppendIsOneInsertionPerBatch) {
    grid.SetColCount(3);
    int inserts = 0, counts = 0;
    QObject::connect(grid.GridModel(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    QObject::connect(&grid, &TStringGrid::rowCountChanged, [&](int) { ++counts; });

    std::vector<QStringList> batch;
    for (int i = 0; i < 1000; ++i)
        batch.push_back({QString::number(i), QStringLiteral("b"), QStringLiteral("c")});
    // Two 1000-row batches and one batch of texts give three insertions; the empty AppendRows
    // emits nothing, which is why the count is 3 and not 4.
    grid.AppendRows(batch);
    grid.AppendRows(batch);
    grid.AppendRowTexts({QStringLiteral("x\ny\nz\n"), QStringLiteral("only")});
    grid.AppendRows({});
    EXPECT_EQ(inserts, 3);
    EXPECT_EQ(counts, 3);
    EXPECT_EQ(grid.DataRowCount(), 2002);
    // Data row 1000 is the 1000th appended row, i = 999, because row 0 is the title row.
    EXPECT_EQ(grid.Cell(0, 1000), QStringLiteral("999"));
    EXPECT_EQ(grid.RowCells(2001),
              (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));
    // A text with a single cell fills column 0, and the row is padded to the column count.
    EXPECT_EQ(grid.RowCells(2002), (QStringList{QStringLiteral("only"), QString(), QString()}));

    // Clearing removes every data row and keeps the title row.
    grid.ClearRows();
    EXPECT_EQ(grid.RowCount(), 1);
}

TEST_F(GridTest, RowNumbersAreDrawnNotStored) {
    grid.SetColCount(3);
    grid.SetRowNumbering(true);
    grid.AppendRows({{}, {}});
    const QModelIndex second = grid.GridModel()->index(2, 0);
    // The number is produced for display only; the stored cell stays empty.
    EXPECT_EQ(grid.GridModel()->data(second, Qt::DisplayRole).toString(), QStringLiteral("2"));
    EXPECT_EQ(grid.Cell(0, 2), QString());
}

// ------------------------------------------------------------------ editors

TEST_F(GridTest, PickListEditorStoresTheChosenEntry) {
    grid.SetColCount(4);
    grid.SetRowCount(3);
    grid.SetEditable(true);
    // Column 2 gets a pick list for all its cells, while cell (3, 2) alone gets one of its own.
    grid.SetColPickList(
        2, {QStringLiteral("Dallas"), QStringLiteral("Wiegand 26"), QStringLiteral("Wiegand 34")});
    grid.SetCellPickList(3, 2, {QStringLiteral("Не используется"), QStringLiteral("Шлейф №1")});
    grid.SetCell(2, 1, QStringLiteral("Dallas"));
    std::vector<std::tuple<int, int, QString>> edits;
    QObject::connect(&grid, &TStringGrid::cellEdited,
                     [&](int c, int r, const QString& t) { edits.emplace_back(c, r, t); });

    ASSERT_TRUE(grid.EditCell(2, 1));
    // The pick-list editor is a combo named "PickList", preset to the cell's current text.
    auto* combo = grid.findChild<QComboBox*>(QStringLiteral("PickList"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Dallas"));
    combo->setCurrentIndex(2);
    // Qt emits activated only on user action, not on setCurrentIndex, so the test emits it by
    // hand; that signal is what commits the choice.
    emit combo->activated(2);
    Settle();
    EXPECT_EQ(grid.Cell(2, 1), QStringLiteral("Wiegand 34"));

    // A second Settle deletes the first combo, so findChild below finds the new one.
    Settle();
    ASSERT_TRUE(grid.EditCell(3, 2));  // a pick list of one cell only
    combo = grid.findChild<QComboBox*>(QStringLiteral("PickList"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    Settle();
    EXPECT_EQ(grid.Cell(3, 2), QStringLiteral("Шлейф №1"));
    // cellEdited fires once for each committed edit and carries the stored text.
    EXPECT_EQ(edits, (std::vector<std::tuple<int, int, QString>>{{2, 1, QStringLiteral("Wiegand 34")},
                                                                 {3, 2, QStringLiteral("Шлейф №1")}}));
}

TEST_F(GridTest, MaskAndValidatorEditorsCommitWhatTheyAllow) {
    grid.SetColCount(4);
    grid.SetRowCount(3);
    grid.SetEditable(true);
    // "099" becomes "900": one required digit and two optional ones, so "12a3" loses the letter
    // and stores "123", while "4" alone is valid.
    grid.SetColInputMask(1, InputMaskFromEditMask(QStringLiteral("099")));
    // The pattern allows up to three digits and the length is capped at 3, so "9x87654" keeps only
    // "987".
    grid.SetColValidator(2, QRegularExpression(QStringLiteral("\\d{0,3}")), 3);
    grid.SetColInputMask(3, InputMaskFromEditMask(QStringLiteral("09")));
    // Start offsets are edited without their plus sign and stored with it.
    grid.SetEditorHook([](int col, int, TCellEditor& ed) {
        if (col == 3 && ed.text.startsWith(QLatin1Char('+'))) ed.text.remove(0, 1);
    });
    grid.SetCommitHook([](int col, int, const QString& text) {
        return col == 3 ? QLatin1Char('+') + text.trimmed() : text.trimmed();
    });
    grid.SetCell(3, 2, QStringLiteral("+7"));

    struct Case {
        int col;
        QString typed;
        QString stored;
    };
    for (const Case& c : {Case{1, QStringLiteral("12a3"), QStringLiteral("123")},
                          Case{1, QStringLiteral("4"), QStringLiteral("4")},
                          Case{2, QStringLiteral("9x87654"), QStringLiteral("987")},
                          Case{3, QStringLiteral("14"), QStringLiteral("+14")}}) {
        const int row = c.col == 3 ? 2 : 1;
        Settle();
        ASSERT_TRUE(grid.EditCell(c.col, row)) << c.col;
        auto* line = grid.findChild<QLineEdit*>(QStringLiteral("CellEditor"));
        ASSERT_NE(line, nullptr);
        if (c.col == 3) {
            EXPECT_EQ(line->text(), QStringLiteral("7"));
        }
        // The old text is cleared, and the new one is typed key by key so that the mask or
        // validator filters every key; Return commits.
        line->selectAll();
        SendKey(line, Qt::Key_Backspace);
        TypeText(line, c.typed);
        SendKey(line, Qt::Key_Return);
        Settle();
        EXPECT_EQ(grid.Cell(c.col, row), c.stored) << c.typed.toStdString();
    }
}

TEST(EditMask, ClassicNotationBecomesQtInputMask) {
    // The two digit codes swap (a classic 0, required, becomes Qt 9; a classic 9, optional,
    // becomes Qt 0), letter and character codes map across, a ";..." tail is dropped, '!' and
    // Qt-only mask letters are escaped as literals, and "<>" becomes "!".
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("099"), QStringLiteral("900")},
        {QStringLiteral("09"), QStringLiteral("90")},
        {QStringLiteral("00\\-00\\-00 00\\:00"), QStringLiteral("99-99-99 99:99")},
        {QStringLiteral("!99/99/0000;1;_"), QStringLiteral("\\!00/00/9999")},
        {QStringLiteral("LlAaCc"), QStringLiteral("AaNnXx")},
        {QStringLiteral("\\A\\0x"), QStringLiteral("\\A\\0\\x")},
        {QStringLiteral("<>"), QStringLiteral("!")},
    };
    for (const auto& [classic, qt] : cases)
        EXPECT_EQ(InputMaskFromEditMask(classic), qt) << classic.toStdString();
}

TEST_F(GridTest, SwitchingEditingOffDropsTheEditInProgress) {
    grid.SetColCount(2);
    grid.SetRowCount(2);
    grid.SetCell(1, 1, QStringLiteral("0001"));
    grid.SetEditable(true);
    ASSERT_TRUE(grid.EditCell(1, 1));
    auto* line = grid.findChild<QLineEdit*>(QStringLiteral("CellEditor"));
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("0002"));
    // Switching editing off drops the typed "0002" instead of committing it, and no new editor can
    // open.
    grid.SetEditable(false);
    Settle();
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("0001"));
    EXPECT_FALSE(grid.EditCell(1, 1));
}

// ------------------------------------------------------------------ button and check-box looks

TEST_F(GridTest, ButtonAndCheckBoxCellsAnswerClicksAndKeys) {
    MakeSettingsGrid();
    grid.SetCell(1, 1, QStringLiteral("Прочитать"));
    // Column 1, rows 1 and 2, are buttons. Rows 6 to 12 from column 1 on are check boxes, greyed
    // in fixed columns 1 and 2 and across all of row 9.
    grid.SetCellStyleHook([](int col, int row, const QString&, TCellStyle& style) {
        if (col == 1 && (row == 1 || row == 2)) style.look = TCellLook::Button;
        if (row >= 6 && row <= 12 && col >= 1) {
            style.look = TCellLook::CheckBox;
            style.greyed = col < 3 || row == 9;
        }
    });
    std::vector<std::pair<int, int>> buttons;
    std::vector<std::tuple<int, int, bool>> toggles;
    QObject::connect(&grid, &TStringGrid::buttonClicked,
                     [&](int c, int r) { buttons.emplace_back(c, r); });
    QObject::connect(&grid, &TStringGrid::checkBoxToggled,
                     [&](int c, int r, bool on) { toggles.emplace_back(c, r, on); });

    ClickCell(grid, 1, 1);
    ClickCell(grid, 1, 3);  // plain fixed cell
    EXPECT_EQ(buttons, (std::vector<std::pair<int, int>>{{1, 1}}));

    // A click turns "0" into "1" and "1" into "0"; any other text counts as unchecked, so "abc"
    // becomes "1". Greyed row 9 and the greyed fixed box (1, 6) neither change nor signal.
    grid.SetCell(4, 6, QStringLiteral("0"));
    grid.SetCell(4, 7, QStringLiteral("1"));
    grid.SetCell(4, 8, QStringLiteral("abc"));
    grid.SetCell(4, 9, QStringLiteral("1"));
    for (int r : {6, 7, 8, 9}) ClickCell(grid, 4, r);
    ClickCell(grid, 1, 6);  // greyed fixed box
    EXPECT_EQ(grid.Cell(4, 6), QStringLiteral("1"));
    EXPECT_EQ(grid.Cell(4, 7), QStringLiteral("0"));
    EXPECT_EQ(grid.Cell(4, 8), QStringLiteral("1"));
    EXPECT_EQ(grid.Cell(4, 9), QStringLiteral("1")) << "greyed boxes do not change";
    EXPECT_EQ(toggles,
              (std::vector<std::tuple<int, int, bool>>{{4, 6, true}, {4, 7, false}, {4, 8, true}}));

    grid.SetEditable(true);
    EXPECT_FALSE(grid.EditCell(4, 6)) << "a check-box cell has no text editor";
    // Space on the current check-box cell toggles it, even with editing on and no text editor to
    // open.
    grid.SetCurrentCell(4, 6);
    SendKey(&grid, Qt::Key_Space);
    EXPECT_EQ(grid.Cell(4, 6), QStringLiteral("0"));
}

// ------------------------------------------------------------------ selection, sorting, moving

TEST_F(GridTest, TitleClickSortsDataRowsAndTheCurrentRecordFollows) {
    grid.SetColCount(2);
    grid.SetFixedCols(0);
    grid.SetTitleClickSorts(true);
    grid.SetRowSelect(true);
    grid.SetTitles({QStringLiteral("Addr"), QStringLiteral("S/N")});
    grid.AppendRows({{QStringLiteral("10"), QStringLiteral("b")},
                     {QStringLiteral("9"), QStringLiteral("B")},
                     {QStringLiteral("x"), QStringLiteral("a")},
                     {QStringLiteral("100"), QStringLiteral("b")}});
    Settle();
    grid.SetCurrentCell(1, 3);  // the "x" record

    auto column = [&](int col) {
        QStringList out;
        for (int r = 1; r < grid.RowCount(); ++r) out << grid.Cell(col, r);
        return out;
    };
    // The first title click sorts ascending, with numeric texts by value (9 < 10 < 100) and "x"
    // after them, and the current cell follows the "x" record; a second click on the same title
    // reverses the order.
    ClickCell(grid, 0, 0);
    EXPECT_EQ(column(0), (QStringList{"9", "10", "100", "x"})) << "numbers by value";
    EXPECT_EQ(grid.Cell(0, grid.CurrentRow()), QStringLiteral("x"));
    ClickCell(grid, 0, 0);
    EXPECT_EQ(column(0), (QStringList{"x", "100", "10", "9"}));
    // Sorting by S/N without regard to case puts "a" (the "x" record) first; the ties "b", "b",
    // "B" keep their order from the previous sort: 100, 10, 9.
    ClickCell(grid, 1, 0);
    EXPECT_EQ(column(0), (QStringList{"x", "100", "10", "9"})) << "ties keep their order, case ignored";
    EXPECT_EQ(grid.Cell(0, 0), QStringLiteral("Addr"));
}

TEST_F(GridTest, SelectionReportsDataRowsOnly) {
    grid.SetColCount(4);
    grid.SetFixedCols(2);
    grid.SetRowSelect(true);
    grid.SetRangeSelect(true);
    grid.SetRowCount(10);
    // Rows 3 to 5 are selected, and the first of them becomes current.
    grid.SelectRows(3, 5);
    EXPECT_EQ(grid.SelectedRows(), (QList<int>{3, 4, 5}));
    EXPECT_EQ(grid.CurrentRow(), 3);
    ClickCell(grid, 1, 4);  // inside the selection: it stays for a double click on it
    EXPECT_EQ(grid.SelectedRows(), (QList<int>{3, 4, 5}));
    EXPECT_EQ(grid.CurrentRow(), 4);
    ClickCell(grid, 0, 7);  // the grey number column picks its row
    EXPECT_EQ(grid.SelectedRows(), (QList<int>{7}));
    // Making a fixed cell current leaves no data row current, which is reported as -1.
    grid.SetCurrentCell(0, 0);
    EXPECT_EQ(grid.CurrentRow(), -1);
    // The range is clamped to the data rows 1 to 9: nine rows.
    grid.SelectRows(-5, 50);
    EXPECT_EQ(grid.SelectedRows().size(), 9);
}

TEST_F(GridTest, DraggingAFixedCellMovesItsRow) {
    grid.SetColCount(3);
    grid.SetRowCount(9);
    grid.SetRowMoving(true);
    // The cells are written before the fixed rows are set, so values 4 to 8 sit in rows 4 to 8,
    // which are data rows once four rows are fixed.
    for (int r = 4; r < 9; ++r) grid.SetCell(1, r, QString::number(r));
    grid.SetFixedRows(4);
    Settle();
    std::pair<int, int> moved{-1, -1};
    QObject::connect(&grid, &TStringGrid::rowMoved, [&](int f, int t) { moved = {f, t}; });

    // Press on the fixed cell of row 4 and release on row 7: row 4 moves to 7 and rows 5 to 7
    // shift up, giving 5, 6, 7, 4, 8.
    SendMouse(grid, QEvent::MouseButtonPress, grid.CellRect(0, 4).center());
    SendMouse(grid, QEvent::MouseButtonRelease, grid.CellRect(0, 7).center());
    EXPECT_EQ(moved, std::make_pair(4, 7));
    QStringList order;
    for (int r = 4; r < 9; ++r) order << grid.Cell(1, r);
    EXPECT_EQ(order, (QStringList{"5", "6", "7", "4", "8"}));
    EXPECT_FALSE(grid.MoveRow(2, 5)) << "title rows do not move";
}

TEST_F(GridTest, DraggingATitleEdgeResizesTheColumn) {
    grid.SetColCount(4);
    grid.SetColSizing(true);
    grid.SetRowCount(3);
    Settle();
    std::pair<int, int> resized{-1, -1};
    QObject::connect(&grid, &TStringGrid::colResized, [&](int c, int w) { resized = {c, w}; });

    const QRect title = grid.CellRect(2, 0);
    // One pixel right of the title's right edge, on the border with column 3.
    const QPoint edge(title.right() + 1, title.center().y());
    SendMouse(grid, QEvent::MouseButtonPress, edge);
    SendMouse(grid, QEvent::MouseMove, edge + QPoint(30, 0), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, edge + QPoint(30, 0));
    // The drag is in screen pixels; the width is kept (and reported) in design units.
    const int design = PxToDesign(&grid, title.width() + 30);
    EXPECT_EQ(resized, std::make_pair(2, design));
    EXPECT_EQ(grid.ColWidth(2), design);
    // Data cells take the same width as their title.
    EXPECT_EQ(grid.CellRect(2, 1).width(), grid.CellRect(2, 0).width());
}

}  // namespace
}  // namespace widgets

namespace widgets {
namespace {

class GridAdditionsTest : public ::testing::Test {
protected:
    GridAdditionsTest() : grid(QStringLiteral("SG_Test")) {
        grid.resize(500, 300);
        grid.SetColCount(6);
        grid.SetFixedCols(1);
        grid.SetFixedRows(1);
        grid.SetRowCount(6);
        grid.show();
        QApplication::processEvents();
    }
    TStringGrid grid;
};

TEST_F(GridAdditionsTest, RefusedCellsNeverBecomeCurrent) {
    // The hook refuses cell (3, 2) only; it is consulted for mouse, program and keyboard moves
    // alike.
    grid.SetSelectCellHook([](int col, int row) { return !(col == 3 && row == 2); });
    grid.SetCurrentCell(2, 2);
    ClickCell(grid, 3, 2);
    EXPECT_EQ(QPoint(grid.CurrentCol(), grid.CurrentRow()), QPoint(2, 2)) << "by the mouse";
    grid.SetCurrentCell(3, 2);
    EXPECT_EQ(QPoint(grid.CurrentCol(), grid.CurrentRow()), QPoint(2, 2)) << "by the program";
    SendKey(&grid, Qt::Key_Right);
    EXPECT_EQ(QPoint(grid.CurrentCol(), grid.CurrentRow()), QPoint(2, 2)) << "by the keyboard";
    EXPECT_TRUE(grid.selectionModel()->isSelected(grid.GridModel()->index(2, 2)));
    // The selection stays on (2, 2); the refused cell never becomes selected.
    EXPECT_FALSE(grid.selectionModel()->isSelected(grid.GridModel()->index(2, 3)));
    ClickCell(grid, 4, 2);
    EXPECT_EQ(QPoint(grid.CurrentCol(), grid.CurrentRow()), QPoint(4, 2)) << "other cells as before";
}

TEST_F(GridAdditionsTest, CellFrameIsDrawnInsideTheCell) {
    grid.SetCellStyleHook([](int col, int row, const QString&, TCellStyle& style) {
        if (col == 2 && row == 3) {
            style.frameColor = Qt::red;
            style.frameWidth = 2;
        }
    });
    QApplication::processEvents();
    const QImage image = grid.grab().toImage();
    const QRect framed = grid.CellRect(2, 3), plain = grid.CellRect(4, 3);
    // The frame is two red pixels drawn inside the cell rect: the corners, one pixel in, and the
    // bottom edge's inner line are red, while three pixels in and the centre are not.
    for (const QPoint& p : {framed.topLeft(), framed.bottomRight(), framed.topLeft() + QPoint(1, 1),
                            QPoint(framed.center().x(), framed.bottom() - 1)})
        EXPECT_EQ(image.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
    EXPECT_NE(image.pixelColor(framed.center()), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(framed.topLeft() + QPoint(3, 3)), QColor(Qt::red)) << "two pixels wide";
    EXPECT_NE(image.pixelColor(plain.topLeft()), QColor(Qt::red));
}

TEST_F(GridAdditionsTest, OpenEditorIsCommittedOnRequest) {
    grid.SetEditable(true);
    std::vector<QString> edits;
    QObject::connect(&grid, &TStringGrid::cellEdited, [&](int, int, const QString& t) { edits.push_back(t); });
    // With no editor open there is nothing to commit; after a commit the editor is closed, so a
    // second call also returns false.
    EXPECT_FALSE(grid.CommitOpenEditor()) << "nothing open";
    ASSERT_TRUE(grid.EditCell(2, 3));
    auto* line = grid.findChild<QLineEdit*>(QStringLiteral("CellEditor"));
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("42"));
    EXPECT_TRUE(grid.CommitOpenEditor());
    EXPECT_EQ(grid.Cell(2, 3), QStringLiteral("42"));
    EXPECT_EQ(edits, std::vector<QString>{QStringLiteral("42")});
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_FALSE(grid.CommitOpenEditor());
}

TEST_F(GridAdditionsTest, ScrollBarsCanBeSwitchedOff) {
    grid.SetRowCount(200);
    // Switching them off hides both bars even with 200 rows; switching back on restores the
    // as-needed policy.
    grid.SetScrollBars(false);
    QApplication::processEvents();
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());
    grid.SetScrollBars(true);
    EXPECT_EQ(grid.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

}  // namespace
}  // namespace widgets

namespace widgets {
namespace {

class GridRowsHidden : public ::testing::Test {
protected:
    GridRowsHidden() : grid(QStringLiteral("SG_Rows")) {
        grid.resize(400, 300);
        grid.SetColCount(2);
        grid.SetFixedRows(1);
        grid.SetFixedCols(0);
        std::vector<QStringList> rows;
        // Fifty data rows below the title, where row r holds the number r - 1 in column 0.
        for (int i = 0; i < 50; ++i) rows.push_back({QString::number(i), QStringLiteral("x")});
        grid.AppendRows(rows);
        grid.show();
        QApplication::processEvents();
    }
    TStringGrid grid;
};

TEST_F(GridRowsHidden, HiddenRowsKeepCellsAndIndexAndTheTitleStays) {
    std::vector<char> hidden(50, 0);
    // The flags are indexed from data row 1, so index i is grid row i + 1, and the even indexes
    // hide the odd rows.
    for (int i = 0; i < 50; i += 2) hidden[static_cast<std::size_t>(i)] = 1;  // rows 1, 3, 5 ...
    grid.SetRowsHidden(1, hidden);
    QApplication::processEvents();
    EXPECT_TRUE(grid.IsRowHidden(1));
    EXPECT_FALSE(grid.IsRowHidden(2));
    EXPECT_TRUE(grid.CellRect(0, 1).isEmpty());
    EXPECT_FALSE(grid.CellRect(0, 2).isEmpty());
    EXPECT_EQ(grid.Cell(0, 1), QStringLiteral("0")) << "a hidden row keeps its cells";
    EXPECT_EQ(grid.DataRowCount(), 50);
    EXPECT_FALSE(grid.CellRect(0, 0).isEmpty()) << "the title row stays";

    // The request to hide fixed row 0 is ignored.
    grid.SetRowHidden(0, true);  // a fixed row is not the filter's to hide
    EXPECT_FALSE(grid.IsRowHidden(0));
    grid.AppendRow({QStringLiteral("new")});
    EXPECT_FALSE(grid.IsRowHidden(51)) << "appended rows are shown";

    // Fifty-one zeros cover rows 1 to 51, the appended row included, and show them all again.
    grid.SetRowsHidden(1, std::vector<char>(51, 0));
    QApplication::processEvents();
    for (int r = 1; r <= 51; ++r) EXPECT_FALSE(grid.IsRowHidden(r)) << r;
    EXPECT_FALSE(grid.CellRect(0, 1).isEmpty());
}

}  // namespace
}  // namespace widgets
