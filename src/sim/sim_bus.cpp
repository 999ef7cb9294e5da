/*
 * Turns request bytes into the answers the medium returns. FeedLine keeps one receiver across
 * calls, so a line frame may arrive in pieces, while FeedDatagram starts a fresh receiver for each
 * datagram. Handle asks every controller and applies the faults from one random engine seeded from
 * the faults. When several controllers answer one line request, CollideOnLine merges their answers
 * into a single burst marked with controller -1.
 */
#include "sim/sim_bus.h"

#include <algorithm>

#include "protocol/qd_com.h"

namespace qd::sim {

namespace {
constexpr std::size_t kMaxRequest = 1100;  // longer than any request a program may send
}  // namespace

std::vector<std::string> TRequestReceiver::Feed(std::string_view bytes) {
    std::vector<std::string> frames;
    for (char ch : bytes) {
        auto c = static_cast<uint8_t>(ch);
        // A start byte always opens a new frame and drops any partial one, even in the middle of
        // an escape pair.
        if (c == kFrameStart) {
            state_ = State::Inside;
            frame_.clear();
            continue;
        }
        // Only the Inside state delivers a frame, which may be empty; an end byte right after an
        // escape byte drops the frame.
        if (c == kFrameEnd) {
            if (state_ == State::Inside) frames.push_back(frame_);
            state_ = State::Outside;
            frame_.clear();
            continue;
        }
        if (state_ == State::Outside) continue;
        if (state_ == State::Escape) {
            if (c > 2) {  // not an escape pair: the frame is lost
                state_ = State::Outside;
                frame_.clear();
                continue;
            }
            // The escaped value is 0xFF minus 0..2: 0 gives 0xFF, 1 gives 0xFE, 2 gives 0xFD.
            c = static_cast<uint8_t>(0xFF - c);
            state_ = State::Inside;
        } else if (c == kFrameEscape) {
            state_ = State::Escape;
            continue;
        }
        // A frame that would grow past kMaxRequest is discarded, and bytes are ignored until the
        // next start byte.
        if (frame_.size() >= kMaxRequest) {
            state_ = State::Outside;
            frame_.clear();
            continue;
        }
        frame_.push_back(static_cast<char>(c));
    }
    return frames;
}

void TRequestReceiver::Reset() {
    state_ = State::Outside;
    frame_.clear();
}

// With the same seed and the same traffic, a run repeats the same drops and damage.
TSimBus::TSimBus(const TFaults& faults) : faults_(faults), rng_(faults.seed) {}

TSimController& TSimBus::Add(const TControllerConfig& config) {
    controllers_.push_back(std::make_unique<TSimController>(config));
    return *controllers_.back();
}

void TSimBus::SetFaults(const TFaults& faults) {
    faults_ = faults;
    // Reseeding restarts the random sequence, so new faults also start a new drop and damage
    // pattern.
    rng_.seed(faults.seed);
}

bool TSimBus::Chance(double share) {
    // A zero or negative share draws nothing from the engine, so a disabled fault leaves the
    // sequence of the others unchanged.
    if (share <= 0.0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < share;
}

std::vector<TSimOutput> TSimBus::FeedLine(std::string_view bytes, uint64_t nowMs) {
    std::vector<TSimOutput> out;
    for (const std::string& frame : lineReceiver_.Feed(bytes)) {
        auto part = Handle(frame, nowMs, true);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::vector<TSimOutput> TSimBus::FeedDatagram(std::string_view datagram, uint64_t nowMs) {
    TRequestReceiver receiver;  // a datagram stands alone
    std::vector<TSimOutput> out;
    for (const std::string& frame : receiver.Feed(datagram)) {
        auto part = Handle(frame, nowMs, false);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::vector<TSimOutput> TSimBus::Handle(const std::string& frame, uint64_t nowMs, bool line) {
    ++counters_.requests;
    std::vector<TSimOutput> answers;
    // In silent mode the request is counted, but no controller sees it, so no controller state
    // changes.
    if (faults_.silent) return answers;
    for (std::size_t i = 0; i < controllers_.size(); ++i) {
        auto answer = controllers_[i]->HandleFrame(frame, nowMs);
        if (!answer) continue;
        ++counters_.answers;
        // A dropped answer still counts in answers; the controller has already acted on the
        // request.
        if (Chance(faults_.drop)) {
            ++counters_.dropped;
            continue;
        }
        std::string stuffed = StuffFrame(answer->frame);
        // Only answers longer than 4 bytes are damaged. The flipped byte lies between the first
        // and the last, e.g. index 1..8 of 10 bytes, so the frame markers survive and the frame
        // fails its FCS instead of vanishing.
        if (Chance(faults_.corrupt) && stuffed.size() > 4) {
            ++counters_.corrupted;
            const std::size_t at = 1 + static_cast<std::size_t>(rng_() % (stuffed.size() - 2));
            stuffed[at] = static_cast<char>(static_cast<uint8_t>(stuffed[at]) ^ 0x24);
        }
        answers.push_back({std::move(stuffed), answer->delayMs + faults_.delayMs, static_cast<int>(i)});
    }
    // UDP answers, and line requests with at most one answer, pass through one by one.
    if (!line || answers.size() < 2) return answers;
    ++counters_.collisions;
    std::vector<std::string> bursts;
    uint32_t delay = 0;
    for (const auto& a : answers) {
        bursts.push_back(a.bytes);
        // The merged burst is sent after the longest delay among the answers in it.
        delay = std::max(delay, a.delayMs);
    }
    return {TSimOutput{CollideOnLine(bursts), delay, -1}};
}

std::string CollideOnLine(const std::vector<std::string>& stuffedAnswers) {
    std::string merged;
    for (const auto& a : stuffedAnswers) {
        // A shorter answer is padded with 0xFF, which leaves the AND unchanged, so the burst is as
        // long as the longest answer and each byte is the AND of all answers at that position.
        if (merged.size() < a.size()) merged.resize(a.size(), static_cast<char>(0xFF));
        for (std::size_t i = 0; i < a.size(); ++i)
            merged[i] = static_cast<char>(static_cast<uint8_t>(merged[i]) & static_cast<uint8_t>(a[i]));
    }
    // The merged bits could, by a rare chance, still carry a good FCS; a real
    // collision never yields a clean frame, so make sure of it.
    TRequestReceiver probe;
    for (const auto& f : probe.Feed(merged)) {
        if (f.size() >= 4 && Fcs16(f) == kFcsGood && merged.size() > 3) {
            // Flipping the middle byte, e.g. index 10 of a 20-byte burst, breaks the frame that
            // passed its FCS.
            merged[merged.size() / 2] = static_cast<char>(static_cast<uint8_t>(merged[merged.size() / 2]) ^ 0x24);
            break;
        }
    }
    return merged;
}

}  // namespace qd::sim
