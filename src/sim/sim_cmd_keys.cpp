// Key memory: records by key code in the order they were written, a read
// cursor for the first/next walk, anti-passback state per key.
#include <algorithm>

#include "sim/sim_bytes.h"
#include "sim/sim_controller.h"

namespace qd::sim {

namespace {
constexpr std::size_t kClassicRecord = 25;
constexpr std::size_t kExtendedRecord = 26;
}  // namespace

bool TSimController::KeyUsesApb(const std::string& record) {
    if (record.size() == kClassicRecord) return (static_cast<uint8_t>(record[24]) & 0x02) != 0;
    if (record.size() == kExtendedRecord)
        return ((static_cast<uint8_t>(record[19]) | static_cast<uint8_t>(record[23])) & 0x06) != 0;
    return false;
}

TSimController::TKey* TSimController::FindKey(uint64_t code) {
    auto it = keyIndex_.find(code);
    return it == keyIndex_.end() ? nullptr : &keys_[it->second];
}

// Same code overwrites; false when a new key does not fit.
bool TSimController::StoreKey(uint64_t code, const std::string& record) {
    if (TKey* k = FindKey(code)) {
        k->record = record;
        return true;
    }
    if (keys_.size() >= KeyCapacity()) return false;
    keyIndex_[code] = keys_.size();
    keys_.push_back({code, record, 0});
    return true;
}

TSimController::TReply TSimController::OnWriteKey(const TRequest& r) {
    const std::string& p = r.payload;
    if (p.size() != kClassicRecord && !(p.size() == kExtendedRecord && spec_.extendedKeys)) return Nack(3);
    const uint64_t code = GetLE(p, 0, 8);
    if (!StoreKey(code, p)) return Nack(5);  // memory full
    Event(0xE1, 0, 0, code);
    return Ack();
}

TSimController::TReply TSimController::OnEraseKeys(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    keys_.clear();
    keyIndex_.clear();
    keyCursor_ = 0;
    Event(0xE3);
    TReply reply = Ack();
    reply.delayMs = config_.eraseMs;  // the flash sectors take their time
    return reply;
}

TSimController::TReply TSimController::KeyAt(std::size_t index) {
    if (index >= keys_.size()) return Nack(4);
    const std::string& rec = keys_[index].record;
    if (!config_.oldFirmware) return Ack(rec.substr(0, kClassicRecord));
    // The short record of older firmware: code, dates, two unused bytes, the
    // function bytes, start offset 1 as a word, start offset 2, schedule 1.
    std::string p = rec.substr(0, 16);
    p += std::string(2, '\0');
    p.push_back(rec[18]);
    p.push_back(rec[19]);
    PutLE(p, ByteAt(rec, 20), 2);
    p.push_back(rec[21]);
    p.push_back(rec[22]);
    return Ack(p);
}

TSimController::TReply TSimController::OnReadKeyFirst(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    keyCursor_ = 0;
    return KeyAt(keyCursor_);
}

TSimController::TReply TSimController::OnReadKeyNext(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    if (keyCursor_ < keys_.size()) ++keyCursor_;
    return KeyAt(keyCursor_);
}

TSimController::TReply TSimController::OnFindKey(const TRequest& r) {
    if (r.payload.size() != 8) return Nack(3);
    return FindKey(GetLE(r.payload, 0, 8)) ? Ack() : Nack(4);
}

TSimController::TReply TSimController::OnDeleteKey(const TRequest& r) {
    if (r.payload.size() != 8) return Nack(3);
    const uint64_t code = GetLE(r.payload, 0, 8);
    auto it = keyIndex_.find(code);
    if (it == keyIndex_.end()) return Nack(4);
    const std::size_t at = it->second;
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at));
    keyIndex_.erase(it);
    for (std::size_t i = at; i < keys_.size(); ++i) keyIndex_[keys_[i].code] = i;
    if (keyCursor_ > at) --keyCursor_;
    Event(0xE2, 0, 0, code);
    return Ack();
}

