// The events tab against the in-process simulator over loopback UDP: bursts
// that read and mark new records, re-reads that mark nothing, the tab switch
// and a silent controller in the middle of a chain, the menus, the
// description columns with their settings, and the keyboard commands.
#include <QAction>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "app/channel_panel.h"
#include "app/log_windows.h"
#include "events/page_events.h"
#include "status/page_status.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "device/qd_event.h"
#include "eventlog/event_log.h"
#include "gui_test_util.h"
#include "sim_window.h"
#include "protocol/qd_channel.h"
#include "protocol/qd_cmd.h"
#include "sim/sim_server.h"
#include "widgets/string_grid.h"

namespace {

using guitest::RunEventsFor;
using guitest::TWindowFixture;
using guitest::ConnectWindow;
using guitest::EngineIdle;
using guitest::StartSimUdp;
using guitest::WaitUntil;
using qd::sim::TControllerConfig;
using qd::sim::TSimController;
using qd::sim::TSimServer;

constexpr int kLongMs = 30000;
// 2026-12-15 12:30:00 on the window's clock; the simulator starts there too.
const qd::TDateTime kNow = qd::EncodeDateTime(2026, 12, 15, 12, 30, 0);

uint8_t Code(const char* name) { return static_cast<uint8_t>(qd::FindRequest(name)->code & 0xFF); }

std::string RecordBytes(const qd::sim::TEventRecord& r) { return std::string(r.begin(), r.end()); }

class EventsTab : public TWindowFixture {
protected:
    TControllerConfig Config(uint32_t events, uint32_t capacity = 1000) {
        TControllerConfig c;
        c.model = qd::sim::TModelKind::Vi8;
        c.address = 1;
        c.keys = 10;
        c.events = events;
        c.eventCapacity = capacity;
        c.startDevTime = qd::DateTimeToDevTime(kNow);
        return c;
    }
    void StartSim(const TControllerConfig& config) {
        std::string error;
        port_ = StartSimUdp(sim_, config, error);
        ASSERT_NE(port_, 0) << error;
    }
    template <class F>
    void OnController(F f) {
        sim_.Run([&](TSimServer& server) { f(server.Bus().At(0)); });
    }
    // What the ring holds: the prefilled records and those written since (the
    // clock set by the identification logs one).
    uint32_t Stored() {
        uint32_t n = 0;
        OnController([&](TSimController& c) { n = c.Events().Stored(); });
        return n;
    }
    uint32_t Oldest() {
        uint32_t n = 0;
        OnController([&](TSimController& c) { n = c.Events().Oldest(); });
        return n;
    }
    uint32_t Unread() {
        uint32_t n = 0;
        OnController([&](TSimController& c) { n = c.Events().Unread(); });
        return n;
    }
    std::vector<uint8_t> JournalCodes() {
        std::vector<uint8_t> codes;
        OnController([&](TSimController& c) {
            for (const auto& h : c.Journal()) codes.push_back(h.code);
        });
        return codes;
    }
    // The raw dumps of the stored records from `first`, `count` of them, in ring order.
    std::vector<std::string> RingDumps(uint32_t first, uint32_t count) {
        std::vector<std::string> dumps;
        OnController([&](TSimController& c) {
            for (uint32_t i = 0; i < count; ++i)
                dumps.push_back(qd::EventRawHex(RecordBytes(*c.Events().At((first + i) % c.Events().Capacity()))));
        });
        return dumps;
    }
    app::TFormMain& OpenConnected() {
        app::TFormMain& form = Open();
        form.SetNow([] { return kNow; });
        EXPECT_TRUE(ConnectWindow(form, port_, QStringLiteral("0001")));
        EXPECT_TRUE(WaitUntil([&] { return form.VersionCode() != 0; }));
        // Identification sets the clock; wait for it before looking at the journal.
        EXPECT_TRUE(WaitUntil([&] { return EngineIdle(form); }));
        return form;
    }
    app::TEventsPage* Page() { return form_->EventsPage(); }
    widgets::TStringGrid* Grid() { return Page()->SG_Events; }
    void ShowEvents() { form_->ShowTab(app::tabEvents); }
    int Rows() { return Grid()->DataRowCount(); }
    std::vector<std::string> RowDumps(int from = 1) {
        std::vector<std::string> dumps;
        for (int r = from; r < Grid()->RowCount(); ++r) dumps.push_back(Grid()->Cell(4, r).toStdString());
        return dumps;
    }
    // Waits for the controller to have nothing new and every row to be shown.
    bool ReadsSettle(int rows) {
        return WaitUntil([&] { return Unread() == 0 && Rows() == rows && !Page()->Reading(); }, kLongMs);
    }
    bool MarkAllRead() {
        form_->Engine().SubmitCommandLine("del_events_older 0", 1);
        return WaitUntil([&] { return Unread() == 0; });
    }

