// A scriptable channel and clock for driving the query engine without
// hardware or real time: the channel records every frame written and hands
// out injected answers; the clock moves only when told to.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/qd_channel.h"
#include "protocol/qd_com.h"

namespace qd::test {

class TFakeClock final : public IClock {
public:
    uint64_t NowMs() const override {
        now += autoStepMs;
        return now;
    }
    void Advance(uint64_t ms) { now += ms; }

    mutable uint64_t now = 1000;
    uint64_t autoStepMs = 0;  // added at every reading (lets WaitIdle loops end)
};

// One request as it went on the wire, unstuffed.
struct TWrittenFrame {
    std::string wire;  // stuffed, as written
    std::string frame; // unstuffed

    uint8_t Byte(std::size_t i) const { return i < frame.size() ? static_cast<uint8_t>(frame[i]) : 0; }
    // Under two-byte addressing (the default of these tests).
    uint8_t Sequence(int width = 2) const { return Byte(static_cast<std::size_t>(width)); }
    uint8_t Code(int width = 2) const { return Byte(static_cast<std::size_t>(width) + 1); }
    std::string Payload(int width = 2) const {
        const std::size_t from = static_cast<std::size_t>(width) + 2;
        return frame.size() >= from + 2 ? frame.substr(from, frame.size() - from - 2) : std::string();
    }
};

inline std::string Unstuff(std::string_view wire) {
    std::string out;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        const auto c = static_cast<uint8_t>(wire[i]);
        if (c == kFrameStart || c == kFrameEnd) continue;
        if (c == kFrameEscape && i + 1 < wire.size()) {
            out += static_cast<char>(0xFF - static_cast<uint8_t>(wire[++i]));
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

// An answer frame on the wire: address field of zeros (two bytes, or one
// under one-byte addressing), the sequence byte, the answer code, the
// payload, the FCS.
inline std::string MakeAnswer(uint8_t sequence, uint8_t code, std::string_view payload, int width = 2) {
    std::string frame(static_cast<std::size_t>(width), '\0');
    frame += static_cast<char>(sequence);
    frame += static_cast<char>(code);
    frame += payload;
    const uint16_t fcs = static_cast<uint16_t>(~Fcs16(frame));
    frame += static_cast<char>(fcs & 0xFF);
    frame += static_cast<char>(fcs >> 8);
    return StuffFrame(frame);
}

inline std::string MakeNack(uint8_t sequence, uint8_t nack, int width = 2) {
    return MakeAnswer(sequence, kNackCode, std::string(1, static_cast<char>(nack)), width);
}

class TFakeChannel final : public IChannel {
public:
    TChannelKind Kind() const override { return TChannelKind::Udp; }

    bool Open(std::string& error) override {
        if (failOpen) {
            error = "порт занят";
            return false;
        }
        open = true;
        return true;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }

    bool Write(std::string_view bytes) override {
        if (!open) return false;
        written.push_back({std::string(bytes), Unstuff(bytes)});
        if (responder) responder(written.back());
        return true;
    }

    std::string Read() override {
        if (incoming.empty()) return {};
        auto [bytes, sender] = std::move(incoming.front());
        incoming.pop_front();
        lastSender = sender;
        return bytes;
    }
    std::string LastSender() const override { return lastSender; }

    // Queues bytes for the next Read(); with `signal`, raises the
    // "bytes arrived" notice as a real channel would.
    void Inject(std::string bytes, std::string sender = {}, bool signal = false) {
        incoming.emplace_back(std::move(bytes), std::move(sender));
        if (signal && onBytesArrived) onBytesArrived();
    }

    // Answers the last request written with this code and payload.
    void AnswerLast(std::string_view payload, uint8_t code = 0x00, std::string sender = {}, int width = 2) {
        Inject(MakeAnswer(written.back().Sequence(width), code, payload, width), std::move(sender));
    }
    void NackLast(uint8_t nack, int width = 2) {
        Inject(MakeNack(written.back().Sequence(width), nack, width));
    }

    bool open = false;
    bool failOpen = false;
    std::vector<TWrittenFrame> written;
    std::deque<std::pair<std::string, std::string>> incoming;
    std::string lastSender;
    std::function<void(const TWrittenFrame&)> responder;  // runs inside Write
};

}  // namespace qd::test
