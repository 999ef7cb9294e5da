// The doors, mode, memory, Ethernet and factory-reset pages of the settings
// tab against the in-process simulator over loopback UDP: the requests they
// send (read from the simulator's journal), what their answers show, and the
// controls that follow the model.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include "app/channel_panel.h"
#include "app/log_windows.h"
#include "app/page_settings.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "gui_test_util.h"
#include "sim_window.h"
#include "protocol/qd_cmd.h"
#include "settings/page_access.h"
#include "settings/page_ethernet.h"
#include "settings/page_memory.h"
#include "settings/page_mode.h"
#include "settings/page_reset.h"
#include "settings/settings_editors.h"
#include "settings/settings_subpage.h"
#include "sim/sim_server.h"
#include "sim/sim_test_util.h"
#include "widgets/grid_test_util.h"
#include "widgets/string_grid.h"

namespace {

using guitest::TWindowFixture;
using guitest::WaitUntil;
using qd::sim::TModelKind;

// One handled request: command code and payload.
using TReq = std::pair<uint8_t, std::string>;

// Builds the journal entry a named request should leave: the low byte of the protocol's command
// code and the payload the simulator's test helper encodes from `args`. An unknown name records a
// test failure and still returns an entry, with code 0, so the caller's comparison fails visibly
// rather than crashing.
TReq Req(std::string_view name, const std::vector<uint64_t>& args = {}) {
    const auto row = qd::FindRequest(name);
    EXPECT_TRUE(row.has_value()) << name;
    return {row ? static_cast<uint8_t>(row->code & 0xFF) : 0, qd::sim::test::Payload(name, args)};
}

// Renders requests as "CC:PPPP…" words separated by spaces, so a failed EXPECT_EQ prints readable
// bytes. For example {0xC1, "\x02\x0C"} becomes "C1:020C ".
std::string Hex(const std::vector<TReq>& reqs) {
    std::string out;
    static const char* digits = "0123456789ABCDEF";
    for (const auto& [code, payload] : reqs) {
        out += digits[code >> 4];
        out += digits[code & 15];
        out += ':';
        // The bytes are read as unsigned char, so values of 0x80 and above give nibbles 8..15 and
        // index inside `digits`.
        for (unsigned char c : payload) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        out += ' ';
    }
    return out;
}

class SettingsPagesTest : public TWindowFixture {
protected:
    // The window fixture is torn down first. The simulator thread it talked to is released last.
    void TearDown() override {
        TWindowFixture::TearDown();
        sim_.reset();
    }

    // A simulated controller at address 1 and the window connected to it.
    app::TFormMain& Connect(TModelKind model, const std::function<void(qd::sim::TControllerConfig&)>& tweak = {}) {
        // Address 1 matches the "0001" the window is connected with below. `tweak` runs after
        // these defaults, so it can override any of them, such as the Ethernet module.
        qd::sim::TControllerConfig config;
        config.model = model;
        config.address = 1;
        config.events = 0;
        if (tweak) tweak(config);
        std::string error;
        uint16_t port = 0;
        // Connect is called more than once in one test (the loops below). The old window goes
        // before its simulator, and a fresh simulator thread is started each time.
        form_.reset();
        sim_.reset();
        sim_ = std::make_unique<app::TSimThread>();
        // Runs on the simulator's thread. Port 0 asks the system for a free port. On failure
        // `port` stays 0, and the check below reports the server's error text.
        sim_->Run([&](qd::sim::TSimServer& server) {
            controller_ = &server.Add(config);
            if (server.StartUdp("127.0.0.1", 0, error)) port = server.UdpPort();
        });
        EXPECT_NE(port, 0) << error;
        app::TFormMain& form = Open();
        EXPECT_TRUE(guitest::ConnectWindow(form, port, QStringLiteral("0001")));
        // Waits until the window reports the model's own version code, so the connection handshake
        // has finished before any test step.
        const uint16_t code = qd::sim::ModelSpec(model).versionCode;
        EXPECT_TRUE(WaitUntil([&] { return form.VersionCode() == code; }));
        WaitIdle();
        return form;
    }

    void WaitIdle() {
        // The result is ignored. A wait that times out shows up later as a failed comparison, not
        // here.
        WaitUntil([&] { return guitest::EngineIdle(*form_); });
    }

    // Requests the controller handled since the last ClearJournal.
    std::vector<TReq> Journal() {
        // The journal is copied on the simulator's thread, and only the copy crosses back to the
        // test.
        std::vector<TReq> out;
        sim_->Run([&](qd::sim::TSimServer&) {
            for (const auto& h : controller_->Journal()) out.emplace_back(h.code, h.payload);
        });
        return out;
    }
    void ClearJournal() {
        sim_->Run([&](qd::sim::TSimServer&) { controller_->ClearJournal(); });
    }
    // Waits until the journal holds `n` requests (and a little longer, to see nothing more comes).
    std::vector<TReq> WaitJournal(std::size_t n) {
        // Waits for at least `n` entries, then for the engine to go idle, and reads again. Any
        // extra request sent meanwhile is therefore included in what callers compare. If fewer
        // than `n` ever arrive, the shorter list is returned.
        WaitUntil([&] { return Journal().size() >= n; });
        WaitIdle();
        return Journal();
    }
    // Runs `fn` on the controller (on the simulator's thread).
    void OnController(const std::function<void(qd::sim::TSimController&)>& fn) {
        sim_->Run([&](qd::sim::TSimServer&) { fn(*controller_); });
    }

