// The demo mode: a small bus of simulated controllers (a VI8 with keys and
// events, a DI4, a QD2.43) inside the program on a free loopback UDP port;
// the channel panel is filled for it and the window connects.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "app/program_files.h"
#include "app/sim_thread.h"

namespace app {

class TFormMain;

class TDemo {
public:
    TDemo();
    ~TDemo();

    // Starts the simulator; false with the reason in `error`.
    bool Start(QString& error);
    // Address lists that offer the demo controllers, for a settings folder of the demo's own.
    static void PrepareFiles(const TProgramFiles& files);
    // Fills the channel panel for the simulator and connects.
    void Connect(TFormMain& form) const;

    uint16_t Port() const { return port_; }
    TSimThread& Simulator() { return sim_; }

    static constexpr int kVi8Address = 0x0001;
    static constexpr int kDi4Address = 0x0002;
    static constexpr int kQd243Address = 0x03;
    static constexpr int kVi8Keys = 25;  // keys in the VI8's memory at start
    // The Wiegand card (number A1B2C3) read at the VI8's reader 1 at start.
    static constexpr uint64_t kDemoCard = 0x02 | 0xA1B2C3ull << 8;

private:
    TSimThread sim_;
    uint16_t port_ = 0;
};

}  // namespace app
