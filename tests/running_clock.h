// A clock for tests that run the engine against an in-process simulator on
// real time. It follows the steady clock while the process runs, but a gap
// between two readings longer than kMaxStepMs (the process was not scheduled
// on a loaded machine, or a sanitizer build crawled) counts as kMaxStepMs
// only. An answer that waits in a socket while the process is stalled is
// then read before its time-out ends, and a silence still times out in about
// the real time-out, so tests stay as fast as on an idle machine.
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>

#include "protocol/qd_channel.h"

namespace qtwait {

class TRunningClock final : public qd::IClock {
public:
    static constexpr uint64_t kMaxStepMs = 5;

    // scale: virtual milliseconds per real millisecond while running (a
    // scale above 1 lets long time-outs pass quickly).
    explicit TRunningClock(uint64_t scale = 1) : scale_(scale) { timer_.start(); }

    uint64_t NowMs() const override {
        const auto real = static_cast<uint64_t>(timer_.elapsed());
        now_ += std::min(real - last_, kMaxStepMs) * scale_;
        last_ = real;
        return now_;
    }

private:
    uint64_t scale_;
    QElapsedTimer timer_;
    mutable uint64_t last_ = 0;
    mutable uint64_t now_ = 1000;
};

}  // namespace qtwait
