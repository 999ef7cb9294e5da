// The status tab: its layout for every model, the refresh chain against a
// simulated controller, the grid buttons, entering the last key and the clock.
#include <QAccessible>
#include <algorithm>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>

#include "app/page_settings.h"
#include "settings/page_access.h"
#include "status_page_fixture.h"

namespace statustest {
namespace {

using namespace app::status_cols;

// Gives the simulator calls that take a time stamp (opening a loop, presenting a key, reading the
// device clock) the current steady-clock milliseconds, so that what they simulate happens now.
uint64_t SimNow() { return qd::TSteadyClock().NowMs(); }

// ---- Layout without a controller ------------------------------------------------------

struct TLayoutCase {
    // Index of the item picked in CB_QDType; index 6 is the QD2.43, whose clock menu items are
    // expected to be disabled.
    int typeIndex;  // CB_QDType item
    // Text the combo box must show once the index is chosen; PrintTo also uses it as the case
    // name.
    const char* item;
    // Whether the loop, zone, door and reader grids, each with its panel, are visible for this
    // model.
    bool arm, zones, access, readers;
    // Expected DataRowCount of each grid; the loop grid is checked against loopRows + 1 because
    // its row 1 is the "Контроллер" row, above the loops.
    int loopRows, zoneRows, doorRows, readerRows;
    bool zoneCols;    // "Т", "П", "С", "Режим" of the loop grid shown
    bool wideReader;  // reader columns 2-4 shown
};
// Makes gtest name a failing case by its combo text rather than dumping the struct's bytes.
void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.item; }

class StatusLayout : public guitest::TWindowFixture, public ::testing::WithParamInterface<TLayoutCase> {};

// Each case builds the window, selects a model by its index in CB_QDType, and checks the four
// grids against the case's expected visibility, row counts and optional columns. Visibility is
// judged with isVisibleTo(tab), so the result holds whether or not the window is on screen.
TEST_P(StatusLayout, EachTypeLaysOutTheGrids) {
    const TLayoutCase& c = GetParam();
    app::TFormMain& form = Open();
    // Another model first, so that the rows of the case's model are made afresh.
    auto* type = Control<QComboBox>("CB_QDType");
    // For case 1 the form goes to item 0 first, and for every other case to item 1. Case 0, for
    // example, passes through item 1 and then returns to item 0, so the model really changes
    // before the checks.
    form.CB_QDTypeChange(c.typeIndex == 1 ? 0 : 1);
    type->setCurrentIndex(c.typeIndex);  // as the box does before it reports the choice
    form.CB_QDTypeChange(c.typeIndex);
    ASSERT_EQ(Control<QComboBox>("CB_QDType")->currentText(), QString::fromUtf8(c.item));
    app::TStatusPage* page = form.StatusPage();
    QWidget* tab = page;
    auto shown = [&](QWidget* w) { return w->isVisibleTo(tab); };

    EXPECT_EQ(shown(page->SG_ArmSt), c.arm);
    EXPECT_EQ(shown(page->Panel_ArmSt), c.arm);
    EXPECT_EQ(shown(page->SG_ZonesSt), c.zones);
    EXPECT_EQ(shown(page->Panel_ZonesSt), c.zones);
    EXPECT_EQ(shown(page->SG_AccessSt), c.access);
    EXPECT_EQ(shown(page->Panel_AccessSt), c.access);
    EXPECT_EQ(shown(page->SG_ReadersSt), c.readers);
    EXPECT_EQ(shown(page->Panel_ReadersSt), c.readers);

    // A VI8 with 8 loops therefore expects 9 data rows: "Контроллер" plus "Шлейф 1" to "Шлейф 8".
    EXPECT_EQ(page->SG_ArmSt->DataRowCount(), c.loopRows + 1);
    EXPECT_EQ(page->SG_ZonesSt->DataRowCount(), c.zoneRows);
    EXPECT_EQ(page->SG_AccessSt->DataRowCount(), c.doorRows);
    EXPECT_EQ(page->SG_ReadersSt->DataRowCount(), c.readerRows);
    // The loop runs over column indices from armReset through armMode, which assumes those
    // constants are consecutive. The header row checked below puts "Т", "П", "С" and "Режим"
    // there.
    for (int col = armReset; col <= armMode; ++col) EXPECT_EQ(page->SG_ArmSt->IsColShown(col), c.zoneCols) << col;
    for (int col = readerTime; col <= readerPresses; ++col)
        EXPECT_EQ(page->SG_ReadersSt->IsColShown(col), c.wideReader) << col;
    // The key and card columns of the reader grid are expected for every model, even when the
    // wider reader columns are hidden.
    EXPECT_TRUE(page->SG_ReadersSt->IsColShown(readerKey));
    EXPECT_TRUE(page->SG_ReadersSt->IsColShown(readerCard));
    // armVin and zoneParams are hidden for every model. ForcedLoopGroupAndFixedReadings still
    // reads armVin, so a hidden column keeps its text.
    EXPECT_FALSE(page->SG_ArmSt->IsColShown(armVin));
    EXPECT_FALSE(page->SG_ZonesSt->IsColShown(zoneParams));

    // Every grid shows all its rows without an inner scroll bar.
    for (widgets::TStringGrid* grid : {page->SG_ArmSt, page->SG_ZonesSt, page->SG_AccessSt, page->SG_ReadersSt}) {
        // The heights of all rows, header row included, are summed; the grid must be at least that
        // tall, so nothing is left behind an inner scroll bar.
        int rows = 0;
        for (int r = 0; r < grid->RowCount(); ++r) rows += grid->RowHeightOf(r);
        EXPECT_GE(grid->height(), rows) << grid->objectName().toStdString();
    }
    // The clock items exist for every model but the QD2.43.
    EXPECT_EQ(Control<QAction>("MenuDateTime_Set")->isEnabled(), c.typeIndex != 6);
}

// Seven models in combo order. The two VI8 items differ only in reader rows (2 against 4), QD2 has
// two loops and no zone or reader grid, ОХРАННЫЙ has eight loops and one narrow reader row without
// doors, and QD2.43 shows no grid at all.
INSTANTIATE_TEST_SUITE_P(
    Types, StatusLayout,
    ::testing::Values(TLayoutCase{0, "VI8", true, true, true, true, 8, 2, 1, 2, true, true},
                      TLayoutCase{1, "VI8 (4 считывателя)", true, true, true, true, 8, 2, 1, 4, true, true},
                      TLayoutCase{2, "QD6", true, true, true, true, 4, 2, 1, 2, true, true},
                      TLayoutCase{3, "DI4", true, true, true, true, 4, 2, 1, 2, true, true},
                      TLayoutCase{4, "QD2", true, false, true, false, 2, 0, 1, 0, false, false},
                      TLayoutCase{5, "ОХРАННЫЙ", true, false, false, true, 8, 0, 0, 1, true, false},
                      TLayoutCase{6, "QD2.43", false, false, false, false, 0, 0, 0, 0, false, false}));

class StatusControls : public guitest::TWindowFixture {};

// Checks the fixed texts, masks, menus, grid titles and per-column tooltips of a freshly opened
// window with VI8 selected, with no controller connected.
TEST_F(StatusControls, NamedControlsTitlesAndHints) {
    app::TFormMain& form = Open();
    // Item 0 (VI8) is chosen so that the grids have the rows and titles read below.
    form.CB_QDTypeChange(0);
    app::TStatusPage* page = form.StatusPage();
    EXPECT_EQ(Text("Label_IsNewMessages"), QStringLiteral("Нет новых событий"));
    // In Qt's mask syntax every 9 needs a digit and ";_" shows blanks as underscores. The
    // 17-character "dd-mm-yy hh:mm:ss" shape is the same one the date panel is later expected to
    // have.
    EXPECT_EQ(Control<QLineEdit>("MaskEdit_DateTime")->inputMask(), QStringLiteral("99-99-99 99:99:99;_"));
    // The date editor and the progress bar stay hidden until the clock menu or a firmware update
    // brings them up.
    EXPECT_FALSE(Control<QLineEdit>("MaskEdit_DateTime")->isVisibleTo(page));
    EXPECT_FALSE(Control<QProgressBar>("ProgressBar_FW")->isVisibleTo(page));
    EXPECT_NE(Control<QScrollArea>("ScrollBox_Status"), nullptr);
    EXPECT_EQ(Control<QLabel>("Panel_FW")->toolTip(), QStringLiteral("Двойной щелчок — обновить микропрограмму из файла"));
    QStringList items;
    for (QAction* a : Control<QMenu>("PopupMenu_DateTime")->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Синхронизировать дату/время", "Установить дату и время", "Установить дату по календарю"}));

    // Header row: column 0 is blank and the three button columns are titled "Т", "П", "С".
    EXPECT_EQ(page->SG_ArmSt->RowCells(0), (QStringList{"", "Т", "П", "С", "Режим", "Лог. сост", "Физ.сост", "Таймаут",
                                                         "Uвх", "R шлейфа"}));
    // Button cells repeat their titles in every data row, from the controller row (1) down to
    // "Шлейф 8" (row 9).
    EXPECT_EQ(page->SG_ArmSt->RowCells(1).mid(0, 4), (QStringList{"Контроллер", "Т", "П", "С"}));
    EXPECT_EQ(page->SG_ArmSt->RowCells(9).mid(0, 4), (QStringList{"Шлейф 8", "Т", "П", "С"}));
    EXPECT_EQ(page->SG_ZonesSt->RowCells(2).mid(0, 4), (QStringList{"Зона 2", "Т", "П", "С"}));
    // A door row shows the door's name in both column 0 and column 1, followed by its three mode
    // buttons.
    EXPECT_EQ(page->SG_AccessSt->RowCells(1).mid(0, 5), (QStringList{"Дверь 1", "Дверь 1", "Н", "Б", "С"}));
    // Cell takes the column before the row here, so this is column 0, row 2.
    EXPECT_EQ(page->SG_ReadersSt->Cell(0, 2), QStringLiteral("Считыватель 2"));

    // Hints by column, for every row; the resistance hint sits on "R шлейфа".
    const auto hint = [](widgets::TStringGrid* g, int col, int row) {
        // The lambda takes the column before the row, like the grid helpers, while
        // QAbstractItemModel::index takes the row first; the arguments are swapped on purpose.
        return g->GridModel()->data(g->GridModel()->index(row, col), Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(hint(page->SG_ArmSt, armMode, 5), QStringLiteral("Текуший режим шлейфа"));
    EXPECT_EQ(hint(page->SG_ArmSt, armResist, 2), QStringLiteral("Сопротивление шлейфа"));
    // The timeout column has no hint, so its tooltip is an empty QString.
    EXPECT_EQ(hint(page->SG_ArmSt, armTimeout, 2), QString());
    EXPECT_EQ(hint(page->SG_ZonesSt, zoneArm, 1), QStringLiteral("Поставить на охрану"));
    EXPECT_EQ(hint(page->SG_AccessSt, doorFree, 1), QStringLiteral("Установить \"свободный проход\""));
    EXPECT_EQ(hint(page->SG_ReadersSt, readerName, 1), QStringLiteral("Занести ключ с правами доступа на оба канала"));
}

// ---- The refresh chain on a VI8 ----------------------------------------------------------

class StatusVi8 : public StatusFixture {};

// A single refresh of a connected VI8 must send exactly this chain, in this order, and fill every
// panel and grid from the answers.
TEST_F(StatusVi8, OneRefreshSendsTheChainAndFillsTheTab) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    ASSERT_NO_FATAL_FAILURE(Refresh());
    // Reader status is asked once per reader with its number (1 and 2), and zones and doors are
    // asked last; any change to the chain's order fails this equality.
    EXPECT_EQ(Wire(), (std::vector<TWire>{Req("get_time"), Req("get_status_short"), Req("get_version"),
                                          Req("get_fw_id"), Req("get_status_arm"), Req("get_adc"),
                                          Req("get_reader_st", {1}), Req("get_reader_st", {2}), Req("get_st_zones"),
                                          Req("get_status_doors")}));
    app::TStatusPage& p = Page();
    EXPECT_EQ(p.Panel_QDa485->text(), QStringLiteral("0001"));
    EXPECT_EQ(p.Panel_verFW->text(), QStringLiteral("3322"));
    // The serial is shown in decimal and in hex; 21001 is 0x5209, so both halves describe the same
    // number.
    EXPECT_EQ(p.Panel_QDSerial->text(), QStringLiteral("21001 / 0x5209"));
    EXPECT_EQ(p.Panel_verFW->toolTip(), QStringLiteral("Btldr v0105\r\nAT45DB041E"));
    EXPECT_EQ(p.Panel_3V3->text(), QStringLiteral("  3.00 V"));
    EXPECT_EQ(p.Panel_12V->text(), QStringLiteral("  12.0 V"));
    EXPECT_EQ(p.Panel_VBAT->text(), QStringLiteral("  2.95 V"));
    EXPECT_EQ(p.Label_IsNewMessages->text(), QStringLiteral("Есть новые события"));
    // The checked length, 17, is that of "dd-mm-yy hh:mm:ss".
    EXPECT_EQ(p.Panel_QDDateTime->text().size(), 17);
    EXPECT_FALSE(p.Panel_FW->text().isEmpty());
    // Loops 1 to 7 sit in rows 2 to 8, one below their number, because row 1 is the controller.
    // Loop 8, in row 9, is the open one: "НЕ ГОТОВ", "РАЗОМКНУТ" and "> 10 кОм".
    for (int loop = 1; loop <= 7; ++loop)
        EXPECT_EQ(Cells(p.SG_ArmSt, loop + 1, armMode, armTimeout),
                  (QStringList{"СНЯТ", "ГОТОВ", "ЗАМКНУТ", "0 сек"})) << loop;
    EXPECT_EQ(Cells(p.SG_ArmSt, 9, armLogic, armPhys), (QStringList{"НЕ ГОТОВ", "РАЗОМКНУТ"}));
    EXPECT_EQ(Cell(p.SG_ArmSt, armResist, 9), QStringLiteral("> 10 кОм"));
    EXPECT_EQ(Cell(p.SG_ArmSt, armResist, 2), QStringLiteral(" 4.70 кОм"));
    EXPECT_EQ(Cells(p.SG_AccessSt, 1, doorMode, doorState), (QStringList{"НОРМА", "ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ"}));
    EXPECT_EQ(Cell(p.SG_ReadersSt, readerCard, 1), QStringLiteral("НЕ ИСПОЛЬЗУЕТСЯ"));
    EXPECT_EQ(Cells(p.SG_ZonesSt, 1, zoneMode, zoneLogic), (QStringList{"СНЯТА", "ГОТОВА"}));
}

// The setting is written before Connect, so the address "0.1" is both typed and shown in the
// decimal form.
TEST_F(StatusVi8, DecimalAddressSetting) {
    WriteSettings(QStringLiteral("DecimalA485=1\n"));
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0.1"));
    EXPECT_EQ(Page().Panel_QDa485->text(), QStringLiteral("0.1"));
}

// Pins a status group on loop 3 and fixed ADC readings on loops 1 and 2, then checks how the grid
// renders them.
TEST_F(StatusVi8, ForcedLoopGroupAndFixedReadings) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    OnSim([](TSimController& c) {
        c.ForceLoopStatus(3, 208, 0, 0);
        // The resistance text changes unit with the value: loop 1 reads " 4.70 кОм" while loop 2
        // reads " 125 Ом".
        c.SetLoopAdc(1, 1568);  // 4.7 kΩ
        c.SetLoopAdc(2, 100);   // 125 Ω
    });
    ASSERT_NO_FATAL_FAILURE(Refresh());
    app::TStatusPage& p = Page();
    // Loop 3's forced group shows in row 4 as a compound mode, with "НЕТ" in both state columns.
    EXPECT_EQ(Cells(p.SG_ArmSt, 4, armMode, armPhys), (QStringList{"СНЯТ (НЕВЗЯТИЕ)", "НЕТ", "НЕТ"}));
    EXPECT_EQ(Cell(p.SG_ArmSt, armResist, 2), QStringLiteral(" 4.70 кОм"));
    EXPECT_EQ(Cell(p.SG_ArmSt, armVin, 2), QStringLiteral("1.149 В"));
    EXPECT_EQ(Cell(p.SG_ArmSt, armResist, 3), QStringLiteral(" 125 Ом"));
    // The forced group holds until a command changes the loop.
    p.SG_ArmStHeaderClick(armOff, 4);
    ASSERT_TRUE(Idle());
    ASSERT_NO_FATAL_FAILURE(Refresh());
    EXPECT_EQ(Cell(p.SG_ArmSt, armMode, 4), QStringLiteral("СНЯТ"));
}

// Checks that answers still arriving after the user leaves the status tab neither start further
// chain steps nor change the grid.
TEST_F(StatusVi8, AnswersAfterLeavingTheTabAreIgnored) {
    TControllerConfig config = Config(TModelKind::Vi8, 1);
    ASSERT_NO_FATAL_FAILURE(Connect(config, "0001"));
    ASSERT_NO_FATAL_FAILURE(Refresh());
    app::TStatusPage& p = Page();
    const QString loops = Cell(p.SG_ArmSt, armMode, 2);
    // Slow answers: the tab switch comes while the chain runs.
    Quiet();
    sim_.Run([](qd::sim::TSimServer& s) {
        qd::sim::TFaults f;
        // Each answer is delayed by 60 ms so that the chain is still running when the tab changes.
        f.delayMs = 60;
        s.Bus().SetFaults(f);
    });
    // This forced status would change row 2 if its answer were still applied after the switch.
    OnSim([](TSimController& c) { c.ForceLoopStatus(1, 3, 0x21, 9); });
    // Starts a refresh by calling the timer's slot directly rather than waiting for the poll.
    Form().Timer1Timer();
    // Two requests on the wire mean the chain has started; the switch comes after that.
    ASSERT_TRUE(WaitUntil([&] { return Wire().size() >= 2; }));
    Form().ShowTab(app::tabAbout);
    const std::size_t sent = Wire().size();
    guitest::RunEventsFor(400);
    // At most one more request is allowed: the one already in flight when the tab changed.
    EXPECT_LE(Wire().size(), sent + 1) << "no further chain step after the switch";
    EXPECT_EQ(Cell(p.SG_ArmSt, armMode, 2), loops);
    EXPECT_EQ(Cell(p.SG_ArmSt, armTimeout, 2), QStringLiteral("0 сек"));
}

// ---- Buttons -------------------------------------------------------------------------------

TEST_F(StatusVi8, ButtonsSendTheirCommandsAndTheNextRefreshShowsThem) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    app::TStatusPage& p = Page();

    // A click on row 1, the controller row, sends 255 instead of a loop number, and every loop
    // takes the command. The seven closed loops go to "ОХРАНА"; loop 8, which is open, goes to
    // "НЕВЗЯТИЕ".
    EXPECT_EQ(Act([&] { emit p.SG_ArmSt->fixedCellClicked(armOn, 1); }), (std::vector<TWire>{Req("set_arm_on", {255})}));
    for (int loop = 1; loop <= 7; ++loop) EXPECT_EQ(Cell(p.SG_ArmSt, armMode, loop + 1), QStringLiteral("ОХРАНА")) << loop;
    EXPECT_EQ(Cell(p.SG_ArmSt, armMode, 9), QStringLiteral("НЕВЗЯТИЕ"));

    // Opening loop 2 (row 3) while it is armed gives "ТРЕВОГА"; closing it again leaves the alarm
    // in place until the reset button is pressed.
    OnSim([](TSimController& c) { c.SetLoopOpen(SimNow(), 2, true); });
    ASSERT_NO_FATAL_FAILURE(Refresh());
    EXPECT_EQ(Cell(p.SG_ArmSt, armMode, 3), QStringLiteral("ТРЕВОГА"));
    OnSim([](TSimController& c) { c.SetLoopOpen(SimNow(), 2, false); });
    // The reset button of row 3 sends the loop number, 2, that is, the row minus one.
    EXPECT_EQ(Act([&] { emit p.SG_ArmSt->fixedCellClicked(armReset, 3); }), (std::vector<TWire>{Req("rst_alarm", {2})}));
    EXPECT_EQ(Cell(p.SG_ArmSt, armMode, 3), QStringLiteral("ОХРАНА"));

    EXPECT_EQ(Act([&] { emit p.SG_ArmSt->fixedCellClicked(armOff, 1); }), (std::vector<TWire>{Req("set_arm_off", {255})}));
    EXPECT_EQ(Act([&] { emit p.SG_ZonesSt->fixedCellClicked(zoneArm, 1); }), (std::vector<TWire>{Req("zone_arm", {1})}));
    EXPECT_EQ(Cell(p.SG_ZonesSt, zoneMode, 1), QStringLiteral("ОХРАНА"));

    // Door modes travel as a second byte: blocked is 1 and normal is 0, and StatusFourDoors shows
    // free passage as 2.
    EXPECT_EQ(Act([&] { emit p.SG_AccessSt->fixedCellClicked(doorBlocked, 1); }),
              (std::vector<TWire>{Req("set_door_mode", {1, 1})}));
    EXPECT_EQ(Cell(p.SG_AccessSt, doorMode, 1), QStringLiteral("ЗАБЛОКИРОВАНО"));
    EXPECT_EQ(Act([&] { emit p.SG_AccessSt->fixedCellClicked(doorNormal, 1); }),
              (std::vector<TWire>{Req("set_door_mode", {1, 0})}));

    // The layout test gives a VI8 one door row before it connects; here the connected controller
    // reports two, so the row count follows the controller.
    ASSERT_GE(p.SG_AccessSt->DataRowCount(), 2) << "the controller reports two doors";
    EXPECT_EQ(p.SG_AccessSt->RowCells(2).mid(0, 5), (QStringList{"Дверь 2", "Дверь 2", "Н", "Б", "С"}));
    EXPECT_EQ(Act([&] { emit p.SG_AccessSt->fixedCellClicked(doorOut, 2); }), (std::vector<TWire>{Req("open_door", {2, 1})}));
    EXPECT_EQ(Cell(p.SG_AccessSt, doorMode, 2), QStringLiteral("ВРЕМЯ ОТКР. ДВЕРИ"));

    // Opens door 1 and sets reader 1's inputs; the expected texts below show how the button code,
    // count and flags are rendered.
    OnSim([](TSimController& c) {
        c.SetDoorSensors(1, true, false);
        c.SetReaderInputs(1, 3, 7, 0x07);
    });
    ASSERT_NO_FATAL_FAILURE(Refresh());
    EXPECT_TRUE(Cell(p.SG_AccessSt, doorState, 1).startsWith(QStringLiteral("ДВЕРЬ ОТКРЫТА")));
    EXPECT_EQ(Cells(p.SG_ReadersSt, 1, readerButton, readerCard),
              (QStringList{"03 - НАЖАТА, КЗ", "7", "ЕСТЬ КАРТА, КОД ОТ КРП"}));

    // Title cells, names and data cells send nothing.
    EXPECT_TRUE(Act([&] {
                    // Row 0 is the title row, armName is the name column and doorMode is a data
                    // column, so none of these clicks may send anything.
                    emit p.SG_ArmSt->fixedCellClicked(armOn, 0);
                    emit p.SG_ArmSt->fixedCellClicked(armName, 2);
                    emit p.SG_ZonesSt->fixedCellClicked(zoneArm, 0);
                    emit p.SG_AccessSt->fixedCellClicked(doorIn, 0);
                    emit p.SG_AccessSt->fixedCellClicked(doorMode, 1);
                    emit p.SG_ReadersSt->fixedCellClicked(readerName, 0);
                }).empty());
}

// With the Vi8TwoDoors config, the out button of door 2 sends open_access with 4 and the in button
// of door 1 sends it with 1, where other models send open_door.
TEST_F(StatusVi8, DoorOpeningWithoutOpenDoorUsesTheAccessPoint) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8TwoDoors, 1), "0001"));
    app::TStatusPage& p = Page();
    ASSERT_EQ(p.SG_AccessSt->DataRowCount(), 2);
    EXPECT_EQ(Act([&] { emit p.SG_AccessSt->fixedCellClicked(doorOut, 2); }), (std::vector<TWire>{Req("open_access", {4})}));
    EXPECT_EQ(Act([&] { emit p.SG_AccessSt->fixedCellClicked(doorIn, 1); }), (std::vector<TWire>{Req("open_access", {1})}));
}

