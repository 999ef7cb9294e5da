// A set of controllers behind one medium. Requests come in as bytes; the bus
// cuts frames out of them, hands each frame to every controller, applies the
// faults asked for and returns what goes back on the medium:
// - on an RS-485 line the answers of several controllers to one request
//   overlap and arrive garbled (one merged burst whose FCS fails);
// - on UDP every answer is its own datagram.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_controller.h"

namespace qd::sim {

struct TFaults {
    double drop = 0.0;     // share of answers lost, 0..1
    double corrupt = 0.0;  // share of answers with a damaged byte, 0..1
    uint32_t delayMs = 0;  // added before every answer
    bool silent = false;   // nobody answers anything
    uint32_t seed = 1;
};

struct TSimOutput {
    std::string bytes;      // stuffed, ready for the medium
    uint32_t delayMs = 0;   // send this long after the request arrived
    int controller = -1;    // who answered; -1 for a collision of several
};

// The controller side of the framing: 0xFD starts, 0xFE ends, 0xFF escapes.
class TRequestReceiver {
public:
    // Complete unstuffed frames found in the bytes, in order.
    std::vector<std::string> Feed(std::string_view bytes);
    void Reset();

private:
    enum class State { Outside, Inside, Escape };
    State state_ = State::Outside;
    std::string frame_;
};

class TSimBus {
public:
    explicit TSimBus(const TFaults& faults = {});

    TSimController& Add(const TControllerConfig& config);
    std::size_t Size() const { return controllers_.size(); }
    TSimController& At(std::size_t i) { return *controllers_[i]; }
    const TSimController& At(std::size_t i) const { return *controllers_[i]; }

    void SetFaults(const TFaults& faults);
    const TFaults& Faults() const { return faults_; }

    std::vector<TSimOutput> FeedLine(std::string_view bytes, uint64_t nowMs);
    std::vector<TSimOutput> FeedDatagram(std::string_view datagram, uint64_t nowMs);

    // Answers seen, dropped and damaged so far (for the demo's log and tests).
    struct TCounters {
        uint64_t requests = 0, answers = 0, dropped = 0, corrupted = 0, collisions = 0;
    };
    const TCounters& Counters() const { return counters_; }

private:
    std::vector<TSimOutput> Handle(const std::string& frame, uint64_t nowMs, bool line);
    bool Chance(double share);

    std::vector<std::unique_ptr<TSimController>> controllers_;
    TFaults faults_;
    std::mt19937 rng_;
    TRequestReceiver lineReceiver_;
    TCounters counters_;
};

// Two or more answers sent at once on a half-duplex line: the bits fight and
// the result fails its FCS.
std::string CollideOnLine(const std::vector<std::string>& stuffedAnswers);

}  // namespace qd::sim
