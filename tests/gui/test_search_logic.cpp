// The search panel against a scripted line: probe order and window halving,
// rows and their modes, the QD2.43 sweep and its hand-over, the address box,
// and address changes through the grid.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <map>

#include "app/search_addr.h"
#include "gui/test_search_host.h"
#include "protocol/fake_channel.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace search_test {
namespace {

using qd::test::TWrittenFrame;

// The tests build expected payloads and scripted answers with this helper; for example, LE(7, 2)
// is the payload a two-byte set_a485 to address 7 carries.
std::string LE(uint64_t value, int width) { return qd::LittleEndianBytes(value, width); }

// One-byte frames carry a QD2.43 address, which the tests keep negative (address 5 becomes -5).
// Two-byte frames carry the high byte first: 0x10 then 0xA5 gives 0x10A5.
int FrameAddress(const TWrittenFrame& f, int width) {
    return width == 1 ? -static_cast<int>(f.Byte(0)) : (f.Byte(0) << 8 | f.Byte(1));
}

// A get_version2 answer: address, serial, and the ID unless it is the short form.
std::string Version2(int address, uint16_t serial, std::array<uint32_t, 3> id, bool shortForm = false) {
    // The full answer is 2 address bytes, 2 serial bytes and three 4-byte ID words (16 bytes). The
    // short form ends with 4 zero bytes instead (8 bytes), which the panel shows as a controller
    // without an ID.
    std::string p = LE(static_cast<uint64_t>(address), 2) + LE(serial, 2);
    if (shortForm) return p + LE(0, 4);
    for (uint32_t w : id) p += LE(w, 4);
    return p;
}

class SearchPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a QApplication the panel's widgets cannot be built, so the whole fixture skips.
        if (!HaveWidgets()) GTEST_SKIP() << "needs a QApplication; another part of this program made a QCoreApplication";
        clock.autoStepMs = 1;  // lets the wait of "Стоп" end
        // The host is built on the fake clock, so every engine timeout runs in scripted time.
        host = std::make_unique<THost>(clock);
        std::string openError;
        ASSERT_TRUE(channel.Open(openError)) << openError;
        // Every frame the engine writes goes to the fake channel, which calls the responder set at
        // the end of SetUp.
        host->engine.SetChannel(&channel);
        // Respond() tells one-byte frames from two-byte ones by the byte after
        // the sequence; a fixed sequence byte keeps a drawn 0x11 from passing
        // for a one-byte command code.
        host->engine.SetSequenceSource([] { return uint8_t{0}; });
        // Reporting the connection enables the search buttons that the tests click.
        host->search->OnConnected(true);
        // The responder is installed last, so nothing sent during setup is recorded.
        channel.responder = [this](const TWrittenFrame& f) { Respond(f); };
    }
    void TearDown() override { host.reset(); }

    // Two-byte frames: [addr hi][addr lo][seq][code]; one-byte: [addr][seq][code].
    void Respond(const TWrittenFrame& f) {
        // A frame counts as one-byte only when the code position of the one-byte layout holds one
        // of the three QD2.43 codes.
        const bool oneByte = f.Code(1) == 0x11 || f.Code(1) == 0x16 || f.Code(1) == 0x12;
        // Tell the widths apart by what was asked: the one-byte commands of
        // these tests go only to negative addresses.
        const int width = oneByte && expectOneByte ? 1 : 2;
        const int address = FrameAddress(f, width);
        const uint8_t code = f.Code(width);
        // Every frame is recorded, whether answered or not, so tests can check probe order.
        sent.push_back({address, code, f.Payload(width)});
        auto reply = script.find({address, code});
        // With no script entry, the frame goes unanswered and the engine times out, which the
        // search treats as a miss.
        if (reply == script.end() || reply->second.empty()) return;
        const std::string answer = reply->second.front();
        // Answers are used in turn, and the last one is never erased, so it repeats: {A, B,
        // "SILENT"} gives A, B and then silence for every later frame.
        if (reply->second.size() > 1) reply->second.erase(reply->second.begin());
        // "NACK3" makes the fake channel refuse with error 3. Any other text is sent as the
        // answer's payload, from `sender`, which is empty except in the IP test.
        if (answer == "NACK3")
            channel.NackLast(3, width);
        else if (answer != "SILENT")
            channel.AnswerLast(answer, 0x00, sender, width);
    }

    // Poll steps in 10 ms of fake time until `until` holds.
    bool Run(const std::function<bool()>& until, int maxSteps = 20000) {
        // The condition is checked after each poll step and before the clock moves, so 20000 steps
        // allow 200 s of fake time. If the condition never holds, the result is false.
        for (int i = 0; i < maxSteps; ++i) {
            host->engine.PollStep();
            if (until()) return true;
            clock.Advance(10);
        }
        return false;
    }
    bool RunSearch() {
        // A search counts as over once the logic reports it is not running, whether it ended or
        // was dropped.
        return Run([this] { return !host->search->Running(); });
    }
    // Addresses are returned in sending order, so tests can compare probe sequences exactly.
    std::vector<int> SentTo(uint8_t code) const {
        std::vector<int> out;
        for (const auto& s : sent)
            if (s.code == code) out.push_back(s.address);
        return out;
    }
    // Controls are found by object name, as the window's users find them.
    void Click(const char* name) { host->Control<QPushButton>(name)->click(); }

    struct TSent {
        int address;
        uint8_t code;
        std::string payload;
    };
    qd::test::TFakeClock clock;
    qd::test::TFakeChannel channel;
    std::unique_ptr<THost> host;
    std::map<std::pair<int, uint8_t>, std::vector<std::string>> script;  // (address, code) -> answers in turn
    std::vector<TSent> sent;
    std::string sender;
    bool expectOneByte = false;
};