    app::TSimThread sim_;
    uint16_t port_ = 0;
};

TEST_F(EventsTab, BurstsReadEveryNewRecordOnceInRingOrderAndFollowNewOnes) {
    StartSim(Config(200));
    app::TFormMain& form = OpenConnected();
    OnController([](TSimController& c) { c.ClearJournal(); });
    const int stored = static_cast<int>(Stored());
    EXPECT_EQ(stored, 201);  // 200 and the clock setting
    ShowEvents();
    ASSERT_TRUE(ReadsSettle(stored)) << Rows() << " rows, " << Unread() << " new";
    EXPECT_EQ(Text("StaticText_EventsCount"), QString::number(stored));
    EXPECT_EQ(RowDumps(), RingDumps(0, 201));
    // The decoder's texts, time and code in their cells.
    OnController([&](TSimController& c) {
        const std::string raw = RecordBytes(*c.Events().At(7));
        const std::string text = qd::DecodeEvent(raw);
        EXPECT_EQ(Grid()->Cell(2, 8).toStdString(), text.substr(0, text.find('\n')));
        EXPECT_EQ(Grid()->Cell(3, 8).toStdString(), text.substr(text.find('\n') + 1));
        char code[16];
        std::snprintf(code, sizeof code, "%.03d %.02Xh", raw[4] & 0xFF, raw[4] & 0xFF);
        EXPECT_EQ(Grid()->Cell(1, 8).toStdString(), code);
        EXPECT_EQ(Grid()->Cell(0, 8).toStdString().size(), 18u);
    });
    EXPECT_TRUE(WaitUntil([&] { return Text("StaticText_EventsInfo") == QStringLiteral("Новых: 0, Память: 1000, [0..201..201]"); }))
        << Text("StaticText_EventsInfo").toStdString();

    // On the wire, background polls (get_events_info) aside: three full bursts, then
    // the last six records and the NACK 4 that ends the fourth.
    std::vector<uint8_t> chain;
    const std::vector<uint8_t> codes = JournalCodes();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == Code("del_event") && i + 1 < codes.size()) {
            EXPECT_EQ(codes[i + 1], Code("get_events_info")) << i;
        }
        if (codes[i] != Code("get_events_info")) chain.push_back(codes[i]);
    }
    std::vector<uint8_t> want;
    for (int burst = 0; burst < 3; ++burst) {
        want.push_back(Code("get_event_raw"));
        want.insert(want.end(), 64, Code("del_event_get_raw"));
        want.push_back(Code("del_event"));
    }
    want.push_back(Code("get_event_raw"));
    want.insert(want.end(), 6, Code("del_event_get_raw"));
    EXPECT_EQ(chain, want);

    // A record that arrives while the tab is open shows up by itself.
    OnController([](TSimController& c) { c.AddEvent(qd::TSteadyClock().NowMs(), 0x0B, 0, 1, 0x1122334455667788ull); });
    ASSERT_TRUE(ReadsSettle(202));
    EXPECT_EQ(Grid()->Cell(1, 202), QStringLiteral("011 0Bh"));
    EXPECT_EQ(Text("StaticText_EventsCount"), QStringLiteral("202"));
    (void)form;
}

TEST_F(EventsTab, OldFirmwareSummaryHasTwoPositions) {
    TControllerConfig config = Config(5);
    config.oldFirmware = true;
    StartSim(config);
    OpenConnected();
    ShowEvents();
    ASSERT_TRUE(ReadsSettle(6));
    EXPECT_TRUE(WaitUntil([&] { return Text("StaticText_EventsInfo") == QStringLiteral("Новых: 0, Память: 1000, [6..6]"); }))
        << Text("StaticText_EventsInfo").toStdString();
}

