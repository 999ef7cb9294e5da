#include "eventlog/events_reading.h"

#include <cmath>
#include <cstdio>

namespace app {

namespace {

constexpr uint32_t kIndexLimit = 0x10000;  // get_event_raw_idx takes a 16-bit position
constexpr int64_t kDaySeconds = 86400;

int32_t Signed(const qd::TQDDataItem& item) { return static_cast<int32_t>(static_cast<uint32_t>(item.Value)); }

uint32_t U32(const qd::TQDDataItem& item) { return static_cast<uint32_t>(item.Value); }

}  // namespace

std::optional<TEventRingState> ReadEventRing(const qd::TQDDataArray& answer) {
    TEventRingState ring;
    if (answer.size() == 4) {
        ring.fresh = U32(answer[0]);
        ring.write = U32(answer[2]);
        ring.oldest = ring.write + 1;
        ring.memory = U32(answer[3]);
    } else if (answer.size() == 5) {
        ring.fresh = U32(answer[0]);
        ring.oldest = U32(answer[1]);
        ring.write = U32(answer[2]);
        ring.memory = U32(answer[4]);
    } else {
        return std::nullopt;
    }
    return ring;
}

std::string EventRingSummary(const qd::TQDDataArray& answer) {
    char text[160];
    if (answer.size() == 4) {
        std::snprintf(text, sizeof text, "Новых: %u, Память: %u, [%u..%u]", U32(answer[0]), U32(answer[3]),
                      U32(answer[1]), U32(answer[2]));
    } else if (answer.size() == 5) {
        std::snprintf(text, sizeof text, "Новых: %u, Память: %u, [%u..%u..%u]", U32(answer[0]), U32(answer[4]),
                      U32(answer[1]), U32(answer[3]), U32(answer[2]));
    } else {
        return "???";
    }
    return text;
}

TReReadPlan PlanReRead(const TEventRingState& ring, int64_t requested) {
    TReReadPlan plan;
    const int64_t mem = ring.memory;
    const int64_t w = ring.write;
    const int64_t f = ring.oldest;
    if (mem == 0 || mem > kIndexLimit || w >= mem) return plan;
    // The four-value answer's oldest position is write + 1, which is mem for a
    // write position at the ring's end: the ring is taken as full.
    if (f > mem) return plan;
    const int64_t stored = f <= w ? w - f : mem - f + w;
    if (stored < 0) return plan;
    if (requested < 0 || requested > mem) requested = mem;
    const int64_t n = std::min(requested, stored);
    plan.memory = static_cast<uint32_t>(mem);
    if (n <= 0) {
        plan.kind = TReReadPlan::Kind::NothingStored;
        return plan;
    }
    int64_t idx = w - n;
    if (idx < 0) idx += mem;
    plan.kind = TReReadPlan::Kind::Read;
    plan.index = static_cast<uint32_t>(idx);
    plan.count = static_cast<uint32_t>(n);
    return plan;
}

TChainStep NextBurstStep(const qd::TQDDataArray& tags, bool gotRecord) {
    TChainStep step;
    if (!gotRecord) return step;
    const int32_t k = tags.empty() ? 0 : Signed(tags[0]);
    if (k >= 0 && k < kEventBurstFollowUps) {
        step.kind = TChainStep::Kind::DelEventGetRaw;
        step.tag = k + 1;
    } else {
        step.kind = TChainStep::Kind::DelEvent;
    }
    return step;
}

TChainStep NextReReadStep(const qd::TQDDataArray& tags, const qd::TQDDataArray& args) {
    TChainStep step;
    if (tags.size() < 2 || args.empty()) return step;
    const int32_t n = Signed(tags[0]);
    const int32_t mem = Signed(tags[1]);
    if (n <= 0 || mem <= 0 || static_cast<uint32_t>(mem) > kIndexLimit) return step;
    step.kind = TChainStep::Kind::RawIdx;
    step.tag = n - 1;
    step.memory = mem;
    step.index = static_cast<uint32_t>((args[0].Value + 1) % static_cast<uint64_t>(mem));
    return step;
}

std::optional<uint32_t> ReadPosition(const TEventRingState& ring) {
    if (ring.memory == 0 || ring.write >= ring.memory || ring.fresh >= ring.memory) return std::nullopt;
    return (ring.write + ring.memory - ring.fresh) % ring.memory;
}

void TBurstAudit::Start(const TEventRingState& ring) {
    const auto read = ReadPosition(ring);
    state_ = read ? TState::Running : TState::Idle;
    start_ = read.value_or(0);
    memory_ = ring.memory;
    received_ = 0;
}

void TBurstAudit::Record() {
    if (state_ == TState::Running) ++received_;
}

void TBurstAudit::End() {
    if (state_ == TState::Running) state_ = TState::Ended;
}

std::optional<uint32_t> TBurstAudit::Check(const TEventRingState& ring) {
    if (state_ != TState::Ended) return std::nullopt;
    state_ = TState::Idle;
    const auto read = ReadPosition(ring);
    // A ring of another size, or a burst longer than the ring: the distance
    // moved cannot be told apart from a full turn.
    if (!read || ring.memory != memory_ || received_ >= memory_) return std::nullopt;
    const uint32_t moved = (*read + memory_ - start_) % memory_;
    if (moved <= received_) return std::nullopt;
    return moved - received_;
}

std::string SkippedEventsText(uint32_t skipped) {
    return "Внимание: пропущено событий: " + std::to_string(skipped) +
           " (в QD помечены как считанные, но не получены)";
}

std::string SkippedEventsRowText(uint32_t skipped, qd::TDateTime now) {
    const std::string text = SkippedEventsText(skipped);
    return qd::FormatDateTime("dd-mm-yy  hh:nn:ss", now) + "\n---\n" + text + "\n" + text + "\n";
}

std::string EventRowText(const qd::TQDDataArray& answer) {
    std::string row;
    if (answer.empty()) return row;
    row += qd::DevTimeToText("dd-mm-yy  hh:mm:ss", U32(answer[0]));
    row += '\n';
    if (answer.size() >= 2) {
        const unsigned code = static_cast<unsigned>(answer[1].Value & 0xFF);
        char text[16];
        std::snprintf(text, sizeof text, "%.03u %.02Xh", code, code);
        row += text;
        row += '\n';
    }
    if (answer.size() >= 3) {
        row += answer[0].Text;
        row += '\n';
    }
    if (answer.size() >= 4) {
        row += answer[1].Text;
        row += '\n';
    }
    return row;
}

std::optional<int32_t> DelOlderArgument(int tag, qd::TDateTime now) {
    switch (tag) {
        case 0: return -3600;
        case 1: {
            const double seconds = std::floor((now - qd::kDevEpoch) * static_cast<double>(kDaySeconds) + 0.5);
            if (!(seconds >= 0.0) || seconds > 2147483647.0) return std::nullopt;
            const int64_t today = static_cast<int64_t>(seconds) / kDaySeconds * kDaySeconds;
            if (today <= 0) return std::nullopt;
            return static_cast<int32_t>(today);
        }
        case 2: return -86400;
        case 3: return -604800;
        case 4: return 0;
        default: return std::nullopt;
    }
}

}  // namespace app
