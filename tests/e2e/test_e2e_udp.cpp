#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <string>

#include "channels/qd_udp.h"
#include "e2e/engine_harness.h"
#include "e2e/mini_controller.h"

namespace {

// A controller on the loopback, and a stranger who answers in its place.
struct UdpController {
    QUdpSocket socket, stranger;
    int answersPerRequest = 1;
    bool strangerAnswersFirst = false;
    int requests = 0;

    UdpController() {
        // Port 0 lets the system choose a free port, which PortText reports for SetIpParams.
        socket.bind(QHostAddress::LocalHost, 0);
        stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);  // another host, as the channel sees it
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] { OnDatagrams(); });
    }
    std::string PortText() const { return std::to_string(socket.localPort()); }

    void OnDatagrams() {
        // One readyRead may stand for several datagrams, so the loop drains them all.
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram();
            for (const auto& r : e2e::ParseRequests(d.data().toStdString())) {
                ++requests;
                // The 0xBAD payload makes it visible if the stranger's answer were ever taken as
                // the result.
                if (strangerAnswersFirst) Send(stranger, d, e2e::AnswerFrame(r, e2e::VersionPayload(0xBAD, 0xBAD)));
                for (int i = 0; i < answersPerRequest; ++i)
                    Send(socket, d, e2e::AnswerFrame(r, e2e::VersionPayload(static_cast<uint16_t>(0x100 + i), 7)));
            }
        }
    }
    static void Send(QUdpSocket& from, const QNetworkDatagram& to, const std::string& bytes) {
        // Replying to the request's own source reaches the socket the channel bound, wherever it
        // was bound.
        from.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), to.senderAddress(),
                           static_cast<quint16>(to.senderPort()));
    }
};

class UdpEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        channel.SetIpParams("127.0.0.1", controller.PortText(), qd::kBindAutomatic);
        std::string error;
        ASSERT_TRUE(h.engine.OpenChannel(true, &error)) << error;
    }
    UdpController controller;
    qd::TUdpChannel channel;
    e2e::EngineHarness h{channel};
};

TEST_F(UdpEndToEnd, AnAnswerIsDecodedAndCarriesItsSender) {
    ASSERT_EQ(h.engine.SubmitCommandLine("get_version", 1), 0);
    ASSERT_TRUE(h.WaitDone(1));
    const qd::TQueryDone& d = h.done[0];
    EXPECT_EQ(d.CmdName, "get_version");
    EXPECT_EQ(d.ErrorCode, 0);
    ASSERT_EQ(d.Answer.size(), 4u);
    EXPECT_EQ(d.Answer[0].Value, 0x100u);
    EXPECT_EQ(d.Answer[2].Value, 0x030201u);
    EXPECT_EQ(d.Sender, "127.0.0.1:" + controller.PortText());
}

TEST_F(UdpEndToEnd, AStrangersAnswerIsIgnored) {
    controller.strangerAnswersFirst = true;
    ASSERT_EQ(h.engine.SubmitCommandLine("get_version", 1), 0);
    ASSERT_TRUE(h.WaitDone(1));
    RunEventsFor(50);
    ASSERT_EQ(h.done.size(), 1u);
    EXPECT_EQ(h.done[0].Answer[0].Value, 0x100u);
    EXPECT_EQ(h.done[0].Sender, "127.0.0.1:" + controller.PortText());
    // The stranger's datagram is counted as foreign, never completed.
    EXPECT_EQ(channel.ForeignDatagrams(), 1u);
}

TEST_F(UdpEndToEnd, TwoAnswersToOneRequestAreBothReported) {
    controller.answersPerRequest = 2;
    ASSERT_EQ(h.engine.SubmitCommandLine("get_version", 1), 0);
    // Both answers complete under the same query, and the second one still carries the command
    // name.
    ASSERT_TRUE(h.WaitDone(2));
    EXPECT_EQ(h.done[0].Answer[0].Value, 0x100u);
    EXPECT_EQ(h.done[1].Answer[0].Value, 0x101u);
    EXPECT_EQ(h.done[1].CmdName, "get_version");
    EXPECT_EQ(controller.requests, 1);
}

TEST_F(UdpEndToEnd, QueuedQueriesRunOneAfterAnother) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(h.engine.SubmitCommandLine("get_version", 1), 0);
    ASSERT_TRUE(h.WaitDone(5));
    for (const auto& d : h.done) EXPECT_EQ(d.ErrorCode, 0);
    // Each queued query sends its own request, five in all.
    EXPECT_EQ(controller.requests, 5);
}

TEST_F(UdpEndToEnd, SilenceEndsWith2001AfterTheRetries) {
    controller.answersPerRequest = 0;
    h.engine.SetRetries(2);
    ASSERT_EQ(h.engine.SubmitCommandLine("get_version", 1), 0);
    ASSERT_TRUE(h.WaitDone(1));
    EXPECT_EQ(h.done[0].ErrorCode, 2001);
    // With 2 retries the request goes out once and is then retried twice, 3 sends in all, before
    // the query ends with 2001.
    EXPECT_EQ(controller.requests, 3);
}

}  // namespace
