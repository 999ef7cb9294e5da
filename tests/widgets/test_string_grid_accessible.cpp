// The grid through the accessibility interfaces and the keyboard: every cell is a child with
// its text and place on the screen, and pressing a cell (action "Press", Space, Enter) does
// exactly what a mouse click on it does, fixed cells included.
#include "widgets/string_grid.h"

#include "grid_test_util.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <gtest/gtest.h>

namespace widgets {
namespace {

using test::ClickCell;
using test::SendKey;

// 5 columns (0..1 fixed, 3 hidden), 4 rows (0 fixed). Buttons: the corner (0,0), the title
// (2,0), the row caption (1,2) and the data cell (4,2); (2,3) is a check box.
class AccessibleGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        QAccessible::setActive(true);
        grid_.SetColCount(5);
        grid_.SetRowCount(4);
        grid_.SetFixedCols(2);
        grid_.SetFixedRows(1);
        grid_.SetColHidden(3, true);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) grid_.SetCell(c, r, QStringLiteral("c%1r%2").arg(c).arg(r));
        grid_.SetCellStyleHook([](int col, int row, const QString&, TCellStyle& style) {
            const QPoint at(col, row);
            if (at == QPoint(0, 0) || at == QPoint(2, 0) || at == QPoint(1, 2) || at == QPoint(4, 2))
                style.look = TCellLook::Button;
            if (at == QPoint(2, 3)) style.look = TCellLook::CheckBox;
        });
        grid_.resize(400, 200);
        grid_.show();
        for (const char* signal : {"cellClicked", "fixedCellClicked", "buttonClicked", "checkBoxToggled"}) Record(signal);
    }
    void TearDown() override { QAccessible::setActive(false); }

    void Record(const char* name) {
        const QString tag = QString::fromLatin1(name);
        auto note = [this, tag](int col, int row) { log_ << QStringLiteral("%1 %2,%3").arg(tag).arg(col).arg(row); };
        if (tag == QLatin1String("cellClicked")) QObject::connect(&grid_, &TStringGrid::cellClicked, note);
        if (tag == QLatin1String("fixedCellClicked")) QObject::connect(&grid_, &TStringGrid::fixedCellClicked, note);
        if (tag == QLatin1String("buttonClicked")) QObject::connect(&grid_, &TStringGrid::buttonClicked, note);
        if (tag == QLatin1String("checkBoxToggled"))
            QObject::connect(&grid_, &TStringGrid::checkBoxToggled, [note](int col, int row, bool) { note(col, row); });
    }
    QAccessibleInterface* Table() { return QAccessible::queryAccessibleInterface(&grid_); }
    QAccessibleInterface* CellIface(int col, int row) { return Table()->tableInterface()->cellAt(row, col); }
    // What the grid says and where its current cell ends up.
    QStringList Outcome() { return log_ << QStringLiteral("current %1,%2").arg(grid_.CurrentCol()).arg(grid_.CurrentRow()); }
    void Reset() {
        log_.clear();
        grid_.SetCell(2, 3, QStringLiteral("0"));
        grid_.SetCurrentCell(2, 1);
    }

    TStringGrid grid_{QStringLiteral("SG_Test")};
    QStringList log_;
};

TEST_F(AccessibleGridTest, EveryCellIsAChildWithItsTextRoleAndPlace) {
    QAccessibleInterface* table = Table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->childCount(), 20);
    EXPECT_EQ(table->tableInterface()->rowCount(), 4);
    const QRect gridOnScreen(grid_.mapToGlobal(QPoint(0, 0)), grid_.size());
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 5; ++c) {
            SCOPED_TRACE(testing::Message() << c << "," << r);
            QAccessibleInterface* cell = table->child(r * 5 + c);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell, CellIface(c, r));
            EXPECT_EQ(table->indexOfChild(cell), r * 5 + c);
            EXPECT_EQ(cell->parent(), table);
            EXPECT_EQ(cell->text(QAccessible::Name), grid_.Cell(c, r));
            const bool button = grid_.GridModel()->CellStyle(c, r).look == TCellLook::Button;
            EXPECT_EQ(cell->role(), button ? QAccessible::Button : QAccessible::Cell);
            if (c == 3) {
                EXPECT_TRUE(cell->rect().isEmpty()) << "a hidden column has no place";
                EXPECT_TRUE(cell->state().invisible);
                continue;
            }
            // Fixed cells are drawn by the panes over the margins; they have their place too.
            EXPECT_FALSE(cell->rect().isEmpty());
            EXPECT_TRUE(gridOnScreen.contains(cell->rect())) << cell->rect().x() << "," << cell->rect().y();
            EXPECT_EQ(table->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
        }
    }
}

TEST_F(AccessibleGridTest, PressKeyboardAndMouseDoTheSame) {
    struct TCase {
        QPoint cell;
        bool pressable;
    };
    const TCase cases[] = {{{0, 0}, true},  {{2, 0}, true},  {{1, 2}, true},  {{0, 3}, true},
                           {{4, 2}, true},  {{2, 3}, true},  {{4, 1}, false}};
    for (const TCase& c : cases) {
        const int col = c.cell.x(), row = c.cell.y();
        SCOPED_TRACE(testing::Message() << col << "," << row);
        Reset();
        ClickCell(grid_, col, row);
        const QStringList clicked = Outcome();
        ASSERT_GT(clicked.size(), 1);

        Reset();
        QAccessibleActionInterface* actions = CellIface(col, row)->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames().contains(QAccessibleActionInterface::pressAction()), c.pressable);
        if (!c.pressable) continue;
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(Outcome(), clicked) << "Press";

        for (const int key : {Qt::Key_Space, Qt::Key_Return}) {
            // Enter leaves a data check box alone (it is Space's); every other pressable cell takes both.
            if (key == Qt::Key_Return && grid_.GridModel()->CellStyle(col, row).look == TCellLook::CheckBox) continue;
            Reset();
            grid_.SetCursorCell(col, row);
            SendKey(&grid_, key);
            EXPECT_EQ(Outcome(), clicked) << "key " << key;
        }
    }
}

TEST_F(AccessibleGridTest, ArrowsWalkIntoTheFixedCellsAndBack) {
    grid_.SetCurrentCell(2, 1);
    const struct {
        int key;
        QPoint expected;
    } steps[] = {{Qt::Key_Up, {2, 0}},    {Qt::Key_Up, {2, 0}},    {Qt::Key_Left, {1, 0}},
                 {Qt::Key_Left, {0, 0}},  {Qt::Key_Down, {0, 1}},  {Qt::Key_Right, {1, 1}},
                 {Qt::Key_Right, {2, 1}}, {Qt::Key_Right, {4, 1}}, {Qt::Key_Left, {2, 1}},
                 {Qt::Key_Left, {1, 1}}};
    int i = 0;
    for (const auto& step : steps) {
        SendKey(&grid_, step.key);
        EXPECT_EQ(grid_.CursorCell(), step.expected) << "step " << i++;
    }
    // Back on the data the fixed cursor is gone: the current cell is the cursor again.
    SendKey(&grid_, Qt::Key_Right);
    EXPECT_EQ(grid_.CursorCell(), QPoint(2, 1));
    EXPECT_EQ(QPoint(grid_.CurrentCol(), grid_.CurrentRow()), QPoint(2, 1));
}

}  // namespace
}  // namespace widgets