// A controller whose door count follows its mode is asked for the mode once;
// in the four-door mode every door gets a row with the buttons of rows 1 and
// 2, whether the door status reports four doors or, as older firmware may,
// only the first two.
class StatusFourDoors : public StatusFixture {
protected:
    // Builds a four-door-mode VI8 whose door status reports `reported` doors, then checks the
    // rows, the buttons, the mode cells and the door count on the settings page.
    void Check(int reported) {
        TControllerConfig config = Config(TModelKind::Vi8, 1);
        config.fourDoorMode = true;
        config.statusDoors = reported;
        ASSERT_NO_FATAL_FAILURE(Connect(config, "0001"));
        app::TStatusPage& p = Page();
        ASSERT_NO_FATAL_FAILURE(Refresh());
        const std::vector<TWire> wire = Wire();
        // Wire() here holds only what the refresh sent, so a get_mode in it would mean the mode is
        // asked again at every refresh.
        EXPECT_EQ(std::count(wire.begin(), wire.end(), Req("get_mode")), 0) << "asked once, at the first refresh";
        ASSERT_EQ(p.SG_AccessSt->DataRowCount(), 4);
        for (int d = 1; d <= 4; ++d) {
            const QString door = QStringLiteral("Дверь %1").arg(d);
            EXPECT_EQ(p.SG_AccessSt->RowCells(d).mid(0, 5), (QStringList{door, door, "Н", "Б", "С"})) << d;
            // Doors beyond the reported count keep an empty mode cell: with reported 2, rows 3 and
            // 4 are blank while their buttons still work.
            EXPECT_EQ(Cell(p.SG_AccessSt, doorMode, d).isEmpty(), d > reported) << d;
        }
        // Door 3's free-passage button sends {3, 2} and door 4's out button sends open_door {4,
        // 1}, so rows 3 and 4 drive the controller just as rows 1 and 2 do.
        EXPECT_EQ(Act([&] { emit p.SG_AccessSt->fixedCellClicked(doorFree, 3); }),
                  (std::vector<TWire>{Req("set_door_mode", {3, 2})}));
        EXPECT_EQ(Act([&] { emit p.SG_AccessSt->fixedCellClicked(doorOut, 4); }),
                  (std::vector<TWire>{Req("open_door", {4, 1})}));
        // Only a status that reports door 3 can show the resulting mode in its row.
        if (reported == 4) {
            EXPECT_EQ(Cell(p.SG_AccessSt, doorMode, 3), QStringLiteral("СВОБОДНЫЙ ПРОХОД"));
        }
        // The door settings page took the same door count.
        auto* doors = dynamic_cast<app::TAccessPage*>(Form().SettingsPage()->PageByCode(3));
        ASSERT_NE(doors, nullptr);
        EXPECT_EQ(doors->DoorCount(), 4);
    }
};

