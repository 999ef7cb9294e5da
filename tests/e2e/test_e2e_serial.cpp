/*
 * Runs the engine end to end over the serial channel, with the master side of a pseudo-terminal
 * playing the controller. A socket notifier on the master calls OnBytes, which gathers bytes until
 * whole requests parse. For each request it then either sends the answer in three pieces 3 ms
 * apart or closes the master to mimic an unplugged port. The tests check that a split answer gives
 * one completion, and that a lost port ends the exchange with 1001, closes the channel and refuses
 * later queries.
 */
#include <gtest/gtest.h>

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <string>

#include "channels/pseudo_terminal.h"
#include "channels/qd_serial.h"
#include "e2e/engine_harness.h"
#include "e2e/mini_controller.h"

namespace {

// A controller at the far end of a pseudo-terminal: answers in three pieces
// a few milliseconds apart, or vanishes when asked.
struct PtyController {
    PseudoTerminal pty;
    std::unique_ptr<QSocketNotifier> notifier;
    std::string wire;
    bool unplugOnRequest = false;
    int requests = 0;

    PtyController() {
        // The notifier fires from the test's event loop, so the controller answers only while a
        // test waits or runs events.
        notifier = std::make_unique<QSocketNotifier>(pty.Master(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { OnBytes(); });
    }

    void OnBytes() {
        wire += pty.Receive();
        const auto requestsNow = e2e::ParseRequests(wire);
        // A partial request stays in wire until later bytes complete it.
        if (requestsNow.empty()) return;
        wire.clear();
        for (const auto& r : requestsNow) {
            ++requests;
            if (unplugOnRequest) {
                // The notifier is destroyed before the master closes, so it no longer watches a
                // closed descriptor.
                notifier.reset();
                pty.CloseMaster();
                return;
            }
            const std::string answer = e2e::AnswerFrame(r, e2e::VersionPayload(0x451, 0x22));
            // For a 20-byte answer, third is 6, and the pieces are bytes 0–5, 6–11 and 12–19; the
            // last piece takes whatever remains.
            const std::size_t third = answer.size() / 3;
            pty.Send(answer.substr(0, third));
            // answer and third are captured by value because the locals are gone when the timers
            // fire.
            QTimer::singleShot(3, [this, answer, third] { pty.Send(answer.substr(third, third)); });
            QTimer::singleShot(6, [this, answer, third] { pty.Send(answer.substr(2 * third)); });
        }
    }
};

class SerialEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(controller.pty.Ok());
        // The channel opens the slave side, the path a real port would have.
        channel.SetComParams(controller.pty.SlavePath(), 0);
        std::string error;
        ASSERT_TRUE(h.engine.OpenChannel(true, &error)) << error;
    }
    PtyController controller;
    qd::TSerialChannel channel;
    e2e::EngineHarness h{channel};
};

TEST_F(SerialEndToEnd, AnAnswerArrivingInPiecesIsOneCompletion) {
    ASSERT_EQ(h.engine.SubmitCommandLine("get_version", 1), 0);
    ASSERT_TRUE(h.WaitDone(1));
    // An extra 30 ms lets any late piece arrive, which shows that the pieces do not produce a
    // second completion.
    RunEventsFor(30);
    ASSERT_EQ(h.done.size(), 1u);
    EXPECT_EQ(h.done[0].ErrorCode, 0);
    ASSERT_EQ(h.done[0].Answer.size(), 4u);
    EXPECT_EQ(h.done[0].Answer[0].Value, 0x451u);
    // A serial line has no sender address, so Sender stays empty.
    EXPECT_EQ(h.done[0].Sender, "");
    EXPECT_EQ(controller.requests, 1);
}

TEST_F(SerialEndToEnd, APortThatVanishesDuringAnExchangeEndsItAtOnceWith1001) {
    controller.unplugOnRequest = true;
    // The retries are set high to show that the 1001 ending does not wait for them.
    h.engine.SetRetries(5);
    ASSERT_EQ(h.engine.SubmitCommandLine("get_version", 1), 0);
    ASSERT_TRUE(h.WaitDone(1));
    EXPECT_EQ(h.done[0].CmdName, "get_version");
    EXPECT_EQ(h.done[0].ErrorCode, 1001);
    EXPECT_EQ(controller.requests, 1);  // ended before any retry
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_FALSE(h.engine.IsBusy());

    // Later queries are not sent into the void: a background one is refused.
    EXPECT_EQ(h.engine.SubmitCommandLine("!get_version", 1), 1001);
}

}  // namespace
