// The command line of zelvarprog-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/sim_bus.h"
#include "sim/sim_controller.h"

namespace qd::sim {

struct TSimOptions {
    bool udp = false;
    std::string udpAddress = "127.0.0.1";
    uint16_t udpPort = 10235;
    std::string multicast;
    std::string ptyLink;
    bool pty = false;
    uint32_t baud = 0;
    std::vector<TControllerConfig> controllers;
    TFaults faults;
};

// Parses the arguments (without the program name). Nothing on a usage
// error, with `error` saying what is wrong; `help` is set for --help.
std::optional<TSimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error, bool& help);

std::string SimUsage();

}  // namespace qd::sim
