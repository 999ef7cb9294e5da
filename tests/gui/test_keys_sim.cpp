// Key transfers end to end: the main window's keys tab against the in-process
// simulator over loopback UDP. What the user reads (rows, log lines, status,
// counts) and what the controller holds afterwards.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/channel_panel.h"
#include "keyspage/page_keys.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "keys/key_codes.h"
#include "app/sim_thread.h"
#include "gui_test_util.h"
#include "sim_window.h"
#include "keys/key_table.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"
#include "sim/sim_server.h"
#include "widgets/string_grid.h"

namespace {

using guitest::TWindowFixture;
using guitest::ConnectWindow;
using guitest::EngineIdle;
using guitest::SimVersionCode;
using guitest::StartSimUdp;
using guitest::WaitUntil;
using qd::sim::TModelKind;

// Upper bound in milliseconds for each wait on the simulator over loopback.
constexpr int kRunMs = 30000;

// Fixture that runs a simulated controller on its own thread and connects the main window to it
// over UDP.
class KeysOnSimulator : public TWindowFixture {
protected:
    // The window is destroyed before the simulator thread, so it never outlives the simulator it
    // talks to.
    void TearDown() override {
        form_.reset();
        sim_.reset();
    }

    // A controller in the simulator, the window connected to it over UDP with
    // the model identified, and the keys tab in front.
    void Start(qd::sim::TControllerConfig config) {
        sim_ = std::make_unique<app::TSimThread>();
        // The bus address matches the text passed to ConnectWindow below: 5 for Qd243 and 0105 for
        // every other model.
        config.address = config.model == TModelKind::Qd243 ? 5 : 0x0105;
        config.events = 0;
        std::string error;
        // A returned port of 0 means the simulator did not start, and the error text explains why.
        const uint16_t port = StartSimUdp(*sim_, config, error);
        ASSERT_NE(port, 0) << error;
        app::TFormMain& form = Open();
        // Fixing the clock makes every log line carry the stamp 05-03-21 08:00:00, which the tests
        // match in full.
        form.SetNow([] { return qd::EncodeDateTime(2021, 3, 5, 8, 0); });
        ASSERT_TRUE(ConnectWindow(form, port, config.model == TModelKind::Qd243 ? QStringLiteral("5") : QStringLiteral("0105")));
        // Waiting for the simulator's version code, and then for an idle engine, ensures the model
        // is identified and the connection exchanges are over before the test starts.
        const uint16_t code = SimVersionCode(*sim_);
        ASSERT_TRUE(WaitUntil([&] { return form.VersionCode() == code; }, kRunMs)) << std::hex << form.VersionCode();
        ASSERT_TRUE(WaitUntil([&] { return EngineIdle(form); }, kRunMs));
        form.ShowTab(app::tabKeys);
        // The journal is cleared after connecting so Handled sees only the requests the test
        // itself causes.
        Sim([](qd::sim::TSimController& c) { c.ClearJournal(); });
    }
    // Runs fn on the simulator thread against controller 0 on the bus. The callers read fn's
    // results right after this returns.
    void Sim(const std::function<void(qd::sim::TSimController&)>& fn) {
        sim_->Run([&](qd::sim::TSimServer& server) { fn(server.Bus().At(0)); });
    }
    app::TKeysPage& Page() { return *form_->KeysPage(); }
    QString Status2() { return Text("Label_Status1"); }
    QString CountQD() { return Text("StaticText_KeysCountQD"); }
    bool Idle() { return EngineIdle(*form_); }
    // Waits for the exact status text, then flushes the rows still pending so the table matches
    // what the walk delivered. Returns whether the text appeared in time.
    bool WaitStatus(const QString& text) {
        const bool ok = WaitUntil([&] { return Status2() == text; }, kRunMs);
        form_->FlushPendingRows();
        return ok;
    }
    std::vector<uint64_t> SimCodes() {
        std::vector<uint64_t> codes;
        Sim([&](qd::sim::TSimController& c) { codes = c.KeyCodes(); });
        return codes;
    }
    // Parses each code cell as hex, in table order, so the list can be compared with the
    // controller's codes.
    std::vector<uint64_t> TableCodes() {
        std::vector<uint64_t> codes;
        for (std::size_t r = 0; r < Page().Table().RowCount(); ++r)
            codes.push_back(static_cast<uint64_t>(qd::HexToInt64(Page().Table().Cell(r, qd::kcol::Code))));
        return codes;
    }
    // Requests of one command the controller handled.
    std::vector<std::string> Handled(const char* name) {
        const uint8_t code = static_cast<uint8_t>(qd::FindRequest(name)->code & 0xFF);
        std::vector<std::string> out;
        Sim([&](qd::sim::TSimController& c) {
            for (const auto& h : c.Journal())
                if (h.code == code) out.push_back(h.payload);
        });
        return out;
    }
    // Starts from MakeNewKeyRow's default row and overrides the code and the two dates. It does
    // not refresh the grid.
    void AddKey(const char* code, const char* from = "01-01-2010 00:00", const char* to = "31-12-2099 23:59") {
        qd::TKeyRow row = qd::MakeNewKeyRow(0);
        row[qd::kcol::Code] = code;
        row[qd::kcol::ValidFrom] = from;
        row[qd::kcol::ValidTo] = to;
        Page().Table().AppendRow(row);
    }

