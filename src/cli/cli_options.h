// The options of zelvarprog-cli, one table for every sub-command that talks
// to a controller or builds its frames: what each option takes, which
// sub-commands accept it and its help text. The usage text is made from the
// same table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "protocol/qd_com.h"

namespace cli {

// The sub-commands that read options from the table (a bit mask).
enum TCommandBit : unsigned {
    kCmdQuery = 1,     // command lines on a channel
    kCmdFirmware = 2,  // firmware upload
    kCmdEncode = 4,
    kCmdDecode = 8,
    kCmdReport = 16,    // info and status: what the status tab shows
    kCmdSettings = 32,  // settings backup, restore, diff
};

enum class TChannelChoice { None, Udp, Serial, D2xx };

// The environment variable that holds the encryption table when neither
// --rc4 nor --rc4-file is given.
inline constexpr const char* kRc4Environment = "ZELVARPROG_RC4";

struct TCliOptions {
    TChannelChoice channel = TChannelChoice::None;
    std::string udpHost;
    std::string udpPort = "10235";
    std::string bind;  // empty: any local address
    bool bindGiven = false;
    std::string serialPath;
    int32_t d2xxLocation = -1;
    int baud = 0;  // 0: 19200
    bool baudGiven = false;
    std::string addrText;  // empty: the default address 0001
    std::optional<int> retries;
    std::optional<std::string> rc4Text;  // --rc4
    std::optional<std::string> rc4File;  // --rc4-file
    std::optional<qd::TCipherTable> cipher;
    int listenMs = 0;
    int maxTimeouts = 3;    // query: time-outs in a row that end the run; 0: never
    bool json = false;
    bool trace = false;
    bool fromText = false;  // firmware: the file holds a firmware text
    int sequence = 1;       // encode, decode
    std::string cmd;        // decode
    std::string groups;     // settings restore: --groups LIST
    bool dryRun = false;    // settings restore: --dry-run
    // Command lines (query), the image file (firmware), the command line
    // (encode) or the answer bytes (decode).
    std::vector<std::string> words;

    std::string error;  // a usage error, when not empty
};

// Reads the options of one sub-command, checks what goes together and
// resolves the encryption table (--rc4, then --rc4-file, then the
// environment variable).
TCliOptions ParseCliOptions(TCommandBit command, const TArgs& args);

// The usage text: the sub-commands, then every option of the table.
std::string UsageText();

}  // namespace cli
