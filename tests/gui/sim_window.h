// The in-process simulator on loopback UDP and a main window connected to
// it: how every window test against a simulated controller begins.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "app/channel_panel.h"
#include "app/form_main.h"
#include "app/page_search.h"
#include "app/search_logic.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "qt_wait.h"
#include "sim/sim_server.h"

namespace guitest {

// Adds `config` to `sim` and starts the simulator's UDP side on 127.0.0.1:
// the port it listens on, or 0 with `error` set.
inline uint16_t StartSimUdp(app::TSimThread& sim, const qd::sim::TControllerConfig& config, std::string& error) {
    uint16_t port = 0;
    sim.Run([&](qd::sim::TSimServer& server) {
        server.Add(config);
        if (server.StartUdp("127.0.0.1", 0, error)) port = server.UdpPort();
    });
    return port;
}

// The version code the first simulated controller answers with.
inline uint16_t SimVersionCode(app::TSimThread& sim) {
    uint16_t code = 0;
    sim.Run([&](qd::sim::TSimServer& server) { code = server.Bus().At(0).VersionCode(); });
    return code;
}

// Connects the window to 127.0.0.1:`port` the way a user does it in the
// channel panel (UDP, the address, the port, "Подключено"), then selects the
// controller `address` ("0105", or "5" for a QD2.43).
inline ::testing::AssertionResult ConnectWindow(app::TFormMain& form, uint16_t port, const QString& address) {
    app::TChannelPanel* panel = form.ChannelPanel();
    panel->CB_NETCOM->setCurrentIndex(1);
    panel->CB_NETCOMChange(1);
    panel->AddIpa(QStringLiteral("127.0.0.1"), true);
    panel->Edit_IPP->setText(QString::number(port));
    panel->Edit_IPPEditingDone();
    panel->CB_Connected->setChecked(true);
    if (!form.IsConnected()) {
        form.FlushStatusAndLogs();
        const auto* status = form.findChild<QLabel*>(QStringLiteral("Label_Status1"));
        return ::testing::AssertionFailure() << "not connected: " << (status ? status->text().toStdString() : "");
    }
    panel->CB_A485->setEditText(address);
    form.Search()->ApplyCurrentAddress();
    return ::testing::AssertionSuccess();
}

// No exchange running and none queued.
inline bool EngineIdle(app::TFormMain& form) { return !form.Engine().IsBusy() && form.Engine().QueueSize() == 0; }

}  // namespace guitest