// These are the command codes Respond() and SentTo() match on. kQd243Version, kQd243Mode and
// kSetA485 are the codes Respond() reads at the one-byte code position.
constexpr uint8_t kVersion = 0xA3, kPrepare = 0xF1, kEndSearch = 0xA8, kGetMode = 0x02, kSetTime = 0xA1;
constexpr uint8_t kSetA485 = 0x12, kQd243Version = 0x11, kQd243Mode = 0x16;

TEST(SearchAddressText, ParsesAndShowsEveryForm) {
    const struct {
        const char* text;
        bool decimal;
        int value;
        const char* shown;
    } cases[] = {
        {"1.5", true, 0x1005, "1.5"},      // the decimal form
        {"1.5", false, 0x1005, "1005"},    // read the same way, shown in hexadecimal
        {"a.4095", true, 0xAFFF, "a.4095"},
        {"3F", true, -0x3F, "3F"},         // up to three characters: a QD2.43 address
        {"3f", false, -0x3F, "3F"},
        {"5", false, -5, "05"},
        {"FCFC", true, 0xFCFC, "FCFC"},    // every controller, never in decimal
        {"0001", false, 1, "0001"},
        {" 1005 ", false, 0x1005, "1005"},
        {"1.4096", true, 0, ""},           // the low part has twelve bits
        {"1.", true, 0, ""},
        {"G1", false, 0, ""},
        {"12345", false, 0, ""},
        {"100", false, 0, ""},             // one byte at most
        {"0", false, 0, ""},
        {"0000", false, 0, ""},
        {"", false, 0, ""},
        {"1.-5", true, 0, ""},
    };
    // A rejected text gives value 0 and empty text. In the decimal form the part before the dot
    // fills the top four bits and the part after fills the low twelve: "a.4095" gives 0xAFFF. Up
    // to three characters is a QD2.43 address, kept negative.
    for (const auto& c : cases) {
        const app::TParsedAddr p = app::ParseAddr(QString::fromUtf8(c.text), c.decimal);
        EXPECT_EQ(p.value, c.value) << c.text;
        EXPECT_EQ(p.text.toStdString(), c.shown) << c.text;
    }
    // 0x1005 splits into high nibble 1 and low part 5, so it is shown as "1.5".
    EXPECT_EQ(app::AddrText(0x1005, true), "1.5");
    EXPECT_EQ(app::AddrText(0xFCFC, true), "FCFC");
    EXPECT_EQ(app::AddrText(-0x3F, true), "3F");  // a QD2.43 address has no decimal form
    // 0xA00C splits into A and 12. The found-list form writes the letter in uppercase, the address
    // box in lowercase.
    EXPECT_EQ(app::FoundAddrText(0xA00C, true), "A.12");
    EXPECT_EQ(app::AddrText(0xA00C, true), "a.12");
    // An ID is up to 24 hexadecimal digits, as three 32-bit words with the last word lowest. "1"
    // fills only the third word, and 25 digits are one too many.
    EXPECT_EQ(app::ParseIdText(QStringLiteral("1")), (std::array<uint32_t, 3>{0, 0, 1}));
    EXPECT_FALSE(app::ParseIdText(QStringLiteral("X")).has_value());
    EXPECT_FALSE(app::ParseIdText(QString(25, QLatin1Char('1'))).has_value());
}

