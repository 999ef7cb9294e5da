// The loops page against a simulated controller over loopback UDP: the
// refresh chain, editing a loop with the popup, clicks and the spin editor,
// writing and reading it back, the loop count of smaller models, a refused
// write, and the page's visibility.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <array>

#include "app/log_windows.h"
#include "protocol/qd_errors.h"
#include "settings/page_loops.h"
#include "settings/settings_editors.h"
#include "settings_sim_fixture.h"
#include "widgets/string_grid.h"

namespace {

using guitest::Byte;
using guitest::Req;
using guitest::TJournalEntry;
using guitest::WaitUntil;
using qd::sim::TModelKind;

using TRecord = std::array<uint8_t, 6>;

// Rows 4..15 of a loop column as the grid must show a record.
QStringList ShownCells(const TRecord& r) {
    const int flags = r[0] | r[1] << 8;
    QStringList cells{QString::number(r[2] & 0x0F), QString::number(r[2] >> 4)};
    for (const int bit : {0x20, 0x10, 0x40, 0x08, 0x04, 0x01, 0x100}) cells << QString::number((flags & bit) ? 1 : 0);
    for (int i = 3; i < 6; ++i) cells << QString::number(r[static_cast<std::size_t>(i)]);
    return cells;
}

class LoopsPageTest : public guitest::TSettingsSimFixture {
protected:
    widgets::TStringGrid* Grid() { return Control<widgets::TStringGrid>("SG_SettingsShleif"); }
    QStringList Column(int col) {
        QStringList cells;
        for (int row = 4; row <= 15; ++row) cells << Grid()->Cell(col, row);
        return cells;
    }
    TRecord Record(int loop, bool factory) {
        return WithController([&](qd::sim::TSimController& c) { return c.LoopRecord(loop, factory); });
    }
    // Opens the popup of a cell and chooses the item with this caption.
    void Choose(int col, int row, const QString& caption) {
        Grid()->cellContextMenuRequested(col, row, QPoint(10, 10));
        auto* menu = Control<QMenu>("PopupMenu_Settings");
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == caption) {
                action->trigger();
                menu->hide();
                return;
            }
        }
        FAIL() << "no item " << caption.toStdString();
    }
    void ShowLoops() {
        SelectSheet("TabSheet_SettingsShleifs");
        ShowSettingsTab();
    }
};

TEST_F(LoopsPageTest, ShowingTheSheetReadsEveryLoopAndAWrittenLoopReadsBack) {
    Connect(TModelKind::Vi8);
    ShowLoops();
    std::vector<TJournalEntry> expected{Req("get_version")};
    for (int n = 1; n <= 8; ++n) expected.push_back(Req("get_shleif", Byte(n)));
    ASSERT_EQ(JournalOf(expected.size()), expected);
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(Column(n + 2), ShownCells(Record(n, false))) << "loop " << n;
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(Grid()->ColWidth(n + 2), 60);

    // Loop 3 (column 5): type and zone by popup, flags cleared by the "0" header and two clicks,
    // delays zeroed by "=0" and set through the spin editor.
    Choose(5, 4, QStringLiteral("2 - Входной"));
    Choose(5, 5, QStringLiteral("1 - Зона 1"));
    for (int row = 6; row <= 12; ++row) Grid()->fixedCellClicked(2, row);
    Grid()->cellClicked(5, 6);   // series R
    Grid()->cellClicked(5, 11);  // bypass
    auto* spin = Control<QSpinBox>("SpinEdit_Sec");
    const int delays[] = {10, 30, 15};
    for (int row = 13; row <= 15; ++row) {
        Grid()->fixedCellClicked(2, row);
        EXPECT_EQ(Grid()->Cell(5, row), QStringLiteral("0"));
        Grid()->SetCurrentCell(5, row);
        ASSERT_TRUE(spin->isVisibleTo(Grid()));
        EXPECT_EQ(spin->property("Tag").toInt(), (1 << 16) | (5 << 8) | row);
        spin->setValue(delays[row - 13]);
    }
    EXPECT_EQ(Column(5), (QStringList{"2", "1", "1", "0", "0", "0", "0", "1", "0", "10", "30", "15"}));
    ClearJournal();
    Grid()->fixedCellClicked(5, 3);  // "Записать"
    EXPECT_EQ(JournalOf(1), (std::vector<TJournalEntry>{Req("set_shleif", std::string("\x03\x21\x00\x12\x0A\x1E\x0F", 7))}));
    EXPECT_EQ(Record(3, false), (TRecord{0x21, 0x00, 0x12, 0x0A, 0x1E, 0x0F}));

    // Emptied, the column comes back from "Прочитать", and "Проч. зав." shows the factory record.
    Grid()->SetCurrentCell(6, 4);
    EXPECT_FALSE(spin->isVisibleTo(Grid())) << "the spin editor leaves with its cell";
    EXPECT_EQ(spin->property("Tag").toInt(), 0);
    for (int row = 4; row <= 15; ++row) Grid()->SetCell(5, row, QString());
    Grid()->fixedCellClicked(5, 2);
    ASSERT_TRUE(WaitUntil([&] { return Column(5) == ShownCells(Record(3, false)); })) << Column(5).join(' ').toStdString();
    const TRecord factory = Record(3, true);
    ASSERT_NE(factory, Record(3, false));
    Grid()->fixedCellClicked(5, 1);
    EXPECT_TRUE(WaitUntil([&] { return Column(5) == ShownCells(factory); })) << Column(5).join(' ').toStdString();
}

