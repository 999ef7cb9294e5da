// Drives a simulated controller the way the program does: named commands
// encoded with the shared tables and codec, answers checked like the engine
// checks them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/qd_cmd.h"
#include "protocol/qd_com.h"
#include "protocol/qd_data.h"
#include "sim/sim_controller.h"

namespace qd::sim::test {

struct TReplyView {
    bool answered = false;
    int check = 0;      // CheckAnswerFrame result
    int error = 0;      // NACK code, 0 for an answer
    std::string payload;
    TQDDataArray values;  // decoded with the answer table; empty when no row fits
};

inline std::string Payload(std::string_view name, const std::vector<uint64_t>& args) {
    auto row = FindRequest(name);
    EXPECT_TRUE(row.has_value()) << name;
    TQDDataArray values;
    for (uint64_t v : args) values.push_back(TQDDataItem{{}, {}, {}, v});
    return EncodeData(row ? row->format : "", values);
}

// Every new request carries a new sequence byte, as the engine's do (a repeated
// frame is a retry, which the controller answers from its memory).
inline uint8_t NextSeq() {
    static uint8_t seq = 0;
    return ++seq;
}

inline TReplyView Send(TSimController& c, int address, std::string_view name, const std::string& payload,
                       uint64_t nowMs = 1000, int seqArg = -1, const TCipherTable* cipher = nullptr) {
    const uint8_t seq = seqArg < 0 ? NextSeq() : static_cast<uint8_t>(seqArg);
    auto row = FindRequest(name);
    TReplyView v;
    if (!row) return v;
    const std::string frame =
        BuildRequestFrame(address, seq, static_cast<uint8_t>(row->code & 0xFF), payload, cipher);
    auto answer = c.HandleFrame(frame, nowMs);
    if (!answer) return v;
    v.answered = true;
    v.check = CheckAnswerFrame(answer->frame, address, seq);
    if (v.check != 0) return v;
    TAnswerResult r = ProcessAnswerFrame(answer->frame, address, false, cipher, [](const std::string&) {});
    v.error = r.error;
    v.payload = r.answer.Payload();
    if (r.outcome == TAnswerResult::Outcome::Decode && r.error == 0) {
        auto fmt = FindAnswerFormat(name, r.answer.length);
        if (fmt) v.values = DecodeData(r.answer.bytes.data(), *fmt);
    }
    return v;
}

inline TReplyView Ask(TSimController& c, std::string_view name, const std::vector<uint64_t>& args = {},
                      uint64_t nowMs = 1000, int seq = -1) {
    return Send(c, c.Address() > 0 && c.AddressWidth() == 1 ? -c.Address() : c.Address(), name,
                Payload(name, args), nowMs, seq);
}

inline TControllerConfig Config(TModelKind model, int address = 1, uint32_t keys = 0, uint32_t events = 0) {
    TControllerConfig cfg;
    cfg.model = model;
    cfg.address = address;
    cfg.keys = keys;
    cfg.events = events;
    cfg.startDevTime = 400000000;
    cfg.eraseMs = 300;
    return cfg;
}

// A classic 25-byte key record.
inline std::string KeyRecord(uint64_t code, uint8_t rights1 = 0, uint8_t options = 0) {
    return Payload("write_key", {code, 0, 0x7FFFFFFF, rights1, 0, 1, 1, 0, 0, 255, 255, options});
}

}  // namespace qd::sim::test
