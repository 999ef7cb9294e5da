// Live state: the clock, loops and zones that arm, disarm and go into alarm,
// doors that open and change mode, readers, supply readings, outputs.
#include <algorithm>

#include "sim/sim_bytes.h"
#include "sim/sim_controller.h"

namespace qd::sim {

namespace {
// Events raised by network commands (arm, disarm, alarm reset, open, door mode) carry this
// all-ones value in their key field where a card code would otherwise go.
constexpr uint64_t kNetworkKey = ~0ull;  // "by network" in the key field of an event
// A loop argument of 255 in arm_on, arm_off and rst_alarm means every used loop instead of one
// loop number.
constexpr uint8_t kAllLoops = 255;
}  // namespace

// A loop counts as used only if its number is within both the model's loop count and the eight
// slots, and the low nibble (its type) of byte 2 of its settings record is nonzero. Out-of-range
// numbers, including 0, give false, so callers can pass a raw request byte straight in.
bool TSimController::LoopUsed(int loop) const {
    if (loop < 1 || loop > spec_.loops || loop > 8) return false;
    return (settings_.loops[static_cast<std::size_t>(loop - 1)][2] & 0x0F) != 0;
}

// The zone is the high nibble of the same byte whose low nibble is the type, so 0x23 means zone 2,
// type 3. The index is not checked: callers must pass 1..8, which they do by testing LoopUsed
// first.
int TSimController::LoopZone(int loop) const {
    return settings_.loops[static_cast<std::size_t>(loop - 1)][2] >> 4;
}

// Zone 0 collects every used loop whatever its zone. Example: loops 1 and 3 used in zone 2 and
// loop 2 used in zone 1 give 0x05 for zone 2 and 0x07 for zone 0.
uint8_t TSimController::LoopsMask(int zone) const {
    uint8_t m = 0;
    for (int l = 1; l <= 8; ++l)
        if (LoopUsed(l) && (zone == 0 || LoopZone(l) == zone)) m = static_cast<uint8_t>(m | 1u << (l - 1));
    return m;
}

// Advance runs before any state changes. Setting the state the loop already has returns without an
// event, so repeated calls log nothing. Opening a loop that is armed (guard 1) puts it in alarm
// (guard 3) and logs 0x2D, with byte 3 of the loop's settings record as the key field.
void TSimController::SetLoopOpen(uint64_t nowMs, int loop, bool open) {
    if (loop < 1 || loop > 8) return;
    Advance(nowMs);
    TLoop& l = loops_[static_cast<std::size_t>(loop - 1)];
    if (l.open == open) return;
    l.open = open;
    Event(open ? 0x40 : 0x3F, static_cast<uint8_t>(loop));
    if (open && l.guard == 1) {
        l.guard = 3;
        Event(0x2D, static_cast<uint8_t>(loop), 0, settings_.loops[static_cast<std::size_t>(loop - 1)][3]);
    }
}

// Arms or disarms the loops of a mask. An open loop cannot be armed: it goes
// to "not taken" and logs so.
void TSimController::ArmLoops(uint8_t mask, bool arm, uint8_t eventCode, uint8_t zone) {
    uint8_t done = 0;
    for (int l = 1; l <= 8; ++l) {
        // Bits outside the mask and unused loops are skipped, so a mask from LoopsMask and a
        // single-loop mask are handled the same way.
        if (!(mask & 1u << (l - 1)) || !LoopUsed(l)) continue;
        TLoop& loop = loops_[static_cast<std::size_t>(l - 1)];
        // Any status forced with ForceLoopStatus is dropped, so later status replies show the
        // computed state again.
        loop.forced.reset();
        // An open loop is never armed. It goes to guard 2 and logs 0x2F, and it gets no per-loop
        // event of its own.
        if (arm && loop.open) {
            loop.guard = 2;
            Event(0x2F, static_cast<uint8_t>(l));
            continue;
        }
        // Disarming needs no check: open or closed, the loop goes to guard 0.
        loop.guard = arm ? 1 : 0;
        done = static_cast<uint8_t>(done | 1u << (l - 1));
        // An eventCode of 0 suppresses the events; the all-loops paths of arm_on and arm_off log
        // their own summary instead. A zone command logs once for the zone below rather than once
        // per loop.
        if (eventCode && !zone) Event(eventCode, static_cast<uint8_t>(l), 0, kNetworkKey);
    }
    if (eventCode && zone) Event(eventCode, zone, 0, kNetworkKey);
    (void)done;
}

// The reply is the four-byte value of Now().
TSimController::TReply TSimController::OnGetTime(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    std::string p;
    PutLE(p, Now(), 4);
    return Ack(p);
}

// A broadcast set_time is applied silently. Only a request addressed to this controller gets an
// ACK or, on a wrong size, NACK 3. The new device time is paired with the current nowMs_ as the
// new base, and event 0xA1 carries that time.
TSimController::TReply TSimController::OnSetTime(const TRequest& r) {
    if (r.payload.size() != 4) return r.target == TRequest::Target::Own ? Nack(3) : Silent();
    devTimeBase_ = static_cast<uint32_t>(GetLE(r.payload, 0, 4));
    msBase_ = nowMs_;
    Event(0xA1, 0, 0, devTimeBase_);
    return r.target == TRequest::Target::Own ? Ack() : Silent();
}

// With 255, the used loops are armed without per-loop events, and one 0x46 event carries the mask
// in its low byte and 0xFF in the next. Example: loops 1 and 2 used give 0xFF03. A single loop
// that is unused or out of range gets NACK 3; otherwise it logs 0x35, or 0x2F if it is open.
TSimController::TReply TSimController::OnArmOn(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t loop = ByteAt(r.payload, 0);
    if (loop == kAllLoops) {
        ArmLoops(LoopsMask(0), true, 0, 0);
        Event(0x46, 0, 0, LoopsMask(0) | 0xFFull << 8);
        return Ack();
    }
    if (!LoopUsed(loop)) return Nack(3);
    ArmLoops(static_cast<uint8_t>(1u << (loop - 1)), true, 0x35, 0);
    return Ack();
}

// Mirrors arm_on: 255 disarms every used loop and logs one 0x48 event with just the mask. A single
// loop logs 0x2B.
TSimController::TReply TSimController::OnArmOff(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t loop = ByteAt(r.payload, 0);
    if (loop == kAllLoops) {
        ArmLoops(LoopsMask(0), false, 0, 0);
        Event(0x48, 0, 0, LoopsMask(0));
        return Ack();
    }
    if (!LoopUsed(loop)) return Nack(3);
    ArmLoops(static_cast<uint8_t>(1u << (loop - 1)), false, 0x2B, 0);
    return Ack();
}

// Alarm (3) goes back to armed (1), and not taken (2) goes back to disarmed (0). Other states are
// left alone and are not counted in the reset mask. Forced status is cleared even for loops that
// were not reset. The all-loops form logs one 0x4C event with the mask of the loops it reset; a
// single loop logs 0x3A.
TSimController::TReply TSimController::OnRstAlarm(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t loop = ByteAt(r.payload, 0);
    if (loop != kAllLoops && !LoopUsed(loop)) return Nack(3);
    uint8_t reset = 0;
    for (int l = 1; l <= 8; ++l) {
        if (loop != kAllLoops && l != loop) continue;
        TLoop& lp = loops_[static_cast<std::size_t>(l - 1)];
        lp.forced.reset();
        if (lp.guard == 3) lp.guard = 1;
        else if (lp.guard == 2) lp.guard = 0;
        else continue;
        reset = static_cast<uint8_t>(reset | 1u << (l - 1));
        if (loop != kAllLoops) Event(0x3A, static_cast<uint8_t>(l), 0, kNetworkKey);
    }
    if (loop == kAllLoops) Event(0x4C, 0, 0, reset);
    return Ack();
}

// Any nonzero second byte sets bit 0 of byte 0 of the loop's settings record, and zero clears it.
// Armed state is not checked and no event is logged.
TSimController::TReply TSimController::OnMaskLoop(const TRequest& r) {
    if (r.payload.size() != 2) return Nack(3);
    const uint8_t loop = ByteAt(r.payload, 0);
    if (loop < 1 || loop > spec_.loops) return Nack(3);
    auto& s = settings_.loops[static_cast<std::size_t>(loop - 1)];
    s[0] = static_cast<uint8_t>(ByteAt(r.payload, 1) ? (s[0] | 0x01) : (s[0] & ~0x01));
    return Ack();
}

// The reply is the status byte followed by three bytes for each of 4 or 8 loops (13 or 25 bytes in
// all). A forced triple wins over the computed one. An unused loop reports 192, 0, 0. Any other
// loop reports guard, condition and delay.
TSimController::TReply TSimController::OnStatusArm(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    std::string p(1, static_cast<char>(StatusByte()));
    const int groups = spec_.loops > 4 ? 8 : 4;
    for (int l = 1; l <= groups; ++l) {
        const TLoop& lp = loops_[static_cast<std::size_t>(l - 1)];
        if (lp.forced) {
            for (uint8_t b : *lp.forced) p.push_back(static_cast<char>(b));
            continue;
        }
        if (!LoopUsed(l)) {
            p += std::string{static_cast<char>(192), 0, 0};
            continue;
        }
        const uint8_t cond = lp.open ? 0x22 : 0x11;  // open and not ready, or closed and ready
        p.push_back(static_cast<char>(lp.guard));
        p.push_back(static_cast<char>(cond));
        p.push_back(static_cast<char>(lp.delay));
    }
    return Ack(p);
}

// Our own short form: status byte, armed loops, loops in alarm.
TSimController::TReply TSimController::OnStatusShort(const TRequest& r) {
    // A loop in alarm (guard 3) counts as armed too. Guard 3 on loop 2 sets bit 1 in both bytes,
    // giving 0x02, 0x02.
    if (!r.payload.empty()) return Nack(3);
    uint8_t armed = 0, alarm = 0;
    for (int l = 1; l <= 8; ++l) {
        const uint8_t g = loops_[static_cast<std::size_t>(l - 1)].guard;
        if (g == 1 || g == 3) armed = static_cast<uint8_t>(armed | 1u << (l - 1));
        if (g == 3) alarm = static_cast<uint8_t>(alarm | 1u << (l - 1));
    }
    return Ack(std::string{static_cast<char>(StatusByte()), static_cast<char>(armed), static_cast<char>(alarm)});
}

// Models without zones get NACK 2. A zone's mode follows its used loops with precedence alarm 3,
// then not taken 2, then armed 1, then 0. Its state is 1, or 2 if any of its loops is open. Older
// firmware gets only the mode byte per zone; newer firmware gets mode, state and a zero byte.
TSimController::TReply TSimController::OnStatusZones(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    if (spec_.zones == 0) return Nack(2);
    std::string p;
    for (int z = 1; z <= spec_.zones; ++z) {
        uint8_t mode = 0;
        uint8_t state = 1;
        for (int l = 1; l <= 8; ++l) {
            if (!LoopUsed(l) || LoopZone(l) != z) continue;
            const TLoop& lp = loops_[static_cast<std::size_t>(l - 1)];
            if (lp.guard == 3) mode = 3;
            else if (lp.guard == 1 && mode == 0) mode = 1;
            else if (lp.guard == 2 && mode != 3) mode = 2;
            if (lp.open) state = 2;
        }
        p.push_back(static_cast<char>(mode));
        if (!config_.oldFirmware) {
            p.push_back(static_cast<char>(state));
            p.push_back(0);
        }
    }
    return Ack(p);
}

// A zone with no used loops still logs 0x41 and answers ACK.
TSimController::TReply TSimController::OnZoneArm(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t z = ByteAt(r.payload, 0);
    if (z < 1 || z > spec_.zones) return Nack(3);
    ArmLoops(LoopsMask(z), true, 0x41, z);
    return Ack();
}

// Same as zone_arm, with one 0x42 event for the zone.
TSimController::TReply TSimController::OnZoneDisarm(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t z = ByteAt(r.payload, 0);
    if (z < 1 || z > spec_.zones) return Nack(3);
    ArmLoops(LoopsMask(z), false, 0x42, z);
    return Ack();
}

// Works like rst_alarm restricted to the zone's used loops. Event 0x43 is logged even when no loop
// changed, and it carries no mask.
TSimController::TReply TSimController::OnZoneRstAlarm(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t z = ByteAt(r.payload, 0);
    if (z < 1 || z > spec_.zones) return Nack(3);
    for (int l = 1; l <= 8; ++l) {
        if (!LoopUsed(l) || LoopZone(l) != z) continue;
        TLoop& lp = loops_[static_cast<std::size_t>(l - 1)];
        lp.forced.reset();
        if (lp.guard == 3) lp.guard = 1;
        else if (lp.guard == 2) lp.guard = 0;
    }
    Event(0x43, z, 0, kNetworkKey);
    return Ack();
}

// At most statusDoors doors (clamped to 1..4) are reported, and never more than the model has.
// While the open timer runs, the mode reads 16 and the lock bit 0x10 is set, as it is in mode 2.
// Seconds left are rounded up and capped at 255: 1500 ms left gives 2.
TSimController::TReply TSimController::OnStatusDoors(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    const int doors = std::min(DoorCount(), std::clamp(config_.statusDoors, 1, 4));
    if (doors == 0) return Nack(2);
    std::string p;
    for (int d = 0; d < doors; ++d) {
        const TDoor& door = doors_[static_cast<std::size_t>(d)];
        const bool opening = door.openUntilMs > nowMs_;
        const uint8_t mode = opening ? 16 : door.mode;
        uint8_t sensors = (opening || door.mode == 2) ? 0x10 : 0x00;  // lock open or closed
        if (door.contactOpen) sensors |= 0x01;
        if (door.exitButton) sensors |= 0x20;
        const uint64_t left = opening ? (door.openUntilMs - nowMs_ + 999) / 1000 : 0;
        p.push_back(static_cast<char>(mode));
        p.push_back(static_cast<char>(sensors));
        p.push_back(static_cast<char>(std::min<uint64_t>(left, 255)));
    }
    return Ack(p);
}

// open_access names an access point (door d: 2d - 1 one way, 2d the other);
// open_door names the door and the direction.
TSimController::TReply TSimController::OnOpen(const TRequest& r) {
    // One byte names an access point: point 3 gives door 2, direction 0, and point 4 gives door 2,
    // direction 1. Point 0 gives direction -1, which the range check below rejects.
    int door = 0, direction = 0;
    if (r.payload.size() == 1) {
        const int point = ByteAt(r.payload, 0);
        door = (point + 1) / 2;
        direction = (point - 1) % 2;
    } else if (r.payload.size() == 2) {
        door = ByteAt(r.payload, 0);
        direction = ByteAt(r.payload, 1);
    } else {
        return Nack(3);
    }
    // The size is checked before the door count, so a malformed request gets NACK 3 even on a
    // model without doors.
    if (DoorCount() == 0) return Nack(2);
    if (door < 1 || door > DoorCount() || direction < 0 || direction > 1) return Nack(3);
    TDoor& d = doors_[static_cast<std::size_t>(door - 1)];
    // Doors 3 and 4 use settings record 2. Direction 0 takes its open time from byte 2 and
    // direction 1 from byte 4, at least one second. A byte of 5 keeps the door open until nowMs_ +
    // 5000. Door 2, direction 1 gives channel 4.
    const auto& s = settings_.doors[static_cast<std::size_t>(std::min(door, 2) - 1)];
    d.channel = static_cast<uint8_t>(2 * door - 1 + direction);
    d.openUntilMs = nowMs_ + 1000ull * std::max<uint8_t>(1, s[static_cast<std::size_t>(direction ? 4 : 2)]);
    d.endEvent = 0x15;  // opened by the network: nobody goes through
    d.endKey = kNetworkKey;
    Event(0x14, static_cast<uint8_t>(door), d.channel, kNetworkKey);
    return Ack();
}

// Modes are 0..2, and the event code is 0x1C plus the mode, so mode 2 logs 0x1E. Mode 1 makes
// PresentKey refuse keys, and mode 2 makes status_doors report the lock open.
TSimController::TReply TSimController::OnSetDoorMode(const TRequest& r) {
    if (r.payload.size() != 2) return Nack(3);
    if (DoorCount() == 0) return Nack(2);
    const int door = ByteAt(r.payload, 0);
    const uint8_t mode = ByteAt(r.payload, 1);
    if (door < 1 || door > DoorCount() || mode > 2) return Nack(3);
    doors_[static_cast<std::size_t>(door - 1)].mode = mode;
    Event(static_cast<uint8_t>(0x1C + mode), static_cast<uint8_t>(door), 0, kNetworkKey);
    return Ack();
}

// The reply has 16 bytes: the last key accepted at this reader by PresentKey (8), time (4),
// button, presses, card receiver and a zero byte.
TSimController::TReply TSimController::OnReaderState(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const int reader = ByteAt(r.payload, 0);
    if (reader < 1 || reader > spec_.readers) return Nack(3);
    const TReader& rd = readers_[static_cast<std::size_t>(reader - 1)];
    std::string p;
    PutLE(p, rd.lastKey, 8);
    PutLE(p, rd.time, 4);
    p.push_back(static_cast<char>(rd.button));
    p.push_back(static_cast<char>(rd.presses));
    p.push_back(static_cast<char>(rd.cardReceiver));
    p.push_back(0);
    return Ack(p);
}

// Counts of a 12-bit converter against a 1.2 V reference read as 1638:
// about 3.0 V supply, 12 V input, loop inputs, a 2.95 V backup battery.
TSimController::TReply TSimController::OnAdc(const TRequest& r) {
    // Noise, when enabled, is uniform in -3..+3 per reading. A loop's input uses the value from
    // SetLoopAdc if it is nonzero. Otherwise, any loop within the model's count reads the open or
    // closed level whether it is used or not, and inputs beyond the model's count read exactly 0
    // with no noise. The reply is 14 or 22 bytes.
    if (!r.payload.empty()) return Nack(3);
    auto noise = [this]() { return config_.adcNoise ? static_cast<int>(Rand() % 7) - 3 : 0; };
    std::string p;
    PutLE(p, 1638, 2);
    PutLE(p, static_cast<uint64_t>(1489 + noise()), 2);
    const int inputs = spec_.loops > 4 ? 8 : 4;
    for (int l = 1; l <= inputs; ++l) {
        int counts = 0;
        const TLoop& lp = loops_[static_cast<std::size_t>(l - 1)];
        if (lp.adc) counts = lp.adc;
        else if (l <= spec_.loops) counts = lp.open ? 2600 : 1568;  // 4.7 kOhm
        PutLE(p, static_cast<uint64_t>(counts ? counts + noise() : 0), 2);
    }
    PutLE(p, static_cast<uint64_t>(4030 + noise()), 2);
    return Ack(p);
}

TSimController::TReply TSimController::OnGetOuts(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    // Models with 18 or 8 outputs get one byte per output. Any other count gets a 32-bit mask in
    // which outputs past bit 31 are dropped; outputs 0 and 2 on give 0x05.
    if (spec_.outputs == 18 || spec_.outputs == 8) {
        std::string p;
        for (int o = 0; o < spec_.outputs; ++o) p.push_back(static_cast<char>(outs_[static_cast<std::size_t>(o)]));
        return Ack(p);
    }
    uint32_t bits = 0;
    for (int o = 0; o < spec_.outputs && o < 32; ++o)
        if (outs_[static_cast<std::size_t>(o)]) bits |= 1u << o;
    std::string p;
    PutLE(p, bits, 4);
    return Ack(p);
}

TSimController::TReply TSimController::OnReadInputs(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    // Every one of the eight loop slots is reported, used or not.
    uint8_t open = 0;
    for (int l = 1; l <= 8; ++l)
        if (loops_[static_cast<std::size_t>(l - 1)].open) open = static_cast<uint8_t>(open | 1u << (l - 1));
    return Ack(std::string(1, static_cast<char>(open)));
}

// The bound of 1..4 is fixed rather than taken from the model. The values are what reader_state
// reports.
void TSimController::SetReaderInputs(int reader, uint8_t button, uint8_t presses, uint8_t cardReceiver) {
    if (reader < 1 || reader > 4) return;
    TReader& rd = readers_[static_cast<std::size_t>(reader - 1)];
    rd.button = button;
    rd.presses = presses;
    rd.cardReceiver = cardReceiver;
}

void TSimController::SetDoorSensors(int door, bool contactOpen, bool exitButton) {
    if (door < 1 || door > 4) return;
    doors_[static_cast<std::size_t>(door - 1)].contactOpen = contactOpen;
    doors_[static_cast<std::size_t>(door - 1)].exitButton = exitButton;
}

// A count of 0 removes the override, and OnAdc falls back to the open or closed level.
void TSimController::SetLoopAdc(int loop, uint16_t counts) {
    if (loop >= 1 && loop <= 8) loops_[static_cast<std::size_t>(loop - 1)].adc = counts;
}

// The forced triple stays until an arm, disarm or alarm reset covering this loop clears it.
void TSimController::ForceLoopStatus(int loop, uint8_t guard, uint8_t condition, uint8_t seconds) {
    if (loop >= 1 && loop <= 8) loops_[static_cast<std::size_t>(loop - 1)].forced = std::array<uint8_t, 3>{guard, condition, seconds};
}

// Our reading of write_port: output number, new state; the other four bytes
// are kept for a pulse form and ignored.
TSimController::TReply TSimController::OnWritePort(const TRequest& r) {
    // The output number is 0-based and must be below the model's output count. Any nonzero state
    // byte stores 1.
    if (r.payload.size() != 6) return Nack(3);
    const int o = ByteAt(r.payload, 0);
    if (o >= spec_.outputs) return Nack(3);
    outs_[static_cast<std::size_t>(o)] = ByteAt(r.payload, 1) ? 1 : 0;
    return Ack();
}

}  // namespace qd::sim