TEST_F(EventsTab, LastTenReadsTheNewestOldestFirstAndMarksNothing) {
    StartSim(Config(30));
    OpenConnected();
    ShowEvents();
    ASSERT_TRUE(ReadsSettle(31));
    uint32_t readBefore = 0;
    OnController([&](TSimController& c) { readBefore = c.Events().Read(); });
    Page()->Btn_EventsLast10->click();
    ASSERT_TRUE(WaitUntil([&] { return Rows() == 41 && !Page()->Reading(); }, kLongMs));
    const auto rows = RowDumps();
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 31, rows.end()), RingDumps(21, 10));
    EXPECT_EQ(Text("Label_Status1"), QStringLiteral("Чтение событий завершено"));
    OnController([&](TSimController& c) {
        EXPECT_EQ(c.Events().Unread(), 0u);
        EXPECT_EQ(c.Events().Read(), readBefore);
    });
}

TEST_F(EventsTab, AllOnAFullFourValueRingReadsItsNineHundredNinetyNineAndBurstsWaitForIt) {
    TControllerConfig config = Config(999);
    config.oldFirmware = true;
    StartSim(config);
    OpenConnected();
    ASSERT_TRUE(MarkAllRead());
    ShowEvents();
    OnController([](TSimController& c) { c.ClearJournal(); });
    // 999 records and the clock setting: the ring is full from position 1.
    ASSERT_EQ(Stored(), 999u);
    ASSERT_EQ(Oldest(), 1u);
    const auto ring = RingDumps(1, 999);
    Page()->Btn_EventsLastAll->click();
    // A record that arrives during the re-read is read by a burst only after it.
    ASSERT_TRUE(WaitUntil([&] { return Rows() >= 100; }, kLongMs));
    OnController([](TSimController& c) { c.AddEvent(qd::TSteadyClock().NowMs(), 0x2A, 1); });
    ASSERT_TRUE(ReadsSettle(1000)) << Rows() << " rows";
    const auto rows = RowDumps();
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 999), ring);
    EXPECT_EQ(Grid()->Cell(1, 1000), QStringLiteral("042 2Ah"));
    const std::vector<uint8_t> codes = JournalCodes();
    std::size_t lastIdx = 0, firstBurst = codes.size();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == Code("get_event_raw_idx")) lastIdx = i;
        if (codes[i] == Code("get_event_raw") && firstBurst == codes.size()) firstBurst = i;
    }
    EXPECT_GT(firstBurst, lastIdx);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), Code("get_event_raw_idx")), 999);
}

TEST_F(EventsTab, FiftyOnAWrappedRingReadsItsTwentyFromTheOldest) {
    TControllerConfig config = Config(20);
    config.ringStart = 990;
    StartSim(config);
    OpenConnected();
    ASSERT_TRUE(MarkAllRead());
    ShowEvents();
    Page()->Btn_EventsLast50->click();
    ASSERT_TRUE(WaitUntil([&] { return Rows() == 21 && !Page()->Reading(); }, kLongMs));
    EXPECT_EQ(RowDumps(), RingDumps(990, 21));  // 20 and the clock setting, through 999 and 0 to 10
    EXPECT_EQ(RowDumps()[9], RingDumps(999, 1)[0]);
    EXPECT_EQ(Text("Label_Status1"), QStringLiteral("Чтение событий завершено"));
}

// Rows with consecutive repeats dropped: the record in flight at an interruption may come twice.
std::vector<std::string> WithoutRepeats(const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        if (out.empty() || out.back() != r) out.push_back(r);
    return out;
}

TEST_F(EventsTab, TabSwitchInTheMiddleOfABurstSkipsNothing) {
    StartSim(Config(200));
    sim_.Run([](TSimServer& server) { server.Bus().SetFaults({0.0, 0.0, 3, false, 1}); });  // a slower line
    app::TFormMain& form = OpenConnected();
    ShowEvents();
    ASSERT_TRUE(WaitUntil([&] { return Rows() >= 20; }, kLongMs));
    form.ShowTab(app::tabStatus);
    RunEventsFor(300);
    ShowEvents();
    ASSERT_TRUE(WaitUntil([&] { return Unread() == 0 && !Page()->Reading() && Rows() >= 201; }, kLongMs));
    RunEventsFor(300);  // the last flush
    const auto rows = RowDumps();
    EXPECT_LE(rows.size(), 202u);
    EXPECT_EQ(WithoutRepeats(rows), RingDumps(0, 201));
}

