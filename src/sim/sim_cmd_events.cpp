// The event memory as the program reads it: the ring state, the burst read
// that marks each record as read, the read by position that marks nothing.
#include "sim/sim_bytes.h"
#include "sim/sim_controller.h"

namespace qd::sim {

std::string TSimController::RecordPayload(const TEventRecord& rec) {
    return std::string(reinterpret_cast<const char*>(rec.data()), rec.size());
}

// Five words: new records, oldest stored position, write position, read
// position, capacity. Older firmware: four double words, the read position
// second.
TSimController::TReply TSimController::OnEventsInfo(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    std::string p;
    if (config_.oldFirmware) {
        PutLE(p, ring_.Unread(), 4);
        PutLE(p, ring_.Read(), 4);
        PutLE(p, ring_.Write(), 4);
        PutLE(p, ring_.Capacity(), 4);
    } else {
        PutLE(p, ring_.Unread(), 2);
        PutLE(p, ring_.Oldest(), 2);
        PutLE(p, ring_.Write(), 2);
        PutLE(p, ring_.Read(), 2);
        PutLE(p, ring_.Capacity(), 2);
    }
    return Ack(p);
}

TSimController::TReply TSimController::OnGetEventRaw(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    auto rec = ring_.Current();
    return rec ? Ack(RecordPayload(*rec)) : Nack(4);
}

// Marks the record last handed out as read and hands out the next new one;
// NACK 4 once no new record is left.
TSimController::TReply TSimController::OnDelEventGetRaw(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    ring_.MarkOne();
    auto rec = ring_.Current();
    return rec ? Ack(RecordPayload(*rec)) : Nack(4);
}

// del_event marks one record; del_events_older marks by age: a negative
// argument is an age in seconds, a positive one a device time, 0 marks all.
TSimController::TReply TSimController::OnDelEvent(const TRequest& r) {
    if (r.payload.empty()) {
        ring_.MarkOne();
        return Ack();
    }
    if (r.payload.size() != 4) return Nack(3);
    const auto arg = static_cast<int32_t>(static_cast<uint32_t>(GetLE(r.payload, 0, 4)));
    if (arg == 0) {
        ring_.MarkAll();
    } else if (arg < 0) {
        const int64_t limit = static_cast<int64_t>(Now()) + arg;
        if (limit > 0) ring_.MarkOlderThan(static_cast<uint32_t>(limit));
    } else {
        ring_.MarkOlderThan(static_cast<uint32_t>(arg));
    }
    return Ack();
}

TSimController::TReply TSimController::OnGetEventRawIdx(const TRequest& r) {
    if (r.payload.size() != 2) return Nack(3);
    const auto idx = static_cast<uint32_t>(GetLE(r.payload, 0, 2));
    if (idx >= ring_.Capacity()) return Nack(3);
    auto rec = ring_.At(idx);
    return rec ? Ack(RecordPayload(*rec)) : Nack(4);
}

TSimController::TReply TSimController::OnResetEventsRpos(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    ring_.ResetReadPosition();
    return Ack();
}

}  // namespace qd::sim
