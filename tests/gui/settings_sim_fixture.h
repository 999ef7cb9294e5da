// A window connected over loopback UDP to one in-process simulated
// controller, with the settings tab at hand and the simulator's journal of
// handled requests read as (command name, payload) pairs.
#pragma once

#include <QTabWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/channel_panel.h"
#include "app/page_settings.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "gui_test_util.h"
#include "sim_window.h"
#include "protocol/qd_cmd.h"
#include "settings/settings_subpage.h"
#include "sim/sim_server.h"

namespace guitest {

struct TJournalEntry {
    std::string name;  // the request's command name ("?xx" for a code not in the table)
    std::string payload;
    bool operator==(const TJournalEntry&) const = default;
};
inline void PrintTo(const TJournalEntry& e, std::ostream* os) {
    *os << e.name;
    for (const unsigned char b : e.payload) *os << ' ' << std::hex << static_cast<int>(b) << std::dec;
}

// The name of a request code; get_version and its relatives share no code with the settings commands.
inline std::string RequestName(uint8_t code) {
    for (const char* name : {"get_version", "get_shleif", "set_shleif", "get_readers", "set_readers", "set_readers2",
                             "get_cr_settings", "set_cr_settings", "get_last_key", "get_mode", "get_door",
                             "get_funcs_prio", "get_port_alg", "get_user_blink", "get_time", "set_time",
                             "set_arm_on"}) {
        const auto request = qd::FindRequest(name);
        if (request && (request->code & 0xFF) == code) return name;
    }
    // Appended, not "?" + std::to_string(...): g++ 12 at -O3 warns (-Wrestrict) on the latter.
    std::string unknown = "?";
    unknown += std::to_string(code);
    return unknown;
}

inline TJournalEntry Req(const char* name, std::string payload = {}) { return {name, std::move(payload)}; }
inline std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

class TSettingsSimFixture : public TWindowFixture {
protected:
    // Starts the simulator with one controller and connects the window to it;
    // `tweak` may change the controller's configuration first.
    void Connect(qd::sim::TModelKind model,
                 const std::function<void(qd::sim::TControllerConfig&)>& tweak = {}) {
        qd::sim::TControllerConfig config;
        config.model = model;
        config.address = 0x0105;
        if (tweak) tweak(config);
        std::string error;
        const uint16_t port = StartSimUdp(sim_, config, error);
        ASSERT_NE(port, 0) << error;
        app::TFormMain& form = Open();
        ASSERT_TRUE(ConnectWindow(form, port, QStringLiteral("0105")));
        const uint16_t code = SimVersionCode(sim_);
        ASSERT_TRUE(WaitUntil([&] { return (form.VersionCode() & 0x7FFF) == (code & 0x7FFF) && Idle(); }))
            << std::hex << form.VersionCode();
        ClearJournal();
    }

    app::TSettingsPage* Settings() { return form_->SettingsPage(); }
    // Makes the page with this sheet name the active one (quietly while the tab is not in front).
    void SelectSheet(const char* sheet) {
        auto* sheetWidget = Control<QWidget>(sheet);
        Settings()->PageControl_Settings->setCurrentWidget(sheetWidget);
    }
    void ShowSettingsTab() { form_->ShowTab(app::tabSettings); }
    bool Idle() { return EngineIdle(*form_); }

    std::vector<TJournalEntry> Journal() {
        std::vector<TJournalEntry> out;
        sim_.Run([&](qd::sim::TSimServer& server) {
            for (const auto& handled : server.Bus().At(0).Journal())
                out.push_back({RequestName(handled.code), handled.payload});
        });
        return out;
    }
    // Waits for the journal to hold `count` requests and the engine to be idle.
    std::vector<TJournalEntry> JournalOf(std::size_t count) {
        WaitUntil([&] { return Journal().size() >= count && Idle(); });
        return Journal();
    }
    void ClearJournal() {
        sim_.Run([](qd::sim::TSimServer& server) { server.Bus().At(0).ClearJournal(); });
    }
    template <class Fn>
    auto WithController(Fn fn) {
        decltype(fn(std::declval<qd::sim::TSimController&>())) result{};
        sim_.Run([&](qd::sim::TSimServer& server) { result = fn(server.Bus().At(0)); });
        return result;
    }

    app::TSimThread sim_;
};

}  // namespace guitest
