// A simulated controller on the loopback for the command-line tool's tests:
// the simulator's bus behind a UDP socket served by its own thread, its clock
// held still so that every run prints the same time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_bus.h"
#include "support/udp_responder.h"

class SimTarget {
public:
    static constexpr uint32_t kClock = 447336000;  // 05-03-24 12:00:00

    explicit SimTarget(qd::sim::TControllerConfig config = {})
        : responder_([this](std::string_view datagram) { return Answer(datagram); }) {
        config.startDevTime = kClock;
        config.adcNoise = false;
        bus_.Add(config);
    }
    std::string Target() const { return responder_.Target(); }
    std::string PortText() const { return responder_.PortText(); }
    // Runs `fn` on the controller between two requests.
    template <class F>
    void With(F fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        fn(bus_.At(0));
    }

private:
    std::vector<std::string> Answer(std::string_view datagram) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        // The same instant for every request: the clock stands still.
        for (const qd::sim::TSimOutput& a : bus_.FeedDatagram(datagram, 1000)) out.push_back(a.bytes);
        return out;
    }

    std::mutex mutex_;
    qd::sim::TSimBus bus_;
    testsupport::TUdpResponder responder_;  // last: its thread stops before the bus goes
};
