// The readers page against a simulated controller over loopback UDP: the
// refresh chain read from the simulator's journal, the layout for each
// model, the reader test with cards at the readers, and writing reader
// types and card receivers.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/channel_panel.h"
#include "app/demo.h"
#include "app/page_settings.h"
#include "app/search_logic.h"
#include "app/search_panel.h"
#include "app/page_search.h"
#include "app/sim_thread.h"
#include "gui_test_util.h"
#include "settings_sim_fixture.h"
#include "protocol/qd_channel.h"
#include "protocol/qd_cmd.h"
#include "settings/page_readers.h"
#include "settings/settings_subpage.h"
#include "sim/sim_server.h"
#include "widgets/grid_test_util.h"

namespace {

using guitest::RunEventsFor;
using guitest::WaitUntil;
using qd::sim::TModelKind;
using widgets::test::ClickCell;

// The low byte holds 0x02 and the number sits above it. The test grid shows the whole value as 16
// hex digits, 00000000A1B2C302.
constexpr uint64_t kCard = 0x02 | 0xA1B2C3ull << 8;  // Wiegand number A1B2C3

// A journal entry as "name HH HH": the request row of the code whose
// argument bytes match the payload's length (set_readers and set_readers2
// share a code), the payload in hexadecimal.
std::string Entry(const qd::sim::TSimController::THandled& h) {
    std::string name;
    // Several rows can share the low byte of a code. The first such row names the entry unless a
    // later one has as many 'b' bytes as the payload; that row wins and ends the search. Any other
    // format letter adds 100, so such a row matches no short payload. For example, a one-byte
    // payload is named set_readers and a two-byte one set_readers2.
    for (const auto& row : qd::RequestTable()) {
        if ((row.code & 0xFF) != h.code) continue;
        std::size_t bytes = 0;
        for (char c : row.format) bytes += c == 'b' ? 1 : (c == ' ' ? 0 : 100);
        if (name.empty() || bytes == h.payload.size()) name = std::string(row.name);
        if (bytes == h.payload.size()) break;
    }
    // Each payload byte is appended as a space and two upper-case hex digits, so 0x3C becomes "
    // 3C".
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : h.payload) {
        name += ' ';
        name += digits[c >> 4];
        name += digits[c & 15];
    }
    return name;
}

class ReadersPageTest : public guitest::TSettingsSimFixture {
protected:
    // One controller of `model`, the window connected to it and the model
    // identified, the journal empty.
    void Start(TModelKind model, const std::function<void(qd::sim::TControllerConfig&)>& tweak = {}) {
        Connect(model, tweak);
        // A fatal assertion inside Connect ends only Connect, so this check keeps Start from going
        // on without a connection.
        if (HasFatalFailure()) return;
        form_->show();
        page_ = form_->findChild<app::TReadersPage*>(QStringLiteral("TabSheet_SettingsReaders"));
        ASSERT_NE(page_, nullptr);
    }

    void OnSim(const std::function<void(qd::sim::TSimController&)>& fn) {
        // Runs fn on the first controller of the simulator's bus through sim_.Run.
        sim_.Run([&](qd::sim::TSimServer& server) { fn(server.Bus().At(0)); });
    }

    // The journal as "name HH HH" entries (see Entry).
    std::vector<std::string> Entries() {
        std::vector<std::string> entries;
        OnSim([&](qd::sim::TSimController& c) {
            for (const auto& h : c.Journal()) entries.push_back(Entry(h));
        });
        return entries;
    }

    // The first `n` requests, once that many have come.
    std::vector<std::string> Chain(std::size_t n) {
        std::vector<std::string> entries;
        // WaitUntil's result is ignored. On a timeout fewer than n entries come back, and the
        // caller's comparison shows what did arrive. Extra entries are cut off so that later polls
        // do not spoil the comparison.
        WaitUntil([&] { return (entries = Entries()).size() >= n; });
        if (entries.size() > n) entries.resize(n);
        return entries;
    }

    // The readers page made active, then the settings tab brought to front.
    void ShowReaders() {
        // The page is made current before the tab is shown, so showing the tab refreshes this
        // page.
        Settings()->PageControl_Settings->setCurrentWidget(page_);
        ShowSettingsTab();
    }

