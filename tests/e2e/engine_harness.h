// The engine as the program runs it: real clock, a real channel, paced by
// the poll timer on the event loop; completions collected for the test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channels/qd_log.h"
#include "channels/qd_pacing.h"
#include "channels/qt_test_app.h"
#include "device/qd_answer_texts.h"
#include "protocol/qd_engine.h"

namespace e2e {

class EngineHarness {
public:
    // The channel must outlive the harness.
    explicit EngineHarness(qd::IChannel& channel) {
        engine.SetChannel(&channel);
        engine.SetDebugLog([this](const std::string& s) { log.DebugLog(s); });
        engine.SetAnswerDecoders(qd::ApplyAnswerDecoders);
        poller = std::make_unique<qd::TPollerThread>(engine);
        poller->Start();
    }

    bool WaitDone(std::size_t count, int timeoutMs = 5000) {
        return WaitUntil([&] { return done.size() >= count; }, timeoutMs);
    }

    qd::TLogSinks log;
    qd::TSteadyClock clock;
    std::vector<qd::TQueryDone> done;  // completions with Done true
    qd::TQDEngine engine{clock, [this](const qd::TQueryDone& d) {
                             if (d.Done) done.push_back(d);
                         }};
    std::unique_ptr<qd::TPollerThread> poller;
};

}  // namespace e2e
