// The options of zelvarprog-cli's query mode: one channel, the engine
// settings and the command lines to run in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/qd_com.h"

namespace cli {

enum class ChannelChoice { None, Udp, Serial, D2xx };

struct QueryOptions {
    ChannelChoice channel = ChannelChoice::None;
    std::string udpHost;
    std::string udpPort = "10235";
    std::string bind;          // empty: any local address
    std::string serialPath;
    int32_t d2xxLocation = -1;
    int baud = 0;              // 0: 19200
    std::string addrText;      // empty: the engine's default address 0001
    std::optional<int> retries;
    std::optional<qd::TCipherTable> cipher;
    int listenMs = 0;
    bool json = false;
    bool trace = false;
    std::vector<std::string> lines;

    std::string error;  // a usage error, when not empty
};

QueryOptions ParseQueryOptions(const std::vector<std::string>& args);

}  // namespace cli
