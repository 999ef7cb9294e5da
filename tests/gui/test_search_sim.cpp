// The searches against the simulator: an RS-485 bus on a pseudo-terminal
// (answers of several controllers collide there), a multicast group of IP
// controllers, QD2.43 controllers on the same line, and address changes that
// the controllers really take.
//
// The engine runs without retries on the short time-outs of the search, so
// its clock counts only the time the process runs (a stall on a loaded
// machine does not turn an answer into a miss). Every socket stays on the
// loopback: the simulator listens on 127.0.0.1 and joins its group there, the
// channel binds to 127.0.0.1 and sends multicast through the loopback with a
// hop limit of 0.
#include <QNetworkInterface>
#include <QPushButton>
#include <QToolButton>

#include <set>

#include "app/search_addr.h"
#include "channels/qd_pacing.h"
#include "channels/qd_serial.h"
#include "channels/qd_udp.h"
#include "gui/test_search_host.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_com.h"
#include "running_clock.h"
#include "sim/sim_server.h"

namespace search_test {
namespace {

using qd::sim::TControllerConfig;
using qd::sim::TModelKind;

// Upper bound in milliseconds for a whole search and for the Qd243 test's wait on the search kind;
// hitting it fails the test through ASSERT_TRUE instead of hanging.
constexpr int kSearchMs = 60000;

// Builds one simulated controller from model, bus address and index, with seed fixed at 7 and
// events at 0 so each run gets the same controllers; the address-change fixture passes oldFirmware
// true for the controller whose ID cell it then expects empty.
TControllerConfig Controller(TModelKind model, int address, int index, bool oldFirmware = false) {
    TControllerConfig c;
    c.model = model;
    c.address = address;
    c.index = index;
    c.seed = 7;
    c.oldFirmware = oldFirmware;
    c.events = 0;
    return c;
}

// The three ID parts in the same text app::IdText gives the window, so rows and log lines compare
// as plain strings.
QString IdOf(const qd::sim::TSimController& c) { return app::IdText(c.Id()[0], c.Id()[1], c.Id()[2]); }
// Serial number as five decimal digits padded with zeros, e.g. 42 gives "00042"; RowOf matches
// rows on this text in column 1.
QString SerialOf(const qd::sim::TSimController& c) { return QStringLiteral("%1").arg(c.Serial(), 5, 10, QLatin1Char('0')); }

// Fixture with one simulator, one serial and one UDP channel, and a host window whose engine is
// served by a TPollerThread. A test adds controllers to `sim`, connects with ConnectSerial or
// ConnectUdp, clicks a search button and waits for SearchEnds.
class SearchOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails when the process has only a core application, since the host
        // builds widgets.
        if (!HaveWidgets()) GTEST_SKIP() << "needs a QApplication; another part of this program made a QCoreApplication";
        // The host takes the running clock; the poller is built after it because it is given
        // host->engine.
        host = std::make_unique<THost>(clock);
        poller = std::make_unique<qd::TPollerThread>(host->engine);
        poller->Start();
    }
    void TearDown() override {
        // Poller first: it holds a reference to the host's engine, so destroying the host before
        // it would leave the thread on a dead engine.
        poller.reset();
        host.reset();
    }

