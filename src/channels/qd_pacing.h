// The two pacers of the window's thread, as timers on that thread:
// TPollerThread runs the engine's poll step by TPollPacer's rule (1 ms while
// an exchange runs and for 100 polls after it, otherwise 100 ms; a
// transmission switches to 1 ms at once), TFlusherThread runs the routine
// that moves pending rows into their grids every 250 ms.
//
// They keep the names of the worker threads they stand for. Being timers on
// the engine's own thread, they never enter the engine concurrently and need
// no lock.
#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>

#include "protocol/qd_engine.h"
#include "protocol/qd_pacer.h"

namespace qd {

class TPollerThread {
public:
    // Takes the engine's transmit hook.
    explicit TPollerThread(TQDEngine& engine);
    ~TPollerThread();
    TPollerThread(const TPollerThread&) = delete;
    TPollerThread& operator=(const TPollerThread&) = delete;

    void Start();
    void Stop();
    bool IsRunning() const { return running_; }

    int PeriodMs() const { return pacer_.Period(); }
    uint64_t PollCount() const { return polls_; }

private:
    void Tick();
    void OnTransmit();
    void Arm();

    TQDEngine& engine_;
    TPollPacer pacer_;
    QTimer timer_;
    bool running_ = false;
    uint64_t polls_ = 0;
};

class TFlusherThread {
public:
    explicit TFlusherThread(std::function<void()> flush);
    void Start();
    void Stop();
    bool IsRunning() const { return timer_.isActive(); }

private:
    std::function<void()> flush_;
    QTimer timer_;
};

}  // namespace qd
