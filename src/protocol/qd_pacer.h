// How often the engine's poll step runs. The owner asks Period() after every
// poll step and every transmission and arms its timer with it.
//
// The rule: 10 ms at start; 1 ms after a poll step that found an exchange in
// progress and for the next 100 poll steps after it; then 100 ms. A
// transmission switches to 1 ms at once.
//
// The original poller thread slept in 1 ms rounds, kept a requested and an
// active period and copied one into the other every 11 rounds under a lock.
// That delay (up to about 11 ms before a new period took hold) was a
// by-product of the thread design, not a rule: here a new period takes hold
// at the next arming of the timer, and there is no lock because the pacer
// lives on the engine's thread.
#pragma once

namespace qd {

class TPollPacer {
public:
    static constexpr int kStartPeriodMs = 10;
    static constexpr int kBusyPeriodMs = 1;
    static constexpr int kIdlePeriodMs = 100;
    static constexpr int kPollsAfterBusy = 100;

    // Milliseconds until the next poll step.
    int Period() const { return period_; }

    // After each poll step, with what it returned.
    void OnPoll(bool busy);
    // After each transmission.
    void OnTransmit() { period_ = kBusyPeriodMs; }

private:
    int period_ = kStartPeriodMs;
    int countdown_ = 0;
};

// The pending event and key rows move into their grids this often.
constexpr int kFlushPeriodMs = 250;

}  // namespace qd