TEST_F(StatusFourDoors, EveryDoorReported) { Check(4); }
TEST_F(StatusFourDoors, OnlyTheFirstTwoReported) { Check(2); }

// A mode read anywhere (the mode page, the door page) lays the door rows out
// again; a model with a fixed door count keeps its rows.
TEST_F(StatusVi8, TheDoorRowsFollowEveryModeRead) {
    // Starts from the default VI8's two rows. The mode reads then give 1 row for mode 1 and 4 rows
    // for mode 6, and mode 0 keeps the 4.
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    app::TStatusPage& p = Page();
    ASSERT_EQ(p.SG_AccessSt->DataRowCount(), 2);
    Form().DoorModeRead(1);
    EXPECT_EQ(p.SG_AccessSt->DataRowCount(), 1);
    Form().DoorModeRead(6);
    EXPECT_EQ(p.SG_AccessSt->RowCells(4).mid(0, 2), (QStringList{"Дверь 4", "Дверь 4"}));
    Form().DoorModeRead(0);  // changes nothing
    EXPECT_EQ(p.SG_AccessSt->DataRowCount(), 4);
}

// Vi8OneDoor keeps its single row even when mode 2 is read.
TEST_F(StatusVi8, AFixedDoorCountKeepsItsRowsWhateverTheMode) {
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8OneDoor, 1), "0001"));
    Form().DoorModeRead(2);
    EXPECT_EQ(Page().SG_AccessSt->DataRowCount(), 1);
}

