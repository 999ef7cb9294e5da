// The controller's event memory: a ring of 16-byte raw records with a write
// position, the oldest stored position and a read position that separates
// records already read from new ones. One slot always stays empty, so a full
// ring holds capacity - 1 records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qd::sim {

using TEventRecord = std::array<uint8_t, 16>;

// time (device seconds), code, n (loop, zone, door: low nibble) and c (reader or
// access channel: high nibble), and the eight argument bytes.
TEventRecord MakeEvent(uint32_t time, uint8_t code, uint8_t n = 0, uint8_t c = 0, uint64_t args = 0);
uint32_t EventTime(const TEventRecord& r);

class TEventRing {
public:
    explicit TEventRing(uint32_t capacity = 1024);

    void Clear();
    // An empty ring whose first record goes to `position` (modulo the capacity).
    void StartAt(uint32_t position);
    void Push(const TEventRecord& record);

    uint32_t Capacity() const { return capacity_; }
    uint32_t Stored() const { return Distance(oldest_, write_); }
    uint32_t Unread() const { return Distance(read_, write_); }
    uint32_t Oldest() const { return oldest_; }
    uint32_t Write() const { return write_; }
    uint32_t Read() const { return read_; }

    // The record at the read position (the oldest new one), if any.
    std::optional<TEventRecord> Current() const;
    // Marks the record at the read position as read; false when none was new.
    bool MarkOne();
    // Marks new records older than `time` as read.
    void MarkOlderThan(uint32_t time);
    void MarkAll() { read_ = write_; }
    void ResetReadPosition() { read_ = oldest_; }
    // A stored record by its ring position; nothing for an empty slot.
    std::optional<TEventRecord> At(uint32_t position) const;

private:
    uint32_t Distance(uint32_t from, uint32_t to) const { return (to + capacity_ - from) % capacity_; }

    uint32_t capacity_;
    std::vector<TEventRecord> slots_;
    uint32_t write_ = 0;
    uint32_t oldest_ = 0;
    uint32_t read_ = 0;
};

}  // namespace qd::sim
