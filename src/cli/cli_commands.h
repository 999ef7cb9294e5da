// Sub-commands of zelvarprog-cli. Each returns the process exit status:
// 0 success, 1 a failed exchange or check, 2 a usage error (message on stderr).
#pragma once

#include <string>
#include <vector>

namespace cli {

using TArgs = std::vector<std::string>;  // the arguments after the sub-command name

int RunEncode(const TArgs& args);       // cmd_codec.cpp
int RunDecode(const TArgs& args);       // cmd_codec.cpp
int RunDecodeEvent(const TArgs& args);  // cmd_event.cpp
int RunKeysConvert(const TArgs& args);  // cmd_keys.cpp
int RunKeys(const TArgs& args);         // cmd_keys_sync.cpp: read, write, diff on a channel
int RunQueries(const TArgs& args);      // cmd_query.cpp: channel options and command lines
int RunInfo(const TArgs& args);        // cmd_report.cpp: the top of the status tab
int RunStatus(const TArgs& args);      // cmd_report.cpp: the status tab's grids
int RunFirmware(const TArgs& args);     // cmd_firmware.cpp: channel options and an image
int RunSettings(const TArgs& args);
int RunEvents(const TArgs& args);       // cmd_events.cpp: the events tab's list     // cmd_settings.cpp: backup, restore, diff

int RunBatch(const TArgs& args);        // cmd_batch.cpp: one operation on many controllers
std::string BatchUsage();               // cmd_batch.cpp: its part of --help

int UsageError(const std::string& message);  // prints the message and the usage, returns 2

}  // namespace cli