TEST_F(EventsTab, SilentControllerEndsTheChainWithATimeoutAndTheNextPollResumes) {
    StartSim(Config(200));
    // Slow enough answers that the burst is still running when the rows first show,
    // however busy the machine: the window drives the chain, so a slow window slows
    // the chain too.
    sim_.Run([](TSimServer& server) { server.Bus().SetFaults({0.0, 0.0, 20, false, 1}); });
    app::TFormMain& form = OpenConnected();
    ShowEvents();
    ASSERT_TRUE(WaitUntil([&] { return Rows() >= 20; }, kLongMs));
    sim_.Run([](TSimServer& server) { server.Bus().SetFaults({0.0, 0.0, 0, true, 1}); });
    // The chain's query times out: its line in the messages window (status line 1
    // shows the same text until the next poll's exchange begins).
    const QString timeout = QStringLiteral("Таймаут при ожидании ответа");
    auto chainTimedOut = [&] {
        for (const QString& line : form.FormErrors()->Log()->toPlainText().split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("_raw ")) && line.contains(timeout)) return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil(chainTimedOut, kLongMs)) << form.FormErrors()->Log()->toPlainText().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !Page()->Reading(); }));
    const int rowsWhileSilent = Rows();
    RunEventsFor(1000);
    EXPECT_EQ(Rows(), rowsWhileSilent);
    sim_.Run([](TSimServer& server) { server.Bus().SetFaults({}); });
    ASSERT_TRUE(WaitUntil([&] { return Unread() == 0 && !Page()->Reading() && Rows() >= 201; }, kLongMs));
    RunEventsFor(300);
    EXPECT_EQ(WithoutRepeats(RowDumps()), RingDumps(0, 201));
}

// The answer to the fifth del_event_get_raw of a burst is lost and the engine
// resends the frame. A controller that executes the repeat again marks a
// record read that the burst never received: the list says so in a row of
// its own and the messages window gets the same line.
class EventsLostAnswer : public EventsTab {
protected:
    void BurstWithTheFifthStepLost(bool resendCache) {
        TControllerConfig config = Config(30);
        config.resendCache = resendCache;
        config.lostAnswers = {{"del_event_get_raw", 5}};
        StartSim(config);
        OpenConnected();
        ring_ = RingDumps(0, 31);  // 30 and the clock setting
        ShowEvents();
        // The burst ends with NACK 4; the first ring state after it shows where
        // the read position went (the summary shows that state).
        ASSERT_TRUE(WaitUntil([&] {
            return Unread() == 0 && !Page()->Reading() && Text("StaticText_EventsInfo").startsWith(QStringLiteral("Новых: 0,"));
        }, kLongMs)) << Text("StaticText_EventsInfo").toStdString();
        // Every row flushed into the list: 31 records, or 30 and the warning.
        ASSERT_TRUE(WaitUntil([&] { return Rows() == 31; }, kLongMs)) << Rows();
    }
    QString MessagesText() { return form_->FormErrors()->Log()->toPlainText(); }

    std::vector<std::string> ring_;
    const QString warning_ = QStringLiteral("Внимание: пропущено событий: 1 (в QD помечены как считанные, но не получены)");
};

TEST_F(EventsLostAnswer, AControllerAnsweringTheRepeatFromMemoryShowsEveryRecord) {
    ASSERT_NO_FATAL_FAILURE(BurstWithTheFifthStepLost(true));
    EXPECT_EQ(RowDumps(), ring_);
    EXPECT_FALSE(MessagesText().contains(QStringLiteral("пропущено событий")));
}

TEST_F(EventsLostAnswer, AControllerExecutingTheRepeatSkipsARecordAndTheListSaysSo) {
    ASSERT_NO_FATAL_FAILURE(BurstWithTheFifthStepLost(false));
    std::vector<std::string> shown = RowDumps();
    EXPECT_EQ(shown.back(), "");  // the warning row carries no raw dump
    shown.pop_back();
    std::vector<std::string> expected = ring_;
    expected.erase(expected.begin() + 5);  // the record handed out in the lost answer
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(Grid()->Cell(2, 31), warning_);
    EXPECT_EQ(Grid()->Cell(1, 31), QStringLiteral("---"));
    EXPECT_EQ(Grid()->Cell(0, 31), QStringLiteral("15-12-26  12:30:00"));
    EXPECT_TRUE(MessagesText().contains(warning_)) << MessagesText().toStdString();
    EXPECT_EQ(MessagesText().count(QStringLiteral("пропущено событий")), 1);
}

