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
    bool answerFromOtherPort = false;
    std::string ptyLink;
    bool pty = false;
    uint32_t baud = 0;
    std::vector<TControllerConfig> controllers;
    TFaults faults;
    // A desktop card reader on a pseudo-terminal of its own (--desk-reader):
    // the cards of readerCards in turn every readerEveryMs, else every
    // number read from standard input.
    bool deskReader = false;
    std::string deskReaderLink;
    std::vector<std::string> readerCards;
    uint32_t readerEveryMs = 5000;
};

// The environment variable that holds the encryption table when neither
// --rc4 nor --rc4-file is given. Unlike a command-line argument, the
// environment of a process is not shown to other users.
inline constexpr const char* kSimRc4EnvVar = "ZELVARPROG_RC4";

// What the command line asks for instead of a run.
enum class TSimInfo { None, Help, Version };

// Parses the arguments (without the program name). Nothing on a usage
// error, with `error` saying what is wrong, and nothing with `info` set for
// --help or --version.
// `rc4Env` is the value of ZELVARPROG_RC4 (nullptr or empty: not set); it is
// used only when neither --rc4 nor --rc4-file is given.
std::optional<TSimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error, TSimInfo& info,
                                           const char* rc4Env = nullptr);

// The help text, made from the table of options.
std::string SimUsage();

}  // namespace qd::sim