TEST_F(SearchPanel, SilentLineEndsAfterEightMissesAtEachOfEightWindows) {
    // A log line and a grid row that exist beforehand let the test see the rows removed and the
    // blank lines logged.
    host->search->page()->AppendLine(QStringLiteral("earlier"));
    host->Grid().AppendRow({QStringLiteral("0009"), QStringLiteral("00001")});
    Click("Btn_SearchAll");
    EXPECT_TRUE(host->search->Running());
    EXPECT_FALSE(host->tabsEnabled);
    EXPECT_EQ(host->searchTabShown, 1);
    EXPECT_EQ(host->Rows(), 0);  // the old rows go
    EXPECT_EQ(host->status[1], "Поиск контроллеров...");
    EXPECT_FALSE(host->Control<QPushButton>("Btn_SearchAll")->isEnabled());
    EXPECT_FALSE(host->Control<QPushButton>("Btn_SearchQD243")->isEnabled());
    EXPECT_TRUE(host->Control<QPushButton>("Btn_SearchAllStop")->isEnabled());
    EXPECT_FALSE(host->Control<QToolButton>("TB_EditAdresses")->isEnabled());

    ASSERT_TRUE(RunSearch());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().address, app::kAddrBroadcast);
    EXPECT_EQ(sent.front().code, kPrepare);
    std::vector<int> expected;
    // With no answers, each window from 255 down to 1, halved each time, gets eight probes at
    // 0xFB00 plus the window: 64 probes, the first at 0xFBFF.
    for (int window : {255, 127, 63, 31, 15, 7, 3, 1}) expected.insert(expected.end(), 8, 0xFB00 + window);
    EXPECT_EQ(SentTo(kVersion), expected);

    const QStringList log = host->Log();
    // The five lines are the earlier one, two blank lines for the removed rows, the start line and
    // the end line.
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log[1], "");  // rows were removed: two empty lines
    EXPECT_EQ(log[2], "");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Поиск контроллеров \\.\\.\\.$"))
                    .match(log[3]).hasMatch()) << log[3].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Поиск закончен, найдено контроллеров: 0$"))
                    .match(log[4]).hasMatch()) << log[4].toStdString();
    EXPECT_TRUE(host->tabsEnabled);
    EXPECT_EQ(host->status[1], "Поиск контроллеров закончен");
    EXPECT_EQ(host->status[0], "");
    EXPECT_TRUE(host->Control<QPushButton>("Btn_SearchAll")->isEnabled());
    EXPECT_FALSE(host->Control<QPushButton>("Btn_SearchAllStop")->isEnabled());
    EXPECT_TRUE(host->Control<QToolButton>("TB_EditAdresses")->isEnabled());
}