TEST_F(EventsTab, DelOlderItemsSendTheirArgumentsAndResetMakesEverythingNewAgain) {
    StartSim(Config(50));
    app::TFormMain& form = OpenConnected();  // on the search tab: nothing is read
    OnController([](TSimController& c) { c.ClearJournal(); });
    QMenu* menu = Control<QMenu>("PopupMenu_Events_DelOlder");
    ASSERT_EQ(menu->actions().size(), 5);
    const QStringList captions = {QStringLiteral("события старше часа"), QStringLiteral("события до сегодня"),
                                  QStringLiteral("события старше суток"), QStringLiteral("события старше недели"),
                                  QStringLiteral("все события")};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(menu->actions()[i]->text(), captions[i]);
        EXPECT_EQ(menu->actions()[i]->data().toInt(), i);
    }
    for (int i = 0; i < 4; ++i) menu->actions()[i]->trigger();
    ASSERT_TRUE(WaitUntil([&] {
        int n = 0;
        for (uint8_t c : JournalCodes()) n += c == Code("del_events_older");
        return n == 4;
    }));
    std::vector<int32_t> sent;
    OnController([&](TSimController& c) {
        for (const auto& h : c.Journal())
            if (h.code == Code("del_events_older") && h.payload.size() == 4) {
                uint32_t v = 0;
                for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<uint8_t>(h.payload[static_cast<std::size_t>(b)]);
                sent.push_back(static_cast<int32_t>(v));
            }
    });
    const auto today = static_cast<int32_t>(qd::DateTimeToDevTime(qd::EncodeDateTime(2026, 12, 15)));
    EXPECT_EQ(sent, (std::vector<int32_t>{-3600, today, -86400, -604800}));
    EXPECT_GT(today, 0);
    EXPECT_EQ(today % 86400, 0);
    EXPECT_GT(Unread(), 0u);  // every prefilled record is from the last hours

    menu->actions()[4]->trigger();
    ASSERT_TRUE(WaitUntil([&] { return Unread() == 0; }));

    // "Сделать все события новыми" (the status tab's label menu), then the tab reads them all again.
    Control<QAction>("MenuItem10")->trigger();
    const uint32_t stored = Stored();
    ASSERT_TRUE(WaitUntil([&] { return Unread() == stored; }));
    ShowEvents();
    EXPECT_TRUE(ReadsSettle(static_cast<int>(stored)));
    (void)form;
}

TEST_F(EventsTab, ResetMenuIsAttachedToTheStatusLabelOnceItExists) {
    app::TFormMain& form = Open();
    // Made by the status tab; attached when that tab is shown with it.
    QLabel* label = form.findChild<QLabel*>(QStringLiteral("Label_IsNewMessages"));
    if (!label) {
        label = new QLabel(QStringLiteral("Нет новых событий"), form.StatusPage());
        label->setObjectName(QStringLiteral("Label_IsNewMessages"));
    }
    form.show();
    form.ShowTab(app::tabStatus);
    EXPECT_EQ(label->contextMenuPolicy(), Qt::CustomContextMenu);
    emit label->customContextMenuRequested(QPoint(1, 1));
    QMenu* menu = Control<QMenu>("PopupMenu_ResetEventsRPos");
    EXPECT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
    menu->hide();
}

TEST_F(EventsTab, DescriptionColumnFollowsTheSettingsAndTheControllersMode) {
    WriteSettings(QStringLiteral("DescrFor=1\nCol4W=333\n"));
    Open();
    EXPECT_TRUE(Grid()->IsColShown(3));
    EXPECT_EQ(Grid()->ColWidth(3), 333);
    EXPECT_FALSE(Grid()->IsColShown(2));
    EXPECT_FALSE(Grid()->IsColShown(4));
    EXPECT_TRUE(Page()->RB_DescrForTurn->isChecked());
    // Switching changes no row: both texts are in every row.
    Grid()->AppendRowTexts({QStringLiteral("t\nc\nдверь\nтурникет\nraw\n")});
    Page()->RB_DescrForDoors->setChecked(true);
    EXPECT_TRUE(Grid()->IsColShown(2));
    EXPECT_EQ(Grid()->ColWidth(2), 500);
    EXPECT_FALSE(Grid()->IsColShown(3));
    EXPECT_EQ(Grid()->RowCells(1), (QStringList{"t", "c", "дверь", "турникет", "raw"}));
}

