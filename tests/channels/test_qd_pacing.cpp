/*
 * Checks the pacing threads: TPollerThread polls the engine at a period the test sees at 10 when
 * idle, 1 from the moment an exchange starts, and 100 after a quiet spell, while TFlusherThread
 * calls its routine repeatedly until stopped. The channel never answers, so only the poller's
 * time-out handling ends the exchange.
 */
#include <gtest/gtest.h>

#include <string>

#include "channels/qd_pacing.h"
#include "protocol/qd_engine.h"
#include "qt_test_app.h"

namespace {

// A line where nobody answers.
struct SilentChannel : qd::IChannel {
    // Counts writes, showing that no retries means a single transmission.
    int writes = 0;
    qd::TChannelKind Kind() const override { return qd::TChannelKind::Udp; }
    bool Open(std::string&) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    bool Write(std::string_view) override {
        ++writes;
        return true;
    }
    std::string Read() override { return {}; }
};

TEST(Pacing, PollsFastDuringAnExchangeAndForAWhileAfterThenSlowly) {
    SilentChannel channel;
    qd::TSteadyClock clock;
    int ended = 0;
    qd::TQDEngine engine(clock, [&](const qd::TQueryDone& d) {
        if (d.Done) ++ended;
    });
    engine.SetChannel(&channel);
    // No retries: the one write times out and ends the query.
    engine.SetRetries(0);
    qd::TPollerThread poller(engine);
    poller.Start();
    EXPECT_EQ(poller.PeriodMs(), 10);

    ASSERT_EQ(engine.SubmitCommandLine("get_version", 1), 0);
    EXPECT_EQ(poller.PeriodMs(), 1);  // the transmission switched at once
    // Only the poll timer can end this exchange: by its time-out.
    ASSERT_TRUE(WaitUntil([&] { return ended == 1; }));
    EXPECT_EQ(channel.writes, 1);
    EXPECT_EQ(poller.PeriodMs(), 1);

    const uint64_t pollsAtEnd = poller.PollCount();
    ASSERT_TRUE(WaitUntil([&] { return poller.PeriodMs() == 100; }));
    // At least 100 polls run between the end of the exchange and the slow period, so the fast pace
    // lasts a while after it.
    EXPECT_GE(poller.PollCount() - pollsAtEnd, 100u);

    poller.Stop();
    const uint64_t stoppedAt = poller.PollCount();
    // Pumping events after Stop shows no further poll happens.
    RunEventsFor(20);
    EXPECT_EQ(poller.PollCount(), stoppedAt);
}

TEST(Pacing, FlusherRunsItsRoutineUntilStopped) {
    int flushes = 0;
    qd::TFlusherThread flusher([&] { ++flushes; });
    flusher.Start();
    ASSERT_TRUE(WaitUntil([&] { return flushes >= 2; }));
    flusher.Stop();
    const int stoppedAt = flushes;
    // Pumping events for 300 shows the count no longer rises after Stop.
    RunEventsFor(300);
    EXPECT_EQ(flushes, stoppedAt);
}

}  // namespace