// With old firmware the zone answer fills the mode column only; the logic column stays empty for
// both zones.
TEST_F(StatusVi8, OldFirmwareZonesFillTheModeOnly) {
    TControllerConfig config = Config(TModelKind::Vi8, 1);
    config.oldFirmware = true;
    ASSERT_NO_FATAL_FAILURE(Connect(config, "0001"));
    ASSERT_NO_FATAL_FAILURE(Refresh());
    EXPECT_EQ(Cells(Page().SG_ZonesSt, 1, zoneMode, zoneLogic), (QStringList{"СНЯТА", ""}));
    EXPECT_EQ(Cells(Page().SG_ZonesSt, 2, zoneMode, zoneLogic), (QStringList{"СНЯТА", ""}));
}

// ---- The last key ------------------------------------------------------------------------

TEST_F(StatusVi8, TheLastKeyIsEnteredWithRightsOnBothChannels) {
    // Covers entering the last key read on a reader into the controller: refused for a zero key or
    // text that is not a key number, written with a full record otherwise.
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    app::TStatusPage& p = Page();
    // A zero key (nothing read yet) is refused with the cell's text.
    ASSERT_NO_FATAL_FAILURE(Refresh());
    // A refresh with no key presented leaves the key cell at sixteen zeros, which the name-cell
    // click refuses, quoting the cell's text in the box.
    EXPECT_TRUE(Act([&] { emit p.SG_ReadersSt->fixedCellClicked(readerName, 1); }).empty());
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), std::make_pair(QStringLiteral("Занесение ключа в память контроллера"),
                                            QStringLiteral("\"0000000000000000\" - не является допустимым номером ключа")));

    // The key is shown as 16 hex digits, zero-padded, and the click sends one write_key whose
    // record is compared byte for byte.
    OnSim([](TSimController& c) { c.PresentKeyAt(SimNow(), 1, 0x0000001234567802ull); });
    ASSERT_NO_FATAL_FAILURE(Refresh());
    EXPECT_EQ(Cell(p.SG_ReadersSt, readerKey, 1), QStringLiteral("0000001234567802"));
    EXPECT_EQ(Act([&] { emit p.SG_ReadersSt->fixedCellClicked(readerName, 1); }),
              (std::vector<TWire>{Req("write_key", {0x02, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                                                    0x7F, 0, 0, 1, 1, 0, 0, 0xFF, 0xFF, 0})}));
    EXPECT_EQ(Text("Label_Status1"), QStringLiteral("Ключ 0000001234567802 занесён в память контроллера"));
    std::string stored;
    // An empty KeyRecord would mean the simulator stored nothing under that key.
    OnSim([&](TSimController& c) { stored = c.KeyRecord(0x0000001234567802ull); });
    EXPECT_FALSE(stored.empty());

    // Text that is no key number.
    p.SG_ReadersSt->SetCell(readerKey, 2, QStringLiteral("12G4"));
    EXPECT_TRUE(Act([&] { emit p.SG_ReadersSt->fixedCellClicked(readerName, 2); }).empty());
    EXPECT_EQ(boxes_.back().second, QStringLiteral("\"12G4\" - не является допустимым номером ключа"));
}

