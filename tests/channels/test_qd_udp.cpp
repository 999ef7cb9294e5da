// The UDP channel on the loopback. Every socket here stays on this PC: the
// peers bind to 127.0.0.1, multicast goes through the loopback interface with
// a hop limit of 0.
#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "channels/qd_log.h"
#include "channels/qd_udp.h"
#include "qt_test_app.h"

namespace {

TEST(UdpAddresses, MulticastRangeIs224_0_0_1To239_255_255_255) {
    const struct {
        const char* address;
        bool multicast;
    } cases[] = {
        {"235.1.1.235", true},     {"192.168.235.235", false}, {"23.1.1.1", false},
        {"224.0.0.0", false},      {"224.0.0.1", true},        {"239.255.255.255", true},
        {"240.0.0.0", false},      {"255.255.255.255", false}, {"235.1.1", false},
        {"235.1.1.256", false},    {"235.1.1.1.1", false},     {"abc", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qd::IsMulticastTarget(c.address), c.multicast) << c.address;
}

TEST(UdpAddresses, LocalAddressesAreSortedIPv4) {
    const auto list = qd::ListLocalAddresses();
    ASSERT_FALSE(list.empty());
    EXPECT_NE(std::find(list.begin(), list.end(), "127.0.0.1"), list.end());
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LT(QHostAddress(QString::fromStdString(list[i - 1])).toIPv4Address(),
                  QHostAddress(QString::fromStdString(list[i])).toIPv4Address());
}

// A peer on the loopback: the controller addressed, or a stranger (another
// loopback address, so another host as far as the channel can tell).
struct Peer {
    QUdpSocket socket;
    explicit Peer(const QHostAddress& address = QHostAddress::LocalHost) { socket.bind(address, 0); }
    uint16_t Port() const { return socket.localPort(); }
    std::string PortText() const { return std::to_string(Port()); }
    void SendTo(uint16_t port, const std::string& bytes) {
        socket.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), QHostAddress::LocalHost, port);
    }
    std::string Receive() {
        if (!WaitUntil([&] { return socket.hasPendingDatagrams(); }, 3000)) return {};
        QByteArray d(static_cast<qsizetype>(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(d.data(), d.size());
        return d.toStdString();
    }
};

QNetworkInterface Loopback() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) return iface;
    return {};
}

// A member of a multicast group on the loopback only: bound to the group
// address (it sees the group's datagrams and nothing else) and joined on
// the loopback interface.
struct GroupMember {
    QUdpSocket socket;
    bool Join(const QHostAddress& group) {
        return socket.bind(group, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) &&
               socket.joinMulticastGroup(group, Loopback());
    }
    std::string PortText() const { return std::to_string(socket.localPort()); }
};

// The interfaces that list `group` among their memberships, from the
// kernel's table (/proc/net/igmp). False when the table cannot be read.
bool GroupMemberships(const QHostAddress& group, std::vector<std::string>& interfaces) {
    QFile f(QStringLiteral("/proc/net/igmp"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    // "Idx Device : Count Querier" lines name an interface; the indented
    // lines under it list its groups in hexadecimal, in network byte order.
    const QString hex =
        QStringLiteral("%1").arg(qToBigEndian(group.toIPv4Address()), 8, 16, QLatin1Char('0')).toUpper();
    std::string device;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (line.isEmpty() || line.startsWith(QLatin1String("Idx"))) continue;
        const QStringList fields = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty()) continue;
        if (!line.startsWith(QLatin1Char(' ')) && !line.startsWith(QLatin1Char('\t'))) {
            if (fields.size() > 1) device = fields[1].toStdString();
        } else if (fields[0].toUpper() == hex) {
            interfaces.push_back(device);
        }
    }
    return true;
}

class UdpChannel : public ::testing::Test {
protected:
    UdpChannel() {
        ch.SetLog(&log);
        ch.SetMulticastTtl(0);
    }
    qd::TLogSinks log;
    qd::TUdpChannel ch;

    // Reads until something arrives (or the bound passes).
    std::string ReadSome() {
        std::string got;
        WaitUntil([&] { return !(got = ch.Read()).empty(); }, 3000);
        return got;
    }
};

TEST_F(UdpChannel, TalksToTheUnicastTargetAndRecordsTheSender) {
    Peer controller;
    ch.SetIpParams("127.0.0.1", controller.PortText(), qd::kBindAutomatic);
    std::string error;
    ASSERT_TRUE(ch.Open(error)) << error;
    EXPECT_TRUE(ch.JoinedGroup().empty());
    EXPECT_NE(ch.LocalPort(), 0);

    int arrivals = 0;
    ch.onBytesArrived = [&] { ++arrivals; };
    ASSERT_TRUE(ch.Write("request"));
    EXPECT_EQ(controller.Receive(), "request");
    controller.SendTo(ch.LocalPort(), "answer");
    ASSERT_TRUE(WaitUntil([&] { return arrivals > 0; }));  // the engine is told at once
    EXPECT_EQ(ch.Read(), "answer");
    EXPECT_EQ(ch.LastSenderAddress(), "127.0.0.1");
    EXPECT_EQ(ch.LastSenderPort(), controller.PortText());
    EXPECT_EQ(ch.LastSender(), "127.0.0.1:" + controller.PortText());
}