    app::TSettingsPage* Settings() { return form_->SettingsPage(); }
    template <class T>
    T* Page() {
        // Returns the first sub-page of the settings tab whose type casts to T. It records a
        // failure and returns null if there is none.
        for (app::TSettingsSubPage* p : Settings()->Pages())
            if (auto* page = qobject_cast<T*>(p)) return page;
        ADD_FAILURE() << "no such page";
        return nullptr;
    }
    // The settings tab in front with `page` active; its refresh has run.
    void ShowSheet(app::TSettingsSubPage* page) {
        // The tab is brought up and its own traffic has settled before the journal is cleared. The
        // journal then holds only the page's refresh.
        form_->ShowTab(app::tabSettings);
        WaitIdle();
        ClearJournal();
        // Making an already current page current again would not switch pages, so its show handler
        // is called directly to get the same refresh.
        if (Settings()->PageControl_Settings->currentWidget() == page)
            page->PageShow();
        else
            Settings()->PageControl_Settings->setCurrentWidget(page);
    }

    std::unique_ptr<app::TSimThread> sim_;
    qd::sim::TSimController* controller_ = nullptr;
};

// ---- Doors --------------------------------------------------------------------------

TEST_F(SettingsPagesTest, DoorsRefreshReadsModeDoorsAndPrioritiesAndWritesDoors) {
    // In these grids Cell takes (column, row). Door 1 is column 3 and door 2 is column 4, and rows
    // 4..17 hold one door field each.
    Connect(TModelKind::Vi8);
    auto* access = Page<app::TAccessPage>();
    widgets::TStringGrid* sg = access->SG_SettingsAccess;
    ShowSheet(access);
    // A refresh reads version, mode, both doors and the function priorities, in that order. Hex
    // also shows any request beyond these five.
    const std::vector<TReq> chain = {Req("get_version"), Req("get_mode"), Req("get_door", {1}), Req("get_door", {2}),
                                     Req("get_funcs_prio")};
    EXPECT_EQ(Hex(WaitJournal(5)), Hex(chain));
    EXPECT_EQ(sg->Cell(3, 9), QStringLiteral("1")) << "door 1's lock-type jumper is fitted in the simulator";
    EXPECT_EQ(sg->Cell(3, 4), QStringLiteral("7"));
    // The cell holds the number, while the drawn text is its name: 7 is drawn as loop 7, and 0 as
    // "not used".
    EXPECT_EQ(sg->GridModel()->CellStyle(3, 4).drawnText, QStringLiteral("Шлейф 7"));
    EXPECT_EQ(sg->GridModel()->CellStyle(4, 5).drawnText, QStringLiteral("Не используется"));
    EXPECT_FALSE(sg->IsColHidden(4));
    // The caption of row 16 depends on the mode. This is the by-button wording the simulator's
    // starting mode gives.
    EXPECT_EQ(sg->Cell(0, 16), QStringLiteral("Время открывания двери по кнопке <-- (с)"));

    // Door 2: door loop 3, passage 0, exit button and forced-door events only, times 1..4.
    const QStringList door2 = {"3", "0", "1", "1", "0", "0", "0", "0", "0", "0", "1", "2", "3", "4"};
    // Fills door 2's column, rows 4..17, from the list.
    for (int i = 0; i < door2.size(); ++i) sg->SetCell(4, 4 + i, door2[i]);
    ClearJournal();
    // The row-3 header of a door column writes that door. The expected payload starts with door
    // number 2 and ends with the four times from rows 14..17. The 0x03 byte carries row 4 (3) in
    // its low nibble and row 5 (0) in its high nibble, as the read of 0x21 in the next test shows.
    access->SG_SettingsAccessHeaderClick(4, 3);
    EXPECT_EQ(Hex(WaitJournal(1)), Hex({{0xC1, std::string("\x02\x0C\x03\x01\x02\x03\x04", 7)}}));
    // The column is overwritten with 9s and then re-read through the row-2 header. Getting the
    // written values back shows the write reached the controller.
    for (int i = 0; i < door2.size(); ++i) sg->SetCell(4, 4 + i, QStringLiteral("9"));
    access->SG_SettingsAccessHeaderClick(4, 2);
    WaitJournal(2);
    for (int i = 0; i < door2.size(); ++i) EXPECT_EQ(sg->Cell(4, 4 + i), door2[i]) << "row " << 4 + i;

    // Door 1 with the jumper shown as fitted: bit 7 is never written.
    ClearJournal();
    // The jumper row of door 1 shows "1", yet bit 7 of the flags byte (payload index 1) is
    // expected clear in what is sent.
    access->SG_SettingsAccessHeaderClick(3, 3);
    const auto written = WaitJournal(1);
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].second.size(), 7u);
    EXPECT_EQ(static_cast<uint8_t>(written[0].second[1]) & 0x80, 0);
}