    QString TestCell(int col, int row) const { return page_->SG_ReadersTest->Cell(col, row); }
    QString ReaderCell(int col) const { return page_->SG_ReaderSettings->Cell(col, 1); }
    QString Status(int line) { return Text(line == 1 ? "Label_Status0" : "Label_Status1"); }

    app::TReadersPage* page_ = nullptr;
};

TEST_F(ReadersPageTest, Vi8RefreshLayoutReaderTestAndWrites) {
    Start(TModelKind::Vi8);
    ShowReaders();
    // The refresh reads the version and the reader types, then the two card receivers, then the
    // last key of each of the two readers.
    EXPECT_EQ(Chain(6), (std::vector<std::string>{"get_version", "get_readers", "get_cr_settings 01",
                                                   "get_cr_settings 02", "get_last_key 01", "get_last_key 02"}));
    EXPECT_TRUE(page_->SG_ReaderSettings->IsColShown(4));
    // A shown second reader column gets the same width as the first.
    EXPECT_EQ(page_->SG_ReaderSettings->ColWidth(4), page_->SG_ReaderSettings->ColWidth(3));
    EXPECT_TRUE(page_->SG_CRSettings->IsColShown(4));
    EXPECT_TRUE(page_->GB_CR->isVisibleTo(page_));
    EXPECT_TRUE(page_->GB_ReadersTest->isVisibleTo(page_));
    // Each receiver has nine choices, which the pick list count at the end of this test confirms.
    EXPECT_EQ(page_->SG_CRSettings->EditorFor(3, 1).pickList.size(), 9);
    ASSERT_TRUE(WaitUntil([&] { return TestCell(4, 2) == QStringLiteral("Не было считываний"); }));
    EXPECT_EQ(TestCell(4, 1), QStringLiteral("Не было считываний"));
    EXPECT_EQ(ReaderCell(3), QStringLiteral("2 - Wiegand 26/37/44"));
    EXPECT_EQ(ReaderCell(4), QStringLiteral("1 - Dallas (через D0)"));
    EXPECT_EQ(page_->SG_CRSettings->Cell(3, 1), QStringLiteral("Не используется"));

    // A card at reader 1 shows within two poll ticks (500 ms each).
    OnSim([](qd::sim::TSimController& c) { c.PresentKeyAt(qd::TSteadyClock().NowMs(), 1, kCard); });
    ASSERT_TRUE(WaitUntil([&] { return !TestCell(2, 1).isEmpty(); }, 1500)) << TestCell(4, 1).toStdString();
    // The number 0xA1B2C3 is shown three ways: in hex padded to ten digits, in decimal (10597059),
    // and as its top byte and low 16 bits, 0xA1 = 161 and 0xB2C3 = 45763.
    EXPECT_EQ(TestCell(2, 1), QStringLiteral("0000A1B2C3 / 10597059 / 161.45763"));
    EXPECT_EQ(TestCell(3, 1), QStringLiteral("00000000A1B2C302"));
    EXPECT_EQ(TestCell(4, 1), QStringLiteral("Wiegand-26 (D0 - 15, D1 - 11 импульсов)"));
    // 17 characters: eight for the date, a space, and eight for the time.
    EXPECT_EQ(TestCell(1, 1).size(), 17);  // DD-MM-YY HH:MM:SS

    // Dallas on every channel: the simulator and the cells follow; the
    // Wiegand reader then reads as the wrong kind.
    page_->Btn_Set_DSDS->click();
    ASSERT_TRUE(WaitUntil([&] { return ReaderCell(3) == QStringLiteral("1 - Dallas (через D0)"); }));
    EXPECT_EQ(ReaderCell(4), QStringLiteral("1 - Dallas (через D0)"));
    std::array<uint8_t, 4> types{};
    OnSim([&](qd::sim::TSimController& c) { types = c.ReaderTypes(); });
    EXPECT_EQ(types[0], 1);
    EXPECT_EQ(types[1], 1);
    // The same Wiegand card, now at a Dallas channel, gives an invalid-code text and no number.
    OnSim([](qd::sim::TSimController& c) { c.PresentKeyAt(qd::TSteadyClock().NowMs(), 1, kCard); });
    EXPECT_TRUE(WaitUntil([&] {
        return TestCell(4, 1) == QStringLiteral("Недопустимый код, импульсы по D1 (считыватель Wiegand?)");
    }, 1500)) << TestCell(4, 1).toStdString();
    EXPECT_TRUE(TestCell(2, 1).isEmpty());  // no number was read

    // Receivers: loop 3 for receiver 1; receiver 2 keeps "Не используется".
    page_->SG_CRSettings->SetCell(3, 1, QStringLiteral("Шлейф №3"));
    ClickCell(*page_->SG_CRSettings, 1, 1);
    std::array<uint8_t, 2> receivers{};
    // The write reaches the simulator asynchronously, so the receiver loops are polled until
    // receiver 1 shows 3.
    ASSERT_TRUE(WaitUntil([&] {
        OnSim([&](qd::sim::TSimController& c) { receivers = c.CardReceiverLoops(); });
        return receivers[0] == 3;
    }));
    EXPECT_EQ(receivers[1], 0);
    EXPECT_EQ(page_->SG_CRSettings->CurrentCol(), -1) << "a click on an action cell selects no cell";

    // A receiver cell that matches no entry is not written; the other one is.
    OnSim([](qd::sim::TSimController& c) { c.ClearJournal(); });
    // An unmatched receiver 1 stops only its own write. The status names receiver 1, receiver 2
    // becomes loop 2, and receiver 1 keeps loop 3 from before.
    page_->SG_CRSettings->SetCell(3, 1, QStringLiteral("??? 9"));
    page_->SG_CRSettings->SetCell(4, 1, QStringLiteral("Шлейф №2"));
    ClickCell(*page_->SG_CRSettings, 1, 1);
    EXPECT_EQ(Status(2), QStringLiteral("Ошибка: не выбран шлейф картоприёмника 1"));
    ASSERT_TRUE(WaitUntil([&] {
        OnSim([&](qd::sim::TSimController& c) { receivers = c.CardReceiverLoops(); });
        return receivers[1] == 2;
    }));
    EXPECT_EQ(receivers[0], 3);

    // Selecting a receiver cell opens its pick list at once.
    page_->SG_CRSettings->SetCurrentCell(3, 1);
    // The pick list is a QComboBox child named PickList that appears when the cell is selected,
    // and it holds the same nine entries.
    auto* pick = page_->SG_CRSettings->findChild<QComboBox*>(QStringLiteral("PickList"));
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->count(), 9);
}