    std::unique_ptr<app::TSimThread> sim_;
};

qd::sim::TControllerConfig Vi8(uint32_t keys) {
    qd::sim::TControllerConfig c;
    c.model = TModelKind::Vi8;
    c.keys = keys;
    return c;
}

TEST_F(KeysOnSimulator, ReadingAddsTheControllersKeysInItsOrder) {
    ASSERT_NO_FATAL_FAILURE(Start(Vi8(25)));
    // The controller count shows "25 из " followed by the capacity, so only the prefix is
    // compared.
    ASSERT_TRUE(WaitUntil([&] { return CountQD().startsWith(QStringLiteral("25 из ")); }, kRunMs)) << CountQD().toStdString();
    Page().Btn_KeysFromQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Чтение ключей завершено")));
    // Rows come back in the controller's own order.
    EXPECT_EQ(TableCodes(), SimCodes());
    EXPECT_EQ(Text("StaticText_KeysCount"), QStringLiteral("25"));
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Чтение ключей начато в 05-03-21 08:00:00")));
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Чтение ключей завершено в 05-03-21 08:00:00")));
    EXPECT_EQ(Page().Table().Cell(0, qd::kcol::Number).size(), 10u);  // numbers refreshed
    // A second read adds the same keys again: duplicates.
    Page().Btn_KeysFromQDClick();
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }, kRunMs));
    form_->FlushPendingRows();
    EXPECT_EQ(Text("StaticText_KeysCount"), QStringLiteral("50"));
    EXPECT_TRUE(Page().Counts().HasErrors());
}

// The answer to the third read_key_next is lost and the engine resends the
// frame. A controller that answers the repeat from memory loses no key; one
// that executes it again skips a key, and the count after the walk says so.
class KeysLostAnswer : public KeysOnSimulator {
protected:
    // Ten keys, with the answer to the third read_key_next dropped. The wait ends only when the
    // engine is idle and Stop is disabled, meaning the walk has fully ended.
    void ReadWithTheThirdStepLost(bool resendCache) {
        qd::sim::TControllerConfig config = Vi8(10);
        config.resendCache = resendCache;
        config.lostAnswers = {{"read_key_next", 3}};
        ASSERT_NO_FATAL_FAILURE(Start(config));
        ASSERT_TRUE(WaitUntil([&] { return CountQD().startsWith(QStringLiteral("10 из ")); }, kRunMs));
        Page().Btn_KeysFromQDClick();
        ASSERT_TRUE(WaitUntil([&] { return Idle() && !Page().Btn_KeysStop->isEnabled(); }, kRunMs));
        form_->FlushPendingRows();
    }
    // 9 read against 10 held: one key lost to the repeated step.
    const QString mismatch_ = QStringLiteral("Прочитано ключей: 9, а в памяти QD: 10");
};

TEST_F(KeysLostAnswer, AControllerAnsweringTheRepeatFromMemoryLosesNoKey) {
    ASSERT_NO_FATAL_FAILURE(ReadWithTheThirdStepLost(true));
    EXPECT_EQ(TableCodes(), SimCodes());
    EXPECT_EQ(Status2(), QStringLiteral("Чтение ключей завершено"));
    EXPECT_FALSE(SearchLogText().contains(QStringLiteral("Прочитано ключей:")));
}

