/*
 * Builds 16-byte event records and keeps them in a ring tracked by three indices, write_, oldest_
 * and read_, all wrapping modulo the capacity. Push fills the ring and overwrites the oldest
 * record when it is full. MarkOne, MarkOlderThan and the header helpers move read_, while Current
 * and At return stored slots.
 */
#include "sim/sim_events.h"

#include <algorithm>

namespace qd::sim {

// Time and args are little-endian. For example, n = 3 and c = 1 give 0x13 in byte 6, and bytes 5
// and 7 stay zero.
TEventRecord MakeEvent(uint32_t time, uint8_t code, uint8_t n, uint8_t c, uint64_t args) {
    TEventRecord r{};
    for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(i)] = static_cast<uint8_t>(time >> (8 * i));
    r[4] = code;
    r[5] = 0;
    r[6] = static_cast<uint8_t>((n & 0x0F) | ((c & 0x0F) << 4));
    r[7] = 0;
    for (int i = 0; i < 8; ++i) r[static_cast<std::size_t>(8 + i)] = static_cast<uint8_t>(args >> (8 * i));
    return r;
}

uint32_t EventTime(const TEventRecord& r) {
    return static_cast<uint32_t>(r[0]) | static_cast<uint32_t>(r[1]) << 8 | static_cast<uint32_t>(r[2]) << 16 |
           static_cast<uint32_t>(r[3]) << 24;
}

// A capacity of at least 2 leaves one usable slot beside the one that always stays empty.
TEventRing::TEventRing(uint32_t capacity) : capacity_(std::max<uint32_t>(capacity, 2)), slots_(capacity_) {}

void TEventRing::Clear() {
    write_ = oldest_ = read_ = 0;
}

void TEventRing::StartAt(uint32_t position) {
    write_ = oldest_ = read_ = position % capacity_;
}

void TEventRing::Push(const TEventRecord& record) {
    slots_[write_] = record;
    write_ = (write_ + 1) % capacity_;
    // With capacity 4, three pushes give write 3 and oldest 0. A fourth push writes slot 3 and
    // wraps write to 0, which equals oldest, so oldest moves to 1 and three records stay stored.
    if (write_ == oldest_) {  // full: the oldest record goes, and with it an unread mark on it
        if (read_ == oldest_) read_ = (read_ + 1) % capacity_;
        oldest_ = (oldest_ + 1) % capacity_;
    }
}

std::optional<TEventRecord> TEventRing::Current() const {
    if (Unread() == 0) return std::nullopt;
    return slots_[read_];
}

bool TEventRing::MarkOne() {
    if (Unread() == 0) return false;
    read_ = (read_ + 1) % capacity_;
    return true;
}

// Stops at the first record that is not older, in ring order.
void TEventRing::MarkOlderThan(uint32_t time) {
    while (Unread() > 0 && EventTime(slots_[read_]) < time) read_ = (read_ + 1) % capacity_;
}

std::optional<TEventRecord> TEventRing::At(uint32_t position) const {
    if (position >= capacity_) return std::nullopt;
    // Positions count from oldest. With capacity 4, oldest 2 and write 0, position 1 is at
    // distance 3, which is at least the 2 stored records, so it yields nothing.
    if (Distance(oldest_, position) >= Stored()) return std::nullopt;
    return slots_[position];
}

}  // namespace qd::sim