    void ConnectSerial() {
        std::string error;
        // The error text is printed when the pseudo-terminal cannot be opened.
        ASSERT_TRUE(sim.StartPty("", error)) << error;
        // The channel dials the simulator's pty path; nothing is opened until OpenChannel.
        serial.SetComParams(sim.PtyPath(), 0);
        host->kind = qd::TChannelKind::Serial;
        host->engine.SetChannel(&serial);
        // OnConnected runs only after a successful open; a failed ASSERT returns before it.
        ASSERT_TRUE(host->engine.OpenChannel(true, &error)) << error;
        host->search->OnConnected(true);
    }
    void ConnectUdp(const std::string& target) {
        // `target` is either a multicast group or a single address; the port is the one the
        // simulator was given and the local side binds to 127.0.0.1.
        udp.SetIpParams(target, std::to_string(sim.UdpPort()), "127.0.0.1");
        udp.SetMulticastTtl(0);
        host->kind = qd::TChannelKind::Udp;
        host->engine.SetChannel(&udp);
        std::string error;
        ASSERT_TRUE(host->engine.OpenChannel(true, &error)) << error;
        host->search->OnConnected(true);
    }
    void Click(const char* name) { host->Control<QPushButton>(name)->click(); }
    // True once the search logic stops running, false if kSearchMs pass first.
    bool SearchEnds() {
        return WaitUntil([this] { return !host->search->Running(); }, kSearchMs);
    }
    // The row of a controller, by its serial number.
    int RowOf(const qd::sim::TSimController& c) const {
        // Linear scan of the current rows; -1 when no row's column 1 equals the padded serial.
        for (int r = 0; r < host->Rows(); ++r)
            if (host->Row(r)[1] == SerialOf(c)) return r;
        return -1;
    }
    // Column 0 must always hold the address text; only with withId are the ID in column 3 and the
    // mode name in column 2 checked.
    void ExpectFound(const qd::sim::TSimController& c, bool withId) {
        const int r = RowOf(c);
        ASSERT_GE(r, 0) << "serial " << c.Serial() << " not found";
        const QStringList row = host->Row(r);
        EXPECT_EQ(row[0], app::AddrText(c.Address(), false));
        if (withId) {
            EXPECT_EQ(row[3], IdOf(c));
            // Names indexed by c.Mode(); mode 0 and any mode above 3 expect an empty cell.
            const char* modes[] = {"", "1 дв", "2 дв", "турн"};
            EXPECT_EQ(row[2], QString::fromUtf8(c.Mode() <= 3 ? modes[c.Mode()] : "")) << "mode " << int(c.Mode());
        }
    }

    // Declared before host and poller, so the clock, simulator and channels outlive the objects
    // that TearDown resets.
    qtwait::TRunningClock clock;
    qd::sim::TSimServer sim;
    qd::TSerialChannel serial;
    qd::TUdpChannel udp;
    std::unique_ptr<THost> host;
    std::unique_ptr<qd::TPollerThread> poller;
};

TEST_F(SearchOnSimulator, Rs485SearchFindsEveryControllerOfACollidingBus) {
    const TModelKind models[] = {TModelKind::Vi8, TModelKind::Qd6, TModelKind::Di4, TModelKind::Vi8TwoDoors,
                                 TModelKind::Qd2};
    std::vector<qd::sim::TSimController*> bus;
    // Enough controllers that several answer one probe now and then.
    for (int i = 0; i < 24; ++i) bus.push_back(&sim.Add(Controller(models[i % 5], 0x0101 + i, i)));
    ConnectSerial();
    Click("Btn_SearchAll");
    ASSERT_TRUE(SearchEnds());

    EXPECT_EQ(host->Rows(), 24);
    for (auto* ctl : bus) {
        ExpectFound(*ctl, true);
        // Each controller must also appear in the log with address, padded serial and ID in one
        // line.
        EXPECT_TRUE(host->Log().contains(QStringLiteral("Найден QD, a485= %1, S/N= %2, ID= %3")
                                             .arg(app::AddrText(ctl->Address(), false), SerialOf(*ctl), IdOf(*ctl))));
    }
    EXPECT_TRUE(host->Log().last().endsWith(" Поиск закончен, найдено контроллеров: 24"));
    // A nonzero collision count shows the bus really had overlapping answers, so finding all 24
    // proves they were resolved.
    EXPECT_GT(sim.Bus().Counters().collisions, 0u);  // the narrowing window had work to do
    // The found list as batch targets: every controller on the window's line.
    const auto targets = host->search->BatchTargets();
    // One batch target per found row, all on the serial link at the pty path.
    ASSERT_EQ(targets.size(), 24u);
    for (const auto& t : targets) {
        EXPECT_EQ(t.kind, qd::batch::TLinkKind::Serial);
        EXPECT_EQ(t.where, sim.PtyPath());
    }
    // The first target's address equals row 0's address column read as hex, so targets start in
    // row order.
    EXPECT_EQ(targets[0].address, host->Row(0)[0].toInt(nullptr, 16));
}

