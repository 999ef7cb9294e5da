// The controller as it leaves the factory, and the keys and events a
// controller that has been in service for a while holds.
#include <algorithm>

#include "sim/sim_bytes.h"
#include "sim/sim_controller.h"

namespace qd::sim {

namespace {

// Memory layout: 16 units of 64 KB in 8 sectors; a key slot takes 32 bytes,
// an event record 16.
constexpr uint8_t kMemoryUnits = 16;
// The event sectors are whatever the key sectors leave of these 8. With the factory's 3 key
// sectors that is 3 × 4096 = 12288 key slots and 5 × 8192 = 40960 event records.
constexpr uint8_t kTotalSectors = 8;
constexpr uint32_t kKeysPerSector = 4096;
constexpr uint32_t kEventsPerSector = 8192;
// Fixed key count of a QD2.43, whatever keySectors holds.
constexpr uint32_t kQd243KeyCapacity = 2000;

}  // namespace

// Fills only factory_; settings_ receive these values through ApplyFactory.
void TSimController::FactorySettings() {
    TSettings& f = factory_;
    // Only the first min(loops, 8) loops are set; any later entries keep what factory_ already
    // held.
    for (int i = 0; i < spec_.loops && i < 8; ++i) {
        auto& l = f.loops[static_cast<std::size_t>(i)];
        const uint16_t flags = 0x0024;  // series resistor, ready/not-ready events
        const uint8_t type = i == 0 ? 2 : (i == 1 ? 3 : 1);  // entry, walk-through, instant
        // With no zones every loop gets zone 0, and with one zone every loop gets zone 1.
        // Otherwise the first half of the loops gets zone 1 and the rest zone 2: with 6 loops,
        // loops 0–2 are in zone 1 and loops 3–5 in zone 2.
        const uint8_t zone = spec_.zones == 0 ? 0 : (spec_.zones == 1 || i < spec_.loops / 2 ? 1 : 2);
        // The zone goes in the high nibble and the type in the low one, so loop 1 in zone 1
        // becomes 0x13.
        l = {static_cast<uint8_t>(flags & 0xFF), static_cast<uint8_t>(flags >> 8),
             static_cast<uint8_t>(zone << 4 | type), 10, 30, 15};
    }
    // Reader 1 Wiegand, reader 2 Dallas; on the four-reader VI8 channels 3
    // and 4 follow 1 and 2, as a write of the types makes them.
    f.readerTypes = {2, 1, 2, 1};
    f.crLoops = {0, 0};
    // The setup repeats every four outputs, so output 5 is set up like output 1, and outputs 3 and
    // 7 are all zeros.
    for (std::size_t o = 0; o < f.outputs.size(); ++o) {
        switch (o % 4) {
        case 0: f.outputs[o] = {1, 0xFF, 0xF0, 0, 1, 0, 0, 0, 0, 0}; break;  // ARM for the loops
        case 1: f.outputs[o] = {2, 0xFF, 0xF0, 0, 1, 0, 0, 0, 0, 0}; break;  // ALARM for the loops
        case 2: f.outputs[o] = {3, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}; break;
        default: f.outputs[o] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; break;
        }
    }
    f.blinks = {{{0, 0, 4, 4, 0}, {16, 40, 2, 2, 3}, {48, 80, 4, 4, 2}, {0, 0, 10, 30, 0}}};
    // Door sensors on the model's last two loops, so a factory record can be written back.
    const auto lastLoop = static_cast<uint8_t>(std::clamp(spec_.loops, 0, 8));
    const auto doorLoop1 = static_cast<uint8_t>(lastLoop >= 2 ? lastLoop - 1 : 0);
    f.doors = {{{0x06, doorLoop1, 5, 5, 5, 5}, {0x06, lastLoop, 5, 5, 5, 5}}};
    f.prio = {1, 2, 3, 4, 5, 0, 0, 0};
    f.mode = spec_.defaultMode;
    // The host part is 100 plus the index modulo 100, e.g. index 7 gives 107 in the low byte of
    // the IP. The MAC carries the low bytes of the index and of the serial number.
    const uint32_t host = 100u + static_cast<uint32_t>(config_.index % 100);
    f.eth.macHigh = static_cast<uint16_t>(0x2000 | (config_.index & 0xFF));
    f.eth.macLow = 0x0015AB00u | (serial_ & 0xFF);
    f.eth.ip = 0xC0A80100u | host;
    f.eth.mask = 0xFFFFFF00u;
    f.eth.gateway = 0xC0A80101u;
    f.eth.group = 0xEB0101EBu;  // 235.1.1.235
    f.eth.port = 10235;
    // Bit 3 installed, bit 4 working, bit 6 a WIZ850io.
    uint16_t module = 0;
    // Following the bit note above: 0x58 sets bits 3, 4 and 6; 0x18 sets bits 3 and 4; 0x08 sets
    // bit 3 alone.
    switch (config_.ethModule) {
    case TEthModule::Wiz850: module = 0x0058; break;
    case TEthModule::Wiz820: module = 0x0018; break;
    case TEthModule::Broken: module = 0x0008; break;
    case TEthModule::None: module = 0; break;
    }
    // A model without Ethernet reports no module, whatever module the configuration names.
    f.eth.flags = spec_.ethernet ? module : 0;
    f.keySectors = 3;
    f.rs485 = 0;
}

// Each mask bit copies one group of settings from factory_; 0x08 takes the doors and the
// priorities together. For example, mask 0x0101 restores the loops and the Ethernet settings.
void TSimController::ApplyFactory(uint16_t mask) {
    if (mask & 0x01) settings_.loops = factory_.loops;
    if (mask & 0x02) settings_.readerTypes = factory_.readerTypes;
    if (mask & 0x200) settings_.crLoops = factory_.crLoops;
    if (mask & 0x04) settings_.outputs = factory_.outputs;
    if (mask & 0x08) {
        settings_.doors = factory_.doors;
        settings_.prio = factory_.prio;
    }
    if (mask & 0x10) settings_.blinks = factory_.blinks;
    if (mask & 0x20) settings_.rs485 = factory_.rs485;
    if (mask & 0x40) settings_.mode = factory_.mode;
    // Memory is resized only when the key-sector count actually changes, because ResizeMemory
    // wipes every key and event.
    if ((mask & 0x80) && settings_.keySectors != factory_.keySectors) {
        settings_.keySectors = factory_.keySectors;
        ResizeMemory();
    }
    if (mask & 0x100) settings_.eth = factory_.eth;
    // Runs for any mask, including 0. A loop that LoopUsed reports as unused gets guard 192, a
    // used loop that still holds 192 goes back to 0, and any other guard is kept.
    for (int i = 0; i < 8; ++i) {
        auto& l = loops_[static_cast<std::size_t>(i)];
        if (!LoopUsed(i + 1)) l.guard = 192;
        else if (l.guard == 192) l.guard = 0;
    }
}

// A configured capacity wins, then the QD2.43 limit, and otherwise the sectors decide: 3 sectors
// give 12288.
uint32_t TSimController::KeyCapacity() const {
    if (config_.keyCapacity) return config_.keyCapacity;
    if (qd243_) return kQd243KeyCapacity;
    return settings_.keySectors * kKeysPerSector;
}

// A new split of the memory: keys and events are gone.
void TSimController::ResizeMemory() {
    // keyIndex_ is cleared together with keys_ so that lookups for duplicates stay in step;
    // keyCursor_ is reset because it indexes keys_.
    keys_.clear();
    keyIndex_.clear();
    keyCursor_ = 0;
    // A configured event capacity wins; otherwise 3 key sectors leave 5 × 8192 = 40960 records.
    // The ring is capped at 65535, so 0 key sectors (65536 records) still gives 65535.
    uint32_t cap = config_.eventCapacity;
    if (cap == 0) cap = static_cast<uint32_t>(kTotalSectors - settings_.keySectors) * kEventsPerSector;
    ring_ = TEventRing(std::min<uint32_t>(cap, 0xFFFF));
}

// Describes a proposed split without touching memory, in 15 bytes: three one-byte fields and four
// three-byte little-endian fields. The key count and the stored event count come from the current
// memory, while the key capacity follows the proposed keySectors.
std::string TSimController::SectorsAnswer(uint8_t keySectors) const {
    const uint32_t keyCap = keySectors * kKeysPerSector;
    uint32_t eventCap = config_.eventCapacity
                            ? ring_.Capacity()
                            : static_cast<uint32_t>(kTotalSectors - keySectors) * kEventsPerSector;
    std::string p;
    PutLE(p, kMemoryUnits, 1);
    PutLE(p, keySectors, 1);
    PutLE(p, kTotalSectors, 1);
    PutLE(p, keys_.size(), 3);
    PutLE(p, keyCap, 3);
    PutLE(p, ring_.Stored(), 3);
    PutLE(p, eventCap, 3);
    return p;
}

void TSimController::PrefillKeys(uint32_t count) {
    count = std::min(count, KeyCapacity());
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t code = RandomKey();
        while (keyIndex_.count(code)) code = RandomKey();
        std::string rec;
        PutLE(rec, code, 8);
        if (qd243_) {
            rec += std::string{1, 3, 1, 3};
            PutLE(rec, 0, 4);
        } else {
            PutLE(rec, 0, 4);             // valid from 2010
            PutLE(rec, 0x7FFFFFFF, 4);    // valid for ever
            rec += std::string{0, 0, 1, 1, 0, 0, static_cast<char>(255), static_cast<char>(255), 0};
        }
        StoreKey(code, rec);
    }
}