TEST_F(KeysLostAnswer, AControllerExecutingTheRepeatSkipsAKeyAndTheCountTells) {
    ASSERT_NO_FATAL_FAILURE(ReadWithTheThirdStepLost(false));
    std::vector<uint64_t> expected = SimCodes();
    // 10 codes minus this one gives the 9 keys named in the mismatch message.
    expected.erase(expected.begin() + 3);  // the key whose answer was lost
    EXPECT_EQ(TableCodes(), expected);
    EXPECT_EQ(Status2(), mismatch_);
    EXPECT_TRUE(SearchLogText().contains(mismatch_ + QStringLiteral(" - прочитайте ключи ещё раз (05-03-21 08:00:00)")))
        << SearchLogText().toStdString();
}

// Reading an empty controller adds nothing and removes nothing: the row added beforehand remains.
TEST_F(KeysOnSimulator, AnEmptyControllerLeavesTheTable) {
    ASSERT_NO_FATAL_FAILURE(Start(Vi8(0)));
    AddKey("0000000000000001");
    Page().Btn_KeysFromQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Чтение ключей завершено")));
    EXPECT_EQ(Page().Table().RowCount(), 1u);
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Чтение ключей начато")));
}

TEST_F(KeysOnSimulator, WritingThreeKeysStoresTheCellsAndShowsTheCount) {
    ASSERT_NO_FATAL_FAILURE(Start(Vi8(0)));
    AddKey("0000000000000A01");
    // The second key ends at 24:00, which the read-back below turns into 00:00 of the next day.
    AddKey("0000000000000A02", "01-01-2010 00:00", "05-03-2021 24:00");
    AddKey("0000000000000A03");
    Page().Btn_KeysToQDClick();
    uint32_t capacity = 0;
    Sim([&](qd::sim::TSimController& c) { capacity = c.KeyCapacity(); });
    // The controller count shows the three stored keys out of the capacity read from the
    // simulator.
    ASSERT_TRUE(WaitUntil([&] { return CountQD() == QStringLiteral("3 из %1").arg(capacity); }, kRunMs))
        << CountQD().toStdString();
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Запись 3 ключей начата в 05-03-21 08:00:00")));
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Запись ключей завершена в 05-03-21 08:00:00")));
    EXPECT_EQ(SimCodes(), (std::vector<uint64_t>{0xA01, 0xA02, 0xA03}));
    std::string record;
    Sim([&](qd::sim::TSimController& c) { record = c.KeyRecord(0xA02); });
    ASSERT_EQ(record.size(), 25u);
    uint32_t end = 0;
    // The four bytes at offsets 12 to 15 are assembled little-endian, with byte 15 most
    // significant, and compared with the encoded end of validity.
    for (int i = 3; i >= 0; --i) end = end << 8 | static_cast<uint8_t>(record[12 + static_cast<std::size_t>(i)]);
    EXPECT_EQ(end, 352684800u);
    // Read back: the cells come back as written, 24:00 as 00:00 of the next day.
    Page().Btn_KeysClearClick();
    Page().Btn_KeysFromQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Чтение ключей завершено")));
    ASSERT_EQ(Page().Table().RowCount(), 3u);
    EXPECT_EQ(Page().Table().Cell(1, qd::kcol::ValidTo), "06-03-2021 00:00");
    // Func1 1 and Sched1 255 are the values MakeNewKeyRow put in the row, read back unchanged.
    EXPECT_EQ(Page().Table().Cell(0, qd::kcol::Func1), "1");
    EXPECT_EQ(Page().Table().Cell(0, qd::kcol::Sched1), "255");
}

// A code that is not hex is refused before any request, with an error box naming it.
TEST_F(KeysOnSimulator, RefusedListsPutNothingOnTheWire) {
    ASSERT_NO_FATAL_FAILURE(Start(Vi8(0)));
    AddKey("ZZ");
    Page().Btn_KeysToQDClick();
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().first, QStringLiteral("Ошибка"));
    EXPECT_TRUE(boxes_.back().second.contains(QStringLiteral("ZZ"))) << boxes_.back().second.toStdString();
    // Duplicates and a "No" to the question.
    Page().Btn_KeysClearClick();
    AddKey("0000000000000001");
    AddKey("0000000000000001");
    // The "No" answer to the duplicates question means nothing is sent; 200 ms of events later the
    // journal holds no write_key.
    dialogs_->AnswerQuestion(false);
    Page().Btn_KeysToQDClick();
    EXPECT_TRUE(boxes_.back().second.endsWith(QStringLiteral("\n\n\nВсё равно начать запись ключей в память QD?")));
    guitest::RunEventsFor(200);
    EXPECT_TRUE(Handled("write_key").empty());
}

