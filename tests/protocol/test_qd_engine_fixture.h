// The engine on a fake channel and a fake clock, with every notification
// and log line collected for the tests to look at.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_channel.h"
#include "protocol/qd_engine.h"

namespace qd::test {

inline TQDDataArray Values(std::initializer_list<uint64_t> values) {
    TQDDataArray out;
    for (uint64_t v : values) {
        TQDDataItem item;
        item.Value = v;
        out.push_back(item);
    }
    return out;
}

inline std::vector<uint64_t> ValuesOf(const TQDDataArray& values) {
    std::vector<uint64_t> out;
    for (const auto& v : values) out.push_back(v.Value);
    return out;
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest()
        : engine(clock, [this](const TQueryDone& d) {
              notes.push_back(d);
              if (onDone) onDone(d);
          }) {
        engine.SetChannel(&channel);
        channel.open = true;
        engine.SetDebugLog([this](const std::string& line) { debug.push_back(line); });
        engine.SetSearchLog([this](const std::string& line) { search.push_back(line); });
        engine.SetNow([] { return EncodeDateTime(2021, 12, 25, 8, 30, 0); });
        // A fixed start: the first frame carries sequence byte 0x01.
        engine.SetSequenceSource([] { return uint8_t{0}; });
    }

    std::vector<TQueryDone> Finished() const {
        std::vector<TQueryDone> out;
        for (const auto& n : notes)
            if (n.Done) out.push_back(n);
        return out;
    }

    // Advances the clock one millisecond at a time, polling each time, for `ms`.
    void Run(uint64_t ms) {
        for (uint64_t i = 0; i < ms; ++i) {
            clock.Advance(1);
            engine.PollStep();
        }
    }

    TFakeClock clock;
    TFakeChannel channel;
    std::vector<TQueryDone> notes;
    std::vector<std::string> debug;
    std::vector<std::string> search;
    std::function<void(const TQueryDone&)> onDone;  // a completion handler's own work
    TQDEngine engine;
};

}  // namespace qd::test
