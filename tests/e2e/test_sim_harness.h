// The engine on a real channel against the in-process simulator, both driven
// by the test's event loop. The engine's clock may run faster than the wall
// clock, so that a test that exercises retries does not sit out the
// five-second answer time-outs of key frames.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>
#include <string>
#include <vector>

#include "channels/qd_pacing.h"
#include "channels/qt_test_app.h"
#include "device/qd_answer_texts.h"
#include "protocol/qd_engine.h"
#include "sim/sim_server.h"

namespace sime2e {

class ScaledClock final : public qd::IClock {
public:
    explicit ScaledClock(uint64_t scale = 1) : scale_(scale) { timer_.start(); }
    uint64_t NowMs() const override { return 1000 + static_cast<uint64_t>(timer_.elapsed()) * scale_; }

private:
    uint64_t scale_;
    QElapsedTimer timer_;
};

struct SimEngine {
    explicit SimEngine(qd::IChannel& channel, uint64_t clockScale = 1) : clock(clockScale) {
        engine.SetChannel(&channel);
        engine.SetAnswerDecoders(qd::ApplyAnswerDecoders);
        poller = std::make_unique<qd::TPollerThread>(engine);
        poller->Start();
    }
    ~SimEngine() {
        poller->Stop();
        engine.SetChannel(nullptr);
    }

    // Submits and waits for the completion of that query.
    const qd::TQueryDone& Run(int address, std::string_view name, const std::vector<qd::TLooseValue>& args = {},
                              const std::vector<qd::TLooseValue>& tags = {}, int timeoutMs = 5000) {
        const std::size_t before = done.size();
        EXPECT_EQ(engine.SubmitQueryValues(address, name, 1, args, tags), 0) << name;
        // Line errors (garbled frames) complete too, with no command name: skip them.
        std::size_t at = before;
        auto finished = [&] {
            for (; at < done.size(); ++at)
                if (done[at].CmdName == name) return true;
            return false;
        };
        if (!WaitUntil(finished, timeoutMs)) {
            ADD_FAILURE() << name << " did not complete";
            done.push_back({});
            return done.back();
        }
        return done[at];
    }

    ScaledClock clock;
    std::vector<qd::TQueryDone> done;  // completions with Done true
    std::vector<qd::TQueryDone> all;   // every completion
    qd::TQDEngine engine{clock, [this](const qd::TQueryDone& d) {
                             all.push_back(d);
                             if (d.Done) done.push_back(d);
                         }};
    std::unique_ptr<qd::TPollerThread> poller;
};

inline qd::sim::TControllerConfig Controller(qd::sim::TModelKind model, int address, int index = 0) {
    qd::sim::TControllerConfig c;
    c.model = model;
    c.address = address;
    c.index = index;
    c.events = 0;
    c.eraseMs = 50;
    return c;
}

}  // namespace sime2e