TEST_F(KeysOnSimulator, NegativeAnswersDuringAWrite) {
    auto config = Vi8(0);
    // The configured refusal hits the second key: A02 is missing afterwards while A01 and A03 are
    // stored.
    config.nacks.push_back({"write_key", 2, 3});
    config.keyCapacity = 0;
    ASSERT_NO_FATAL_FAILURE(Start(config));
    AddKey("0000000000000A01");
    AddKey("0000000000000A02");
    AddKey("0000000000000A03");
    Page().Btn_KeysToQDClick();
    ASSERT_TRUE(WaitUntil([&] { return SearchLogText().contains(QStringLiteral("Запись ключей завершена")); }, kRunMs));
    EXPECT_EQ(SimCodes(), (std::vector<uint64_t>{0xA01, 0xA03}));  // NACK 3 skips one key, the rest go on
}

TEST_F(KeysOnSimulator, AFullMemoryInterruptsTheWrite) {
    auto config = Vi8(0);
    // With room for two keys, the third write ends the run. The log names both the interruption
    // and the answer line with its stamp.
    config.keyCapacity = 2;
    ASSERT_NO_FATAL_FAILURE(Start(config));
    AddKey("0000000000000A01");
    AddKey("0000000000000A02");
    AddKey("0000000000000A03");
    Page().Btn_KeysToQDClick();
    ASSERT_TRUE(WaitUntil([&] { return SearchLogText().contains(QStringLiteral("Запись ключей прервана (")); }, kRunMs))
        << SearchLogText().toStdString();
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("QD_Rx_KeyWrite 05-03-21 08:00:00")));
    EXPECT_EQ(SimCodes().size(), 2u);
}

TEST_F(KeysOnSimulator, ALostLineEndsTheWriteVisiblyAndUnchecksConnect) {
    ASSERT_NO_FATAL_FAILURE(Start(Vi8(0)));
    qd::sim::TFaults slow;
    // At 5 ms per exchange, 2,000 keys take at least 10 s, which leaves time to close the channel
    // mid-run.
    slow.delayMs = 5;  // 2,000 keys take at least 10 s: the line goes long before the end
    sim_->Run([&](qd::sim::TSimServer& server) { server.Bus().SetFaults(slow); });
    for (int i = 1; i <= 2000; ++i) AddKey(qd::Int64ToHex16(static_cast<uint64_t>(i)).c_str());
    Page().Btn_KeysToQDClick();
    // Closing only once a per-key status appears ensures the write is really in progress.
    ASSERT_TRUE(WaitUntil([&] { return Status2().startsWith(QStringLiteral("Запись ключа (")); }, kRunMs))
        << Status2().toStdString();
    form_->Engine().Channel()->Close();  // the port went away
    auto* connect = Control<QCheckBox>("CB_Connected");
    // Losing the channel unchecks the connect box and leaves the window disconnected. The status
    // reports how many of the 2000 keys were written.
    ASSERT_TRUE(WaitUntil([&] { return !connect->isChecked(); }, kRunMs));
    EXPECT_FALSE(form_->IsConnected());
    const QString status = Status2();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Запись ключей прервана: записано "))) << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral(" из 2000"))) << status.toStdString();
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Запись ключей прервана (канал не открыт)")));
}