TEST_F(ReadersPageTest, RepeatedTestShowsARawReading) {
    Start(TModelKind::Vi8);
    ShowReaders();
    ASSERT_TRUE(WaitUntil([&] { return TestCell(4, 2) == QStringLiteral("Не было считываний"); }));
    // Reader 1 is a Wiegand channel: a frame whose check value fails.
    OnSim([](qd::sim::TSimController& c) {
        // The values 14, 12 and 26 come back as the D0 and D1 pulse counts and the Wiegand-26
        // label. The 64-bit value is shown in column 3.
        c.RawReadAt(qd::TSteadyClock().NowMs(), 1, {0x80000001, 14, 12, 26, 0x11, 0x0102030405060708});
    });
    // Starting the test empties the result cells first, so reader 2's cell is seen empty before
    // the answers arrive.
    page_->Btn_ReadersTestStart->click();
    EXPECT_TRUE(TestCell(4, 2).isEmpty());  // emptied until the answers come
    EXPECT_EQ(TestCell(0, 2), QStringLiteral("Считыватель 2"));
    ASSERT_TRUE(WaitUntil([&] { return !TestCell(4, 1).isEmpty() && !TestCell(4, 2).isEmpty(); }));
    EXPECT_EQ(TestCell(4, 1), QStringLiteral("Wiegand-26 (D0 - 14, D1 - 12 импульсов) - КС не совпадает"));
    // 0x80000001 read as a signed 32-bit number is -2147483647. Its byte above the low 16 bits is
    // 0 and its low 16 bits are 1, which gives 000.00001.
    EXPECT_EQ(TestCell(2, 1), QStringLiteral("0080000001 / -2147483647 / 000.00001"));
    EXPECT_EQ(TestCell(3, 1), QStringLiteral("0102030405060708"));
    EXPECT_EQ(TestCell(4, 2), QStringLiteral("Не было считываний"));
}

