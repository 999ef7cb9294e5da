// How often the engine's poll step runs. The owner asks Period() after every
// poll step and every transmission and arms its timer with it.
//
// The rule: 10 ms at start; 1 ms after a poll step that found an exchange in
// progress and for the next 100 poll steps after it; then 100 ms. A
// transmission switches to 1 ms at once.
//
// A new period takes hold at the next arming of the timer: nothing waits
// for a round of a separate thread to copy it over. The pacer lives on the
// engine's thread, so it needs no lock.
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
