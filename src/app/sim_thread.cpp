/*
 * Owns a QThread with one QObject moved onto it; creating, calling and deleting the simulator
 * server each run on that thread through a blocking queued call on that object.
 */
#include "app/sim_thread.h"

#include "sim/sim_server.h"

namespace app {

TSimThread::TSimThread() {
    thread_.setObjectName(QStringLiteral("simulator"));
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QMetaObject::invokeMethod(context_, [this] { server_ = new qd::sim::TSimServer; }, Qt::BlockingQueuedConnection);
}

TSimThread::~TSimThread() {
    // The server and the context object are deleted on their own thread before its loop is quit
    // and joined.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            delete server_;
            server_ = nullptr;
            delete context_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void TSimThread::Run(const std::function<void(qd::sim::TSimServer&)>& fn) {
    QMetaObject::invokeMethod(context_, [this, &fn] { fn(*server_); }, Qt::BlockingQueuedConnection);
}

}  // namespace app