TSimController::TReply TSimController::OnKeysCount(const TRequest& r) {
    std::string p;
    if (r.payload.empty()) {  // get_keys_count
        PutLE(p, keys_.size(), 2);
        if (!config_.oldFirmware) PutLE(p, KeyCapacity(), 2);
        return Ack(p);
    }
    if (r.payload.size() != 1) return Nack(3);
    // get_keys_stat: count, capacity, free, events stored and capacity, then
    // keys with anti-passback set, blocked keys, one-time keys and three spare words.
    std::size_t apb = 0, blocked = 0, oneTime = 0;
    for (const auto& k : keys_) {
        if (k.apb) ++apb;
        if (ByteAt(k.record, 22) == 254 || ByteAt(k.record, 23) == 254) ++blocked;
        if (k.record.size() == kClassicRecord && (ByteAt(k.record, 24) & 0x20)) ++oneTime;
    }
    PutLE(p, keys_.size(), 2);
    PutLE(p, KeyCapacity(), 2);
    PutLE(p, KeyCapacity() - keys_.size(), 2);
    PutLE(p, ring_.Stored(), 3);
    PutLE(p, ring_.Capacity(), 3);
    PutLE(p, apb, 2);
    PutLE(p, blocked, 2);
    PutLE(p, oneTime, 2);
    PutLE(p, 0, 6);
    return Ack(p);
}

TSimController::TReply TSimController::OnWriteKeyApb(const TRequest& r) {
    if (r.payload.size() != 9) return Nack(3);
    TKey* k = FindKey(GetLE(r.payload, 0, 8));
    if (!k) return Nack(4);
    k->apb = ByteAt(r.payload, 8);
    return Ack();
}

TSimController::TReply TSimController::OnReadKeyApb(const TRequest& r) {
    if (r.payload.size() != 8) return Nack(3);
    TKey* k = FindKey(GetLE(r.payload, 0, 8));
    if (!k) return Nack(4);
    return Ack(std::string(1, static_cast<char>(k->apb)));
}

TSimController::TReply TSimController::OnResetAllApb(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    for (auto& k : keys_) k.apb = 0;
    return Ack();
}

TSimController::TReply TSimController::OnImitKey(const TRequest& r) {
    if (r.payload.size() != 9) return Nack(3);
    const int reader = ByteAt(r.payload, 0);
    if (reader < 1 || reader > spec_.readers) return Nack(3);
    PresentKey(reader, GetLE(r.payload, 1, 8), true);
    return Ack();
}

// A key at a reader: the channel reads it; an accepted key is remembered and
// the controller decides and logs.
void TSimController::PresentKey(int reader, uint64_t code, bool byNetwork) {
    if (reader < 1 || reader > spec_.readers) return;
    (void)byNetwork;
    if (!ReadCard(reader, code)) return;
    readers_[static_cast<std::size_t>(reader - 1)].lastKey = code;
    const uint8_t c = static_cast<uint8_t>(reader);
    if (!FindKey(code)) {
        Event(0x0B, 0, c, code);
        return;
    }
    const int doors = DoorCount();
    if (doors == 0) {
        Event(0x3B, 0, c, code);
        return;
    }
    const int door = std::min((reader + 1) / 2, doors);
    TDoor& d = doors_[static_cast<std::size_t>(door - 1)];
    if (d.mode == 1) {  // blocked
        Event(0x0D, static_cast<uint8_t>(door), c, code);
        return;
    }
    Event(0x14, static_cast<uint8_t>(door), c, code);
    // Anti-passback on (options bit 1 of the classic record, or a mode in
    // mask 6 of either extended options byte): the key is now "in" at an odd
    // reader (2) and "out" at an even one (3).
    if (TKey* k = FindKey(code); k && KeyUsesApb(k->record)) k->apb = (reader % 2 == 1) ? 2 : 3;
    d.channel = c;
    d.endEvent = 0x16;  // the holder goes through
    d.endKey = code;
    d.openUntilMs = nowMs_ + 1000ull * std::max<uint8_t>(1, settings_.doors[static_cast<std::size_t>(std::min(door, 2) - 1)][2]);
}

}  // namespace qd::sim