// ---- The clock -----------------------------------------------------------------------------

TEST_F(StatusVi8, ClockSynchronisedTypedAndPicked) {
    // Covers the three ways of setting the controller clock: from the PC, typed into the editor,
    // and picked in the calendar, plus their refusals.
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    app::TStatusPage& p = Page();

    // Synchronising sets the controller to the PC's clock.
    std::vector<TWire> sent = Act([&] { p.MenuDateTime_Sync->trigger(); });
    // Only the code is checked, because the payload depends on the current moment.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, Req("set_time").code);
    uint32_t devTime = 0;
    OnSim([&](TSimController& c) { devTime = c.DevTime(SimNow()); });
    const uint32_t pc = qd::DateTimeToDevTime(qd::NowDateTime());
    // The absolute difference is taken in both directions because subtracting unsigned values the
    // wrong way would wrap around.
    EXPECT_LE(devTime > pc ? devTime - pc : pc - devTime, 2u);

    // Typed into the editor over the panel; Enter sends it.
    auto type = [&](const QString& text, int key) {
        p.MenuDateTime_Set->trigger();
        EXPECT_TRUE(p.MaskEdit_DateTime->isVisibleTo(&p));
        p.MaskEdit_DateTime->setText(text);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(p.MaskEdit_DateTime, &press);
    };
    // Return sends the typed time as one set_time request and closes the editor.
    EXPECT_EQ(Act([&] { type(QStringLiteral("25-12-21 08:30:00"), Qt::Key_Return); }),
              (std::vector<TWire>{Req("set_time", {0x88, 0x9B, 0x89, 0x16})}));
    EXPECT_FALSE(p.MaskEdit_DateTime->isVisibleTo(&p));

    // Esc, text that is no time and a time before the device epoch send nothing.
    EXPECT_TRUE(Act([&] { type(QStringLiteral("25-12-21 08:30:00"), Qt::Key_Escape); }).empty());
    EXPECT_FALSE(p.MaskEdit_DateTime->isVisibleTo(&p));
    const std::size_t boxes = boxes_.size();
    // The three cases are a date before 2010 (the calendar's minimum), day 32 of month 13, and a
    // time with missing digits. Each is confirmed with Qt::Key_Enter, which must go through the
    // same check as Return.
    for (const char* bad : {"31-12-09 00:00:00", "32-13-21 08:30:00", "25-12-21 8:3:"}) {
        EXPECT_TRUE(Act([&] { type(QString::fromLatin1(bad), Qt::Key_Enter); }).empty()) << bad;
        EXPECT_TRUE(p.MaskEdit_DateTime->isVisibleTo(&p)) << "the editor stays open for " << bad;
        ASSERT_GT(boxes_.size(), boxes);
        EXPECT_EQ(boxes_.back().first, QStringLiteral("Ошибка"));
        EXPECT_TRUE(boxes_.back().second.startsWith(QStringLiteral("Неверные дата и время: \""))) << bad;
        // Closes the editor after each refusal so that the next call opens it afresh.
        p.MaskEdit_DateTimeCancel();
    }

    // The calendar: the chosen day with the panel's time of day.
    dialogs_->AnswerDate(QDate(2024, 2, 29));
    EXPECT_EQ(Act([&] {
                  // Stopping the poll keeps a refresh from overwriting the panel text set on the
                  // next line, which is the text the calendar reads.
                  Form().PollTimer()->stop();
                  p.Panel_QDDateTime->setText(QStringLiteral("01-06-23 12:34:56"));
                  p.MenuDateTime_Calendar->trigger();
              }),
              (std::vector<TWire>{Req("set_time", {0xF0, 0x3E, 0xA3, 0x1A})}));  // 446906096
    const auto dates = dialogs_->Asked(app::TDialogKind::Date);
    ASSERT_EQ(dates.size(), 1u);
    // The initial day comes from the panel: "01-06-23" becomes 1 June 2023, so the panel's order
    // is day, month, year.
    EXPECT_EQ(dates[0].date.initial, QDate(2023, 6, 1));
    EXPECT_EQ(dates[0].date.minimum, QDate(2010, 1, 1));
    EXPECT_EQ(dates[0].date.maximum, QDate(2099, 12, 31));
    // Cancelled: nothing.
    EXPECT_TRUE(Act([&] { p.MenuDateTime_Calendar->trigger(); }).empty());
}