TEST_F(EventsTab, AutoDescriptionTakesTheControllersMode) {
    StartSim(Config(0));
    app::TFormMain& form = OpenConnected();
    form.Engine().SubmitCommandLine("set_mode 3 0", 1);
    ASSERT_TRUE(WaitUntil([&] { return EngineIdle(form); }));
    Page()->CB_DescrAuto->setChecked(true);
    EXPECT_FALSE(Page()->RB_DescrForDoors->isEnabled());
    EXPECT_FALSE(Page()->RB_DescrForTurn->isEnabled());
    ShowEvents();
    ASSERT_TRUE(WaitUntil([&] { return Page()->RB_DescrForTurn->isChecked(); }));
    EXPECT_TRUE(Grid()->IsColShown(3));
    EXPECT_FALSE(Grid()->IsColShown(2));

    form.Engine().SubmitCommandLine("set_mode 2 0", 1);
    form.ShowTab(app::tabSearch);
    ShowEvents();
    ASSERT_TRUE(WaitUntil([&] { return Page()->RB_DescrForDoors->isChecked(); }));
    Page()->CB_DescrAuto->setChecked(false);
    EXPECT_TRUE(Page()->RB_DescrForDoors->isEnabled());
}

TEST_F(EventsTab, ColumnWidthsAndChoicesAreSaved) {
    {
        Open();
        form_->SaveAll();
        app::TSettingsFile ini;
        ASSERT_TRUE(ini.Load(files_.Settings()));
        const std::pair<const char*, const char*> want[] = {{"Col1W", "100"}, {"Col2W", "75"}, {"Col3W", "500"},
                                                            {"Col4W", "500"}, {"Col5W", "0"}, {"DescrAuto", "0"},
                                                            {"DescrFor", "0"}};
        for (const auto& [key, value] : want)
            EXPECT_EQ(ini.Value(QLatin1String(key)).value_or(QString()), QLatin1String(value)) << key;
        // The user widens the door column.
        Grid()->SetColWidth(2, 420);
        emit Grid()->colResized(2, 420);
        Page()->CB_DescrAuto->setChecked(true);
        form_->SaveAll();
        form_.reset();
    }
    WriteSettings(QStringLiteral("Col1W=-5\nCol2W=0\nCol3W=9\nCol5W=77\n"));
    Open();
    EXPECT_EQ(Page()->ColumnWidth(0), 100);  // negative: the design width stays
    EXPECT_EQ(Page()->ColumnWidth(1), 0);
    EXPECT_EQ(Page()->ColumnWidth(2), 500);  // 10 or less: the default
    EXPECT_EQ(Page()->ColumnWidth(4), 77);
    EXPECT_FALSE(Grid()->IsColShown(4));  // never shown
}

TEST_F(EventsTab, ResizedDoorColumnIsSavedAsCol3W) {
    Open();
    Grid()->SetColWidth(2, 420);
    emit Grid()->colResized(2, 420);
    form_->SaveAll();
    app::TSettingsFile ini;
    ASSERT_TRUE(ini.Load(files_.Settings()));
    EXPECT_EQ(ini.Value(QStringLiteral("Col3W")).value_or(QString()), QStringLiteral("420"));
}

struct TKeyCase {
    const char* what;
    QStringList doorTexts;
    QString keys;
};

