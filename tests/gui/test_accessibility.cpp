// The window from the keyboard and through the accessibility interfaces: a settings grid's
// action cells pressed by "Press", Space and Enter send what a click sends; the delay
// editor takes the keyboard; the time unit label is a button; hidden tabs leave their bars
// and come back in their places; the empty model box keeps its name.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTabBar>

#include <functional>

#include "app/channel_panel.h"
#include "settings_sim_fixture.h"
#include "widgets/click_label.h"
#include "widgets/grid_test_util.h"
#include "widgets/string_grid.h"

namespace {

using guitest::Byte;
using guitest::Req;
using guitest::TJournalEntry;
using guitest::WaitUntil;
using qd::sim::TModelKind;
using widgets::test::ClickCell;
using widgets::test::SendKey;
using widgets::test::TypeText;

// Collects the captions in bar order, so a hidden tab shows up as a missing entry and a misplaced
// one as a changed order.
QStringList TabTexts(const QTabWidget* tabs) {
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
    return texts;
}

// Each test runs with accessibility active. It is switched off in TearDown before the base
// fixture's teardown destroys the window.
class AccessibilityTest : public guitest::TSettingsSimFixture {
protected:
    void SetUp() override {
        TSettingsSimFixture::SetUp();
        QAccessible::setActive(true);
    }
    void TearDown() override {
        QAccessible::setActive(false);
        TSettingsSimFixture::TearDown();
    }
    widgets::TStringGrid* Loops() { return Control<widgets::TStringGrid>("SG_SettingsShleif"); }
    // The sheet is chosen while the settings tab is still behind, so only showing the tab brings
    // the loop page to the front.
    void ShowLoops() {
        SelectSheet("TabSheet_SettingsShleifs");
        ShowSettingsTab();
    }
    // What the simulator is sent after `act`, once `count` requests have come.
    std::vector<TJournalEntry> SentBy(const std::function<void()>& act, std::size_t count) {
        // Clearing first keeps only what `act` caused. JournalOf waits for at least `count`
        // entries and an idle engine, so any extra request still ends up in the result and fails
        // the equality.
        ClearJournal();
        act();
        return JournalOf(count);
    }
    // The accessible table's cellAt takes (row, column), the reverse of the grid's own (col, row)
    // calls. A failed ASSERT here returns only from Press, and the caller's comparison then
    // reports the missing requests.
    void Press(widgets::TStringGrid* grid, int col, int row) {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, col);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->actionInterface(), nullptr);
        ASSERT_TRUE(cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
};

TEST_F(AccessibilityTest, LoopGridActionsPressedWithoutTheMouseSendWhatAClickSends) {
    Connect(TModelKind::Vi8);
    ShowLoops();
    // Waits out the nine requests of the first read after the tab is shown, so they cannot leak
    // into the first case's journal.
    JournalOf(9);
    form_->show();
    form_->resize(1600, 900);  // every cell of the cases in view, whatever the font
    widgets::TStringGrid* grid = Loops();
    std::vector<TJournalEntry> readAll;
    // "Read all" is expected to send get_shleif once per loop, with payload bytes 1 through 8 in
    // that order.
    for (int n = 1; n <= 8; ++n) readAll.push_back(Req("get_shleif", Byte(n)));
    const struct {
        QPoint cell;
        std::vector<TJournalEntry> sent;
    } cases[] = {{{0, 2}, readAll},  // "ПРОЧИТАТЬ ВСЕ"
                 {{5, 1}, {Req("get_shleif", Byte(0x83))}}};  // "Проч. зав." of loop 3
    for (const auto& c : cases) {
        const int col = c.cell.x(), row = c.cell.y();
        SCOPED_TRACE(grid->Cell(col, row).toStdString());
        // The accessible rectangle of the cell must be non-empty and lie inside the grid's
        // on-screen rectangle, so assistive tools point where the cell is drawn.
        const QRect place = QAccessible::queryAccessibleInterface(grid)->tableInterface()->cellAt(row, col)->rect();
        EXPECT_TRUE(QRect(grid->mapToGlobal(QPoint(0, 0)), grid->size()).contains(place));
        EXPECT_FALSE(place.isEmpty());

        // The mouse is the reference, and ASSERT stops the test if the click itself sends
        // something else. Press, Space and Enter are then each held to the same list.
        ASSERT_EQ(SentBy([&] { ClickCell(*grid, col, row); }, c.sent.size()), c.sent) << "mouse";
        EXPECT_EQ(SentBy([&] { Press(grid, col, row); }, c.sent.size()), c.sent) << "Press";
        // Each key is sent to the grid's cursor cell, set just before; Key_Enter is the keypad
        // key, not Return.
        for (const int key : {Qt::Key_Space, Qt::Key_Enter}) {
            EXPECT_EQ(SentBy(
                          [&] {
                              grid->SetCursorCell(col, row);
                              SendKey(grid, key);
                          },
                          c.sent.size()),
                      c.sent)
                << "key " << key;
        }
    }
    // A flag's "1" header from the keyboard: left from the first loop column into column 1.
    grid->SetCurrentCell(3, 6);
    // Two Left presses from loop column 3 end on column 1, as the assert below checks.
    SendKey(grid, Qt::Key_Left);
    SendKey(grid, Qt::Key_Left);
    ASSERT_EQ(grid->CursorCell(), QPoint(1, 6));
    // Starting from "0" shows that Space on the header cell sets the flag of column 3 to "1".
    grid->SetCell(3, 6, QStringLiteral("0"));
    SendKey(grid, Qt::Key_Space);
    EXPECT_EQ(grid->Cell(3, 6), QStringLiteral("1"));
}

TEST_F(AccessibilityTest, DelayEditorTakesTheKeyboardEnterKeepsAndEscCancels) {
    Connect(TModelKind::Vi8);
    ShowLoops();
    JournalOf(9);
    form_->show();
    form_->activateWindow();
    // The focus checks below only hold once the form is the application's active window.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form_.get(); }));
    widgets::TStringGrid* grid = Loops();
    auto* spin = Control<QSpinBox>("SpinEdit_Sec");
    // A starting value of 5 makes the typed "42" clearly replace the old value rather than keep
    // it.
    grid->SetCell(3, 14, QStringLiteral("5"));

    ClickCell(*grid, 3, 14);
    ASSERT_TRUE(WaitUntil([&] { return spin->hasFocus(); }));
    TypeText(spin, QStringLiteral("42"));
    EXPECT_EQ(spin->text(), QStringLiteral("42")) << "typed digits land in the editor";
    EXPECT_EQ(QPoint(grid->CurrentCol(), grid->CurrentRow()), QPoint(3, 14)) << "not in the grid's cursor";
    SendKey(spin, Qt::Key_Return);
    EXPECT_EQ(grid->Cell(3, 14), QStringLiteral("42"));
    EXPECT_TRUE(grid->hasFocus());

    // Enter on the cell gives the editor the keyboard again; Esc drops what was typed and stepped.
    SendKey(grid, Qt::Key_Return);
    ASSERT_TRUE(spin->hasFocus());
    // One Up step and a typed "7" are both thrown away by Esc. The cell and the editor's own value
    // stay at 42, and focus returns to the grid.
    SendKey(spin, Qt::Key_Up);
    TypeText(spin, QStringLiteral("7"));
    SendKey(spin, Qt::Key_Escape);
    EXPECT_EQ(grid->Cell(3, 14), QStringLiteral("42"));
    EXPECT_EQ(spin->value(), 42);
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(AccessibilityTest, TimeUnitLabelIsAButtonShowingItsUnit) {
    // No connection is needed, since only the label's accessible role, name, value and keyboard
    // action are checked.
    Open();
    auto* unit = Control<widgets::TClickLabel>("Label_OutTimeSecMin");
    ASSERT_NE(unit, nullptr);
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(unit);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->role(), QAccessible::Button);
    EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("единица времени"));
    EXPECT_EQ(label->text(QAccessible::Value), QStringLiteral("СЕКУНД (минут)"));
    // The TabFocus bit lets the label be reached with Tab, so the Space press below can toggle it
    // back.
    EXPECT_NE(unit->focusPolicy() & Qt::TabFocus, 0);
    label->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(label->text(QAccessible::Value), QStringLiteral("МИНУТ (секунд)"));
    SendKey(unit, Qt::Key_Space);
    EXPECT_EQ(label->text(QAccessible::Value), QStringLiteral("СЕКУНД (минут)"));
}