TEST_F(SettingsPagesTest, DoorAnswerFlagClicksAndTimeButtons) {
    Connect(TModelKind::Vi8);
    auto* access = Page<app::TAccessPage>();
    widgets::TStringGrid* sg = access->SG_SettingsAccess;
    ShowSheet(access);
    WaitJournal(5);
    // The door is written straight into the controller, bypassing the window, so the following
    // read must fetch it.
    OnController([](qd::sim::TSimController& c) {
        EXPECT_EQ(qd::sim::test::Ask(c, "set_door", {1, 0x45, 0x21, 5, 6, 7, 8}).error, 0);
    });
    access->SG_SettingsAccessHeaderClick(3, 2);
    WaitIdle();
    QStringList cells;
    for (int row = 4; row <= 17; ++row) cells << sg->Cell(3, row);
    // Rows 4 and 5 come from the two nibbles of 0x21, and rows 14..17 come from the times 5..8.
    EXPECT_EQ(cells, (QStringList{"1", "2", "1", "0", "0", "1", "0", "1", "0", "1", "5", "6", "7", "8"}))
        << "row 9 keeps the jumper the controller reports";

    // A click on a flag row toggles it: row 7 goes from 0 to 1.
    access->SG_SettingsAccessClick(3, 7);
    EXPECT_EQ(sg->Cell(3, 7), QStringLiteral("1"));
    access->SG_SettingsAccessClick(3, 9);
    EXPECT_EQ(sg->Cell(3, 9), QStringLiteral("1")) << "the jumper row cannot be changed";
    // Row 6 starts at 1 and ends at 1 after the two double clicks.
    access->SG_SettingsAccessDblClick(3, 6);
    access->SG_SettingsAccessDblClick(3, 6);
    EXPECT_EQ(sg->Cell(3, 6), QStringLiteral("1")) << "a double click is two clicks";
    // The column-2 header on a flag row clears that row for both door columns.
    access->SG_SettingsAccessHeaderClick(2, 12);
    EXPECT_EQ(sg->Cell(3, 12), QStringLiteral("0"));
    EXPECT_EQ(sg->Cell(4, 12), QStringLiteral("0"));

    // The spin editor on a time cell follows "+5", stops at 255, and "=0".
    sg->SetCurrentCell(3, 14);
    QSpinBox* spin = Settings()->Editors().SpinEdit_Sec();
    // The editor's tag packs column 3 into bits 8..15 and row 14 into the low byte, with 2 above
    // them: 0x2030E.
    EXPECT_EQ(Settings()->Editors().SpinTag(), (2 << 16) | (3 << 8) | 14);
    sg->SetCell(3, 14, QStringLiteral("253"));
    // The column-1 header on a time row adds 5: 253 + 5 is held at 255, and the attached spin box
    // follows.
    access->SG_SettingsAccessHeaderClick(1, 14);
    EXPECT_EQ(sg->Cell(3, 14), QStringLiteral("255"));
    EXPECT_EQ(spin->value(), 255);
    // The column-2 header sets the row to 0 for door 2 as well, and the spin box on door 1 shows
    // 0.
    access->SG_SettingsAccessHeaderClick(2, 14);
    EXPECT_EQ(sg->Cell(4, 14), QStringLiteral("0"));
    EXPECT_EQ(spin->value(), 0);
    // The sensor-loop choice: 0..8 on the VI8, the current one ticked, no item for all doors.
    access->SG_SettingsAccessContextPopup(4, 5, QPoint(10, 10));
    QMenu* menu = Settings()->Editors().PopupMenu_Settings();
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[0]->text(), QStringLiteral("0 - Не используется"));
    EXPECT_EQ(items[8]->text(), QStringLiteral("8 - Шлейф 8"));
    // The ticked item is the one whose index equals the cell's current value.
    EXPECT_TRUE(items[QString(sg->Cell(4, 5)).toInt()]->isChecked());
    // Each item's tag packs the offered value (6) in bits 16..23, column 4 in bits 8..15 and row 5
    // in the low byte, under 2 in the top byte.
    EXPECT_EQ(items[6]->property("Tag").toInt(), (2 << 24) | (6 << 16) | (4 << 8) | 5);
    menu->close();
    // The click handler is called directly with the chosen action. Only door 2's cell takes the
    // value, and door 1 keeps 2.
    Settings()->Editors().PopupMenu_SettingsClick(items[6]);
    EXPECT_EQ(sg->Cell(4, 5), QStringLiteral("6"));
    EXPECT_EQ(sg->Cell(3, 5), QStringLiteral("2")) << "only the chosen door";
    access->SG_SettingsAccessContextPopup(4, 6, QPoint(10, 10));
    // The action count is still the 9 left from the previous popup, and the menu is not shown, so
    // a flag row offers no list.
    EXPECT_TRUE(menu->actions().size() == 9 && !menu->isVisible()) << "no choice on a flag row";

    // One door column: the editor on door 2 is detached.
    sg->SetCurrentCell(4, 15);
    // With the current cell in door 2's column, going to one door hides that column and drops the
    // spin editor's tag to 0.
    access->SetDoorCountSettings(1, false);
    EXPECT_EQ(Settings()->Editors().SpinTag(), 0);
    EXPECT_TRUE(sg->IsColHidden(4));
}

TEST_F(SettingsPagesTest, PrioritiesMoveByDraggingAndReadTheAnswerNames) {
    Connect(TModelKind::Vi8);
    auto* access = Page<app::TAccessPage>();
    ShowSheet(access);
    WaitJournal(5);
    widgets::TStringGrid* prio = access->SG_SettingsFuncsPrio;
    // The grid must be laid out before cell rectangles exist, and the drag below needs real
    // coordinates.
    form_->resize(1000, 900);
    form_->show();
    ASSERT_TRUE(WaitUntil([&] { return !prio->CellRect(0, 5).isEmpty(); }));
    // Drag "Поставить на охрану" (row 5) by its press count onto the top row.
    ASSERT_EQ(prio->Cell(1, 5), QStringLiteral("Поставить на охрану"));
    // Pressing on column 0 of row 5 and releasing on row 4 moves that row's name up by one.
    widgets::test::SendMouse(*prio, QEvent::MouseButtonPress, prio->CellRect(0, 5).center());
    widgets::test::SendMouse(*prio, QEvent::MouseButtonRelease, prio->CellRect(0, 4).center());
    EXPECT_EQ(prio->Cell(1, 4), QStringLiteral("Поставить на охрану"));
    // Only the names move. Column 0 keeps 0..4 in row order.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(prio->Cell(0, 4 + i), QString::number(i)) << "press counts stay";
    ClearJournal();
    // The row-3 header writes the list: 0xC7 with 02 01 03 04 05, the numbers in the new row
    // order, padded with zeros to eight bytes.
    access->SG_SettingsFuncsPrioHeaderClick(1, 3);
    EXPECT_EQ(Hex(WaitJournal(1)), Hex({{0xC7, std::string("\x02\x01\x03\x04\x05\x00\x00\x00", 8)}}));

    // The row-1 header reads the list back. The rows are refilled from the answer, with the name
    // in column 1 and its number in column 2.
    access->SG_SettingsFuncsPrioHeaderClick(1, 1);
    WaitJournal(2);
    const QStringList names = {"Открыть дверь", "Поставить на охрану", "Установить \"свободный проход\"",
                               "Снять \"свободный проход\"", "Установить \"заблокировано\""};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(prio->Cell(1, 4 + i), names[i]);
        EXPECT_EQ(prio->Cell(2, 4 + i), QString::number(i + 1));
    }
}