TEST_F(KeysOnSimulator, DeletingRowsFiveToSevenInControllerAndList) {
    ASSERT_NO_FATAL_FAILURE(Start(Vi8(10)));
    Page().Btn_KeysFromQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Чтение ключей завершено")));
    const std::vector<uint64_t> before = TableCodes();
    ASSERT_EQ(before.size(), 10u);
    Sim([](qd::sim::TSimController& c) { c.ClearJournal(); });
    // Grid rows 5 to 7 are data rows 4 to 6, which is why the deleted codes are compared with
    // before[4], before[5] and before[6].
    Page().SG_Keys->SelectRows(5, 7);
    Page().BuildKeysMenu(0, 5);
    Page().MenuKeys_DelClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Удаление ключей завершено")));
    const auto deletes = Handled("delete_key");
    ASSERT_EQ(deletes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        uint64_t code = 0;
        // Each delete_key payload starts with the code as eight little-endian bytes.
        for (int b = 7; b >= 0; --b) code = code << 8 | static_cast<uint8_t>(deletes[i][static_cast<std::size_t>(b)]);
        EXPECT_EQ(code, before[4 + i]);
    }
    std::vector<uint64_t> expected = before;
    expected.erase(expected.begin() + 4, expected.begin() + 7);
    EXPECT_EQ(TableCodes(), expected);
    EXPECT_EQ(SimCodes(), expected);
    // The controller count follows the delete: 10 - 3 = 7.
    ASSERT_TRUE(WaitUntil([&] { return CountQD().startsWith(QStringLiteral("7 из ")); }, kRunMs));
    // Controller only, with a key the controller lacks in the middle: the others go, the rows stay.
    Page().SG_Keys->SelectRows(1, 3);
    Sim([&](qd::sim::TSimController& c) { c.AddNack({"delete_key", 4, 4}); });
    Page().BuildKeysMenu(0, 1);
    Page().MenuKeys_DelFromQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Удаление ключей завершено")));
    EXPECT_EQ(Page().Table().RowCount(), 7u);
    EXPECT_EQ(SimCodes().size(), 5u);
}

TEST_F(KeysOnSimulator, EraseFindAndAntiPassback) {
    ASSERT_NO_FATAL_FAILURE(Start(Vi8(3)));
    Page().Btn_KeysFromQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Чтение ключей завершено")));
    const uint64_t known = TableCodes().at(0);
    // The controller's APB value for the first key is set to 2, which the label reports as "ДА,
    // разрешен ->".
    Sim([&](qd::sim::TSimController& c) { c.SetKeyApb(known, 2); });
    Page().BuildKeysMenu(0, 1);
    Page().MenuKeys_GetAPBClick();
    const QString label = QStringLiteral("Запрет двойного прохода (АПБ) ключа %1: ").arg(QString::fromStdString(qd::Int64ToHex16(known)));
    ASSERT_TRUE(WaitUntil([&] { return Text("Label_KeyAPB") == label + QStringLiteral("ДА, разрешен ->"); }, kRunMs))
        << Text("Label_KeyAPB").toStdString();
    // Resetting APB writes 0 to the controller, as read back after the engine goes idle.
    Page().MenuKeys_ResetAPBClick();
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }, kRunMs));
    int apb = -1;
    Sim([&](qd::sim::TSimController& c) { apb = c.KeyApb(known); });
    EXPECT_EQ(apb, 0);
    Page().MenuKeys_FindInQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ключ найден")));
    // Changing the code to one the controller lacks turns both the search and the APB read into
    // "not found" results.
    Page().Table().SetCell(0, qd::kcol::Code, "00000000DEADBEEF");
    Page().MenuKeys_FindInQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ключ не найден")));
    Page().MenuKeys_GetAPBClick();
    ASSERT_TRUE(WaitUntil([&] { return Text("Label_KeyAPB").endsWith(QStringLiteral("ключ не найден")); }, kRunMs));

    // The "No" answer leaves all three keys in place; the "Yes" answer is followed by the box text
    // and a count that falls to 0.
    dialogs_->AnswerQuestion(false);
    Page().Btn_KeysQDEraseClick();
    guitest::RunEventsFor(200);
    EXPECT_EQ(SimCodes().size(), 3u);
    dialogs_->AnswerQuestion(true);
    Page().Btn_KeysQDEraseClick();
    EXPECT_EQ(boxes_.back(), std::make_pair(QStringLiteral("Очистка памяти ключей"),
                                            QStringLiteral("Вы уверены, что хотите удалить все ключи из памяти QD?")));
    ASSERT_TRUE(WaitUntil([&] { return CountQD().startsWith(QStringLiteral("0 из ")); }, kRunMs)) << CountQD().toStdString();
}