TEST_F(SearchPanel, ControllersSharingAnAddressGetARowEachWithTheirModes) {
    const int fbff = 0xFB00 + 255;
    // 0xFBFF answers with two controllers at 5, then the first one again, then a short-form
    // controller at 0x10, and then silence forever.
    script[{fbff, kVersion}] = {Version2(5, 100, {1, 2, 3}), Version2(5, 200, {4, 5, 6}), Version2(5, 100, {1, 2, 3}),
                                Version2(0x10, 300, {}, true), "SILENT"};
    // The mode answers come in turn. The first controller at 5 gets 2; the second gets 1, marked
    // with "?" because two controllers share the address.
    script[{5, kGetMode}] = {std::string(1, '\2'), std::string(1, '\1'), std::string(1, '\3')};
    script[{5, kEndSearch}] = {""};
    script[{0x10, kEndSearch}] = {""};
    Click("Btn_SearchAll");
    ASSERT_TRUE(RunSearch());

    // The repeated answer for the first controller adds no row: four answers give three rows.
    ASSERT_EQ(host->Rows(), 3);
    EXPECT_EQ(host->Row(0), QStringList({"0005", "00100", "2 дв", "000000010000000200000003", ""}));
    // The second controller at 5: its mode might be the other one's answer.
    EXPECT_EQ(host->Row(1), QStringList({"0005", "00200", "1 дв?", "000000040000000500000006", ""}));
    // The short form gives no ID, so neither ID nor mode is shown.
    EXPECT_EQ(host->Row(2), QStringList({"0010", "00300", "", "", ""}));
    EXPECT_EQ(host->Control<QLabel>("Panel_FoundCount")->text(), " 3");

    const QStringList log = host->Log();
    EXPECT_TRUE(log.contains("Найден QD, a485= 0005, S/N= 00100, ID= 000000010000000200000003"));
    EXPECT_TRUE(log.contains("Найден QD, a485= 0005, S/N= 00200, ID= 000000040000000500000006"));
    EXPECT_TRUE(log.contains("Найден QD, a485: 0010"));
    EXPECT_TRUE(log.last().endsWith("Поиск закончен, найдено контроллеров: 3"));

    // end_search2 names the controller by its ID; end_search has no arguments.
    std::vector<std::string> ends;
    for (const auto& s : sent)
        if (s.code == kEndSearch) ends.push_back(s.payload);
    // Each of the four answers, the repeat included, is followed by an end_search. The first
    // carries the first controller's ID words, and the last, for the short form, carries nothing.
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_EQ(ends[0], LE(1, 4) + LE(2, 4) + LE(3, 4));
    EXPECT_EQ(ends[3], "");
    // Finds do not narrow the window: four answers and eight misses at 0xFBFF.
    const std::vector<int> probes = SentTo(kVersion);
    // The 12 probes at 0xFBFF are four answers and eight misses; only then does the window halve
    // to 127.
    ASSERT_GE(probes.size(), 13u);
    EXPECT_EQ(std::vector<int>(probes.begin(), probes.begin() + 12), std::vector<int>(12, fbff));
    EXPECT_EQ(probes[12], 0xFB00 + 127);
}

TEST_F(SearchPanel, IpSearchProbesTheGroupAndLogsWhoAnswered) {
    // The channel kind decides which search the IP button runs. The sender address passes through
    // to the logged find.
    host->kind = qd::TChannelKind::Udp;
    sender = "10.0.0.7:10235";
    script[{0xFB00, kVersion}] = {Version2(0x0102, 7, {0xA, 0xB, 0xC}), "SILENT"};
    script[{0x0102, kEndSearch}] = {""};
    script[{0x0102, kGetMode}] = {std::string(1, '\3')};
    Click("Btn_SearchIP");
    ASSERT_TRUE(RunSearch());
    // The IP search probes only 0xFB00 and never halves a window: one find, then eight misses.
    EXPECT_EQ(SentTo(kVersion), std::vector<int>(9, 0xFB00));  // one find, then eight misses
    // Mode byte 3 is shown as "турн".
    EXPECT_EQ(host->Row(0), QStringList({"0102", "00007", "турн", "0000000A0000000B0000000C", ""}));
    const QStringList log = host->Log();
    EXPECT_TRUE(log.first().endsWith(" Поиск контроллеров ZU8-ZE ..."));
    EXPECT_TRUE(log.contains("Найден QD, a485= 0102, S/N= 00007, ID= 0000000A0000000B0000000C, IP=10.0.0.7:10235"));
}

