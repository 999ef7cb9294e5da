#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUdpSocket>

#include <string>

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

// A peer on the loopback: the controller addressed, or a stranger.
struct Peer {
    QUdpSocket socket;
    Peer() { socket.bind(QHostAddress::LocalHost, 0); }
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

class UdpChannel : public ::testing::Test {
protected:
    UdpChannel() { ch.SetLog(&log); }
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

TEST_F(UdpChannel, DropsDatagramsFromAnyoneButTheUnicastTarget) {
    Peer controller, stranger;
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

TEST_F(UdpChannel, AMulticastTargetJoinsItsGroupAndAcceptsEverySender) {
    ch.SetIpParams("235.1.1.235", "10235", "");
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