TEST_F(KeysOnSimulator, StopAndTabSwitchEndAReadVisiblyAndKeepTheRows) {
    ASSERT_NO_FATAL_FAILURE(Start(Vi8(3000)));
    // A controller that takes a millisecond per key: a tab switch lets the
    // exchange in flight finish (up to 100 ms, and the walk goes on meanwhile),
    // and a fast machine would otherwise read all 3,000 keys in that time.
    sim_->Run([](qd::sim::TSimServer& server) {
        qd::sim::TFaults faults;
        faults.delayMs = 1;
        server.Bus().SetFaults(faults);
    });
    // Round 0 ends the walk with Stop and round 1 with a tab switch. Each round starts from an
    // empty list and reports its own reason in the log.
    for (int round = 0; round < 2; ++round) {
        Page().Btn_KeysClearClick();
        Page().Btn_KeysFromQDClick();
        ASSERT_TRUE(Page().Btn_KeysStop->isEnabled());
        ASSERT_TRUE(WaitUntil([&] { return Status2().startsWith(QStringLiteral("Чтение ключей (")); }, kRunMs));
        // End the walk part-way, once a few keys have reached the list.
        ASSERT_TRUE(WaitUntil([&] {
            form_->FlushPendingRows();
            return Page().Table().RowCount() > 10;
        }, kRunMs));
        if (round == 0) {
            Page().Btn_KeysStop->click();
        } else {
            form_->ShowTab(app::tabStatus);
        }
        form_->FlushPendingRows();
        const QString reason = round == 0 ? QStringLiteral("остановлено") : QStringLiteral("смена вкладки");
        EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Чтение ключей прервано (%1) в ").arg(reason)));
        EXPECT_FALSE(Page().Btn_KeysStop->isEnabled());
        const std::size_t rows = Page().Table().RowCount();
        EXPECT_GT(rows, 10u);
        EXPECT_LT(rows, 3000u);
        // After 300 ms more of events the row count must be unchanged, showing the walk really
        // ended. The keys tab is shown again for the next round.
        guitest::RunEventsFor(300);
        form_->FlushPendingRows();
        EXPECT_EQ(Page().Table().RowCount(), rows) << "the walk went on after it was ended";
        form_->ShowTab(app::tabKeys);
    }
}

TEST_F(KeysOnSimulator, RecordLayoutFollowsTheModel) {
    struct TCase {
        TModelKind model;
        uint16_t versionCode;  // 0: the model's
        std::size_t recordSize;
    };
    // The same model writes a 26-byte record with its own version code and a 25-byte record with
    // version 0x3420.
    const TCase cases[] = {{TModelKind::Vi8FourReaders, 0, 26}, {TModelKind::Vi8FourReaders, 0x3420, 25}};
    for (const TCase& c : cases) {
        qd::sim::TControllerConfig config = Vi8(0);
        config.model = c.model;
        config.versionCode = c.versionCode;
        // Both are reset before the restart, window first, in the same order as TearDown.
        form_.reset();
        sim_.reset();
        ASSERT_NO_FATAL_FAILURE(Start(config));
        AddKey("0000000000000B01");
        // The extended record takes its fields from cols 16-23.
        Page().Table().SetCell(0, qd::kcol::ExtReaders1, "5");
        Page().Table().SetCell(0, qd::kcol::ExtOptions2, "4");
        Page().Btn_KeysToQDClick();
        ASSERT_TRUE(WaitUntil([&] { return SearchLogText().contains(QStringLiteral("Запись ключей завершена")); }, kRunMs));
        std::string record;
        Sim([&](qd::sim::TSimController& ctl) { record = ctl.KeyRecord(0xB01); });
        ASSERT_EQ(record.size(), c.recordSize) << std::hex << c.versionCode;
        if (c.recordSize == 26) {
            EXPECT_EQ(record[16], 5);
            EXPECT_EQ(record[23], 4);
        }
    }
}

TEST_F(KeysOnSimulator, OldFirmwareGivesShortRecordsAndACountWithoutCapacity) {
    auto config = Vi8(25);
    config.oldFirmware = true;
    ASSERT_NO_FATAL_FAILURE(Start(config));
    // Old firmware gives a count with "(?)" in place of the capacity. Its shorter records read
    // back with Rights1 as "0".
    ASSERT_TRUE(WaitUntil([&] { return CountQD() == QStringLiteral("25 из (?)"); }, kRunMs)) << CountQD().toStdString();
    Page().Btn_KeysFromQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Чтение ключей завершено")));
    ASSERT_EQ(Page().Table().RowCount(), 25u);
    EXPECT_EQ(Page().Table().Cell(0, qd::kcol::Rights1), "0");
}