TEST_F(SearchPanel, StopDropsTheSearchAndSaysSo) {
    Click("Btn_SearchAll");
    // Stop is pressed while probing is under way, after at least three probes.
    Run([this] { return SentTo(kVersion).size() >= 3; });
    Click("Btn_SearchAllStop");
    // Stop takes effect at once: no search running, no queued query and an idle engine, with no
    // poll step in between.
    EXPECT_FALSE(host->search->Running());
    EXPECT_EQ(host->engine.QueueSize(), 0u);
    EXPECT_FALSE(host->engine.IsBusy());
    EXPECT_TRUE(host->Log().last().endsWith("Поиск остановлен, найдено контроллеров: 0"));
    EXPECT_EQ(host->status[1], "Поиск контроллеров остановлен");
    const std::size_t probes = SentTo(kVersion).size();
    // 100 more steps (1000 ms of fake time) must send no further probe.
    Run([] { return false; }, 100);
    EXPECT_EQ(SentTo(kVersion).size(), probes);
}

TEST_F(SearchPanel, DisconnectingEndsASearchAndASearchWithoutAChannelEndsAtOnce) {
    Click("Btn_SearchAll");
    // The channel closes first, then the logic is told, as the window's disconnect does.
    host->engine.CloseChannel();
    host->search->OnConnected(false);
    EXPECT_FALSE(host->search->Running());
    // While disconnected the search button stays off, but the tabs that the search disabled come
    // back on.
    EXPECT_FALSE(host->Control<QPushButton>("Btn_SearchAll")->isEnabled());
    EXPECT_TRUE(host->tabsEnabled);

    // The QD2.43 button stays usable while disconnected: it must not leave a search hanging.
    Click("Btn_SearchQD243");
    EXPECT_FALSE(host->search->Running());
    EXPECT_TRUE(host->Log().last().endsWith("Поиск остановлен, найдено контроллеров: 0"));
    EXPECT_EQ(host->status[0].toStdString(), qd::QueryErrorText(qd::qderr_CannelNotOpened));
}

TEST_F(SearchPanel, Qd243SweepKeepsItsRowsWhenItHandsOverToTheRs485Search) {
    expectOneByte = true;
    // version 0x0243 and serial 0x1234 travel byte-swapped; then address, two bytes.
    auto answer = [](int address) {
        // The answer is 2 version bytes, 3 further bytes, 2 serial bytes, 1 address byte and 2
        // zero bytes.
        return LE(0x4302, 2) + LE(0x000100, 3) + LE(0x3412, 2) + LE(static_cast<uint64_t>(address), 1) + LE(0, 2);
    };
    script[{-5, kQd243Version}] = {answer(5)};
    script[{-62, kQd243Version}] = {answer(62)};
    // The second mode byte gives the door count: 1 shows as "1 ДВЕРЬ", while 7 has no name and
    // shows as "? 7".
    script[{-5, kQd243Mode}] = {std::string("\3\1", 2)};
    script[{-62, kQd243Mode}] = {std::string("\3\7", 2)};
    Click("Btn_SearchQD243");
    EXPECT_TRUE(host->Control<QToolButton>("TB_EditAdresses")->isEnabled() == false);
    // The prepare broadcast marks the hand-over from the QD2.43 sweep to the RS-485 search.
    ASSERT_TRUE(Run([this] { return !SentTo(kPrepare).empty(); }));

    // The sweep probes 63 first, then 1 to 62, each exactly once: 63 probes in all.
    std::vector<int> expected = {-63};
    for (int a = 1; a <= 62; ++a) expected.push_back(-a);
    EXPECT_EQ(SentTo(kQd243Version), expected);  // 63 first, then 1 to 62, once each
    EXPECT_TRUE(host->search->Running());
    // The search is still running after the hand-over, now as an RS-485 search, and the rows the
    // sweep found are kept.
    EXPECT_EQ(host->search->Kind(), app::TSearchLogic::TSearchKind::Rs485);
    ASSERT_EQ(host->Rows(), 2);
    EXPECT_EQ(host->Row(0), QStringList({"05", "1234", "1 ДВЕРЬ", "", ""}));
    EXPECT_EQ(host->Row(1), QStringList({"3E", "1234", "? 7", "", ""}));
    const QStringList log = host->Log();
    EXPECT_TRUE(log.first().endsWith(" Поиск контроллеров QD2.43 ..."));
    EXPECT_TRUE(log.contains("Найден QD2.43, a485: 05, S/N: 1234"));
    EXPECT_TRUE(log.last().endsWith(" Поиск контроллеров ..."));
    EXPECT_FALSE(log.contains(""));  // nothing was removed, so no empty lines
}