TEST_F(SearchOnSimulator, IpSearchFindsEveryControllerOfAMulticastGroup) {
    const std::string group = "235.1.1.235";
    std::string error;
    // Port 0 lets the system choose; ConnectUdp later reads it back through UdpPort.
    ASSERT_TRUE(sim.StartUdp("127.0.0.1", 0, error)) << error;
    ASSERT_TRUE(sim.JoinMulticast(group, error)) << error;
    auto& a = sim.Add(Controller(TModelKind::Vi8, 0x0011, 0));
    auto& b = sim.Add(Controller(TModelKind::Qd6, 0x0012, 1));
    auto& c = sim.Add(Controller(TModelKind::Vi8FourReaders, 0x0013, 2));
    ConnectUdp(group);
    // The channel must have picked an interface for multicast, the same one the simulator joined
    // on, and that interface must be the loopback.
    ASSERT_NE(udp.MulticastInterfaceName(), "");
    EXPECT_EQ(udp.MulticastInterfaceName(), sim.MulticastInterface());
    EXPECT_TRUE(QNetworkInterface::interfaceFromName(QString::fromStdString(sim.MulticastInterface()))
                    .flags()
                    .testFlag(QNetworkInterface::IsLoopBack));
    Click("Btn_SearchIP");
    ASSERT_TRUE(SearchEnds());

    EXPECT_EQ(host->Rows(), 3);
    for (auto* ctl : {&a, &b, &c}) ExpectFound(*ctl, true);
    // Counts found lines whose text after "IP=" holds a colon, i.e. the sender's address with a
    // port; all three controllers must have one.
    int withSender = 0;
    for (const QString& line : host->Log())
        if (line.startsWith(QStringLiteral("Найден QD, a485= ")) && line.contains(QStringLiteral(", IP=")) &&
            line.section(QStringLiteral("IP="), 1).contains(QLatin1Char(':')))
            ++withSender;
    EXPECT_EQ(withSender, 3);
    // Batch targets: each IP controller at the address its answer came from
    // (here each one's own socket), not the group.
    const auto targets = host->search->BatchTargets();
    ASSERT_EQ(targets.size(), 3u);
    // Three distinct ports prove each target is a separate controller socket and not the group.
    std::set<uint16_t> ports;
    for (const auto& t : targets) {
        EXPECT_EQ(t.kind, qd::batch::TLinkKind::Udp);
        EXPECT_EQ(t.where, "127.0.0.1");
        ports.insert(t.port);
    }
    EXPECT_EQ(ports.size(), 3u);
    // A batch speaks as the window does: encrypted only while its encryption is on.
    std::string hex;  // 3F 3E .. 00: a permutation of 00..3F
    // i runs from 63 down to 0 and adds two hex digits each, 63 giving "3F", 62 "3E" and so on to
    // "00", 128 characters in all.
    for (int i = 63; i >= 0; --i) {
        hex += "0123456789ABCDEF"[i / 16];
        hex += "0123456789ABCDEF"[i % 16];
    }
    const auto table = qd::ParseCipherTable(hex);
    ASSERT_TRUE(table);
    host->engine.SetCipherTable(table);
    // A loaded table alone gives no cipher; BatchLinkSettings carries it only once encryption is
    // switched on.
    EXPECT_FALSE(host->search->BatchLinkSettings().cipher);
    host->engine.SetEncryption(true);
    const auto settings = host->search->BatchLinkSettings();
    ASSERT_TRUE(settings.cipher);
    EXPECT_EQ(*settings.cipher, *table);
    // Switched off again so the engine leaves the test with encryption off.
    host->engine.SetEncryption(false);
}