// ---- The QD2.43 ----------------------------------------------------------------------------

TEST_F(StatusVi8, Qd243ShowsItsVersionClockAndMode) {
    // A QD2.43 at address 3, shown as the two-digit "03", with one door and a clock starting at a
    // known time.
    TControllerConfig config = Config(TModelKind::Qd243, 3);
    config.qd243Doors = 1;
    config.startDevTime = qd::TextToDevTime("15-12-26 10:20:30");
    ASSERT_NO_FATAL_FAILURE(Connect(config, "03"));
    // Waits for the first poll to fill the clock panel before the measured refresh, so that Wire()
    // below holds only that refresh's three requests.
    ASSERT_TRUE(WaitUntil([&] { return !Page().Panel_QDDateTime->text().isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(Refresh());
    EXPECT_EQ(Wire(), (std::vector<TWire>{Req("QD243_get_version"), Req("QD243_get_time", {2}),
                                          Req("QD243_get_mode", {3})}));
    app::TStatusPage& p = Page();
    EXPECT_EQ(p.Panel_verFW->text(), QStringLiteral("0243"));
    EXPECT_EQ(p.Panel_QDSerial->text(), QStringLiteral("2901"));
    EXPECT_EQ(p.Panel_QDa485->text(), QStringLiteral("03"));
    EXPECT_EQ(Text("Label_QDMode"), QStringLiteral("1дв"));
    // Only the first part of the minutes is checked, so any time up to 10:29:59 passes while the
    // simulated clock runs on from 10:20:30.
    EXPECT_TRUE(p.Panel_QDDateTime->text().startsWith(QStringLiteral("15-12-26 ВТ 10:2"))) << p.Panel_QDDateTime->text().toStdString();
    for (QWidget* w : std::initializer_list<QWidget*>{p.SG_ArmSt, p.SG_ZonesSt, p.SG_AccessSt, p.SG_ReadersSt})
        EXPECT_FALSE(w->isVisibleTo(&p));
    // Qt's QAction::trigger does nothing on a disabled action, so the trigger below must send
    // nothing.
    EXPECT_FALSE(p.MenuDateTime_Sync->isEnabled());
    EXPECT_FALSE(p.MenuDateTime_Calendar->isEnabled());
    EXPECT_TRUE(Act([&] { p.MenuDateTime_Sync->trigger(); }).empty());
}

// ---- Screen readers and model changes --------------------------------------------------

// A screen reader meets a value panel on its own: its name carries the caption and the
// value shown now, its value the value alone.
TEST_F(StatusVi8, ValuePanelsTellScreenReadersTheirValues) {
    // Checks the accessible name and value that each value panel gives a screen reader, and that
    // the name follows the panel's current text.
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    ASSERT_NO_FATAL_FAILURE(Refresh());
    // Turns on Qt's accessibility so that queryAccessibleInterface returns interfaces for the
    // panels.
    QAccessible::setActive(true);
    app::TStatusPage& p = Page();
    const std::pair<QLabel*, const char*> panels[] = {
        {p.Panel_QDDateTime, "Дата и время"}, {p.Panel_QDa485, "Адрес"}, {p.Panel_QDSerial, "S/N"},
        {p.Panel_verFW, "Микропрограмма"},    {p.Panel_12V, "12 В"},     {p.Panel_3V3, "3.3 В"},
        {p.Panel_VBAT, "VBAT"}};
    for (const auto& [panel, caption] : panels) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(panel);
        ASSERT_NE(iface, nullptr) << caption;
        // The value is trimmed for the name because panels pad their text, for example "  3.00 V".
        const QString value = panel->text().trimmed();
        ASSERT_FALSE(value.isEmpty()) << caption;
        // The accessible value is the panel text exactly as shown, padding included.
        EXPECT_EQ(iface->text(QAccessible::Value), panel->text()) << caption;
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(caption) + QStringLiteral(": ") + value);
    }
    // The name follows the text: nothing fixed at construction stays.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(p.Panel_QDa485)->text(QAccessible::Name),
              QStringLiteral("Адрес: 0001"));
    // With the panel empty, the name falls back to the bare caption, with no ": ".
    p.Panel_QDa485->clear();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(p.Panel_QDa485)->text(QAccessible::Name), QStringLiteral("Адрес"));
}

