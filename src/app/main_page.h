// A tab of the main window. Each main tab is a class of its own that owns its
// controls and its answer handling; the main window shows it, hands it the
// finished queries of its answer group and tells it when the model changed.
#pragma once

#include <QWidget>

#include "protocol/qd_engine.h"

namespace app {

class IMainHost;

class TMainPage : public QWidget {
    Q_OBJECT
public:
    TMainPage(IMainHost& host, const QString& objectName, QWidget* parent = nullptr);

    // The tab came to the front (after the queue was dropped and the status
    // lines cleared): send the first queries of the tab.
    virtual void PageShow() {}
    // The tab left the front.
    virtual void PageHide() {}
    // A finished query of the tab's answer group.
    virtual void HandleAnswer(const qd::TQueryDone& done) { (void)done; }
    // The window's model changed (read it through host_.Model()): lay out
    // the model-dependent controls.
    virtual void RebuildForModel() {}
    // The connection was opened (true) or closed (false).
    virtual void ConnectionChanged(bool connected) { (void)connected; }

protected:
    IMainHost& host_;
};

}  // namespace app