TEST_F(ReadersPageTest, ShortLastKeyAnswerChangesNothing) {
    // oldFirmware gives the simulator's get_last_key a short answer, and such an answer must leave
    // reader 1's row empty.
    Start(TModelKind::Vi8, [](qd::sim::TControllerConfig& c) { c.oldFirmware = true; });
    ShowReaders();
    EXPECT_EQ(Chain(6).back(), "get_last_key 02");
    RunEventsFor(1200);  // two more poll ticks and their answers
    for (int col = 1; col <= 4; ++col) EXPECT_TRUE(TestCell(col, 1).isEmpty()) << col;
}

TEST_F(ReadersPageTest, WritingTypesNeedsAChosenTypeInEverySentCell) {
    Start(TModelKind::Vi8);
    ShowReaders();
    ASSERT_TRUE(WaitUntil([&] { return !ReaderCell(4).isEmpty(); }));
    // "x" is not a reader type, so the write is refused before anything is sent. The status names
    // reader 2, the second type column.
    page_->SG_ReaderSettings->SetCell(4, 1, QStringLiteral("x"));
    OnSim([](qd::sim::TSimController& c) { c.ClearJournal(); });
    ClickCell(*page_->SG_ReaderSettings, 1, 1);
    EXPECT_EQ(Status(2), QStringLiteral("Ошибка: не выбран тип считывателя 2"));
    // 600 ms gives any request time to reach the simulator had one been sent. The prefix check
    // also covers set_readers2.
    RunEventsFor(600);
    for (const std::string& e : Entries()) EXPECT_EQ(e.rfind("set_readers", 0), std::string::npos) << e;

    page_->SG_ReaderSettings->SetCell(4, 1, QStringLiteral("2 - Wiegand 26/37/44"));
    ClickCell(*page_->SG_ReaderSettings, 1, 1);
    std::array<uint8_t, 4> types{};
    EXPECT_TRUE(WaitUntil([&] {
        OnSim([&](qd::sim::TSimController& c) { types = c.ReaderTypes(); });
        return types[1] == 2;
    }));
}

// Models whose readers page differs: reader columns, groups, test rows, the
// refresh chain and what "Записать" sends.
struct TModelCase {
    const char* name;
    TModelKind model;
    std::vector<std::string> chain;  // the refresh, in order
    // secondColumn means a second reader type column is shown, receivers means the card receiver
    // group is shown, and test means the reader test group is shown and polled.
    bool secondColumn, receivers, test;
    // The number of reader rows in the test grid, not counting its header row.
    int testRows;
    const char* written;  // journal entry of "Записать"; empty: nothing sent
    const char* status2;  // status line 2 after "Записать"
};
// Lets gtest print a case by its name in failure messages.
void PrintTo(const TModelCase& c, std::ostream* os) { *os << c.name; }

class ReadersModelTest : public ReadersPageTest, public ::testing::WithParamInterface<TModelCase> {};

TEST_P(ReadersModelTest, PageFollowsTheModel) {
    const TModelCase& c = GetParam();
    Start(c.model);
    ShowReaders();
    EXPECT_EQ(Chain(c.chain.size()), c.chain);
    RunEventsFor(1200);  // two poll ticks: nothing else of the page is asked for
    // A model without receivers or without the test must never ask for them, even while polling.
    for (const std::string& e : Entries()) {
        if (!c.receivers) {
            EXPECT_EQ(e.rfind("get_cr_settings", 0), std::string::npos) << e;
        }
        if (!c.test) {
            EXPECT_EQ(e.rfind("get_last_key", 0), std::string::npos) << e;
        }
    }
    EXPECT_TRUE(page_->SG_ReaderSettings->IsColShown(3));
    EXPECT_EQ(page_->SG_ReaderSettings->IsColShown(4), c.secondColumn);
    EXPECT_EQ(page_->GB_CR->isVisibleTo(page_), c.receivers);
    EXPECT_EQ(page_->GB_ReadersTest->isVisibleTo(page_), c.test);
    // The test grid has one header row above the reader rows, so Qd2, with zero reader rows, keeps
    // only the header.
    EXPECT_EQ(page_->SG_ReadersTest->RowCount(), c.testRows + 1);
    if (c.testRows > 0) {
        EXPECT_EQ(TestCell(0, c.testRows), QStringLiteral("Считыватель %1").arg(c.testRows));
    }

    OnSim([](qd::sim::TSimController& cc) { cc.ClearJournal(); });
    ClickCell(*page_->SG_ReaderSettings, 1, 1);
    EXPECT_EQ(Status(2), QString::fromUtf8(c.status2));
    // An empty written string means no set_readers request may reach the simulator, and the status
    // line alone gives the reason.
    if (*c.written) {
        EXPECT_EQ(Chain(1), std::vector<std::string>{c.written});
    } else {
        RunEventsFor(600);
        for (const std::string& e : Entries()) EXPECT_EQ(e.rfind("set_readers", 0), std::string::npos) << e;
    }
}

