// The QD2.43: one-byte addressing and a command set of its own. Version and
// serial number travel byte-swapped; keys are walked with a pointer that
// the controller keeps; erasing and re-addressing need guard values.
#include "sim/sim_bytes.h"
#include "sim/sim_controller.h"

namespace qd::sim {

namespace {
uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>(v >> 8 | v << 8); }
constexpr std::size_t kRecord = 16;
}  // namespace

TSimController::TReply TSimController::On243Version(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    std::string p;
    PutLE(p, Swap16(VersionCode()), 2);
    PutLE(p, 0x000100, 3);
    PutLE(p, Swap16(serial_), 2);
    PutLE(p, static_cast<uint64_t>(address_), 1);
    PutLE(p, settings_.mode == 1 ? 1 : 0, 1);
    PutLE(p, 0, 1);
    return Ack(p);
}

// Word 0, the new address, four guard words, word 0.
TSimController::TReply TSimController::On243SetA485(const TRequest& r) {
    const std::string& p = r.payload;
    if (p.size() != 21) return Nack(3);
    for (std::size_t i = 0; i < 4; ++i)
        if (GetLE(p, 3 + 4 * i, 4) != config_.guards.address[i]) return Nack(3);
    const int next = ByteAt(p, 2);
    if (next < 1 || next > 63) return Nack(3);
    address_ = next;
    return Ack();
}

// Argument 2: the clock (day count, weekday from Monday = 0, h, m, s);
// argument 3: the door configuration (0 two doors, 1 one door, 2 sluice).
TSimController::TReply TSimController::On243Query(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t what = ByteAt(r.payload, 0);
    std::string p;
    if (what == 2) {
        const uint32_t t = Now();
        const uint32_t days = t / 86400, s = t % 86400;
        p.push_back(2);
        PutLE(p, days, 2);
        p.push_back(static_cast<char>((days + 4) % 7));  // 2010-01-01 was a Friday
        p.push_back(static_cast<char>(s / 3600));
        p.push_back(static_cast<char>(s / 60 % 60));
        p.push_back(static_cast<char>(s % 60));
        return Ack(p);
    }
    if (what == 3) {
        p.push_back(3);
        p.push_back(static_cast<char>(config_.qd243Doors));  // 0 two doors, 1 one door, 2 sluice
        return Ack(p);
    }
    return Nack(3);
}

TSimController::TReply TSimController::On243RstCounter(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    keyCursor_ = 0;
    return keys_.empty() ? Nack(4) : Ack();
}

TSimController::TReply TSimController::On243IncCounter(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    if (keyCursor_ + 1 >= keys_.size()) return Nack(4);
    ++keyCursor_;
    return Ack();
}

TSimController::TReply TSimController::On243ReadKey(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    if (keyCursor_ >= keys_.size()) return Nack(4);
    std::string rec = keys_[keyCursor_].record.substr(0, 12);
    PutLE(rec, 0, 4);
    return Ack(rec);
}

TSimController::TReply TSimController::On243WriteKey(const TRequest& r) {
    if (r.payload.size() != kRecord) return Nack(3);
    if (!StoreKey(GetLE(r.payload, 0, 8), r.payload)) return Nack(5);
    return Ack();
}

TSimController::TReply TSimController::On243EraseKeys(const TRequest& r) {
    const std::string& p = r.payload;
    if (p.size() != 9 || GetLE(p, 0, 4) != config_.guards.erase0 || GetLE(p, 4, 4) != config_.guards.erase1 ||
        ByteAt(p, 8) != config_.guards.eraseByte)
        return Nack(3);
    keys_.clear();
    keyIndex_.clear();
    keyCursor_ = 0;
    TReply reply = Ack();
    reply.delayMs = config_.eraseMs;
    return reply;
}

}  // namespace qd::sim
