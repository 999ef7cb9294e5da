#include "cli/cli_commands.h"

namespace cli {

int RunEncode(const Args&) { return UsageError("this sub-command is not available yet"); }
int RunDecode(const Args&) { return UsageError("this sub-command is not available yet"); }

}  // namespace cli
