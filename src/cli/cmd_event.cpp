#include "cli/cli_commands.h"

namespace cli {

int RunDecodeEvent(const Args&) { return UsageError("this sub-command is not available yet"); }

}  // namespace cli