TEST_F(LoopsPageTest, FourLoopModelShowsFourColumnsAndReadsFourFactoryRecords) {
    Connect(TModelKind::Di4);
    ShowLoops();
    ASSERT_EQ(JournalOf(5).size(), 5U);
    for (int col = 3; col <= 10; ++col) EXPECT_EQ(Grid()->ColWidth(col), col <= 6 ? 60 : 0) << col;

    ClearJournal();
    Grid()->fixedCellClicked(0, 1);  // "ПРОЧИТАТЬ ВСЕ ЗАВОДСКИЕ"
    EXPECT_EQ(form_->PollInterval(), 10);
    std::vector<TJournalEntry> expected;
    for (int n = 1; n <= 4; ++n) expected.push_back(Req("get_shleif", Byte(0x80 | n)));
    EXPECT_EQ(JournalOf(4), expected);

    // The "..." popup of column 2 fills all eight loop columns, hidden ones included.
    Choose(2, 4, QStringLiteral("3 - Проходной"));
    for (int col = 3; col <= 10; ++col) EXPECT_EQ(Grid()->Cell(col, 4), QStringLiteral("3")) << col;
    // The popup of a loop cell ticks its value; each item carries grid, value, column and row.
    Grid()->cellContextMenuRequested(3, 4, QPoint(10, 10));
    QStringList captions, ticked;
    for (QAction* action : Control<QMenu>("PopupMenu_Settings")->actions()) {
        captions << action->text();
        if (action->isChecked()) ticked << action->text();
        if (action->text().startsWith(QLatin1Char('5'))) {
            EXPECT_EQ(action->property("Tag").toInt(), (1 << 24) | (5 << 16) | (3 << 8) | 4);
        }
    }
    Control<QMenu>("PopupMenu_Settings")->hide();
    EXPECT_EQ(captions, (QStringList{"0 - Не используется", "1 - Мгновенный", "2 - Входной", "3 - Проходной",
                                     "4 - 24ч", "5 - Пожарный"}));
    EXPECT_EQ(ticked, QStringList{"3 - Проходной"});
    // Header "1" and "+5" act on the shown loop columns only.
    Grid()->SetCell(10, 13, QStringLiteral("7"));
    Grid()->fixedCellClicked(1, 13);
    EXPECT_EQ(Grid()->Cell(10, 13), QStringLiteral("7"));
}