TEST_F(AccessibilityTest, HiddenTabsLeaveTheirBarsAndComeBackInPlace) {
    app::TFormMain& form = Open();
    QTabWidget* sheets = form.SettingsPage()->PageControl_Settings;
    QTabWidget* tabs = form.PageControl();
    const auto shownSheets = [&] {
        QStringList texts;
        for (const auto* page : form.SettingsPage()->Pages())
            if (form.SettingsPage()->IsPageShown(page)) texts << page->Caption();
        return texts;
    };
    const QString eth = QStringLiteral("Ethernet"), mem = QStringLiteral("Распределение памяти");

    form.CB_QDTypeChange(3);  // "DI4"
    EXPECT_FALSE(TabTexts(sheets).contains(eth));
    EXPECT_FALSE(TabTexts(sheets).contains(mem));
    // The bar lists exactly the pages the settings page reports as shown, in their page order, so
    // hiding removes tabs without reordering the rest.
    EXPECT_EQ(TabTexts(sheets), shownSheets());
    for (const char* hidden : {"Сменные графики", "Выходные"})
        EXPECT_FALSE(TabTexts(tabs).contains(QString::fromUtf8(hidden))) << hidden;

    form.CB_QDTypeChange(6);  // "QD2.43": no events, no settings
    // With no events or settings pages, the main bar keeps exactly these four tabs in this order.
    EXPECT_EQ(TabTexts(tabs), (QStringList{"Поиск", "Состояние", "Ключи", "О программе"}));

    form.CB_QDTypeChange(0);  // "VI8"
    EXPECT_TRUE(TabTexts(sheets).contains(eth));
    EXPECT_EQ(TabTexts(sheets), shownSheets()) << "back in its place";
    EXPECT_EQ(TabTexts(tabs), (QStringList{"Поиск", "Состояние", "События", "Настройки", "Ключи", "О программе"}));
    form.ShowTab(app::tabSettings);
    // ShowTab must find the settings page again after its tab was removed and put back.
    EXPECT_EQ(tabs->currentWidget(), form.SettingsPage());
}

TEST_F(AccessibilityTest, EmptyModelBoxKeepsItsName) {
    Open();
    auto* box = Control<QComboBox>("CB_QDType");
    // The box starts with no text, so the accessible name cannot come from its current text.
    ASSERT_EQ(box->currentText(), QString());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Тип контроллера"));
}

}  // namespace
