// Readers: what is wired to each reader channel, how a presented card reads
// through the decoder of the channel's type, and the last reading of each
// channel as get_last_key answers it.
#include <bit>

#include "sim/sim_bytes.h"
#include "sim/sim_controller.h"

namespace qd::sim {

namespace {

constexpr uint8_t kTypeDallas = 1;
constexpr uint8_t kTypeWiegand = 2;

// Result flags of a reading.
constexpr uint8_t kAccepted = 0x01;
constexpr uint8_t kCheckGood = 0x02;
constexpr uint8_t kPulsesOnD1 = 0x10;

// A one-wire key sends its 64-bit ROM code on line D0.
constexpr uint8_t kDallasPulses = 64;

// The card number: bits 8..47 of the key code.
uint64_t NumberOf(uint64_t code) { return (code >> 8) & 0xFFFFFFFFFFull; }

uint8_t Ones(uint64_t v) { return static_cast<uint8_t>(std::popcount(v)); }

struct TWiegandFrame {
    uint8_t bits;
    uint8_t ones;  // pulses on D1; the others go on D0
};

// The frame a Wiegand reader sends for a card number: 26 bits for up to 24
// bits of number and 37 for up to 35 (the number between an even parity bit
// over its high half and an odd one over its low half), otherwise 44 (40 bits
// and the four-bit exclusive or of their nibbles).
TWiegandFrame WiegandFrameOf(uint64_t number) {
    auto withParity = [number](int width) {
        const int lowBits = width / 2;
        const uint64_t low = number & ((1ull << lowBits) - 1);
        const uint64_t high = number >> lowBits;
        const uint8_t even = Ones(high) & 1u;           // makes the high half even
        const uint8_t odd = (Ones(low) & 1u) ? 0 : 1;   // makes the low half odd
        return TWiegandFrame{static_cast<uint8_t>(width + 2), static_cast<uint8_t>(Ones(number) + even + odd)};
    };
    if (number < (1ull << 24)) return withParity(24);
    if (number < (1ull << 35)) return withParity(35);
    uint64_t check = 0;
    for (int i = 0; i < 10; ++i) check ^= (number >> (4 * i)) & 0xF;
    return TWiegandFrame{44, static_cast<uint8_t>(Ones(number) + Ones(check))};
}

TReaderWiring WiringOfType(uint8_t type) {
    switch (type) {
    case kTypeDallas: return TReaderWiring::Dallas;
    case kTypeWiegand: return TReaderWiring::Wiegand;
    default: return TReaderWiring::None;
    }
}

}  // namespace

void TSimController::InitReaderWiring() {
    for (std::size_t i = 0; i < readers_.size(); ++i)
        readers_[i].wiring = config_.readerWiring[i].value_or(WiringOfType(factory_.readerTypes[i]));
}

TReaderWiring TSimController::ReaderWiring(int reader) const {
    if (reader < 1 || reader > static_cast<int>(readers_.size())) return TReaderWiring::None;
    return readers_[static_cast<std::size_t>(reader - 1)].wiring;
}

void TSimController::SetReaderWiring(int reader, TReaderWiring wiring) {
    if (reader < 1 || reader > static_cast<int>(readers_.size())) return;
    readers_[static_cast<std::size_t>(reader - 1)].wiring = wiring;
}

void TSimController::RawReadAt(uint64_t nowMs, int reader, const TRawRead& read) {
    Advance(nowMs);
    if (reader < 1 || reader > spec_.readers) return;
    StoreRead(reader, read);
}

void TSimController::StoreRead(int reader, const TRawRead& read) {
    TReader& rd = readers_[static_cast<std::size_t>(reader - 1)];
    rd.read = read;
    rd.time = Now();
}

// The channel's decoder meets the reader on the wires:
// - the kind it expects: the number is read and its check value holds;
// - a Wiegand reader on a Dallas channel: pulses on D0 and D1, no number;
// - a Dallas key on a Wiegand channel: pulses on D0 only, no frame;
// - no reader, or a channel that is not used: nothing is read at all.
bool TSimController::ReadCard(int reader, uint64_t code) {
    const std::size_t i = static_cast<std::size_t>(reader - 1);
    const uint8_t channel = settings_.readerTypes[i];
    const TReaderWiring wired = readers_[i].wiring;
    if (wired == TReaderWiring::None || (channel != kTypeDallas && channel != kTypeWiegand)) return false;
    const uint64_t number = NumberOf(code);
    const TWiegandFrame frame = WiegandFrameOf(number);
    const uint8_t frameD0 = static_cast<uint8_t>(frame.bits - frame.ones);
    TRawRead read;
    if (channel == kTypeWiegand && wired == TReaderWiring::Wiegand) {
        read = {number, frameD0, frame.ones, frame.bits,
                static_cast<uint8_t>(kAccepted | kCheckGood | (frame.ones ? kPulsesOnD1 : 0)), code};
    } else if (channel == kTypeWiegand) {
        read = {0, kDallasPulses, 0, kDallasPulses, 0, 0};
    } else if (wired == TReaderWiring::Dallas) {
        read = {number, kDallasPulses, 0, 0, kAccepted | kCheckGood, code};
    } else {
        read = {0, frameD0, frame.ones, 0, static_cast<uint8_t>(frame.ones ? kPulsesOnD1 : 0), 0};
    }
    StoreRead(reader, read);
    return (read.flags & kAccepted) != 0;
}

// The 12-byte form of an early firmware stops after the flags.
TSimController::TReply TSimController::OnLastKey(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const int reader = ByteAt(r.payload, 0);
    if (reader < 1 || reader > spec_.readers) return Nack(3);
    const TReader& rd = readers_[static_cast<std::size_t>(reader - 1)];
    std::string p;
    PutLE(p, rd.read.keyNumber, 8);
    p.push_back(static_cast<char>(rd.read.d0));
    p.push_back(static_cast<char>(rd.read.d1));
    p.push_back(static_cast<char>(rd.read.bits));
    p.push_back(static_cast<char>(rd.read.flags));
    if (config_.oldFirmware) return Ack(p);
    PutLE(p, rd.time, 4);
    PutLE(p, rd.read.raw, 8);
    p.push_back(static_cast<char>(settings_.readerTypes[static_cast<std::size_t>(reader - 1)]));
    return Ack(p);
}

}  // namespace qd::sim