TEST_F(SearchPanel, AddressBoxTakesHexDigitsAndIdentifiesTheControllerOnEnter) {
    QLineEdit* edit = host->box->lineEdit();
    // Each character is sent as a key press carrying only text, so the box's own filter decides
    // what is kept.
    auto type = [edit](const QString& keys) {
        for (const QChar c : keys) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    };
    auto enter = [edit] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(edit, &press);
    };
    // 11-byte get_version: address, code 0xB320 (marker bit), 3 + 1 bytes, serial, door configuration 2.
    script[{0x10A5, kVersion}] = {LE(0x10A5, 2) + LE(0xB320, 2) + LE(0, 4) + LE(77, 2) + LE(2, 1)};

    // Characters that are not hexadecimal digits are dropped and letters are uppercased: "10ax-5 "
    // becomes "10A5".
    type(QStringLiteral("10ax-5 "));
    EXPECT_EQ(edit->text(), "10A5");
    enter();
    // Enter applies the address: the engine targets it, the event list is cleared, the text is
    // stored, the box selects it and the active tab is shown again.
    EXPECT_EQ(host->engine.GetAddress(), 0x10A5);
    EXPECT_EQ(host->eventListsCleared, 1);
    EXPECT_EQ(host->lastAddress, "10A5");
    EXPECT_EQ(host->box->findText(QStringLiteral("10A5")), host->box->currentIndex());
    EXPECT_EQ(host->reshown, 1);
    ASSERT_TRUE(Run([this] { return !SentTo(kSetTime).empty(); }));
    // Identified, then the clock is set at the same address.
    EXPECT_EQ(SentTo(kVersion), std::vector<int>{0x10A5});
    EXPECT_EQ(SentTo(kSetTime), std::vector<int>{0x10A5});
    ASSERT_EQ(host->models.size(), 1u);
    // The reported code 0xB320 has its marker bit 0x8000 removed, giving 0x3320, and the marker
    // instead shows the "AA" label.
    EXPECT_EQ(host->models[0].code, 0x3320);
    EXPECT_EQ(host->models[0].doorConfig, 2);
    EXPECT_FALSE(host->aa->isHidden());

    enter();  // nothing typed since: applied once per change
    Run([] { return false; }, 20);
    // A second Enter with unchanged text must not send another get_version.
    EXPECT_EQ(SentTo(kVersion).size(), 1u);

    host->box->setEditText(QString());
    type(QStringLiteral("12345"));
    enter();  // not an address: the selected item comes back
    EXPECT_EQ(edit->text(), "10A5");
    // The rejected text leaves the engine on the address it had.
    EXPECT_EQ(host->engine.GetAddress(), 0x10A5);
}