// The ring is positioned at config_.ringStart before any push. Timestamps start count × 450 s
// before now (never before 0): 1000 events start 450000 s back. Each push then moves t forward by
// 60–839 s, capped at now.
void TSimController::PrefillEvents(uint32_t count) {
    if (qd243_ || count == 0) return;
    ring_.StartAt(config_.ringStart);
    count = std::min(count, ring_.Capacity() - 1);
    const uint32_t now = Now();
    uint32_t t = now - std::min<uint32_t>(now, count * 450u);
    // When keys are stored, three draws in four reuse a stored code; otherwise a random code is
    // used.
    auto key = [&]() -> uint64_t {
        if (!keys_.empty() && Rand() % 4 != 0) return keys_[Rand() % keys_.size()].code;
        return RandomKey();
    };
    // Once count reaches 0, a push writes nothing, so the last multi-event scenario can be cut
    // short. Reaching 0 also ends the while loop.
    auto push = [&](uint8_t code, uint8_t n = 0, uint8_t c = 0, uint64_t args = 0) {
        if (count == 0) return;
        --count;
        ring_.Push(MakeEvent(t, code, n, c, args));
        t += 60u + static_cast<uint32_t>(Rand() % 780u);
        if (t > now) t = now;
    };
    // The minimum of 1 keeps the modulo below from dividing by zero on models without doors or
    // loops.
    const uint8_t doors = static_cast<uint8_t>(std::max(1, DoorCount()));
    const uint8_t loops = static_cast<uint8_t>(std::max(1, spec_.loops));
    // A start-up first: power on, the mode report, the clock set by the program.
    push(0x20, 0, 0, 0x02ull | static_cast<uint64_t>(VersionCode()) << 16 | static_cast<uint64_t>(buildTime_) << 32);
    push(0x25, 0, 0, static_cast<uint64_t>(DoorConfigOfMode(spec_, settings_.mode)));
    push(0xA1, 0, 0, now - 86400u * 3u);
    while (count > 0) {
        // pick chooses a scenario through cumulative ranges. Without fixed doors, the door
        // scenarios fall through to the next range: pick 30 becomes an unknown key, and pick 78
        // becomes a supply reading.
        const uint32_t pick = Rand() % 100;
        const uint8_t door = static_cast<uint8_t>(1 + Rand() % doors);
        const uint8_t loop = static_cast<uint8_t>(1 + Rand() % loops);
        // Each door has two channels: door 2 gives channel 3 or 4.
        const uint8_t channel = static_cast<uint8_t>(2 * door - 1 + Rand() % 2);
        if (pick < 40 && spec_.fixedDoors != 0) {  // a passage with a known key
            const uint64_t k = key();
            push(0x14, door, channel, k);
            push(0x21, door);
            push(0x16, door, channel, k);
        } else if (pick < 50) {
            push(0x0B, 0, channel, RandomKey());  // unknown key
        } else if (pick < 58) {
            push(0x35, loop, 0, key());  // armed with a key
            push(0x28, loop);
        } else if (pick < 66) {
            push(0x2B, loop, 0, key());  // disarmed with a key
            push(0x2A, loop);
        } else if (pick < 70) {
            push(0x2D, loop, 0, 30);     // alarm, restore after 30 s
            push(0x36, loop);
        } else if (pick < 76) {
            push(0x40, loop);
            push(0x3F, loop);
        } else if (pick < 80 && spec_.fixedDoors != 0) {
            push(0x1A, door);            // forced, then closed
            push(0x1B, door);
        } else if (pick < 84 && spec_.fixedDoors != 0) {
            push(0x18, door, channel, ~0ull);  // left open
            push(0x24, door, channel, ~0ull);
        } else if (pick < 88) {
            push(0xB1, 0, 0, 0x02ull | 0x00ull << 8 | 116ull << 16);  // supply reading
        } else if (pick < 92) {
            push(0xA2, loop, 0, 0x0024ull | 0x11ull << 16);
        } else if (pick < 95) {
            push(0xE1, 0, 1, key());
        } else {
            push(0xB2, 0, 0, static_cast<uint64_t>(address_ & 0xFFFF) | 0x0109ull << 16 | 116ull << 32);
        }
    }
}

}  // namespace qd::sim
