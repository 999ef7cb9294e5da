#include "widgets/string_grid.h"

#include "grid_test_util.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <tuple>

namespace zp {
namespace {

using test::clickCell;
using test::sendKey;
using test::sendMouse;
using test::typeText;

// ------------------------------------------------------------------ cell store

TEST(GridRowPacking, CellsSurviveThePackedRowForm) {
  const QString longCell(70000, QLatin1Char('x'));  // longer than one length unit can say
  const std::vector<QStringList> rows = {
      {},
      {QString(), QStringLiteral("b")},
      {QStringLiteral("a"), QString(), QString()},
      {QStringLiteral("Шлейф 1"), longCell, QStringLiteral("z")},
      {QString(QChar(0xFFFF)), QString(QChar(0)), QStringLiteral("\n,\"")},
  };
  for (const QStringList& cells : rows) {
    const QString packed = gridrow::pack(cells);
    QStringList expect = cells;
    while (expect.size() < 3) expect.append(QString());
    EXPECT_EQ(gridrow::unpack(packed, 3), expect);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(gridrow::cellAt(packed, c), expect[c]) << c;
  }
  EXPECT_TRUE(gridrow::pack({QString(), QString()}).isNull()) << "an empty row holds no text";
}

TEST(GridModel, OutOfRangeCellsAreRefusedAndShrinkingDropsCells) {
  TStringGridModel model;
  model.setColCount(3);
  model.setRowCount(3);
  EXPECT_TRUE(model.setCell(2, 2, QStringLiteral("c")));
  EXPECT_FALSE(model.setCell(3, 0, QStringLiteral("x")));
  EXPECT_FALSE(model.setCell(0, 3, QStringLiteral("x")));
  EXPECT_FALSE(model.setCell(-1, 0, QStringLiteral("x")));
  EXPECT_EQ(model.cell(5, 5), QString());
  model.setColCount(2);
  model.setColCount(3);
  EXPECT_EQ(model.cell(2, 2), QString()) << "a column that comes back starts empty";
  model.setRowCount(0);
  EXPECT_EQ(model.totalRows(), model.fixedRows()) << "the title rows stay";
}

// ------------------------------------------------------------------ a shown grid

class GridTest : public ::testing::Test {
 protected:
  GridTest() : grid(QStringLiteral("SG_Test")) {
    grid.resize(500, 300);
    grid.show();
  }
  void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // closed editors go away
  }

  // A settings-style grid: captions in fixed column 0, titles in fixed row 0.
  void makeSettingsGrid() {
    grid.setColCount(11);
    grid.setFixedCols(3);
    grid.setFixedRows(4);
    grid.setRowCount(16);
    grid.setColWidths({200, 20, 20});
    for (int r = 0; r < 16; ++r) grid.setCell(0, r, QStringLiteral("row %1").arg(r));
    for (int c = 0; c < 11; ++c) grid.setCell(c, 0, QStringLiteral("col %1").arg(c));
    settle();
  }

  QPoint hit(int col, int row) { return grid.cellAtPos(grid.cellRect(col, row).center()); }