// ---- Mode ---------------------------------------------------------------------------

TEST_F(SettingsPagesTest, SettingModesMarksTheRowAndSetsTheDoorColumns) {
    app::TFormMain& form = Connect(TModelKind::Vi8);
    auto* mode = Page<app::TModePage>();
    auto* access = Page<app::TAccessPage>();
    widgets::TStringGrid* sg = mode->SG_SettingsMode;
    ShowSheet(mode);
    // The mode page's refresh is version then mode only.
    EXPECT_EQ(Hex(WaitJournal(2)), Hex({Req("get_version"), Req("get_mode")}));
    // Column 1 marks the controller's current mode row with "<<<<<".
    EXPECT_EQ(sg->Cell(1, 2), QStringLiteral("<<<<<")) << "the simulator's VI8 starts in mode 2";
    EXPECT_EQ(sg->Cell(1, 1), QString());

    // No row chosen: a message, nothing sent.
    ClearJournal();
    // No row is selected, so only the message box appears.
    mode->Btn_SetModeClick();
    EXPECT_EQ(boxes_.back().second, QStringLiteral("Выберите режим для установки"));
    // With the reset box off, setting a mode asks nothing. Each case sends the mode, then reads it
    // back, and the access grid and the channel panel's mode label follow it.
    mode->CheckBox_ModeResetSettings->setChecked(false);
    const struct {
        int row;
        bool twoDoors;
        const char* caption16;
        const char* label;
    } cases[] = {{1, false, "Время открывания двери <-- (с)", "1 ДВЕРЬ"},
                 {3, true, "Время открывания двери по кнопке <-- (с)", "ТУРНИКЕТ"}};
    for (const auto& c : cases) {
        sg->SetCurrentCell(0, c.row);
        mode->Btn_SetModeClick();
        WaitJournal(2);
        EXPECT_EQ(sg->Cell(1, c.row), QStringLiteral("<<<<<")) << c.row;
        // Single-door mode hides door 2's column, and the turnstile mode shows it.
        EXPECT_EQ(access->SG_SettingsAccess->IsColHidden(4), !c.twoDoors) << c.row;
        EXPECT_EQ(access->SG_SettingsAccess->Cell(0, 16), QString::fromUtf8(c.caption16));
        EXPECT_EQ(form.ChannelPanel()->Label_QDMode->text(), QString::fromUtf8(c.label));
        ClearJournal();
    }

    // With the reset box ticked the mode change is asked first: No sends nothing, Yes resets the doors.
    mode->CheckBox_ModeResetSettings->setChecked(true);
    // Door 1 is given non-default values, so the reset can be seen afterwards.
    OnController([](qd::sim::TSimController& c) { qd::sim::test::Ask(c, "set_door", {1, 0x01, 0x21, 9, 9, 9, 9}); });
    ClearJournal();
    sg->SetCurrentCell(0, 2);
    // The answer for the next question is set before the click that asks it.
    dialogs_->AnswerQuestion(false);
    mode->Btn_SetModeClick();
    EXPECT_EQ(boxes_.back().first, QStringLiteral("Режим"));
    EXPECT_EQ(boxes_.back().second, QStringLiteral("Установить режим \"2 - Две независимые двери\"? Настройки "
                                                   "шлейфов, доступа и выходов будут заменены заводскими."));
    WaitIdle();
    EXPECT_TRUE(Journal().empty());
    dialogs_->AnswerQuestion(true);
    mode->Btn_SetModeClick();
    // Yes sends set_mode with the chosen mode 2 and 255, then reads the mode.
    EXPECT_EQ(Hex(WaitJournal(2)), Hex({Req("set_mode", {2, 255}), Req("get_mode")}));
    OnController([](qd::sim::TSimController& c) {
        // The 9s written above are gone: door 1 now answers the same as the query with argument
        // 0x81.
        EXPECT_EQ(qd::sim::test::Ask(c, "get_door", {1}).payload, qd::sim::test::Ask(c, "get_door", {0x81}).payload);
    });
}

TEST_F(SettingsPagesTest, FourReaderModelOffersItsTwoModesAndTwoDoors) {
    Connect(TModelKind::Vi8FourReaders);
    auto* mode = Page<app::TModePage>();
    auto* access = Page<app::TAccessPage>();
    widgets::TStringGrid* sg = mode->SG_SettingsMode;
    // The header row plus this model's two modes. Nothing is selected before a refresh.
    ASSERT_EQ(sg->RowCount(), 3);
    EXPECT_EQ(sg->Cell(0, 1), QStringLiteral("4 - Две двери в 2х направлениях"));
    EXPECT_EQ(sg->Cell(0, 2), QStringLiteral("5 - Шлюз"));
    EXPECT_TRUE(sg->SelectedRows().isEmpty());
    ShowSheet(mode);
    WaitJournal(2);
    // The mode read marks the first row (mode 4). Both door columns show, and the row-17 caption
    // is the closing-time wording.
    EXPECT_EQ(sg->Cell(1, 1), QStringLiteral("<<<<<"));
    EXPECT_FALSE(access->SG_SettingsAccess->IsColHidden(4));
    EXPECT_EQ(access->SG_SettingsAccess->Cell(0, 17), QStringLiteral("Время закрывания двери <-- (с)"));
}

