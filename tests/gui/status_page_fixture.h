// The status tab against the in-process simulator over loopback UDP: the
// window connects to one controller, shows "Состояние", and the tests read
// what went on the wire from the controller's journal.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

#include <string>
#include <utility>
#include <vector>

#include "app/channel_panel.h"
#include "status/page_status.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "gui_test_util.h"
#include "sim_window.h"
#include "protocol/qd_cmd.h"
#include "sim/sim_server.h"
#include "widgets/string_grid.h"

namespace statustest {

using guitest::WaitUntil;
using qd::sim::TControllerConfig;
using qd::sim::TModelKind;
using qd::sim::TSimController;

// One request as the controller received it: command code and payload bytes.
struct TWire {
    int code = 0;
    std::string payload;
    bool operator==(const TWire&) const = default;
};
inline void PrintTo(const TWire& w, std::ostream* os) {
    *os << std::hex << w.code << ":";
    for (unsigned char c : w.payload) *os << " " << int(c);
    *os << std::dec;
}

// A request by command name and payload bytes.
inline TWire Req(const char* name, std::initializer_list<int> bytes = {}) {
    TWire w;
    w.code = qd::FindRequest(name)->code & 0xFF;
    for (int b : bytes) w.payload.push_back(static_cast<char>(b));
    return w;
}

inline TControllerConfig Config(TModelKind model, int address) {
    TControllerConfig c;
    c.model = model;
    c.address = address;
    c.events = 5;
    c.adcNoise = false;
    return c;
}

class StatusFixture : public guitest::TWindowFixture {
protected:
    void TearDown() override {
        form_.reset();
        guitest::TWindowFixture::TearDown();
    }

    // Starts the simulator with `config`, connects to it at `address` and
    // shows the status tab after the first identification.
    void Connect(const TControllerConfig& config, const char* address) {
        std::string error;
        const uint16_t port = guitest::StartSimUdp(sim_, config, error);
        ASSERT_NE(port, 0) << error;
        app::TFormMain& form = Open();
        ASSERT_TRUE(guitest::ConnectWindow(form, port, QString::fromLatin1(address)));
        const uint16_t code = guitest::SimVersionCode(sim_);
        ASSERT_TRUE(WaitUntil([&] { return form.VersionCode() == code; })) << std::hex << form.VersionCode();
        form.ShowTab(app::tabStatus);
        page_ = form.StatusPage();
        ASSERT_TRUE(WaitUntil([&] { return !Page().Panel_verFW->text().isEmpty(); }));
        ASSERT_TRUE(Idle());
    }

    app::TStatusPage& Page() { return *page_; }
    app::TFormMain& Form() { return *form_; }

    // The chain and every click have ended.
    bool Idle(int ms = 5000) {
        return WaitUntil([&] { return guitest::EngineIdle(*form_); }, ms);
    }
    // Stops the poll, lets the running chain end and forgets the journal.
    void Quiet() {
        form_->PollTimer()->stop();
        ASSERT_TRUE(Idle());
        OnSim([](TSimController& c) { c.ClearJournal(); });
    }
    // One poll tick and its whole refresh chain (the poll stays stopped).
    void Refresh() {
        Quiet();
        form_->Timer1Timer();
        form_->PollTimer()->stop();
        ASSERT_TRUE(WaitUntil([&] { return !Wire().empty(); }));
        ASSERT_TRUE(Idle());
    }
    // A click and the answer to it, then a refresh that shows its effect.
    std::vector<TWire> Act(const std::function<void()>& action) {
        Quiet();
        action();
        EXPECT_TRUE(Idle());
        std::vector<TWire> sent = Wire();
        Refresh();
        return sent;
    }
    void OnSim(const std::function<void(TSimController&)>& fn) {
        sim_.Run([&](qd::sim::TSimServer& s) { fn(s.Bus().At(0)); });
    }
    std::vector<TWire> Wire() {
        std::vector<TWire> out;
        OnSim([&](TSimController& c) {
            for (const auto& h : c.Journal()) out.push_back({h.code, h.payload});
        });
        return out;
    }
    QString Cell(widgets::TStringGrid* grid, int col, int row) { return grid->Cell(col, row); }
    QStringList Cells(widgets::TStringGrid* grid, int row, int from, int to) {
        QStringList out;
        for (int c = from; c <= to; ++c) out << grid->Cell(c, row);
        return out;
    }

    app::TSimThread sim_;
    app::TStatusPage* page_ = nullptr;
};

}  // namespace statustest