TEST_F(EventsTab, KeyboardCommands) {
    Open();
    const std::vector<TKeyCase> cases = {
        {"key texts", {"Канал 1 - Неизвестный ключ (ключ: 00000000001234AB)", "Дверь 1 - Проход завершен (ключ: 0000000000ABCDEF)"},
         "00000000001234AB\n0000000000ABCDEF\n"},
        {"no key", {"Шлейф 1 - поставлен на охрану", ""}, ""},
        {"code 0x3B", {"Ключ: (ключ: 00000000000000C3)"}, "00000000000000C3\n"},
        {"by network", {"Ключ: (по сети)", "Неизвестный ключ (по сети)"}, ""},
    };
    QClipboard* clip = QGuiApplication::clipboard();
    for (const TKeyCase& c : cases) {
        Page()->Btn_EventsClearClick();
        QStringList rows;
        for (const QString& door : c.doorTexts) rows << QStringLiteral("t\nc\n%1\nturn\nraw\n").arg(door);
        Grid()->AppendRowTexts(rows);
        clip->setText(QStringLiteral("before"));
        Page()->SG_EventsKeyDown(Qt::Key_A, Qt::ControlModifier);
        Page()->SG_EventsKeyDown(Qt::Key_K, Qt::ControlModifier);
        EXPECT_EQ(clip->text(), c.keys) << c.what;
    }
    // Ctrl+C: the five cells of the current row, hidden ones too; only with Ctrl alone.
    Grid()->SetCurrentCell(0, 2);
    clip->setText(QStringLiteral("before"));
    Page()->SG_EventsKeyDown(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clip->text(), QStringLiteral("before"));
    Page()->SG_EventsKeyDown(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clip->text(), QStringLiteral("t\nc\nНеизвестный ключ (по сети)\nturn\nraw\n"));
    // The grid's keys reach the same commands.
    for (const char* name : {"Action_EventsSelectAll", "Action_EventsCopyRow", "Action_EventsCopyKeys"}) {
        auto* action = Control<QAction>(name);
        EXPECT_EQ(action->shortcutContext(), Qt::WidgetShortcut) << name;
        EXPECT_TRUE(Grid()->actions().contains(action)) << name;
    }
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    clip->setText(QStringLiteral("before"));
    QCoreApplication::sendEvent(Grid(), &copy);
    EXPECT_EQ(clip->text(), QStringLiteral("t\nc\nНеизвестный ключ (по сети)\nturn\nraw\n"));

    // "Очистить": "0" and an empty list; a new current address empties it too.
    Page()->Btn_EventsClear->click();
    EXPECT_EQ(Text("StaticText_EventsCount"), QStringLiteral("0"));
    EXPECT_EQ(Rows(), 0);
    Grid()->AppendRowTexts({QStringLiteral("t\nc\nd\nt\nr\n")});
    EXPECT_EQ(Text("StaticText_EventsCount"), QStringLiteral("1"));
    form_->ChannelPanel()->CB_A485->setEditText(QStringLiteral("0042"));
    form_->Search()->ApplyCurrentAddress();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Text("StaticText_EventsCount"), QStringLiteral("0"));
}

TEST_F(EventsTab, NewRowsKeepTheLastRowInViewOnlyWhileItIsThere) {
    app::TFormMain& form = Open();
    form.resize(900, 500);
    form.show();
    ShowEvents();
    QScrollBar* bar = Grid()->verticalScrollBar();
    auto flush = [&](int rows) {
        for (int i = 0; i < rows; ++i) form.PendingEventRows().Add(QStringLiteral("t\nc\nd%1\nt\nr\n").arg(i));
        form.FlushPendingRows();
        RunEventsFor(50);
    };
    flush(200);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    flush(65);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(bar->maximum() / 2);
    const int where = bar->value();
    flush(65);
    EXPECT_EQ(bar->value(), where);
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_EQ(Text("StaticText_EventsCount"), QStringLiteral("330"));
}

TEST_F(EventsTab, ControlsCarryTheirCaptionsAndHints) {
    Open();
    const std::tuple<const char*, const char*, const char*> buttons[] = {
        {"Btn_EventsLast10", "10 последних", "Считать ещё раз 10 последних событий"},
        {"Btn_EventsLast50", "50", "Считать ещё раз 50 последних событий"},
        {"Btn_EventsLast250", "250", "Считать ещё раз 250 последних событий"},
        {"Btn_EventsLast1000", "1000", "Считать ещё раз 1000 последних событий"},
        {"Btn_EventsLastAll", "Все", "Считать ещё раз все события"},
        {"Btn_EventsDelOlder", "Не считывать ...", "Пометить в QD события, как уже считанные"},
        {"Btn_EventsClear", "Очистить", "Очистить список событий"},
    };
    for (const auto& [name, caption, hint] : buttons) {
        auto* b = Control<QPushButton>(name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromUtf8(caption));
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(hint));
    }
    EXPECT_EQ(Text("StaticText_EventsInfo"), QString());
    EXPECT_EQ(Text("StaticText_EventsCount"), QStringLiteral("0"));
    EXPECT_TRUE(Control<QRadioButton>("RB_DescrForDoors")->isChecked());
    EXPECT_EQ(Grid()->FixedCols(), 0);
    EXPECT_EQ(Grid()->FixedRows(), 1);
    EXPECT_EQ(Grid()->RowCells(0), (QStringList{"Дата/Время", "Код", "Расшифровка (для двери)",
                                                  "Расшифровка (для турникета)", "Raw (hex)"}));
}

}  // namespace

