// The in-process simulator on a thread of its own. The window's thread
// blocks while it waits for an exchange (a tab change waits up to 100 ms for
// the running one); a simulator on that same thread could not answer then,
// unlike a real controller. Here it answers whatever the window does.
#pragma once

#include <QThread>

#include <functional>

namespace qd::sim {
class TSimServer;
}

namespace app {

class TSimThread {
public:
    TSimThread();
    ~TSimThread();
    TSimThread(const TSimThread&) = delete;
    TSimThread& operator=(const TSimThread&) = delete;

    // Runs `fn` with the server on the simulator's thread and waits for it.
    void Run(const std::function<void(qd::sim::TSimServer&)>& fn);

private:
    QThread thread_;
    QObject* context_ = nullptr;
    qd::sim::TSimServer* server_ = nullptr;
};

}  // namespace app