TEST_F(SettingsPagesTest, ChoosingVi8ByHandWhileDisconnectedGivesTwoDoorsByButton) {
    // No connection here. The door count is set to one first, so the change made by choosing the
    // type is visible.
    app::TFormMain& form = Open();
    auto* access = Page<app::TAccessPage>();
    access->SetDoorCountSettings(1, false);
    app::TChannelPanel* panel = form.ChannelPanel();
    const int vi8 = panel->CB_QDType->findText(QStringLiteral("VI8"), Qt::MatchStartsWith);
    ASSERT_GE(vi8, 0);
    panel->CB_QDType->setCurrentIndex(vi8);
    // The change handler is called directly with the chosen index.
    form.CB_QDTypeChange(vi8);
    EXPECT_FALSE(access->SG_SettingsAccess->IsColHidden(4));
    EXPECT_EQ(access->SG_SettingsAccess->Cell(0, 16), QStringLiteral("Время открывания двери по кнопке <-- (с)"));
}

// ---- Ethernet -----------------------------------------------------------------------

TEST_F(SettingsPagesTest, EthernetWritesAddressesAndReadsThemBack) {
    Connect(TModelKind::Vi8);
    auto* eth = Page<app::TEthernetPage>();
    ShowSheet(eth);
    // The Ethernet page's refresh is version then the Ethernet settings.
    EXPECT_EQ(Hex(WaitJournal(2)), Hex({Req("get_version"), Req("get_ETH_settings")}));
    EXPECT_EQ(eth->Edit_SettingsEthMask->text(), QStringLiteral("255.255.255.0"));
    eth->Edit_SettingsEthIPA->setText(QStringLiteral("192.168.1.10"));
    eth->Edit_SettingsEthMAC->setText(QStringLiteral("FE-DC-BA-98-76-54"));
    eth->Edit_SettingsEthGW->setText(QStringLiteral("192.168.1.254"));
    eth->Edit_SettingsEthMultiIPA->setText(QStringLiteral("235.1.1.236"));
    eth->Edit_SettingsEthPort->setText(QStringLiteral("10240"));
    eth->CheckBox_NoLinkEvents->setChecked(true);
    ClearJournal();
    eth->Btn_SettingsEthSetClick();
    // The write is followed by one read back of the settings.
    const auto sent = WaitJournal(2);
    ASSERT_EQ(sent.size(), 2u);
    const std::string& p = sent[0].second;
    ASSERT_EQ(p.size(), 26u);
    // The MAC goes out last octet first: FE-DC-BA-98-76-54 becomes 54 76 98 BA DC FE.
    EXPECT_EQ(p.substr(0, 6), std::string("\x54\x76\x98\xBA\xDC\xFE", 6));
    EXPECT_EQ(p.substr(6, 4), std::string("\x0A\x01\xA8\xC0", 4));
    EXPECT_EQ(sent[1], Req("get_ETH_settings"));
    // After the read back, each edit shows what was written. The mask kept the value the simulator
    // reported.
    for (auto [edit, text] : {std::pair{eth->Edit_SettingsEthIPA, "192.168.1.10"},
                              {eth->Edit_SettingsEthMAC, "FE-DC-BA-98-76-54"},
                              {eth->Edit_SettingsEthMask, "255.255.255.0"},
                              {eth->Edit_SettingsEthGW, "192.168.1.254"},
                              {eth->Edit_SettingsEthMultiIPA, "235.1.1.236"},
                              {eth->Edit_SettingsEthPort, "10240"}})
        EXPECT_EQ(edit->text(), QString::fromUtf8(text));
    EXPECT_EQ(eth->PanelSettingsEth_MAC->text(), QStringLiteral("FE-DC-BA-98-76-54"));
    EXPECT_TRUE(eth->CheckBox_NoLinkEvents->isChecked());
    // Clearing empties the MAC edit, and a double click on the panel copies the reported MAC back
    // into it.
    eth->Btn_EthClearMACClick();
    EXPECT_EQ(eth->Edit_SettingsEthMAC->text(), QString());
    eth->PanelSettingsEth_MACDblClick();
    EXPECT_EQ(eth->Edit_SettingsEthMAC->text(), QStringLiteral("FE-DC-BA-98-76-54"));

    // Bad input: the box, nothing sent, the edits as typed.
    const struct {
        QLineEdit* edit;
        const char* text;
        const char* message;
    } bad[] = {
        {eth->Edit_SettingsEthIPA, "192.168.1", "Ошибка в адресе \"192.168.1\""},
        {eth->Edit_SettingsEthIPA, "192.168.1.256", "Ошибка в адресе \"192.168.1.256\""},
        {eth->Edit_SettingsEthMask, "1.2.3.4.5", "Ошибка в адресе \"1.2.3.4.5\""},
        {eth->Edit_SettingsEthMAC, "00-08-DC-01-02", "Ошибка в адресе \"00-08-DC-01-02\""},
        {eth->Edit_SettingsEthMAC, "00-08-DC-01-02-100", "Ошибка в адресе \"00-08-DC-01-02-100\""},
        {eth->Edit_SettingsEthPort, "abc", "Ошибка в номере порта \"abc\""},
        {eth->Edit_SettingsEthPort, "70000", "Ошибка в номере порта \"70000\""},
    };
    // Each case breaks one field and restores it at the end, so the next case has only its own
    // error. Examples are an address with three parts, an octet of 256, a MAC with five parts or
    // an octet of 100, and a port that is not a number or is above 65535.
    for (const auto& b : bad) {
        const QString good = b.edit->text();
        b.edit->setText(QString::fromUtf8(b.text));
        ClearJournal();
        const std::size_t before = boxes_.size();
        eth->Btn_SettingsEthSetClick();
        WaitIdle();
        ASSERT_EQ(boxes_.size(), before + 1) << b.text;
        EXPECT_EQ(boxes_.back(), std::make_pair(QStringLiteral("Ошибка"), QString::fromUtf8(b.message)));
        EXPECT_TRUE(Journal().empty()) << b.text;
        EXPECT_EQ(b.edit->text(), QString::fromUtf8(b.text));
        b.edit->setText(good);
    }
}

