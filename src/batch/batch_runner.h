// A batch run: one operation on many controllers. Controllers that share a
// channel (one serial line, one UDP endpoint) take their turns one after the
// other on that channel's engine; different channels run side by side, at
// most `parallel` of them open at a time. Everything happens on the owner's
// event loop: each channel's engine is polled there by its link, completions
// arrive there, and the runner never blocks.
//
// One controller's failure (a time-out, a NACK, a lost line) ends only that
// controller; a channel that cannot be opened fails only its own
// controllers. Stop() lets every exchange in flight finish, ends each
// running controller at its next completion and starts no more. Nothing is
// retried beyond the engine's own retries.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_ops.h"
#include "batch/batch_targets.h"
#include "protocol/qd_engine.h"

namespace qd::batch {

// One open channel with its engine, polled on the owner's loop. The runner
// sets the engine's address before each controller.
class ILink {
public:
    virtual ~ILink() = default;
    virtual TQDEngine& Engine() = 0;
};

class IBatchHost {
public:
    virtual ~IBatchHost() = default;
    // Opens the channel of `target` with an engine whose completions go to
    // `onDone`; nothing and a reason when it cannot be opened.
    virtual std::unique_ptr<ILink> OpenLink(const TTarget& target, TQueryDoneFn onDone, std::string& why) = 0;
    // Runs `fn` on the loop soon, outside of any engine call.
    virtual void Post(std::function<void()> fn) = 0;
};

inline constexpr int kDefaultParallel = 8;
inline constexpr int kMaxParallel = 64;

struct TSummary {
    int total = 0, succeeded = 0, failed = 0, skipped = 0, stopped = 0;
    bool AllSucceeded() const { return total > 0 && succeeded == total; }
    std::string Text() const;  // "контроллеров: 32, успешно: 31, ошибок: 1"
};

class TBatchRunner {
public:
    using TOpFactory = std::function<std::unique_ptr<TControllerOp>(const TTarget&)>;
    using TRowFn = std::function<void(std::size_t index, const TControllerResult&)>;

    TBatchRunner(IBatchHost& host, TOpFactory makeOp) : host_(host), makeOp_(std::move(makeOp)) {}
    ~TBatchRunner();
    TBatchRunner(const TBatchRunner&) = delete;
    TBatchRunner& operator=(const TBatchRunner&) = delete;

    void SetParallel(int n) { parallel_ = n < 1 ? 1 : (n > kMaxParallel ? kMaxParallel : n); }
    // A controller's row changed (state, progress or text).
    void SetChanged(TRowFn fn) { changed_ = std::move(fn); }
    // A controller ended (succeeded, failed, skipped or stopped), in the order they end.
    void SetEnded(TRowFn fn) { ended_ = std::move(fn); }
    // The whole run ended: every controller has ended and every channel is closed.
    void SetFinished(std::function<void()> fn) { finished_ = std::move(fn); }

    // False when a run is going or there are no targets.
    bool Start(std::vector<TTarget> targets);
    void Stop();
    bool Running() const { return running_; }
    bool StopAsked() const { return stopAsked_; }

    const std::vector<TControllerResult>& Results() const { return results_; }
    TSummary Summary() const;

private:
    struct TChannelRun {
        std::vector<std::size_t> targets;
        std::size_t next = 0;       // the next target to start
        std::unique_ptr<ILink> link;
        std::unique_ptr<TControllerOp> op;  // the running controller's
        std::size_t current = 0;
        bool open = false, ended = false;
    };

    void Fill();
    void StartChannel(std::size_t c);
    void NextController(std::size_t c);
    void OnDone(std::size_t c, const TQueryDone& d);
    void ControllerEnded(std::size_t c);
    void CloseChannel(std::size_t c);
    void EndUnstarted(std::size_t c, TState state, const std::string& text);
    void CheckFinished();

    IBatchHost& host_;
    TOpFactory makeOp_;
    TRowFn changed_, ended_;
    std::function<void()> finished_;
    int parallel_ = kDefaultParallel;

    std::vector<TTarget> targets_;
    std::vector<TControllerResult> results_;
    std::vector<TChannelRun> channels_;
    std::size_t nextChannel_ = 0;
    int openChannels_ = 0;
    bool running_ = false, stopAsked_ = false;
    // Guards the callbacks against a runner destroyed while a posted step waits.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qd::batch
