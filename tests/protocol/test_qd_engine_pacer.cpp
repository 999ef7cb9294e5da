#include <gtest/gtest.h>

#include "protocol/qd_pacer.h"

namespace qd {
namespace {

TEST(PollPacer, FastWhileBusyAndForAHundredPollsAfterThenSlow) {
    TPollPacer pacer;
    EXPECT_EQ(pacer.Period(), 10);

    pacer.OnPoll(false);  // idle from the start: slow at once
    EXPECT_EQ(pacer.Period(), 100);

    pacer.OnPoll(true);
    EXPECT_EQ(pacer.Period(), 1);
    for (int i = 0; i < 99; ++i) {
        pacer.OnPoll(false);
        ASSERT_EQ(pacer.Period(), 1) << "idle poll " << i + 1;
    }
    pacer.OnPoll(false);  // the hundredth idle poll
    EXPECT_EQ(pacer.Period(), 100);

    // Busy again in the middle of the countdown starts it over.
    pacer.OnPoll(true);
    for (int i = 0; i < 50; ++i) pacer.OnPoll(false);
    pacer.OnPoll(true);
    for (int i = 0; i < 99; ++i) pacer.OnPoll(false);
    EXPECT_EQ(pacer.Period(), 1);
}

TEST(PollPacer, TransmissionSwitchesToTheFastPeriodAtOnce) {
    TPollPacer pacer;
    pacer.OnPoll(false);
    ASSERT_EQ(pacer.Period(), 100);
    pacer.OnTransmit();
    EXPECT_EQ(pacer.Period(), 1);
    pacer.OnPoll(true);  // the exchange is under way
    EXPECT_EQ(pacer.Period(), 1);
}

}  // namespace
}  // namespace qd