// Writing another address into the controller the channel talks to: the user
// is told where it answers now and may move the channel with it. A channel
// that sends elsewhere (a gateway) is not the controller's own: the page reads
// back as usual.
TEST_F(SettingsPagesTest, EthernetAddressChangeOffersToMoveTheChannel) {
    // The no pass runs first and the yes pass second, each on a fresh connection.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        app::TFormMain& form = Connect(TModelKind::Vi8);
        const QString port = form.ChannelPanel()->Edit_IPP->text();
        auto* eth = Page<app::TEthernetPage>();
        ShowSheet(eth);
        WaitJournal(2);
        // The controller reported 192.168.1.x: the channel reaches it through
        // 127.0.0.1 as through a gateway, so writing asks nothing.
        eth->Edit_SettingsEthIPA->setText(QStringLiteral("127.0.0.1"));
        // The port stays the channel's own port, so only the address differs.
        eth->Edit_SettingsEthPort->setText(port);
        ClearJournal();
        eth->Btn_SettingsEthSetClick();
        // A write to an address that is not the channel's own ends with the usual read back.
        EXPECT_EQ(WaitJournal(2).back(), Req("get_ETH_settings"));
        const std::size_t asked = dialogs_->Asked(app::TDialogKind::Question).size();
        // The question record is not cleared by Connect. On the yes pass it still holds the
        // question asked in the no pass, so this first write asks nothing in either pass.
        EXPECT_EQ(asked, yes ? 1u : 0u);

        // Now it reports the channel's own address: moving it is offered.
        dialogs_->AnswerQuestion(yes);
        eth->Edit_SettingsEthIPA->setText(QStringLiteral("127.0.0.3"));
        ClearJournal();
        eth->Btn_SettingsEthSetClick();
        ASSERT_TRUE(WaitUntil([&] { return dialogs_->Asked(app::TDialogKind::Question).size() > asked; }));
        const QString where = QStringLiteral("127.0.0.3:") + port;
        EXPECT_EQ(boxes_.back(), std::make_pair(QStringLiteral("Настройки Ethernet"),
                                                QStringLiteral("Контроллер теперь отвечает по адресу ") + where +
                                                    QStringLiteral(".\nПереключить канал на этот адрес?")));
        // Nothing more goes to the old address.
        guitest::RunEventsFor(100);
        const auto sent = Journal();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, Req("set_ETH_settings").first);
        auto* panel = form.ChannelPanel();
        if (yes) {
            // Yes switches the channel's address to the new one, keeps the port and connects
            // again.
            EXPECT_TRUE(WaitUntil([&] {
                return form.IsConnected() && panel->CB_EditIPA->currentText() == QStringLiteral("127.0.0.3");
            }));
            EXPECT_EQ(panel->Edit_IPP->text(), port);
        } else {
            // No leaves the channel where it was and puts the new address in the status line.
            EXPECT_EQ(panel->CB_EditIPA->currentText(), QStringLiteral("127.0.0.1"));
            EXPECT_EQ(Text("Label_Status1"),
                      QStringLiteral("Контроллер теперь отвечает по адресу ") + where);
        }
    }
}

class EthModuleTest : public SettingsPagesTest,
                      public ::testing::WithParamInterface<std::tuple<qd::sim::TEthModule, const char*, QRgb>> {};