TEST_F(KeysOnSimulator, QD243CountsReadsWritesDeletesAndErases) {
    qd::sim::TControllerConfig config;
    config.model = TModelKind::Qd243;
    ASSERT_NO_FATAL_FAILURE(Start(config));
    // No count is asked when the page is shown. Answering "Yes" to the question lets a click start
    // the count.
    EXPECT_EQ(CountQD(), QStringLiteral("?"));  // no count asked on showing the page
    dialogs_->AnswerQuestion(true);
    Page().StaticText_KeysCountQDClick();
    ASSERT_TRUE(WaitUntil([&] { return CountQD() == QStringLiteral("0"); }, kRunMs)) << CountQD().toStdString();
    EXPECT_EQ(boxes_.back().first, QStringLiteral("Подсчёт кол-ва ключей в QD"));

    for (const char* code : {"0000000000000C01", "0000000000000C02", "0000000000000C03"}) AddKey(code);
    Page().Btn_KeysToQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Запись ключей завершена")));
    std::string record;
    Sim([&](qd::sim::TSimController& c) { record = c.KeyRecord(0xC02); });
    // Records for this model are 16 bytes long. Byte 8 holds functions 1 and byte 9 holds time
    // zone 1, with the default values 1 and 255.
    ASSERT_EQ(record.size(), 16u);
    EXPECT_EQ(record[8], 1);  // functions 1
    EXPECT_EQ(static_cast<uint8_t>(record[9]), 255u);  // time zone 1

    dialogs_->AnswerQuestion(true);
    Page().StaticText_KeysCountQDClick();
    ASSERT_TRUE(WaitUntil([&] { return CountQD() == QStringLiteral("3"); }, kRunMs)) << CountQD().toStdString();

    Page().Btn_KeysClearClick();
    Page().Btn_KeysFromQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Чтение ключей завершено")));
    ASSERT_EQ(Page().Table().RowCount(), 3u);
    // For this model the read-back start date is a single space.
    EXPECT_EQ(Page().Table().Cell(0, qd::kcol::ValidFrom), " ");
    EXPECT_EQ(Page().Table().Cell(0, qd::kcol::TimeZone1), "255");
    EXPECT_EQ(CountQD(), QStringLiteral("3"));

    // "только в QD" overwrites the record with zeroes and keeps the row.
    Page().SG_Keys->SelectRows(1, 1);
    Page().BuildKeysMenu(0, 1);
    Page().MenuKeys_DelFromQDClick();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Удаление ключей завершено")));
    Sim([&](qd::sim::TSimController& c) { record = c.KeyRecord(0xC01); });
    ASSERT_GE(record.size(), 12u);
    EXPECT_EQ(record.substr(8, 4), std::string(4, '\0'));
    EXPECT_EQ(Page().Table().RowCount(), 3u);

    dialogs_->AnswerQuestion(true);
    Page().Btn_KeysQDEraseClick();
    ASSERT_TRUE(WaitUntil([&] { return Idle() && SimCodes().empty(); }, kRunMs));
}

TEST_F(KeysOnSimulator, QD243EraseWithOtherGuardsIsRefused) {
    qd::sim::TControllerConfig config;
    config.model = TModelKind::Qd243;
    config.keys = 2;
    config.guards.erase0 = 0x11111111;
    ASSERT_NO_FATAL_FAILURE(Start(config));
    dialogs_->AnswerQuestion(true);
    Page().Btn_KeysQDEraseClick();
    ASSERT_TRUE(WaitUntil([&] { return !Handled("QD243_erase_keys").empty() && Idle(); }, kRunMs));
    EXPECT_EQ(SimCodes().size(), 2u);
    EXPECT_EQ(Text("Label_Status0"), QString::fromStdString(qd::QueryErrorText(qd::qderr_Nack3)));
}

}  // namespace