TEST_F(UdpChannel, DropsDatagramsFromAnyHostButTheUnicastTarget) {
    Peer controller, stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_NE(stranger.Port(), 0) << "127.0.0.2 cannot be bound here";
    ch.SetIpParams("127.0.0.1", controller.PortText(), "127.0.0.1");
    ASSERT_TRUE(ch.OpenUdp()) << ch.LastError();
    stranger.SendTo(ch.LocalPort(), "forged");
    ASSERT_TRUE(WaitUntil([&] { ch.Read(); return ch.ForeignDatagrams() == 1; }, 3000));
    EXPECT_TRUE(ch.LastSender().empty());

    stranger.SendTo(ch.LocalPort(), "forged again");
    controller.SendTo(ch.LocalPort(), "genuine");
    EXPECT_EQ(ReadSome(), "genuine");
    EXPECT_EQ(ch.LastSenderPort(), controller.PortText());
}

// Gateways and some controllers answer from a socket of their own: the
// answer is taken, and the debug log says so once per port.
TEST_F(UdpChannel, AcceptsTheTargetsAnswersFromAnotherPortAndSaysSoOnce) {
    Peer controller, gateway;
    ch.SetIpParams("127.0.0.1", controller.PortText(), "127.0.0.1");
    ASSERT_TRUE(ch.OpenUdp()) << ch.LastError();
    ASSERT_TRUE(ch.Write("request"));
    ASSERT_EQ(controller.Receive(), "request");
    gateway.SendTo(ch.LocalPort(), "answer 1");
    EXPECT_EQ(ReadSome(), "answer 1");
    EXPECT_EQ(ch.LastSenderPort(), gateway.PortText());
    gateway.SendTo(ch.LocalPort(), "answer 2");
    EXPECT_EQ(ReadSome(), "answer 2");
    EXPECT_EQ(ch.ForeignDatagrams(), 0u);
    const std::string note = "UDP: the controller 127.0.0.1 answers from port " + gateway.PortText() +
                             ", not from port " + controller.PortText() + " addressed";
    EXPECT_EQ(std::count(log.DebugBuffer().begin(), log.DebugBuffer().end(), note), 1) << log.DebugBuffer().size();
}

TEST_F(UdpChannel, AMulticastTargetJoinsItsGroupAndAcceptsEverySender) {
    ch.SetIpParams("235.1.1.235", "10235", "127.0.0.1");
    ASSERT_TRUE(ch.OpenUdp()) << ch.LastError();
    EXPECT_EQ(ch.JoinedGroup(), "235.1.1.235");

    Peer first, second;
    first.SendTo(ch.LocalPort(), "one");
    EXPECT_EQ(ReadSome(), "one");
    EXPECT_EQ(ch.LastSenderPort(), first.PortText());
    second.SendTo(ch.LocalPort(), "two");
    EXPECT_EQ(ReadSome(), "two");
    EXPECT_EQ(ch.LastSenderPort(), second.PortText());
}

// With the bind address of an interface, multicast leaves through that
// interface and the group is joined there; without one the system chooses.
TEST_F(UdpChannel, TheBindAddressChoosesTheMulticastInterface) {
    const QNetworkInterface lo = Loopback();
    ASSERT_TRUE(lo.isValid());
    const struct {
        const char* bind;
        std::string interface;  // as the socket reports it
    } cases[] = {
        {"127.0.0.1", lo.name().toStdString()},
        {"127.0.0.2", lo.name().toStdString()},  // any address of 127/8 is the loopback's
        {qd::kBindAutomatic, ""},
        {"", ""},
        {"0.0.0.0", ""},
    };
    // A unicast target: joining a group where the system chooses would
    // announce the membership on the network.
    for (const auto& c : cases) {
        ch.SetIpParams("127.0.0.1", "10235", c.bind);
        ASSERT_TRUE(ch.OpenUdp()) << c.bind << ": " << ch.LastError();
        EXPECT_EQ(ch.MulticastInterfaceName(), c.interface) << c.bind;
        EXPECT_EQ(ch.MulticastTtlInUse(), 0) << c.bind;
        ch.CloseUdp();
        EXPECT_EQ(ch.MulticastInterfaceName(), "");
    }
}

TEST_F(UdpChannel, BoundToTheLoopbackItJoinsTheGroupThereAndLeavesItAtClose) {
    // A group of this process alone, so that other tests running at the same
    // time do not join it.
    const QHostAddress group(0xEF000000u | (static_cast<uint32_t>(getpid()) & 0xFFFFu) << 8 | 0x7Bu);
    std::vector<std::string> before;
    if (!GroupMemberships(group, before)) GTEST_SKIP() << "this system has no /proc/net/igmp to list memberships";
    EXPECT_TRUE(before.empty());

    ch.SetIpParams(group.toString().toStdString(), "10235", "127.0.0.1");
    ASSERT_TRUE(ch.OpenUdp()) << ch.LastError();
    std::vector<std::string> joined;
    ASSERT_TRUE(GroupMemberships(group, joined));
    EXPECT_EQ(joined, std::vector<std::string>{Loopback().name().toStdString()});

    ch.CloseUdp();
    std::vector<std::string> after;
    ASSERT_TRUE(GroupMemberships(group, after));
    EXPECT_TRUE(after.empty());
}

