#include "channels/qd_pacing.h"

namespace qd {

TPollerThread::TPollerThread(TQDEngine& engine) : engine_(engine) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    engine_.SetTransmitHook([this] { OnTransmit(); });
}

TPollerThread::~TPollerThread() {
    engine_.SetTransmitHook(nullptr);
    Stop();
}

void TPollerThread::Start() {
    running_ = true;
    Arm();
}

void TPollerThread::Stop() {
    running_ = false;
    timer_.stop();
}

void TPollerThread::Arm() {
    if (running_) timer_.start(pacer_.Period());
}

void TPollerThread::Tick() {
    const bool busy = engine_.PollStep();
    ++polls_;
    // A round that started an exchange from the queue counts as busy too, so
    // that its time-out is watched at the fast rate from the first frame on.
    pacer_.OnPoll(busy || engine_.IsBusy());
    Arm();
}

void TPollerThread::OnTransmit() {
    pacer_.OnTransmit();
    if (running_ && timer_.remainingTime() > pacer_.Period()) Arm();
}

TFlusherThread::TFlusherThread(std::function<void()> flush) : flush_(std::move(flush)) {
    timer_.setInterval(kFlushPeriodMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (flush_) flush_();
    });
}

void TFlusherThread::Start() { timer_.start(); }

void TFlusherThread::Stop() { timer_.stop(); }

}  // namespace qd
