/*
 * Runs one operation over many controllers. Start groups the targets by channel and posts Fill,
 * which opens up to parallel_ channels. Each open channel walks its own targets one at a time
 * through NextController, which sets the engine address, makes an op from the factory and starts
 * it. The op's end is posted back to ControllerEnded, which reports the row and moves on, and a
 * channel with no targets left goes to CloseChannel, which frees its slot and calls Fill again.
 * results_ is indexed by target position and shared by every channel, and CheckFinished fires
 * finished_ once every channel has ended.
 */
#include "batch/batch_runner.h"

namespace qd::batch {

// Skipped and stopped counts appear only when non-zero: one succeeded, one failed and one stopped
// result give "контроллеров: 3, успешно: 1, ошибок: 1, остановлено: 1".
std::string TSummary::Text() const {
    std::string text = "контроллеров: ";
    text += std::to_string(total);
    text += ", успешно: ";
    text += std::to_string(succeeded);
    text += ", ошибок: ";
    text += std::to_string(failed);
    if (skipped) {
        text += ", пропущено: ";
        text += std::to_string(skipped);
    }
    if (stopped) {
        text += ", остановлено: ";
        text += std::to_string(stopped);
    }
    return text;
}

TBatchRunner::~TBatchRunner() {
    *alive_ = false;
    // Links go first: their engines still call back into the operations.
    for (auto& c : channels_) c.link.reset();
}

bool TBatchRunner::Start(std::vector<TTarget> targets) {
    if (running_ || targets.empty()) return false;
    targets_ = std::move(targets);
    results_.assign(targets_.size(), {});
    for (std::size_t i = 0; i < targets_.size(); ++i) results_[i].target = targets_[i];
    channels_.clear();
    for (auto& group : GroupByChannel(targets_)) {
        TChannelRun c;
        c.targets = std::move(group);
        channels_.push_back(std::move(c));
    }
    nextChannel_ = 0;
    openChannels_ = 0;
    running_ = true;
    stopAsked_ = false;
    std::weak_ptr<bool> alive = alive_;
    // Fill runs later on the loop, so no callback fires from inside Start; if the runner is
    // destroyed first, the posted step finds the flag false and does nothing.
    host_.Post([this, alive] {
        if (alive.lock() && *alive.lock()) Fill();
    });
    return true;
}

void TBatchRunner::Stop() {
    if (!running_ || stopAsked_) return;
    stopAsked_ = true;
    for (auto& c : channels_)
        if (c.op && !c.op->Ended()) c.op->Stop();
    // Channels not yet opened never start.
    for (std::size_t i = nextChannel_; i < channels_.size(); ++i)
        EndUnstarted(i, TState::Stopped, "остановлено до начала");
    // Moving nextChannel_ to the end keeps Fill from opening more channels; running channels mark
    // their own remaining targets stopped in NextController once their op ends.
    nextChannel_ = channels_.size();
    CheckFinished();
}

TSummary TBatchRunner::Summary() const {
    TSummary s;
    s.total = static_cast<int>(results_.size());
    for (const auto& r : results_) {
        if (r.state == TState::Succeeded) ++s.succeeded;
        else if (r.state == TState::Failed) ++s.failed;
        else if (r.state == TState::Skipped) ++s.skipped;
        else if (r.state == TState::Stopped) ++s.stopped;
    }
    return s;
}

void TBatchRunner::Fill() {
    // A channel that fails to open never raises openChannels_, so the loop goes straight on to the
    // next one; with parallel_ 8 and 10 channels, 8 open now and each CloseChannel lets one more
    // in.
    while (running_ && !stopAsked_ && openChannels_ < parallel_ && nextChannel_ < channels_.size())
        StartChannel(nextChannel_++);
    CheckFinished();
}

void TBatchRunner::StartChannel(std::size_t c) {
    TChannelRun& ch = channels_[c];
    std::string why;
    ch.link = host_.OpenLink(targets_[ch.targets.front()],
                             [this, c](const TQueryDone& d) { OnDone(c, d); }, why);
    // All of this channel's targets end Failed with the reason, and since it never counted as open
    // it is marked ended at once.
    if (!ch.link) {
        std::string text = "канал не открыт: ";
        text += why;
        EndUnstarted(c, TState::Failed, text);
        return;
    }
    ch.open = true;
    ++openChannels_;
    NextController(c);
}

void TBatchRunner::NextController(std::size_t c) {
    TChannelRun& ch = channels_[c];
    ch.op.reset();
    // On a stop the remaining targets are reported stopped; when the list is done, EndUnstarted
    // marks nothing and the channel simply closes.
    if (stopAsked_ || ch.next == ch.targets.size()) {
        EndUnstarted(c, TState::Stopped, "остановлено до начала");
        CloseChannel(c);
        return;
    }
    const std::size_t t = ch.targets[ch.next++];
    ch.current = t;
    TControllerResult& r = results_[t];
    r.state = TState::Running;
    TQDEngine& engine = ch.link->Engine();
    // A rejected address ends only this controller, reported as changed and ended, and the
    // recursion moves to the next target on the same link.
    if (engine.SetAddress(targets_[t].addrText) != 0) {
        r.state = TState::Failed;
        r.text = "адрес не принят: ";
        r.text += targets_[t].addrText;
        if (changed_) changed_(t, r);
        if (ended_) ended_(t, r);
        NextController(c);
        return;
    }
    ch.op = makeOp_(targets_[t]);
    std::weak_ptr<bool> alive = alive_;
    ch.op->Attach(
        engine, r, [this, t] { if (changed_) changed_(t, results_[t]); },
        [this, c, alive] {
            // Outside of the engine's call: the op that ended is still on the stack.
            host_.Post([this, c, alive] {
                if (const auto a = alive.lock(); a && *a) ControllerEnded(c);
            });
        });
    if (changed_) changed_(t, r);
    ch.op->Start();
}

void TBatchRunner::OnDone(std::size_t c, const TQueryDone& d) {
    // Between controllers op is null, so a completion arriving then is dropped.
    if (!d.Done || d.Group != kBatchGroup) return;
    TChannelRun& ch = channels_[c];
    if (ch.op) ch.op->OnDone(d);
}

void TBatchRunner::ControllerEnded(std::size_t c) {
    TChannelRun& ch = channels_[c];
    if (ended_) ended_(ch.current, results_[ch.current]);
    NextController(c);
}

void TBatchRunner::CloseChannel(std::size_t c) {
    TChannelRun& ch = channels_[c];
    // Closing twice would lower openChannels_ twice; the flag makes it happen once.
    if (ch.ended) return;
    ch.ended = true;
    ch.op.reset();
    ch.link.reset();
    if (ch.open) --openChannels_;
    ch.open = false;
    Fill();
}

void TBatchRunner::EndUnstarted(std::size_t c, TState state, const std::string& text) {
    TChannelRun& ch = channels_[c];
    for (; ch.next < ch.targets.size(); ++ch.next) {
        const std::size_t t = ch.targets[ch.next];
        results_[t].state = state;
        results_[t].text = text;
        if (changed_) changed_(t, results_[t]);
        if (ended_) ended_(t, results_[t]);
    }
    if (!ch.open) ch.ended = true;
}

void TBatchRunner::CheckFinished() {
    // Cleared before finished_ so finished_ fires once per run and Running() already reads false
    // inside it.
    if (!running_) return;
    for (const auto& c : channels_)
        if (!c.ended) return;
    running_ = false;
    if (finished_) finished_();
}

}  // namespace qd::batch