TEST_F(SearchPanel, AddressBoxMakesAQd243CurrentAndShowsItsMode) {
    expectOneByte = true;
    script[{-0x3F, kQd243Version}] = {LE(0x4302, 2) + LE(0, 3) + LE(0x3412, 2) + LE(0x3F, 1) + LE(0, 2)};
    script[{-0x3F, kQd243Mode}] = {std::string("\3\0", 2)};
    // ApplyCurrentAddress is the same step Enter triggers. "3f" is shown as "3F" and becomes the
    // QD2.43 address -0x3F.
    host->box->setEditText(QStringLiteral("3f"));
    host->search->ApplyCurrentAddress();
    EXPECT_EQ(host->box->currentText(), "3F");
    EXPECT_EQ(host->engine.GetAddress(), -0x3F);
    ASSERT_TRUE(Run([this] { return !host->qdMode.isEmpty(); }));
    ASSERT_EQ(host->models.size(), 1u);
    // The byte-swapped 0x4302 is read as code 0x0243.
    EXPECT_EQ(host->models[0].code, 0x0243);
    // A zero second mode byte shows as "2 ДВЕРИ".
    EXPECT_EQ(host->qdMode, "2 ДВЕРИ");
}

class AddressEditing : public SearchPanel {
protected:
    void SetUp() override {
        SearchPanel::SetUp();
        // GTEST_SKIP in the base SetUp only returns from it, so the skip must be checked here
        // before the host is used.
        if (IsSkipped()) return;
        host->Control<QToolButton>("TB_EditAdresses")->setChecked(true);
    }
    int AddRow(const QStringList& cells) { return host->Grid().AppendRow(cells); }
    // CommitEdit stands for the user finishing an edit of column 0 in that row.
    void Edit(int row, const QString& text) { host->Grid().CommitEdit(0, row, text); }
};

TEST_F(AddressEditing, TheCellEditorOnlyWorksWhileEditingIsOn) {
    // Only this test shows the window; it drives the grid's own cell editor with real key events.
    host->window.show();
    const int row = AddRow({"0005", "00100"});
    host->Control<QToolButton>("TB_EditAdresses")->setChecked(false);
    // With editing off, the cell editor must refuse to open.
    EXPECT_FALSE(host->Grid().EditCell(0, row));
    host->Control<QToolButton>("TB_EditAdresses")->setChecked(true);
    ASSERT_TRUE(host->Grid().EditCell(0, row));
    auto* editor = host->Grid().findChild<QLineEdit*>(QStringLiteral("CellEditor"));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral(" 0007 "));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QCoreApplication::processEvents();  // the view commits the editor's text from its queue
    EXPECT_EQ(host->Grid().Cell(0, row), "0007");  // trimmed, until the controller answers
    // Exactly one set_a485 goes to the old address 5, carrying the new address 7 as two bytes.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, 5);
    EXPECT_EQ(sent[0].code, kSetA485);
    EXPECT_EQ(sent[0].payload, LE(7, 2));
}

TEST_F(AddressEditing, AFailedChangePutsTheOldAddressBackWithTheErrorBeside) {
    const int row = AddRow({"0005", "00100"});
    script[{5, kSetA485}] = {"NACK3"};
    Edit(row, QStringLiteral("0007"));
    ASSERT_TRUE(Run([this] { return !host->Finished("set_a485").empty(); }));
    // A refused change puts the old text back, and the error goes to column 4.
    EXPECT_EQ(host->Grid().Cell(0, row), "0005");
    EXPECT_EQ(host->Grid().Cell(4, row).toStdString(), qd::QueryErrorText(3));
    // That column is hidden: the reason shows on status line 2 and in the search log.
    const QString reason = QStringLiteral("Адрес 0005 не изменён: ") + QString::fromStdString(qd::QueryErrorText(3));
    EXPECT_EQ(host->status[1], reason);
    EXPECT_TRUE(host->Log().join(QLatin1Char('\n')).contains(reason)) << host->Log().join(QLatin1Char('\n')).toStdString();

    script[{5, kSetA485}] = {LE(9, 2)};  // the controller reports the address it took
    Edit(row, QStringLiteral("0007"));
    ASSERT_TRUE(Run([this] { return host->Finished("set_a485").size() == 2; }));
    // The cell shows the address the controller reports (9), not the one typed (7), and column 4
    // reads "OK".
    EXPECT_EQ(host->Grid().Cell(0, row), "0009");
    EXPECT_EQ(host->Grid().Cell(4, row), "OK");
}