TEST_F(LoopsPageTest, AWriteToAnArmedLoopIsRefusedAndTheEditsStay) {
    Connect(TModelKind::Vi8);
    ShowLoops();
    JournalOf(9);
    form_->Engine().SubmitQueryValues("set_arm_on", 1, {int32_t{3}});
    ASSERT_TRUE(WaitUntil([&] { return Idle() && Journal().size() >= 10; }));
    auto* messages = form_->FormErrors()->Log();
    const auto lines = [&] { return messages->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(); };
    const auto linesBefore = lines();

    Grid()->SetCell(5, 13, QStringLiteral("99"));
    const QStringList edited = Column(5);
    Grid()->fixedCellClicked(5, 3);
    const QString nack6 = QString::fromStdString(qd::QueryErrorText(qd::qderr_Nack6));
    EXPECT_TRUE(WaitUntil([&] { return Text("Label_Status0") == nack6; })) << Text("Label_Status0").toStdString();
    EXPECT_EQ(lines(), linesBefore + 1) << messages->toPlainText().toStdString();
    EXPECT_EQ(Column(5), edited);
    EXPECT_NE(Record(3, false)[3], 99);
}

TEST_F(LoopsPageTest, AModelWithoutLoopSettingsHidesThePageAndTheFirstShownPageTakesOver) {
    Connect(TModelKind::Qd2);
    auto* pages = Settings()->PageControl_Settings;
    auto* loops = Control<QWidget>("TabSheet_SettingsShleifs");
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(loops)));

    // Chosen by hand, a VI8 shows the page; the refresh identifies the QD2 again, the page
    // gives way to the first shown one, which refreshes, and no loop is read.
    form_->CB_QDTypeChange(0);
    ASSERT_TRUE(pages->isTabVisible(pages->indexOf(loops)));
    ShowLoops();
    ASSERT_EQ(pages->currentWidget(), loops);
    // The mode page that takes over reads the mode after its refresh.
    EXPECT_EQ(JournalOf(3), (std::vector<TJournalEntry>{Req("get_version"), Req("get_version"), Req("get_mode")}));
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(loops)));
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabSheet_SettingsMode"));
}

TEST_F(LoopsPageTest, AnActionWhileDisconnectedSendsNothingAndSaysSo) {
    Open();
    SelectSheet("TabSheet_SettingsShleifs");
    ShowSettingsTab();
    Grid()->fixedCellClicked(5, 3);
    EXPECT_EQ(Text("Label_Status0"), QStringLiteral("канал не открыт"));
}

// A click as the mouse makes it (press, release), or a double click (then a
// double-click press and a release).
void MouseClick(widgets::TStringGrid* grid, int col, int row, bool twice) {
    QWidget* target = grid->viewport();
    const QPoint at = target->mapFrom(grid, grid->CellRect(col, row).center());
    const QPoint global = target->mapToGlobal(at);
    std::vector<QEvent::Type> types{QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
    if (twice) types.insert(types.end(), {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease});
    for (const QEvent::Type type : types) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

TEST_F(LoopsPageTest, EachClickOfADoubleClickCounts) {
    Open();
    form_->show();
    SelectSheet("TabSheet_SettingsShleifs");
    ShowSettingsTab();
    Grid()->SetCell(5, 6, QStringLiteral("0"));
    ASSERT_FALSE(Grid()->CellRect(5, 6).isEmpty());
    MouseClick(Grid(), 5, 6, false);
    EXPECT_EQ(Grid()->Cell(5, 6), QStringLiteral("1"));
    MouseClick(Grid(), 5, 6, true);
    EXPECT_EQ(Grid()->Cell(5, 6), QStringLiteral("1")) << "toggled twice";
    // On a header cell too: "+5" twice.
    Grid()->SetCell(3, 13, QStringLiteral("1"));
    Grid()->fixedCellClicked(1, 13);
    Grid()->cellDoubleClicked(1, 13);
    EXPECT_EQ(Grid()->Cell(3, 13), QStringLiteral("11"));
}

}  // namespace