// The filter against a seeded ring, counted independently from the ring's
// records (their code byte and decoded texts), also while records arrive
// with the filter on; the export of what it shows reads back equal to the grid.
TEST_F(EventsTab, FilterMatchesTheRingWhileRecordsArriveAndTheExportEqualsTheGrid) {
    StartSim(Config(300));
    // Seeds the filter looks for among the prefilled records: unknown cards at reader 1.
    OnController([](TSimController& c) {
        for (uint64_t k = 1; k <= 5; ++k) c.AddEvent(qd::TSteadyClock().NowMs(), 0x0B, 0, 1, 0xAB00 + k);
    });
    OpenConnected();
    ShowEvents();
    ASSERT_TRUE(ReadsSettle(static_cast<int>(Stored()))) << Rows() << " rows, " << Unread() << " new";

    // Code 0x0B and "ключ" in a description: the ring's own count of such records.
    auto matching = [&] {
        std::vector<std::string> dumps;
        OnController([&](TSimController& c) {
            for (uint32_t i = 0; i < c.Events().Stored(); ++i) {
                const std::string raw = RecordBytes(*c.Events().At((c.Events().Oldest() + i) % c.Events().Capacity()));
                const QString texts = QString::fromStdString(qd::DecodeEvent(raw)).toLower();
                if ((raw[4] & 0xFF) == 0x0B && texts.contains(QStringLiteral("ключ")))
                    dumps.push_back(qd::EventRawHex(raw));
            }
        });
        return dumps;
    };
    auto shown = [&](int column) {
        std::vector<std::string> cells;
        for (int r = Grid()->FixedRows(); r < Grid()->RowCount(); ++r)
            if (!Grid()->IsRowHidden(r)) cells.push_back(Grid()->Cell(column, r).toStdString());
        return cells;
    };
    Page()->Edit_EventsFilterText->setText(QStringLiteral("КЛЮЧ"));
    Page()->FillCodeMenu();
    QAction* unknownCard = nullptr;
    for (QAction* a : Page()->PopupMenu_EventsFilterCodes->actions())
        if (a->data().toInt() == 0x0B) unknownCard = a;
    ASSERT_NE(unknownCard, nullptr);
    unknownCard->setChecked(true);
    std::vector<std::string> want = matching();
    ASSERT_GE(want.size(), 5u);
    EXPECT_EQ(shown(4), want);
    EXPECT_EQ(Text("StaticText_EventsCount"), QStringLiteral("%1 / %2").arg(want.size()).arg(Rows()));

    // Records arriving with the filter on: three that match, two passages that do not.
    OnController([](TSimController& c) {
        const uint64_t now = qd::TSteadyClock().NowMs();
        for (uint64_t k = 1; k <= 3; ++k) c.AddEvent(now, 0x0B, 0, 2, 0xCD00 + k);
        for (uint64_t k = 1; k <= 2; ++k) c.AddEvent(now, 0x14, 1, 1, 0xEF00 + k);
    });
    ASSERT_TRUE(ReadsSettle(static_cast<int>(Stored())));
    want = matching();
    EXPECT_EQ(shown(4), want);
    EXPECT_EQ(Text("StaticText_EventsCount"), QStringLiteral("%1 / %2").arg(want.size()).arg(Rows()));

    // The export holds exactly the rows shown, cell for cell.
    const QString path = dir_.filePath(QStringLiteral("shown.csv"));
    dialogs_->AnswerSaveFile(app::TFileChoice{path, 0});
    Page()->Btn_EventsExportClick();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto csv = evlog::ParseCsv(file.readAll().toStdString(), ';');
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->size(), want.size() + 1);  // the title line first
    const std::vector<std::string> times = shown(0), doors = shown(2), turns = shown(3), raws = shown(4);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::vector<std::string>& line = (*csv)[i + 1];
        ASSERT_EQ(line.size(), 6u) << i;
        EXPECT_EQ(line[1], times[i]) << i;
        EXPECT_EQ(line[3], doors[i]) << i;
        EXPECT_EQ(line[4], turns[i]) << i;
        EXPECT_EQ(line[5], raws[i]) << i;
    }

    // Clearing the filter shows every row again without a re-read.
    Page()->Btn_EventsFilterResetClick();
    EXPECT_EQ(shown(4).size(), static_cast<std::size_t>(Rows()));
    EXPECT_EQ(Text("StaticText_EventsCount"), QString::number(Rows()));
}