// Switching from a VI8 to a QD2.43 on the same line: the QD2.43 reports no voltages, build
// time or new-events flag, so none of the VI8's may stay on screen.
TEST_F(StatusVi8, AModelChangeClearsWhatTheNewModelDoesNotReport) {
    // Builds a VI8 on screen first, checking that every field a QD2.43 does not report has been
    // filled.
    ASSERT_NO_FATAL_FAILURE(Connect(Config(TModelKind::Vi8, 1), "0001"));
    ASSERT_NO_FATAL_FAILURE(Refresh());
    app::TStatusPage& p = Page();
    for (QLabel* shown : {p.Panel_12V, p.Panel_3V3, p.Panel_VBAT, p.Panel_FW, p.Label_IsNewMessages})
        ASSERT_FALSE(shown->text().isEmpty()) << shown->objectName().toStdString();

    TControllerConfig qd243 = Config(TModelKind::Qd243, 3);
    qd243.qd243Doors = 1;
    // Adds a QD2.43 at address 3 to the same simulated line, next to the VI8.
    sim_.Run([&](qd::sim::TSimServer& server) { server.Add(qd243); });
    Quiet();
    // Typing the new address and applying it makes the search detect the model at that address.
    Form().ChannelPanel()->CB_A485->setEditText(QStringLiteral("03"));
    Form().Search()->ApplyCurrentAddress();
    ASSERT_TRUE(WaitUntil([&] { return Form().Model().IsQD243(); }, 10000));
    // Polling restarts once the QD2.43 is detected, and its version "0243" marks the first refresh
    // under the new model.
    Form().PollTimer()->start();
    ASSERT_TRUE(WaitUntil([&] { return p.Panel_verFW->text() == QStringLiteral("0243"); }, 10000));
    ASSERT_TRUE(Idle());
    for (QLabel* gone : {p.Panel_12V, p.Panel_3V3, p.Panel_VBAT, p.Panel_FW, p.Label_IsNewMessages})
        EXPECT_TRUE(gone->text().isEmpty()) << gone->objectName().toStdString() << ": " << gone->text().toStdString();
    // The bootloader tooltip that the VI8 set on the version panel must be cleared as well.
    EXPECT_TRUE(p.Panel_verFW->toolTip().isEmpty());
    EXPECT_EQ(p.Panel_QDa485->text(), QStringLiteral("03"));
}

}  // namespace
}  // namespace statustest