TEST_P(EthModuleTest, ModuleLabelShowsTheReportedModule) {
    const auto [module, text, colour] = GetParam();
    Connect(TModelKind::Vi8, [module](qd::sim::TControllerConfig& c) { c.ethModule = module; });
    auto* eth = Page<app::TEthernetPage>();
    ShowSheet(eth);
    WaitJournal(2);
    // An empty text stands for no module: the presence box is unticked and both labels are hidden.
    const bool shown = *text != 0;
    EXPECT_EQ(eth->CheckBox_EthPresent->isChecked(), shown);
    EXPECT_EQ(eth->Label_EthModuleType->isVisibleTo(eth), shown);
    EXPECT_EQ(eth->Label_EthModule->isVisibleTo(eth), shown);
    if (shown) {
        EXPECT_EQ(eth->Label_EthModuleType->text(), QString::fromUtf8(text));
        // The label colour is checked only when a module is shown.
        EXPECT_EQ(eth->Label_EthModuleType->palette().color(QPalette::WindowText).rgb(), colour);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, EthModuleTest,
    ::testing::Values(std::make_tuple(qd::sim::TEthModule::Wiz850, "WIZ850io", QColor(Qt::darkGreen).rgb()),
                      std::make_tuple(qd::sim::TEthModule::Wiz820, "WIZ820io", QColor(Qt::darkGreen).rgb()),
                      std::make_tuple(qd::sim::TEthModule::Broken, "НЕ РАБОТАЕТ", QColor(Qt::red).rgb()),
                      std::make_tuple(qd::sim::TEthModule::None, "", QRgb{0})));

// ---- Memory -------------------------------------------------------------------------

TEST_F(SettingsPagesTest, MemoryPageShowsTheSplit) {
    Connect(TModelKind::Vi8);
    auto* mem = Page<app::TMemoryPage>();
    // The memory sheet is hidden by default and must be shown before it can be made current.
    EXPECT_FALSE(Settings()->IsPageShown(mem)) << "the memory sheet stays hidden";
    Settings()->SetPageShown(mem, true);
    ShowSheet(mem);
    // The refresh reads the key-sector split with argument 0.
    EXPECT_EQ(Hex(WaitJournal(2)), Hex({Req("get_version"), Req("get_keys_sectors", {0})}));
    EXPECT_EQ(mem->TrackBar_KeysSectors->maximum(), 8);
    EXPECT_EQ(mem->TrackBar_KeysSectors->value(), 3);
    // Only the start of each line is compared. The key capacity that follows is left out.
    EXPECT_TRUE(mem->Panel_KeysSectorsCur->text().startsWith(QStringLiteral("Память: 1024КБ    Сектора для ключей: 3 из 8     Ключей: 0 из ")));
    EXPECT_TRUE(mem->Panel_KeysSectorsNew->text().startsWith(QStringLiteral("Сектора для ключей: 3 из 8     Ключей: 0 из ")));
}

// ---- Factory reset ------------------------------------------------------------------

TEST_F(SettingsPagesTest, AllBoxAndButtonFollowTheClicks) {
    Open();
    auto* rst = Page<app::TResetPage>();
    // With no group ticked, the reset button is disabled. A single ticked group makes the All box
    // partly checked.
    EXPECT_FALSE(rst->Btn_RstSettings->isEnabled());
    rst->CheckBox_RstSettingsOuts->click();
    EXPECT_EQ(rst->CheckBox_RstSettingsAll->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(rst->Btn_RstSettings->isEnabled());
    // A click on a partly checked All box ticks the four groups and makes it fully checked. A
    // further click clears them all.
    rst->CheckBox_RstSettingsAll->click();  // greyed: all four
    for (QCheckBox* b : {rst->CheckBox_RstSettingsShleifs, rst->CheckBox_RstSettingsReaders,
                         rst->CheckBox_RstSettingsOuts, rst->CheckBox_RstSettingsAccess})
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_EQ(rst->CheckBox_RstSettingsAll->checkState(), Qt::Checked);
    rst->CheckBox_RstSettingsAll->click();
    EXPECT_EQ(rst->CheckBox_RstSettingsAll->checkState(), Qt::Unchecked);
    EXPECT_FALSE(rst->CheckBox_RstSettingsAccess->isChecked());
    EXPECT_FALSE(rst->Btn_RstSettings->isEnabled());
    // All four are ticked again, and then unticking groups one at a time takes the box through
    // partial back to unchecked.
    rst->CheckBox_RstSettingsAll->click();
    rst->CheckBox_RstSettingsReaders->click();
    EXPECT_EQ(rst->CheckBox_RstSettingsAll->checkState(), Qt::PartiallyChecked);
    for (QCheckBox* b : {rst->CheckBox_RstSettingsShleifs, rst->CheckBox_RstSettingsOuts, rst->CheckBox_RstSettingsAccess})
        b->click();
    EXPECT_EQ(rst->CheckBox_RstSettingsAll->checkState(), Qt::Unchecked);
    EXPECT_FALSE(rst->Btn_RstSettings->isEnabled());
}

// Below revision 9 the one-byte reset mask cannot hold Ethernet: the box is cleared and disabled.
TEST_F(SettingsPagesTest, EthernetResetBoxNeedsRevisionNine) {
    app::TFormMain& form = Open();
    auto* rst = Page<app::TResetPage>();
    QCheckBox* box = rst->CheckBox_RstSettingsEth;
    // This code gives an Ethernet model whose Ethernet box is shown and enabled.
    form.ApplyModel(0x3320, 2, false);
    ASSERT_TRUE(box->isVisibleTo(rst));
    ASSERT_TRUE(box->isEnabled());
    box->click();
    EXPECT_TRUE(rst->Btn_RstSettings->isEnabled());
    // Dropping to revision 8 clears the ticked box. Since it was the only tick, the button is
    // disabled again.
    form.ApplyModel(0x3308, 2, false);  // Ethernet, revision 8
    EXPECT_TRUE(box->isVisibleTo(rst));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->toolTip(), QStringLiteral("Не поддерживается версией прошивки контроллера"));
    EXPECT_FALSE(rst->Btn_RstSettings->isEnabled()) << "a lone Ethernet tick is gone with it";
    form.ApplyModel(0x230F, 1, false);  // QD2: no Ethernet
    EXPECT_FALSE(box->isVisibleTo(rst));
}

struct TResetCase {
    const char* box;
    uint16_t mask;  // the group it resets
};

class ResetGroupTest : public SettingsPagesTest, public ::testing::WithParamInterface<TResetCase> {};

// Every group holds a value that is not factory; resetting one group brings back exactly that group.
TEST_P(ResetGroupTest, ResettingOneGroupRestoresExactlyIt) {
    const TResetCase c = GetParam();
    Connect(TModelKind::Vi8);
    using qd::sim::test::Ask;
    struct TProbe {
        uint16_t group;
        const char* get;
        std::vector<uint64_t> args;
    };
    // Each probe reads one group after the reset. Both get_readers (0x02) and get_cr_settings
    // (0x200) belong to the readers group, whose mask is 0x202.
    const std::vector<TProbe> probes = {{0x01, "get_shleif", {1}},   {0x02, "get_readers", {}},
                                        {0x200, "get_cr_settings", {1}},      {0x04, "get_port_alg", {1}},
                                        {0x08, "get_door", {1}},     {0x100, "get_ETH_settings", {}}};
    std::vector<std::string> changed;
    // Every group is set to a non-factory value, and the answers are recorded before the reset.
    OnController([&](qd::sim::TSimController& s) {
        ASSERT_EQ(Ask(s, "set_shleif", {1, 0x21, 0x12, 1, 2, 3}).error, 0);
        ASSERT_EQ(Ask(s, "set_readers", {1, 0}).error, 0);
        ASSERT_EQ(Ask(s, "set_cr_settings", {1, 3}).error, 0);
        ASSERT_EQ(Ask(s, "set_port_alg7", {1, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9}).error, 0);
        ASSERT_EQ(Ask(s, "set_door", {1, 0x01, 0x21, 9, 9, 9, 9}).error, 0);
        ASSERT_EQ(Ask(s, "set_ETH_settings", {0, 0, 0x0A000001, 0xFF000000, 0x0A0000FE, 0xEB0101EB, 4000, 8}).error, 0);
        for (const auto& p : probes) changed.push_back(Ask(s, p.get, p.args).payload);
    });
    auto* rst = Page<app::TResetPage>();
    ShowSheet(rst);
    rst->findChild<QCheckBox*>(QString::fromLatin1(c.box))->click();
    ClearJournal();
    dialogs_->AnswerQuestion(true);
    // The question is answered yes, and exactly one reset request is expected.
    rst->Btn_RstSettingsClick();
    ASSERT_EQ(WaitJournal(1).size(), 1u);
    EXPECT_EQ(Text("Label_Status1"), QStringLiteral("Заводские настройки установлены"));
    OnController([&](qd::sim::TSimController& s) {
        // A probe's answer must change exactly when its group bit is in the case's mask. For
        // Readers (0x202) only get_readers and get_cr_settings differ, and the other four answers
        // stay the same.
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const std::string now = Ask(s, probes[i].get, probes[i].args).payload;
            const bool reset = (c.mask & probes[i].group) != 0;
            EXPECT_EQ(now != changed[i], reset) << probes[i].get;
        }
    });
}