// Depending on the case, the write sends one byte of set_readers or two bytes of set_readers2, and
// Qd2 refuses it with a status text. Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Models, ReadersModelTest,
    ::testing::Values(
        TModelCase{"AlarmOnly", TModelKind::AlarmOnly, {"get_version", "get_readers"}, false, false, false, 1,
                   "set_readers 02", ""},
        TModelCase{"Vi8OneDoor", TModelKind::Vi8OneDoor, {"get_version", "get_readers"}, true, false, false, 2,
                   "set_readers2 02 01", ""},
        TModelCase{"Vi8FourReaders", TModelKind::Vi8FourReaders,
                   {"get_version", "get_readers", "get_cr_settings 01", "get_cr_settings 02", "get_last_key 01",
                    "get_last_key 02", "get_last_key 03", "get_last_key 04"},
                   true, true, true, 4, "set_readers2 02 01", ""},
        TModelCase{"Qd2", TModelKind::Qd2, {"get_version", "get_readers"}, false, false, false, 0, "",
                   "Ошибка: запись типов считывателей не поддерживается"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReadersPageTest, LeavingTheTabStopsThePollAndLateAnswersChangeNothing) {
    Start(TModelKind::Vi8);
    ShowReaders();
    ASSERT_TRUE(WaitUntil([&] { return TestCell(4, 1) == QStringLiteral("Не было считываний"); }));
    // After the switch to the status tab, 200 ms lets answers already on their way arrive before
    // the journal is cleared. Only requests made after that are counted.
    form_->ShowTab(app::tabStatus);
    RunEventsFor(200);
    OnSim([](qd::sim::TSimController& c) { c.ClearJournal(); });
    RunEventsFor(1200);
    for (const std::string& e : Entries()) EXPECT_EQ(e.rfind("get_last_key", 0), std::string::npos) << e;

    qd::TQueryDone late;
    late.Done = true;
    late.CmdName = "get_readers";
    late.Group = 4;
    late.Address = 1;
    // This answer would give both readers type 0, but the tab is not in front, so reader 1 keeps
    // its Wiegand type.
    late.Answer = qd::MakeData({uint32_t{0}, uint32_t{0}});
    form_->OnQueryDone(late);
    EXPECT_EQ(ReaderCell(3), QStringLiteral("2 - Wiegand 26/37/44"));
}

TEST_F(ReadersPageTest, DemoShowsTheCardReadAtReader1) {
    app::TDemo demo;
    QString error;
    ASSERT_TRUE(demo.Start(error)) << error.toStdString();
    app::TFormMain& form = Open();
    demo.Connect(form);
    // The demo's controller is recognised as a VI8 by its version code. The wait allows up to 10 s
    // for the demo to start and be identified.
    const uint16_t vi8 = qd::sim::ModelSpec(TModelKind::Vi8).versionCode;
    ASSERT_TRUE(WaitUntil([&] { return form.VersionCode() == vi8; }, 10000));
    // Start is not used in this test, so page_ is looked up from the demo's window.
    page_ = form.findChild<app::TReadersPage*>(QStringLiteral("TabSheet_SettingsReaders"));
    ASSERT_NE(page_, nullptr);
    ShowReaders();
    // The demo presents the card at reader 1 by itself; the test only waits for the reading to
    // appear.
    EXPECT_TRUE(WaitUntil([&] { return TestCell(2, 1) == QStringLiteral("0000A1B2C3 / 10597059 / 161.45763"); }))
        << TestCell(4, 1).toStdString();
    EXPECT_EQ(TestCell(4, 1), QStringLiteral("Wiegand-26 (D0 - 15, D1 - 11 импульсов)"));
}

}  // namespace
