// A cell can be drawn with another text than the one it stores (a loop number
// shown as "Шлейф 3"), while reading, editing and copying see the stored text.
#include "widgets/string_grid.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace widgets {
namespace {

TEST(GridDrawnText, DrawnTextReplacesTheStoredTextOnScreenOnly) {
    TStringGrid grid(QStringLiteral("SG_Drawn"));
    grid.SetColCount(4);
    grid.SetRowCount(2);
    grid.SetFixedCols(1);
    grid.SetFixedRows(1);
    grid.SetColWidths({40, 90, 90, 90});
    grid.SetCell(1, 1, QStringLiteral("3"));
    grid.SetCell(2, 1, QStringLiteral("Шлейф 3"));
    grid.SetCell(3, 1, QStringLiteral("3"));
    grid.SetCellStyleHook([](int col, int row, const QString& text, TCellStyle& style) {
        if (col == 1 && row == 1) style.drawnText = QStringLiteral("Шлейф ") + text;
    });
    grid.resize(400, 120);
    grid.show();
    QApplication::processEvents();

    const QImage shot = grid.grab().toImage();
    const auto cellImage = [&](int col) { return shot.copy(grid.CellRect(col, 1).adjusted(1, 1, -1, -1)); };
    EXPECT_EQ(cellImage(1), cellImage(2)) << "the drawn text is painted like a stored one";
    EXPECT_NE(cellImage(1), cellImage(3)) << "the stored text is not painted";
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("3"));
    EXPECT_EQ(grid.GridModel()->CellStyle(1, 1).drawnText, QStringLiteral("Шлейф 3"));
    EXPECT_FALSE(grid.GridModel()->CellStyle(2, 1).drawnText.has_value());
}

}  // namespace
}  // namespace widgets