TEST_F(UdpChannel, MulticastFromTheLoopbackBindReachesAGroupMemberOnTheLoopback) {
    const QHostAddress group(QStringLiteral("235.1.1.235"));
    GroupMember member;
    ASSERT_TRUE(member.Join(group)) << member.socket.errorString().toStdString();
    ch.SetIpParams("235.1.1.235", member.PortText(), "127.0.0.1");
    ASSERT_TRUE(ch.OpenUdp()) << ch.LastError();
    ASSERT_TRUE(ch.Write("probe"));
    ASSERT_TRUE(WaitUntil([&] { return member.socket.hasPendingDatagrams(); }, 3000));
    QByteArray d(static_cast<qsizetype>(member.socket.pendingDatagramSize()), '\0');
    QHostAddress from;
    quint16 fromPort = 0;
    member.socket.readDatagram(d.data(), d.size(), &from, &fromPort);
    EXPECT_EQ(d.toStdString(), "probe");
    EXPECT_EQ(from, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(fromPort, ch.LocalPort());
}

// A flood of foreign datagrams is dropped a bounded batch per Read(); the
// channel signals again for the rest, so the engine's next reads drain it
// without a new arrival, and the controller's answer behind it comes through.
TEST_F(UdpChannel, AFloodOfForeignDatagramsIsDrainedInBoundedBatches) {
    constexpr int kBatch = 16, kFlood = 150;
    Peer controller, stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_NE(stranger.Port(), 0) << "127.0.0.2 cannot be bound here";
    ch.SetMaxDatagramsPerRead(kBatch);
    ch.SetIpParams("127.0.0.1", controller.PortText(), "127.0.0.1");
    ASSERT_TRUE(ch.OpenUdp()) << ch.LastError();

    // The engine's part: one Read() per signal.
    std::vector<uint64_t> droppedPerCall;
    std::string answer;
    ch.onBytesArrived = [&] {
        const uint64_t before = ch.ForeignDatagrams();
        const std::string got = ch.Read();
        droppedPerCall.push_back(ch.ForeignDatagrams() - before);
        if (!got.empty()) answer = got;
    };
    for (int i = 0; i < kFlood; ++i) stranger.SendTo(ch.LocalPort(), "forged " + std::to_string(i));
    controller.SendTo(ch.LocalPort(), "genuine");

    ASSERT_TRUE(WaitUntil([&] { return !answer.empty(); }, 5000)) << ch.ForeignDatagrams() << " dropped";
    EXPECT_EQ(answer, "genuine");
    EXPECT_EQ(ch.ForeignDatagrams(), static_cast<uint64_t>(kFlood));
    EXPECT_GE(droppedPerCall.size(), static_cast<std::size_t>((kFlood + kBatch - 1) / kBatch));
    EXPECT_LE(*std::max_element(droppedPerCall.begin(), droppedPerCall.end()), static_cast<uint64_t>(kBatch));
}

TEST_F(UdpChannel, ReopeningGivesANewSocketThatStillWorks) {
    Peer controller;
    ch.SetIpParams("127.0.0.1", controller.PortText(), "");
    ASSERT_TRUE(ch.OpenUdp());
    ch.CloseUdp();
    EXPECT_FALSE(ch.IsOpen());
    EXPECT_EQ(ch.LocalPort(), 0);
    ASSERT_TRUE(ch.OpenUdp());
    ASSERT_TRUE(ch.Write("again"));
    EXPECT_EQ(controller.Receive(), "again");
}

TEST_F(UdpChannel, BadParametersLeaveTheChannelClosedWithAReasonInTheDebugLog) {
    const struct {
        const char* target;
        const char* port;
        const char* bind;
    } cases[] = {
        {"192.168.1", "10235", ""},
        {"127.0.0.1", "port", ""},
        {"127.0.0.1", "70000", ""},
        {"127.0.0.1", "10235", "not-an-address"},
        {"127.0.0.1", "10235", "192.0.2.254"},  // not an address of this PC
    };
    for (const auto& c : cases) {
        ch.SetIpParams(c.target, c.port, c.bind);
        std::string error;
        EXPECT_FALSE(ch.Open(error)) << c.target << " " << c.port << " " << c.bind;
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(ch.IsOpen());
        ASSERT_FALSE(log.DebugBuffer().empty());
        EXPECT_EQ(log.DebugBuffer().back(), error);
    }
}

TEST_F(UdpChannel, ReadingWithoutASocketLogsErrSock) {
    EXPECT_EQ(ch.Read(), "");
    ASSERT_FALSE(log.DebugBuffer().empty());
    EXPECT_EQ(log.DebugBuffer().back(), "errSOCK=0");
}

}  // namespace