  TStringGrid grid;
};

TEST_F(GridTest, FixedCellsStayInPlaceWhileDataScrolls) {
  makeSettingsGrid();
  grid.setRowCount(200);
  settle();
  EXPECT_EQ(grid.objectName(), QStringLiteral("SG_Test"));
  for (auto [c, r] : {std::pair{0, 0}, {1, 2}, {5, 0}, {0, 10}, {5, 10}}) EXPECT_EQ(hit(c, r), QPoint(c, r));

  const QRect title = grid.cellRect(5, 0), caption = grid.cellRect(0, 10), data = grid.cellRect(5, 10);
  const QRect corner = grid.cellRect(1, 0);
  EXPECT_EQ(caption.left(), grid.cellRect(0, 0).left());
  EXPECT_EQ(data.left(), title.left()) << "data columns line up under their titles";

  grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
  grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
  settle();
  EXPECT_EQ(grid.cellRect(1, 0), corner);
  EXPECT_EQ(grid.cellRect(5, 0).top(), title.top()) << "titles do not scroll vertically";
  EXPECT_EQ(grid.cellRect(0, 199).left(), caption.left()) << "captions do not scroll sideways";
  EXPECT_EQ(grid.cellRect(0, 199).top(), grid.cellRect(5, 199).top()) << "captions follow their rows";
  EXPECT_TRUE(grid.cellRect(5, 10).isEmpty() || grid.cellRect(5, 10).top() < 0) << "row 10 scrolled away";
  EXPECT_EQ(hit(10, 199), QPoint(10, 199));
}

TEST_F(GridTest, FixedCellsAreClickableButNeverSelectedOrEdited) {
  makeSettingsGrid();
  grid.setEditable(true);
  grid.setRangeSelect(true);
  std::vector<std::pair<int, int>> fixedClicks;
  QObject::connect(&grid, &TStringGrid::fixedCellClicked, [&](int c, int r) { fixedClicks.emplace_back(c, r); });

  clickCell(grid, 1, 2);
  clickCell(grid, 0, 7);
  clickCell(grid, 6, 5);
  EXPECT_EQ(fixedClicks, (std::vector<std::pair<int, int>>{{1, 2}, {0, 7}}));
  EXPECT_EQ(grid.currentCol(), 6);
  EXPECT_EQ(grid.currentRow(), 5);

  grid.selectAll();
  EXPECT_EQ(grid.selectedRows().front(), 4);
  EXPECT_EQ(grid.selectedRows().size(), 12);
  EXPECT_FALSE(grid.editCell(0, 5));
  EXPECT_FALSE(grid.editCell(5, 1));
  EXPECT_TRUE(grid.editCell(5, 5));
}

TEST_F(GridTest, HiddenColumnsKeepTheirCellsAndFreeTheirRoom) {
  makeSettingsGrid();
  grid.setCell(4, 5, QStringLiteral("kept"));
  const int dataLeft = grid.cellRect(3, 5).left();

  grid.setColHidden(4, true);
  EXPECT_TRUE(grid.cellRect(4, 5).isEmpty());
  EXPECT_TRUE(grid.cellRect(4, 0).isEmpty()) << "its title goes too";
  EXPECT_EQ(grid.cell(4, 5), QStringLiteral("kept"));

  grid.setColWidth(1, 0);  // a fixed column of width 0 is hidden as well
  settle();
  EXPECT_FALSE(grid.isColShown(1));
  EXPECT_EQ(grid.cellRect(3, 5).left(), dataLeft - 20) << "the frozen part shrinks";

  grid.setColHidden(1, false);
  EXPECT_FALSE(grid.isColShown(1)) << "width 0 still hides a column that is not hidden";
  grid.setColWidth(1, 20);
  settle();
  EXPECT_EQ(grid.cellRect(3, 5).left(), dataLeft);
}

TEST_F(GridTest, BatchAppendIsOneInsertionPerBatch) {
  grid.setColCount(3);
  int inserts = 0, counts = 0;
  QObject::connect(grid.gridModel(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  QObject::connect(&grid, &TStringGrid::rowCountChanged, [&](int) { ++counts; });

  std::vector<QStringList> batch;
  for (int i = 0; i < 1000; ++i) batch.push_back({QString::number(i), QStringLiteral("b"), QStringLiteral("c")});
  grid.appendRows(batch);
  grid.appendRows(batch);
  grid.appendRowTexts({QStringLiteral("x\ny\nz\n"), QStringLiteral("only")});
  grid.appendRows({});
  EXPECT_EQ(inserts, 3);
  EXPECT_EQ(counts, 3);
  EXPECT_EQ(grid.dataRowCount(), 2002);
  EXPECT_EQ(grid.cell(0, 1000), QStringLiteral("999"));
  EXPECT_EQ(grid.rowCells(2001), (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));
  EXPECT_EQ(grid.rowCells(2002), (QStringList{QStringLiteral("only"), QString(), QString()}));

  grid.clearRows();
  EXPECT_EQ(grid.rowCount(), 1);
}

TEST_F(GridTest, RowNumbersAreDrawnNotStored) {
  grid.setColCount(3);
  grid.setRowNumbering(true);
  grid.appendRows({{}, {}});
  const QModelIndex second = grid.gridModel()->index(2, 0);
  EXPECT_EQ(grid.gridModel()->data(second, Qt::DisplayRole).toString(), QStringLiteral("2"));
  EXPECT_EQ(grid.cell(0, 2), QString());
}

// ------------------------------------------------------------------ editors

TEST_F(GridTest, PickListEditorStoresTheChosenEntry) {
  grid.setColCount(4);
  grid.setRowCount(3);
  grid.setEditable(true);
  grid.setColPickList(2, {QStringLiteral("Dallas"), QStringLiteral("Wiegand 26"), QStringLiteral("Wiegand 34")});
  grid.setCellPickList(3, 2, {QStringLiteral("Не используется"), QStringLiteral("Шлейф №1")});
  grid.setCell(2, 1, QStringLiteral("Dallas"));
  std::vector<std::tuple<int, int, QString>> edits;
  QObject::connect(&grid, &TStringGrid::cellEdited,
                   [&](int c, int r, const QString& t) { edits.emplace_back(c, r, t); });

  ASSERT_TRUE(grid.editCell(2, 1));
  auto* combo = grid.findChild<QComboBox*>(QStringLiteral("PickList"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Dallas"));
  combo->setCurrentIndex(2);
  emit combo->activated(2);
  settle();
  EXPECT_EQ(grid.cell(2, 1), QStringLiteral("Wiegand 34"));

  settle();
  ASSERT_TRUE(grid.editCell(3, 2));  // a pick list of one cell only
  combo = grid.findChild<QComboBox*>(QStringLiteral("PickList"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);
  combo->setCurrentIndex(1);
  emit combo->activated(1);
  settle();
  EXPECT_EQ(grid.cell(3, 2), QStringLiteral("Шлейф №1"));
  EXPECT_EQ(edits, (std::vector<std::tuple<int, int, QString>>{{2, 1, QStringLiteral("Wiegand 34")},
                                                               {3, 2, QStringLiteral("Шлейф №1")}}));
}

TEST_F(GridTest, MaskAndValidatorEditorsCommitWhatTheyAllow) {
  grid.setColCount(4);
  grid.setRowCount(3);
  grid.setEditable(true);
  grid.setColInputMask(1, inputMaskFromEditMask(QStringLiteral("099")));
  grid.setColValidator(2, QRegularExpression(QStringLiteral("\\d{0,3}")), 3);
  grid.setColInputMask(3, inputMaskFromEditMask(QStringLiteral("09")));
  // Start offsets are edited without their plus sign and stored with it.
  grid.setEditorHook([](int col, int, TCellEditor& ed) {
    if (col == 3 && ed.text.startsWith(QLatin1Char('+'))) ed.text.remove(0, 1);
  });
  grid.setCommitHook([](int col, int, const QString& text) {
    return col == 3 ? QLatin1Char('+') + text.trimmed() : text.trimmed();
  });
  grid.setCell(3, 2, QStringLiteral("+7"));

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
    settle();
    ASSERT_TRUE(grid.editCell(c.col, row)) << c.col;
    auto* line = grid.findChild<QLineEdit*>(QStringLiteral("CellEditor"));
    ASSERT_NE(line, nullptr);
    if (c.col == 3) {
      EXPECT_EQ(line->text(), QStringLiteral("7"));
    }
    line->selectAll();
    sendKey(line, Qt::Key_Backspace);
    typeText(line, c.typed);
    sendKey(line, Qt::Key_Return);
    settle();
    EXPECT_EQ(grid.cell(c.col, row), c.stored) << c.typed.toStdString();
  }
}

TEST(EditMask, ClassicNotationBecomesQtInputMask) {
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("099"), QStringLiteral("900")},
      {QStringLiteral("09"), QStringLiteral("90")},
      {QStringLiteral("00\\-00\\-00 00\\:00"), QStringLiteral("99-99-99 99:99")},
      {QStringLiteral("!99/99/0000;1;_"), QStringLiteral("\\!00/00/9999")},
      {QStringLiteral("LlAaCc"), QStringLiteral("AaNnXx")},
      {QStringLiteral("\\A\\0x"), QStringLiteral("\\A\\0\\x")},
      {QStringLiteral("<>"), QStringLiteral("!")},
  };
  for (const auto& [classic, qt] : cases) EXPECT_EQ(inputMaskFromEditMask(classic), qt) << classic.toStdString();
}

TEST_F(GridTest, SwitchingEditingOffDropsTheEditInProgress) {
  grid.setColCount(2);
  grid.setRowCount(2);
  grid.setCell(1, 1, QStringLiteral("0001"));
  grid.setEditable(true);
  ASSERT_TRUE(grid.editCell(1, 1));
  auto* line = grid.findChild<QLineEdit*>(QStringLiteral("CellEditor"));
  ASSERT_NE(line, nullptr);
  line->setText(QStringLiteral("0002"));
  grid.setEditable(false);
  settle();
  EXPECT_EQ(grid.cell(1, 1), QStringLiteral("0001"));
  EXPECT_FALSE(grid.editCell(1, 1));
}

// ------------------------------------------------------------------ button and check-box looks

TEST_F(GridTest, ButtonAndCheckBoxCellsAnswerClicksAndKeys) {
  makeSettingsGrid();
  grid.setCell(1, 1, QStringLiteral("Прочитать"));
  grid.setCellStyleHook([](int col, int row, const QString&, TCellStyle& style) {
    if (col == 1 && (row == 1 || row == 2)) style.look = TCellLook::Button;
    if (row >= 6 && row <= 12 && col >= 1) {
      style.look = TCellLook::CheckBox;
      style.greyed = col < 3 || row == 9;
    }
  });
  std::vector<std::pair<int, int>> buttons;
  std::vector<std::tuple<int, int, bool>> toggles;
  QObject::connect(&grid, &TStringGrid::buttonClicked, [&](int c, int r) { buttons.emplace_back(c, r); });
  QObject::connect(&grid, &TStringGrid::checkBoxToggled,
                   [&](int c, int r, bool on) { toggles.emplace_back(c, r, on); });

  clickCell(grid, 1, 1);
  clickCell(grid, 1, 3);  // plain fixed cell
  EXPECT_EQ(buttons, (std::vector<std::pair<int, int>>{{1, 1}}));

  grid.setCell(4, 6, QStringLiteral("0"));
  grid.setCell(4, 7, QStringLiteral("1"));
  grid.setCell(4, 8, QStringLiteral("abc"));
  grid.setCell(4, 9, QStringLiteral("1"));
  for (int r : {6, 7, 8, 9}) clickCell(grid, 4, r);
  clickCell(grid, 1, 6);  // greyed fixed box
  EXPECT_EQ(grid.cell(4, 6), QStringLiteral("1"));
  EXPECT_EQ(grid.cell(4, 7), QStringLiteral("0"));
  EXPECT_EQ(grid.cell(4, 8), QStringLiteral("1"));
  EXPECT_EQ(grid.cell(4, 9), QStringLiteral("1")) << "greyed boxes do not change";
  EXPECT_EQ(toggles, (std::vector<std::tuple<int, int, bool>>{{4, 6, true}, {4, 7, false}, {4, 8, true}}));

  grid.setEditable(true);
  EXPECT_FALSE(grid.editCell(4, 6)) << "a check-box cell has no text editor";
  grid.setCurrentCell(4, 6);
  sendKey(&grid, Qt::Key_Space);
  EXPECT_EQ(grid.cell(4, 6), QStringLiteral("0"));
}

// ------------------------------------------------------------------ selection, sorting, moving

TEST_F(GridTest, TitleClickSortsDataRowsAndTheCurrentRecordFollows) {
  grid.setColCount(2);
  grid.setFixedCols(0);
  grid.setTitleClickSorts(true);
  grid.setRowSelect(true);
  grid.setTitles({QStringLiteral("Addr"), QStringLiteral("S/N")});
  grid.appendRows({{QStringLiteral("10"), QStringLiteral("b")},
                   {QStringLiteral("9"), QStringLiteral("B")},
                   {QStringLiteral("x"), QStringLiteral("a")},
                   {QStringLiteral("100"), QStringLiteral("b")}});
  settle();
  grid.setCurrentCell(1, 3);  // the "x" record

  auto column = [&](int col) {
    QStringList out;
    for (int r = 1; r < grid.rowCount(); ++r) out << grid.cell(col, r);
    return out;
  };
  clickCell(grid, 0, 0);
  EXPECT_EQ(column(0), (QStringList{"9", "10", "100", "x"})) << "numbers by value";
  EXPECT_EQ(grid.cell(0, grid.currentRow()), QStringLiteral("x"));
  clickCell(grid, 0, 0);
  EXPECT_EQ(column(0), (QStringList{"x", "100", "10", "9"}));
  clickCell(grid, 1, 0);
  EXPECT_EQ(column(0), (QStringList{"x", "100", "10", "9"})) << "ties keep their order, case ignored";
  EXPECT_EQ(grid.cell(0, 0), QStringLiteral("Addr"));
}

TEST_F(GridTest, SelectionReportsDataRowsOnly) {
  grid.setColCount(4);
  grid.setFixedCols(2);
  grid.setRowSelect(true);
  grid.setRangeSelect(true);
  grid.setRowCount(10);
  grid.selectRows(3, 5);
  EXPECT_EQ(grid.selectedRows(), (QList<int>{3, 4, 5}));
  EXPECT_EQ(grid.currentRow(), 3);
  clickCell(grid, 1, 4);  // inside the selection: it stays for a double click on it
  EXPECT_EQ(grid.selectedRows(), (QList<int>{3, 4, 5}));
  EXPECT_EQ(grid.currentRow(), 4);
  clickCell(grid, 0, 7);  // the grey number column picks its row
  EXPECT_EQ(grid.selectedRows(), (QList<int>{7}));
  grid.setCurrentCell(0, 0);
  EXPECT_EQ(grid.currentRow(), -1);
  grid.selectRows(-5, 50);
  EXPECT_EQ(grid.selectedRows().size(), 9);
}

TEST_F(GridTest, DraggingAFixedCellMovesItsRow) {
  grid.setColCount(3);
  grid.setRowCount(9);
  grid.setRowMoving(true);
  for (int r = 4; r < 9; ++r) grid.setCell(1, r, QString::number(r));
  grid.setFixedRows(4);
  settle();
  std::pair<int, int> moved{-1, -1};
  QObject::connect(&grid, &TStringGrid::rowMoved, [&](int f, int t) { moved = {f, t}; });

  sendMouse(grid, QEvent::MouseButtonPress, grid.cellRect(0, 4).center());
  sendMouse(grid, QEvent::MouseButtonRelease, grid.cellRect(0, 7).center());
  EXPECT_EQ(moved, std::make_pair(4, 7));
  QStringList order;
  for (int r = 4; r < 9; ++r) order << grid.cell(1, r);
  EXPECT_EQ(order, (QStringList{"5", "6", "7", "4", "8"}));
  EXPECT_FALSE(grid.moveRow(2, 5)) << "title rows do not move";
}

TEST_F(GridTest, DraggingATitleEdgeResizesTheColumn) {
  grid.setColCount(4);
  grid.setColSizing(true);
  grid.setRowCount(3);
  settle();
  std::pair<int, int> resized{-1, -1};
  QObject::connect(&grid, &TStringGrid::colResized, [&](int c, int w) { resized = {c, w}; });

  const QRect title = grid.cellRect(2, 0);
  const QPoint edge(title.right() + 1, title.center().y());
  sendMouse(grid, QEvent::MouseButtonPress, edge);
  sendMouse(grid, QEvent::MouseMove, edge + QPoint(30, 0), Qt::LeftButton);
  sendMouse(grid, QEvent::MouseButtonRelease, edge + QPoint(30, 0));
  EXPECT_EQ(resized, std::make_pair(2, 94));
  EXPECT_EQ(grid.colWidth(2), 94);
  EXPECT_EQ(grid.cellRect(2, 1).width(), grid.cellRect(2, 0).width());
}

}  // namespace
}  // namespace zp
