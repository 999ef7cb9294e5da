// The arithmetic of the events tab, without widgets: the ring summary of a
// "get_events_info" answer, where a re-read of the most recent records
// starts, the next query of a running chain, the text of one event row and
// the argument of "del_events_older".
//
// The controller keeps its events in a ring of `memory` records. A burst reads
// the new records one by one and marks each as read ("get_event_raw", then
// "del_event_get_raw", each of which marks the record before it, then
// "del_event" for the last). A re-read fetches stored records by ring position
// ("get_event_raw_idx") and marks nothing; its query tags carry the records
// still to fetch and the ring size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/qd_data.h"

namespace app {

// One "get_event_raw" and this many "del_event_get_raw" make a burst.
inline constexpr int kEventBurstFollowUps = 64;

// The ring as a "get_events_info" answer describes it.
struct TEventRingState {
    uint32_t fresh = 0;   // new (unread) records
    uint32_t oldest = 0;  // oldest stored position; the four-value answer takes the ring as full
    uint32_t write = 0;   // one past the newest record
    uint32_t memory = 0;  // ring size in records
};

// Four values: new, first shown, write, memory. Five values: new, oldest,
// write, middle shown, memory. Any other count: nothing.
std::optional<TEventRingState> ReadEventRing(const qd::TQDDataArray& answer);

// "Новых: %u, Память: %u, [%u..%u]" (four values), "Новых: %u, Память: %u,
// [%u..%u..%u]" (five values), "???" otherwise.
std::string EventRingSummary(const qd::TQDDataArray& answer);

// The first query of a re-read of the `requested` most recent records
// (negative or above the ring size: all of them).
struct TReReadPlan {
    enum class Kind { Read, NothingStored, Impossible };
    Kind kind = Kind::Impossible;
    uint32_t index = 0;  // ring position of the oldest record to fetch
    uint32_t count = 0;  // records to fetch
    uint32_t memory = 0;
};
// A ring that cannot be (no memory, a position outside it, a stored count
// below zero, positions beyond the 16-bit index argument) is Impossible: a
// chain started from it would never end.
TReReadPlan PlanReRead(const TEventRingState& ring, int64_t requested);

// What a chain sends after one of its answers.
struct TChainStep {
    enum class Kind { Stop, DelEventGetRaw, DelEvent, RawIdx };
    Kind kind = Kind::Stop;
    int32_t tag = 0;        // DelEventGetRaw: records of the burst so far; RawIdx: records still to fetch
    uint32_t index = 0;     // RawIdx: the ring position
    int32_t memory = 0;     // RawIdx: the ring size, carried in the tags
};
// After "get_event_raw" or "del_event_get_raw": `tags` of that query, and
// whether it brought a record. A burst ends with "del_event" after its 65th
// record, and at once when no record came (nothing new is left).
TChainStep NextBurstStep(const qd::TQDDataArray& tags, bool gotRecord);
// After "get_event_raw_idx": its tags [records still to fetch, ring size] and
// its arguments [position]. Stops when nothing is left to fetch.
TChainStep NextReReadStep(const qd::TQDDataArray& tags, const qd::TQDDataArray& args);

// The controller's read position (the first new record): new records end at
// the write position. Nothing for a ring state that cannot be.
std::optional<uint32_t> ReadPosition(const TEventRingState& ring);

// Watches one burst for records the controller marked as read but the
// program never received. A controller that executes a repeated
// "del_event_get_raw" or "del_event" again (its answer was lost and the
// engine resent the frame) marks one record more than it handed out; the
// burst goes on as if nothing happened. The first ring state after the burst
// shows it: the read position moved further than the records received.
class TBurstAudit {
public:
    // The burst starts from this ring state.
    void Start(const TEventRingState& ring);
    // The burst received a record.
    void Record();
    // The burst sent its last query and had its answer (or an error).
    void End();
    // The read position moves for another reason (the operator marked or
    // reset records, the queue was dropped): nothing can be told.
    void Forget() { state_ = TState::Idle; }
    // The first ring state after End: how many records were marked read
    // without being received, when any were. Later states tell nothing.
    std::optional<uint32_t> Check(const TEventRingState& ring);

private:
    enum class TState { Idle, Running, Ended };
    TState state_ = TState::Idle;
    uint32_t start_ = 0;
    uint32_t memory_ = 0;
    uint32_t received_ = 0;
};

// The warning for `skipped` records marked read and never received:
// "Внимание: пропущено событий: N (...)".
std::string SkippedEventsText(uint32_t skipped);
// The same warning as a row of the event list: the time `now`, "---" for the
// code, the text in both description cells, no raw dump.
std::string SkippedEventsRowText(uint32_t skipped, qd::TDateTime now);

// One row of the event list: its cells, each followed by "\n": time
// "dd-mm-yy  hh:mm:ss", code "%.03d %.02Xh", the door and turnstile
// descriptions, the raw dump. Cells the answer does not carry are left out;
// an answer without values gives an empty row.
std::string EventRowText(const qd::TQDDataArray& answer);

// The argument of "del_events_older" for the menu item with this tag, at the
// local time `now`: -3600, the start of today as a device time, -86400,
// -604800, 0 (all). Nothing for another tag, and nothing for "today" when its
// start is not a positive device time (0 would mean all events).
std::optional<int32_t> DelOlderArgument(int tag, qd::TDateTime now);

}  // namespace app
