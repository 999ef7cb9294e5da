#include "cli/cli_commands.h"

namespace cli {

int RunQueries(const Args&) { return UsageError("this sub-command is not available yet"); }

}  // namespace cli