// The list against a controller that holds it with three keys missing, two
// of its own and one changed: the compare names exactly those six without
// touching the list, and writing only the differences makes the two equal.
TEST_F(KeysOnSimulator, CompareNamesTheDifferencesAndWritingThemMakesTheControllerEqual) {
    ASSERT_NO_FATAL_FAILURE(Start(Vi8(0)));
    // Pads i to two decimal digits, giving codes 0000000000000B01 to 0000000000000B10.
    auto code = [](int i) { return QStringLiteral("0000000000000B%1").arg(i, 2, 10, QLatin1Char('0')).toStdString(); };
    // What the controller holds: rows 2, 5 and 8 left out, row 4 with other functions, C1 and C2 extra.
    for (int i = 1; i <= 10; ++i) {
        if (i == 2 || i == 5 || i == 8) continue;
        AddKey(code(i).c_str());
        if (i == 4) Page().Table().SetCell(Page().Table().RowCount() - 1, qd::kcol::Func1, "9");
    }
    AddKey("00000000000000C1");
    AddKey("00000000000000C2");
    Page().Btn_KeysToQDClick();
    ASSERT_TRUE(WaitUntil([&] { return SimCodes().size() == 9 && Idle(); }, kRunMs));
    Page().Btn_KeysClearClick();
    for (int i = 1; i <= 10; ++i) AddKey(code(i).c_str());
    // AddKey only fills the table, so the grid is refreshed before the compare reads it.
    Page().RefreshList();
    const std::vector<uint64_t> listCodes = TableCodes();

    ASSERT_TRUE(Page().Btn_KeysCompare->isEnabled());
    Page().Btn_KeysCompareClick();
    ASSERT_TRUE(WaitUntil([&] { return Status2().startsWith(QStringLiteral("Сравнение с QD")) && Idle(); }, kRunMs))
        << Status2().toStdString();
    // 3 only in the list (2, 5, 8), 2 only in the controller (C1, C2), 1 different (4), and 10 - 3
    // - 1 = 6 equal.
    EXPECT_EQ(Status2(), QStringLiteral("Сравнение с QD: ключей в списке 10, в QD 9; только в списке: 3, только в QD: 2, "
                                        "различаются: 1, совпадают: 6"));
    EXPECT_EQ(TableCodes(), listCodes) << "the list is left as it was";
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Только в QD: 00000000000000C1 00000000000000C2")));
    auto* grid = Page().SG_Keys;
    // Data rows 1, 4 and 7 hold keys 2, 5 and 8, and row 3 holds key 4. Only those rows get a
    // background and a hint that is not "Совпадает с QD".
    for (int r = 0; r < 10; ++r) {
        // The model index adds FixedRows because the model counts the title row.
        const QModelIndex cell = grid->GridModel()->index(r + grid->FixedRows(), qd::kcol::Code);
        const QString hint = cell.data(Qt::ToolTipRole).toString();
        const bool marked = grid->GridModel()->CellStyle(qd::kcol::Code, r + grid->FixedRows()).background.isValid();
        if (r == 1 || r == 4 || r == 7) {
            EXPECT_EQ(hint, QStringLiteral("Только в списке")) << r;
            EXPECT_TRUE(marked) << r;
        } else if (r == 3) {
            EXPECT_EQ(hint, QStringLiteral("Отличается от QD: Функ. 1")) << r;
            EXPECT_TRUE(marked) << r;
        } else {
            EXPECT_EQ(hint, QStringLiteral("Совпадает с QD")) << r;
            EXPECT_FALSE(marked) << r;
        }
    }

    dialogs_->AnswerQuestion(true);
    ASSERT_TRUE(Page().Btn_KeysWriteDiff->isEnabled());
    Page().Btn_KeysWriteDiffClick();
    ASSERT_TRUE(WaitUntil([&] { return Status2().startsWith(QStringLiteral("Различия записаны")) && Idle(); }, kRunMs))
        << Status2().toStdString();
    // Written 4 = three missing keys plus the one that differs; deleted 2 = C1 and C2.
    EXPECT_EQ(Status2(), QStringLiteral("Различия записаны: записано ключей 4, удалено 2"));
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().first, QStringLiteral("Записать только различия"));
    std::vector<uint64_t> held = SimCodes();
    std::vector<uint64_t> wanted = listCodes;
    // Both lists are sorted because the controller's order after the writes need not match the
    // list's.
    std::sort(held.begin(), held.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(held, wanted);
    // Compared again: nothing left to write, every row the same.
    Page().Btn_KeysCompareClick();
    ASSERT_TRUE(WaitUntil([&] { return Status2().startsWith(QStringLiteral("Сравнение с QD")) && Idle(); }, kRunMs));
    EXPECT_EQ(Status2(), QStringLiteral("Сравнение с QD: ключей в списке 10, в QD 10; только в списке: 0, только в QD: 0, "
                                        "различаются: 0, совпадают: 10"));
    // With nothing left to write, the write-differences button is disabled.
    EXPECT_FALSE(Page().Btn_KeysWriteDiff->isEnabled());
}