TEST_F(AddressEditing, WhatCannotBeAnAddressChangeSendsNothing) {
    const int empty = AddRow({"", "00100", "", QString(24, QLatin1Char('0'))});
    const int twoByte = AddRow({"0005", "00100"});
    const int qd243 = AddRow({"05", "1234"});
    const struct {
        int row;
        const char* typed;
        const char* shown;
    } cases[] = {
        {empty, "0007", "0007"},  // no ID and no old address: nobody to ask
        {twoByte, "07", "0005"},  // a one-byte address for a two-byte controller
        {twoByte, "zz", "0005"},  // not an address at all
        {twoByte, "0005", "0005"},
        {qd243, "0040", "05"},    // and the other way round
        {qd243, "40", "05"},      // six address bits
    };
    // Each rejected edit leaves the shown text as listed and queues no frame.
    for (const auto& c : cases) {
        Edit(c.row, QString::fromUtf8(c.typed));
        EXPECT_EQ(host->Grid().Cell(0, c.row).toStdString(), c.shown) << c.typed;
    }
    Run([] { return false; }, 20);
    // Even after 20 more poll steps nothing has been sent.
    EXPECT_TRUE(sent.empty());
}

TEST_F(AddressEditing, Qd243ChangeCarriesTheGuardWordsOfTheSettings) {
    expectOneByte = true;
    // The four guard words are given once and travel in every QD2.43 address change.
    host->search->SetQd243AddressGuards({0x11111111, 0x22222222, 0x33333333, 0x44444444});
    const int row = AddRow({"05", "1234"});
    script[{-5, kSetA485}] = {""};
    Edit(row, QStringLiteral("6"));
    ASSERT_TRUE(Run([this] { return !host->Finished("QD243_set_a485").empty(); }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, -5);
    // The payload is two zero bytes, the new address as one byte, the four guard words in order
    // and two zero bytes.
    EXPECT_EQ(sent[0].payload, LE(0, 2) + LE(6, 1) + LE(0x11111111, 4) + LE(0x22222222, 4) + LE(0x33333333, 4) +
                                   LE(0x44444444, 4) + LE(0, 2));
    // The QD2.43 address is shown with two digits.
    EXPECT_EQ(host->Grid().Cell(0, row), "06");
    EXPECT_EQ(host->Grid().Cell(4, row), "OK");
}

TEST_F(AddressEditing, ALongDecimalAddressIsChangedAtTheRightAddress) {
    host->decimal = true;
    // In decimal, "1.4095" is 0x1000 + 0xFFF = 0x1FFF, so the change must go to 0x1FFF and not to
    // a misread address.
    const int row = AddRow({"1.4095", "00100"});
    script[{0x1FFF, kSetA485}] = {LE(0x1FFE, 2)};
    Edit(row, QStringLiteral("1.4094"));
    ASSERT_TRUE(Run([this] { return !host->Finished("set_a485").empty(); }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, 0x1FFF);
    // The reply 0x1FFE is 1.4094, so the cell shows it in decimal.
    EXPECT_EQ(host->Grid().Cell(0, row), "1.4094");
    EXPECT_EQ(host->Grid().Cell(4, row), "OK");
}

TEST_F(SearchPanel, DoubleClickMakesARowCurrentUnlessASearchRuns) {
    const int row = host->Grid().AppendRow({"0042", "00001"});
    // Double-clicking column 1 makes that row's address current, both in the engine and in the
    // box.
    emit host->Grid().cellDoubleClicked(1, row);
    EXPECT_EQ(host->engine.GetAddress(), 0x42);
    EXPECT_EQ(host->box->currentText(), "0042");

    Click("Btn_SearchAll");
    host->Grid().AppendRow({"0043", "00001"});
    emit host->Grid().cellDoubleClicked(1, host->Grid().RowCount() - 1);
    // While a search runs, a double-click is ignored: the engine stays on 0x42 and the search
    // keeps running.
    EXPECT_EQ(host->engine.GetAddress(), 0x42);
    EXPECT_TRUE(host->search->Running());
}

}  // namespace
}  // namespace search_test