// The readers case carries both readers bits, 0x02 and 0x200. Each other case carries one bit.
INSTANTIATE_TEST_SUITE_P(Groups, ResetGroupTest,
                         ::testing::Values(TResetCase{"CheckBox_RstSettingsShleifs", 0x01},
                                           TResetCase{"CheckBox_RstSettingsReaders", 0x202},
                                           TResetCase{"CheckBox_RstSettingsOuts", 0x04},
                                           TResetCase{"CheckBox_RstSettingsAccess", 0x08},
                                           TResetCase{"CheckBox_RstSettingsEth", 0x100}),
                         [](const auto& param) { return std::string(param.param.box + 18); });

TEST_F(SettingsPagesTest, ReadersResetByteOrWordAndNoSendsNothing) {
    for (TModelKind model : {TModelKind::Vi8, TModelKind::Vi8OneDoor}) {
        Connect(model);
        auto* rst = Page<app::TResetPage>();
        // The VI8 shows the Ethernet box and resets with the two-byte request (0x0202 for
        // readers). The one-door model hides that box and sends the one-byte request with 0x02.
        const bool word = model == TModelKind::Vi8;
        EXPECT_EQ(rst->CheckBox_RstSettingsEth->isVisibleTo(rst), word);
        ShowSheet(rst);
        rst->CheckBox_RstSettingsReaders->click();
        ClearJournal();
        // Answering no sends nothing after the titled question.
        dialogs_->AnswerQuestion(false);
        rst->Btn_RstSettingsClick();
        WaitIdle();
        EXPECT_TRUE(Journal().empty());
        EXPECT_EQ(boxes_.back().first, QStringLiteral("Заводские настройки"));
        dialogs_->AnswerQuestion(true);
        rst->Btn_RstSettingsClick();
        EXPECT_EQ(Hex(WaitJournal(1)), Hex({word ? Req("reset_settings2", {0x0202}) : Req("reset_settings", {0x02})}));
    }
}

// Every page of this tab that a VI8 shows reads without an error line (as the demo's VI8 does).
TEST_F(SettingsPagesTest, Vi8ServesEveryPageWithoutAnErrorLine) {
    Connect(TModelKind::Vi8);
    auto* mem = Page<app::TMemoryPage>();
    Settings()->SetPageShown(mem, true);
    // Each sheet is paired with the number of requests its refresh sends.
    const std::vector<std::pair<app::TSettingsSubPage*, std::size_t>> sheets = {
        {Page<app::TModePage>(), 2}, {Page<app::TAccessPage>(), 5}, {mem, 2}, {Page<app::TEthernetPage>(), 2}};
    for (const auto& [page, requests] : sheets) {
        ShowSheet(page);
        EXPECT_EQ(WaitJournal(requests).size(), requests) << page->objectName().toStdString();
    }
    auto* rst = Page<app::TResetPage>();
    ShowSheet(rst);
    rst->CheckBox_RstSettingsAll->click();
    rst->CheckBox_RstSettingsEth->click();
    dialogs_->AnswerQuestion(true);
    rst->Btn_RstSettingsClick();
    // All ticks the four shown groups and Ethernet adds its own: 0x0F for the four groups, plus
    // 0x200 for readers and 0x100 for Ethernet, gives 0x030F.
    EXPECT_EQ(Hex(WaitJournal(1)), Hex({Req("reset_settings2", {0x030F})}));
    // The error log of the errors window must be empty after all these reads and the reset.
    auto* log = form_->FormErrors()->findChild<QPlainTextEdit*>(QStringLiteral("FErrLog"));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->toPlainText(), QString());
}

// ---- Visibility ---------------------------------------------------------------------

TEST_F(SettingsPagesTest, SheetsFollowTheModel) {
    const struct {
        TModelKind model;
        bool doors, ethernet, present;
    } cases[] = {{TModelKind::Vi8, true, true, true},
                 {TModelKind::Vi8FourReaders, true, true, false},
                 {TModelKind::Di4, true, false, false},
                 {TModelKind::Qd2, true, false, false},
                 {TModelKind::AlarmOnly, false, false, false}};
    // For each model, the door, mode and Ethernet sheets, the Ethernet reset box and the
    // module-present box follow the model. The readers reset box shows for every model.
    for (const auto& c : cases) {
        Connect(c.model);
        auto* access = Page<app::TAccessPage>();
        auto* mode = Page<app::TModePage>();
        auto* eth = Page<app::TEthernetPage>();
        auto* rst = Page<app::TResetPage>();
        const char* name = qd::sim::ModelSpec(c.model).name.data();
        EXPECT_EQ(Settings()->IsPageShown(access), c.doors) << name;
        EXPECT_EQ(Settings()->IsPageShown(mode), c.doors) << name;
        EXPECT_EQ(Settings()->IsPageShown(eth), c.ethernet) << name;
        EXPECT_EQ(rst->CheckBox_RstSettingsEth->isVisibleTo(rst), c.ethernet) << name;
        EXPECT_EQ(eth->CheckBox_EthPresent->isVisibleTo(eth), c.present) << name;
        EXPECT_TRUE(rst->CheckBox_RstSettingsReaders->isVisibleTo(rst)) << name;
    }
}

}  // namespace