TEST_F(SearchOnSimulator, Qd243SearchFindsItsControllersThenTheOthersOnTheLine) {
    auto& q = sim.Add(Controller(TModelKind::Qd243, 0x05, 0));
    auto& v = sim.Add(Controller(TModelKind::Vi8, 0x0020, 1));
    ConnectSerial();
    // Set after the channel is open, before the search starts.
    host->engine.SetRetries(0);
    Click("Btn_SearchQD243");
    // The logic moves to the RS-485 kind after its QD2.43 pass, so waiting for that first makes
    // SearchEnds cover both passes.
    ASSERT_TRUE(WaitUntil([this] { return host->search->Kind() == app::TSearchLogic::TSearchKind::Rs485; }, kSearchMs));
    ASSERT_TRUE(SearchEnds());

    ASSERT_EQ(host->Rows(), 2);
    const uint16_t qdSerial = q.Serial();
    // The QD2.43 row has its own formats: a two-digit address and the serial as four upper-case
    // hex digits, e.g. 0x1a2b shown as "1A2B".
    EXPECT_EQ(host->Row(0)[0], "05");
    EXPECT_EQ(host->Row(0)[1], QStringLiteral("%1").arg(qdSerial, 4, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(host->Row(0)[2], "2 ДВЕРИ");
    // The other controller on the line is found by the following RS-485 pass, with ID and mode.
    ExpectFound(v, true);
    EXPECT_TRUE(host->Log().contains(QStringLiteral("Найден QD2.43, a485: 05, S/N: %1").arg(host->Row(0)[1])));
}

// Runs an IP search over two loopback controllers, one built with oldFirmware, and turns on
// address editing, so each test starts from a filled grid.
class AddressChangeOnSimulator : public SearchOnSimulator {
protected:
    void SetUp() override {
        SearchOnSimulator::SetUp();
        // A skip in the base SetUp leaves no host, so nothing below may run.
        if (IsSkipped()) return;
        std::string error;
        ASSERT_TRUE(sim.StartUdp("127.0.0.1", 0, error)) << error;
        withId = &sim.Add(Controller(TModelKind::Vi8, 0x0011, 0));
        withoutId = &sim.Add(Controller(TModelKind::Vi8, 0x0012, 1, true));
        ConnectUdp("127.0.0.1");
        Click("Btn_SearchIP");
        ASSERT_TRUE(SearchEnds());
        ASSERT_EQ(host->Rows(), 2);
        host->Control<QToolButton>("TB_EditAdresses")->setChecked(true);
    }
    // Grid rows count the fixed header rows before the data rows.
    int GridRow(const qd::sim::TSimController& c) const { return host->Grid().FixedRows() + RowOf(c); }
    // Up to 5 s for the host to have recorded at least `count` finished queries of that name.
    bool Finished(const char* name, std::size_t count = 1) {
        return WaitUntil([this, name, count] { return host->Finished(name).size() >= count; }, 5000);
    }

    qd::sim::TSimController* withId = nullptr;
    qd::sim::TSimController* withoutId = nullptr;
};

TEST_F(AddressChangeOnSimulator, AControllerWithAnIdIsChangedByItsIdAndReadBack) {
    const int row = GridRow(*withId);
    // The edit goes out by ID; the test waits for the read-back, then checks the simulator took
    // 0x21, the ID and "OK" status are shown and the other controller kept 0x12.
    host->Grid().CommitEdit(0, row, QStringLiteral("0021"));
    ASSERT_TRUE(Finished("get_version2_by_devid"));
    EXPECT_EQ(withId->Address(), 0x21);
    EXPECT_EQ(host->Grid().Cell(0, row), "0021");
    EXPECT_EQ(host->Grid().Cell(3, row), IdOf(*withId));
    EXPECT_EQ(host->Grid().Cell(4, row), "OK");
    EXPECT_EQ(withoutId->Address(), 0x12);
}

TEST_F(AddressChangeOnSimulator, AControllerWithoutAnIdIsChangedAtItsOldAddress) {
    const int row = GridRow(*withoutId);
    // Precondition: this controller shows no ID.
    EXPECT_EQ(host->Grid().Cell(3, row), "");
    host->Grid().CommitEdit(0, row, QStringLiteral("0022"));
    ASSERT_TRUE(Finished("set_a485"));
    EXPECT_EQ(withoutId->Address(), 0x22);
    EXPECT_EQ(host->Grid().Cell(0, row), "0022");
    EXPECT_EQ(host->Grid().Cell(4, row), "OK");
}

TEST_F(AddressChangeOnSimulator, ARefusedChangeRestoresTheOldAddressAndShowsWhy) {
    const int row = GridRow(*withoutId);
    host->Grid().CommitEdit(0, row, QStringLiteral("FCFC"));  // the controller will not take it
    ASSERT_TRUE(Finished("set_a485"));
    EXPECT_EQ(withoutId->Address(), 0x12);
    EXPECT_EQ(host->Grid().Cell(0, row), "0012");
    // The cell returns to the old address and the status column shows QueryErrorText for code 3.
    EXPECT_EQ(host->Grid().Cell(4, row).toStdString(), qd::QueryErrorText(3));
}

}  // namespace
}  // namespace search_test
