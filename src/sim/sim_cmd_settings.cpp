// Settings with current and factory values. Bit 7 of the record number in a
// read asks for the factory record. A loop or mode change while loops are
// armed is refused with NACK 6.
#include <algorithm>

#include "sim/sim_bytes.h"
#include "sim/sim_controller.h"

namespace qd::sim {

namespace {
// In the get commands, the low seven bits select the record and this bit picks the factory_ copy:
// 0x83 reads factory record 3.
constexpr uint8_t kFactoryBit = 0x80;

// Models outside this list answer get_cr and set_cr with NACK 2.
bool HasCardReceivers(const TModelSpec& s) {
    return s.kind == TModelKind::Vi8 || s.kind == TModelKind::Vi8FourReaders || s.kind == TModelKind::Qd6 ||
           s.kind == TModelKind::Di4;
}

// Door records the controller keeps: two in every two-door mode and for the
// turnstile (its two directions), one in the one-door mode.
int DoorRecords(const TModelSpec& spec, uint8_t mode) {
    // Mode 3 with at least one door gives two records. Otherwise the door count is capped at 2: 4
    // doors give 2, 1 gives 1 and 0 gives 0, in which case every door index is rejected.
    const int doors = DoorsInMode(spec, mode);
    if (doors > 0 && mode == 3) return 2;
    return std::min(doors, 2);
}

// Copies the first n bytes of a byte array as raw characters, and an n larger than the array is
// clamped. Only uint8_t arrays fit this template.
template <std::size_t N>
std::string Bytes(const std::array<uint8_t, N>& a, std::size_t n = N) {
    return std::string(reinterpret_cast<const char*>(a.data()), std::min(n, N));
}
}  // namespace

// The whole stored loop record is returned, from the current or the factory copy according to bit
// 7.
TSimController::TReply TSimController::OnGetLoop(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t arg = ByteAt(r.payload, 0);
    const int n = arg & 0x7F;
    if (n < 1 || n > spec_.loops) return Nack(3);
    const TSettings& s = (arg & kFactoryBit) ? factory_ : settings_;
    return Ack(Bytes(s.loops[static_cast<std::size_t>(n - 1)]));
}

TSimController::TReply TSimController::OnSetLoop(const TRequest& r) {
    // Loop number, flags (w), type and zone, restore time, exit and entry delays.
    if (r.payload.size() != 7) return Nack(3);
    const std::string& p = r.payload;
    const int n = ByteAt(p, 0);
    const uint8_t typeZone = ByteAt(p, 3);
    // Type nibble 0..5 is accepted. A zone nibble of 0 is allowed, up to the model's zone count.
    if (n < 1 || n > spec_.loops || (typeZone & 0x0F) > 5 || (typeZone >> 4) > spec_.zones) return Nack(3);
    TLoop& loop = loops_[static_cast<std::size_t>(n - 1)];
    // Armed (1) or in alarm (3) is refused; a loop that is not taken (2) may be changed.
    if (loop.guard == 1 || loop.guard == 3) return Nack(6);
    // The mask keeps bits 0, 2-6 and 8, so 0xFFFF is stored as 0x7D, 0x01.
    const uint16_t flags = static_cast<uint16_t>(GetLE(p, 1, 2) & 0x017D);  // bits 1, 7, 9-15 unused
    settings_.loops[static_cast<std::size_t>(n - 1)] = {static_cast<uint8_t>(flags & 0xFF),
                                                        static_cast<uint8_t>(flags >> 8), typeZone,
                                                        ByteAt(p, 4), ByteAt(p, 5), ByteAt(p, 6)};
    // Type 0 marks the loop unused (192). A previously unused loop that gets a type starts
    // disarmed, and any other loop keeps its guard.
    loop.guard = (typeZone & 0x0F) == 0 ? 192 : (loop.guard == 192 ? 0 : loop.guard);
    // The key field holds the stored flags in bits 0-15 and the type/zone byte in bits 16-23.
    Event(0xA2, static_cast<uint8_t>(n), 0, flags | static_cast<uint64_t>(typeZone) << 16);
    return Ack();
}

TSimController::TReply TSimController::OnGetReaders(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    if (spec_.readerTypes == 0) return Nack(2);
    return Ack(Bytes(settings_.readerTypes, static_cast<std::size_t>(spec_.readerTypes)));
}

TSimController::TReply TSimController::OnSetReaders(const TRequest& r) {
    const std::size_t n = r.payload.size();
    if (spec_.readerTypes == 0) return Nack(2);
    // Every byte is validated before any is written, so one bad type leaves all reader types
    // unchanged.
    if (n < 1 || n > 2 || static_cast<int>(n) > spec_.readerTypes) return Nack(3);
    for (std::size_t i = 0; i < n; ++i)
        if (ByteAt(r.payload, i) > 2) return Nack(3);
    for (std::size_t i = 0; i < n; ++i) settings_.readerTypes[i] = ByteAt(r.payload, i);
    if (spec_.readers == 4)  // the four-reader VI8: channels 3 and 4 follow 1 and 2
        for (std::size_t i = 0; i < n; ++i) settings_.readerTypes[i + 2] = ByteAt(r.payload, i);
    Event(0xAB);
    return Ack();
}

TSimController::TReply TSimController::OnGetCr(const TRequest& r) {
    if (!HasCardReceivers(spec_)) return Nack(2);
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t arg = ByteAt(r.payload, 0);
    const int n = arg & 0x7F;
    if (n < 1 || n > 2) return Nack(3);
    const TSettings& s = (arg & kFactoryBit) ? factory_ : settings_;
    // The reply is the stored loop number followed by a zero byte.
    return Ack(std::string{static_cast<char>(s.crLoops[static_cast<std::size_t>(n - 1)]), 0});
}

TSimController::TReply TSimController::OnSetCr(const TRequest& r) {
    if (!HasCardReceivers(spec_)) return Nack(2);
    if (r.payload.size() != 2) return Nack(3);
    const int n = ByteAt(r.payload, 0);
    const int loop = ByteAt(r.payload, 1);
    // Loop 0 passes, since only the upper bound is checked.
    if (n < 1 || n > 2 || loop > spec_.loops) return Nack(3);
    settings_.crLoops[static_cast<std::size_t>(n - 1)] = static_cast<uint8_t>(loop);
    Event(0xAB);
    return Ack();
}

TSimController::TReply TSimController::OnGetPortAlg(const TRequest& r) {
    if (spec_.kind == TModelKind::AlarmOnly) return Nack(4);  // its firmware keeps fixed output records
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t arg = ByteAt(r.payload, 0);
    const int o = arg & 0x7F;
    // Indices run from 0 to outputs + 1. The reply is the first 8 bytes of the record on older
    // firmware and 10 otherwise.
    if (o > spec_.outputs + 1) return Nack(3);
    const TSettings& s = (arg & kFactoryBit) ? factory_ : settings_;
    return Ack(Bytes(s.outputs[static_cast<std::size_t>(o)], config_.oldFirmware ? 8 : 10));
}

TSimController::TReply TSimController::OnSetPortAlg(const TRequest& r) {
    const std::size_t n = r.payload.size();
    if (n != 9 && n != 11) return Nack(3);
    // The alarm-only model knows only the short form (indices 0..7).
    if (n == 11 && spec_.kind == TModelKind::AlarmOnly) return Nack(3);
    const int o = ByteAt(r.payload, 0);
    if (o > spec_.outputs + 1) return Nack(3);
    // Functions end at 20; 21 ("lock") exists on the four-reader VI8 only.
    const int function = ByteAt(r.payload, 1);
    if (function > 21 || (function == 21 && spec_.kind != TModelKind::Vi8FourReaders)) return Nack(3);
    auto& rec = settings_.outputs[static_cast<std::size_t>(o)];
    // The index byte is not stored: a 9-byte request writes record bytes 0..7 and leaves 8 and 9
    // as they were, and an 11-byte request writes 0..9. The function checked above lands in byte
    // 0.
    for (std::size_t i = 0; i + 1 < n; ++i) rec[i] = ByteAt(r.payload, i + 1);
    Event(0xA3, 0, 0, static_cast<uint64_t>(o));
    return Ack();
}

TSimController::TReply TSimController::OnGetUserBlink(const TRequest& r) {
    if (!spec_.userBlinks) return Nack(2);
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t arg = ByteAt(r.payload, 0);
    const int i = arg & 0x7F;
    // Four patterns, 0..3. Each reply is the pattern's words in order, from the current or the
    // factory copy.
    if (i > 3) return Nack(3);
    const TSettings& s = (arg & kFactoryBit) ? factory_ : settings_;
    std::string p;
    for (uint16_t w : s.blinks[static_cast<std::size_t>(i)]) PutLE(p, w, 2);
    return Ack(p);
}

TSimController::TReply TSimController::OnSetUserBlink(const TRequest& r) {
    if (!spec_.userBlinks) return Nack(2);
    if (r.payload.size() != 11) return Nack(3);
    const int i = ByteAt(r.payload, 0);
    const auto type = GetLE(r.payload, 1, 2);
    if (i > 3 || (type != 0 && type != 16 && type != 48)) return Nack(3);
    auto& b = settings_.blinks[static_cast<std::size_t>(i)];
    // The type word is stored as word 0 of the pattern: payload bytes 1..10 become its five words,
    // and the index byte is not stored.
    for (std::size_t k = 0; k < 5; ++k) b[k] = static_cast<uint16_t>(GetLE(r.payload, 1 + 2 * k, 2));
    return Ack();
}

TSimController::TReply TSimController::OnGetDoor(const TRequest& r) {
    if (DoorCount() == 0) return Nack(2);
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t arg = ByteAt(r.payload, 0);
    const int d = arg & 0x7F;
    // The valid range follows the current mode, so a door record may vanish after set_mode.
    if (d < 1 || d > DoorRecords(spec_, settings_.mode)) return Nack(3);
    const TSettings& s = (arg & kFactoryBit) ? factory_ : settings_;
    std::string p = Bytes(s.doors[static_cast<std::size_t>(d - 1)]);
    if (d == 1) p[0] = static_cast<char>(ByteAt(p, 0) | 0x80);  // the lock-type jumper of door 1 is fitted
    return Ack(p);
}

TSimController::TReply TSimController::OnSetDoor(const TRequest& r) {
    if (DoorCount() == 0) return Nack(2);
    if (r.payload.size() != 7) return Nack(3);
    const int d = ByteAt(r.payload, 0);
    const uint8_t loops = ByteAt(r.payload, 2);
    // Both nibbles of record byte 1 must name a loop no higher than the model's count, and 0 is
    // allowed.
    if (d < 1 || d > DoorRecords(spec_, settings_.mode) || (loops & 0x0F) > spec_.loops ||
        (loops >> 4) > spec_.loops)
        return Nack(3);
    auto& s = settings_.doors[static_cast<std::size_t>(d - 1)];
    for (std::size_t i = 0; i < 6; ++i) s[i] = ByteAt(r.payload, i + 1);
    s[0] &= 0x7F;  // the jumper bit is reported, never written
    Event(0xA4, 0, static_cast<uint8_t>(d));
    return Ack();
}

TSimController::TReply TSimController::OnGetPrio(const TRequest& r) {
    if (DoorCount() == 0) return Nack(2);
    // An empty payload reads the current priorities. With one byte, only bit 7 counts, choosing
    // the factory copy.
    if (r.payload.empty()) return Ack(Bytes(settings_.prio));
    if (r.payload.size() != 1) return Nack(3);
    return Ack(Bytes((ByteAt(r.payload, 0) & kFactoryBit) ? factory_.prio : settings_.prio));
}

TSimController::TReply TSimController::OnSetPrio(const TRequest& r) {
    if (DoorCount() == 0) return Nack(2);
    if (r.payload.size() != 8) return Nack(3);
    for (std::size_t i = 0; i < 5; ++i)
        if (ByteAt(r.payload, i) > 5) return Nack(3);
    // The first five priorities must each be 0..5, and the last three are always stored as zero.
    for (std::size_t i = 0; i < 8; ++i) settings_.prio[i] = i < 5 ? ByteAt(r.payload, i) : 0;
    Event(0xA4);
    return Ack();
}

TSimController::TReply TSimController::OnGetMode(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    if (AllowedModes(spec_).empty()) return Nack(2);
    return Ack(std::string(1, static_cast<char>(settings_.mode)));
}

TSimController::TReply TSimController::OnSetMode(const TRequest& r) {
    const auto modes = AllowedModes(spec_);
    if (modes.empty()) return Nack(2);
    if (r.payload.size() != 2) return Nack(3);
    const uint8_t mode = ByteAt(r.payload, 0);
    const uint8_t reset = ByteAt(r.payload, 1);
    // Mode 6 is accepted beyond the model's list only when the configuration enables it and
    // FourDoorModeAllowed agrees.
    const bool known = std::find(modes.begin(), modes.end(), mode) != modes.end() ||
                       (mode == 6 && config_.fourDoorMode && FourDoorModeAllowed());
    if (!known || (reset != 0 && reset != 255)) return Nack(3);
    if (AnyLoopArmed()) return Nack(6);
    const uint8_t old = settings_.mode;
    settings_.mode = mode;
    // 255 restores the factory parts of mask 0x0D and clears the live door and output state.
    // Set_mode already refused to get here while any loop is armed.
    if (reset == 255) {
        ApplyFactory(0x01 | 0x04 | 0x08);
        doors_ = {};
        outs_ = {};
    }
    // The key field holds the new mode in the low bits and the old mode from bit 16: going from 1
    // to 2 gives 0x10002.
    Event(0xAA, 0, 0, mode | static_cast<uint64_t>(old) << 16);
    Event(0x25, 0, 0, DoorConfigOfMode(spec_, mode));
    return Ack();
}

TSimController::TReply TSimController::OnGetEth(const TRequest& r) {
    if (!spec_.ethernet) return Nack(2);
    if (!r.payload.empty()) return Nack(3);
    return Ack(EthRecord());
}

// The 26-byte layout (MAC 2+4, IP, mask, gateway, group, port, flags) matches what set_eth parses.
std::string TSimController::EthRecord(bool factory) const {
    const TEth& e = (factory ? factory_ : settings_).eth;
    std::string p;
    PutLE(p, e.macHigh, 2);
    PutLE(p, e.macLow, 4);
    PutLE(p, e.ip, 4);
    PutLE(p, e.mask, 4);
    PutLE(p, e.gateway, 4);
    PutLE(p, e.group, 4);
    PutLE(p, e.port, 2);
    PutLE(p, e.flags, 2);
    return p;
}

TSimController::TReply TSimController::OnSetEth(const TRequest& r) {
    if (!spec_.ethernet) return Nack(2);
    if (r.payload.size() != 26) return Nack(3);
    const std::string& p = r.payload;
    TEth& e = settings_.eth;
    const auto macHigh = static_cast<uint16_t>(GetLE(p, 0, 2));
    const auto macLow = static_cast<uint32_t>(GetLE(p, 2, 4));
    if (macHigh != 0 || macLow != 0) {  // a MAC of 0 keeps the controller's own
        e.macHigh = macHigh;
        e.macLow = macLow;
    }
    e.ip = static_cast<uint32_t>(GetLE(p, 6, 4));
    e.mask = static_cast<uint32_t>(GetLE(p, 10, 4));
    e.gateway = static_cast<uint32_t>(GetLE(p, 14, 4));
    e.group = static_cast<uint32_t>(GetLE(p, 18, 4));
    e.port = static_cast<uint16_t>(GetLE(p, 22, 2));
    // Bits 4 and 6 describe the module and are the controller's to report.
    e.flags = static_cast<uint16_t>((GetLE(p, 24, 2) & ~0x50u) | (factory_.eth.flags & 0x50u));
    // The key field carries the IP in its low 32 bits and the mask in its high 32 bits.
    Event(0xAC, 2, 0, e.ip | static_cast<uint64_t>(e.mask) << 32);
    TReply reply = Ack();
    reply.delayMs = 200;  // the Ethernet module restarts
    return reply;
}

TSimController::TReply TSimController::OnGetKeysSectors(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t n = ByteAt(r.payload, 0);
    if (n >= 8) return Nack(3);
    // 0 asks about the current split. 1..7 ask about that split without changing anything.
    return Ack(SectorsAnswer(n == 0 ? settings_.keySectors : n));
}

// A new split erases every key and every event.
TSimController::TReply TSimController::OnSetKeysSectors(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const uint8_t n = ByteAt(r.payload, 0);
    if (n < 1 || n >= 8) return Nack(3);
    settings_.keySectors = n;
    // The reply is delayed by eraseMs, as erase_keys does.
    ResizeMemory();
    Event(0xA8, 0, 0, n);
    TReply reply = Ack();
    reply.delayMs = config_.eraseMs;
    return reply;
}

TSimController::TReply TSimController::OnResetSettings(const TRequest& r) {
    const std::size_t n = r.payload.size();
    if (n != 1 && n != 2) return Nack(3);
    const auto mask = static_cast<uint16_t>(GetLE(r.payload, 0, static_cast<int>(n)));
    // Only bit 0 of the mask is refused while a loop is armed. The other parts are restored
    // whatever the loop state.
    if ((mask & 0x01) && AnyLoopArmed()) return Nack(6);
    ApplyFactory(mask);
    Event(0xA7, 0, 0, mask);
    return Ack();
}

// Work sessions: 64 sessions of four (from, to) word pairs; write_1session and
// read_1session address one pair as session * 4 + pair.
TSimController::TReply TSimController::OnWriteSession(const TRequest& r) {
    const std::string& p = r.payload;
    // 17 bytes are a session index and its 16 bytes. 6 bytes are a pair index and 4 bytes: pair 9
    // is session 2, bytes 4..7.
    if (p.size() == 17) {
        const std::size_t i = ByteAt(p, 0);
        if (i >= sessions_.size()) return Nack(3);
        std::copy(p.begin() + 1, p.end(), sessions_[i].begin());
        return Ack();
    }
    if (p.size() == 6) {
        const std::size_t i = GetLE(p, 0, 2);
        if (i >= sessions_.size() * 4) return Nack(3);
        std::copy(p.begin() + 2, p.end(), sessions_[i / 4].begin() + static_cast<std::ptrdiff_t>(4 * (i % 4)));
        return Ack();
    }
    return Nack(3);
}

TSimController::TReply TSimController::OnReadSession(const TRequest& r) {
    const std::string& p = r.payload;
    // Mirrors write_session: one byte reads a whole session, and a two-byte pair index reads its 4
    // bytes.
    if (p.size() == 1) {
        const std::size_t i = ByteAt(p, 0);
        if (i >= sessions_.size()) return Nack(3);
        return Ack(Bytes(sessions_[i]));
    }
    if (p.size() == 2) {
        const std::size_t i = GetLE(p, 0, 2);
        if (i >= sessions_.size() * 4) return Nack(3);
        return Ack(Bytes(sessions_[i / 4]).substr(4 * (i % 4), 4));
    }
    return Nack(3);
}

TSimController::TReply TSimController::OnWriteSessch(const TRequest& r) {
    // Only the whole-record form exists here: an index and 16 bytes.
    if (r.payload.size() != 17) return Nack(3);
    const std::size_t i = ByteAt(r.payload, 0);
    if (i >= sessch_.size()) return Nack(3);
    std::copy(r.payload.begin() + 1, r.payload.end(), sessch_[i].begin());
    return Ack();
}

TSimController::TReply TSimController::OnReadSessch(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const std::size_t i = ByteAt(r.payload, 0);
    if (i >= sessch_.size()) return Nack(3);
    return Ack(Bytes(sessch_[i]));
}

// Holidays: 64 device dates, in blocks of eight or one by one.
TSimController::TReply TSimController::OnWriteHolidays(const TRequest& r) {
    const std::string& p = r.payload;
    // 17 bytes are a block index and eight date words written at block × 8. 4 bytes are a single
    // index and one word.
    if (p.size() == 17) {
        const std::size_t block = ByteAt(p, 0);
        if (block >= holidays_.size() / 8) return Nack(3);
        for (std::size_t k = 0; k < 8; ++k) holidays_[block * 8 + k] = static_cast<uint16_t>(GetLE(p, 1 + 2 * k, 2));
        return Ack();
    }
    if (p.size() == 4) {
        const std::size_t i = GetLE(p, 0, 2);
        if (i >= holidays_.size()) return Nack(3);
        holidays_[i] = static_cast<uint16_t>(GetLE(p, 2, 2));
        return Ack();
    }
    return Nack(3);
}

TSimController::TReply TSimController::OnReadHolidays(const TRequest& r) {
    const std::string& p = r.payload;
    std::string out;
    // One byte reads a block of eight words, and a two-byte index reads one word.
    if (p.size() == 1) {
        const std::size_t block = ByteAt(p, 0);
        if (block >= holidays_.size() / 8) return Nack(3);
        for (std::size_t k = 0; k < 8; ++k) PutLE(out, holidays_[block * 8 + k], 2);
        return Ack(out);
    }
    if (p.size() == 2) {
        const std::size_t i = GetLE(p, 0, 2);
        if (i >= holidays_.size()) return Nack(3);
        PutLE(out, holidays_[i], 2);
        return Ack(out);
    }
    return Nack(3);
}

// Scheduled commands: 32 records of time (d), command (b) and argument (f).
TSimController::TReply TSimController::OnGetSchcmd(const TRequest& r) {
    if (r.payload.size() != 1) return Nack(3);
    const std::size_t i = ByteAt(r.payload, 0);
    if (i >= schcmd_.size()) return Nack(3);
    return Ack(Bytes(schcmd_[i]));
}

TSimController::TReply TSimController::OnWriteSchcmd(const TRequest& r) {
    // 9 bytes: a record index and the 8 record bytes copied as they come.
    if (r.payload.size() != 9) return Nack(3);
    const std::size_t i = ByteAt(r.payload, 0);
    if (i >= schcmd_.size()) return Nack(3);
    std::copy(r.payload.begin() + 1, r.payload.end(), schcmd_[i].begin());
    return Ack();
}

}  // namespace qd::sim
