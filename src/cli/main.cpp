/*
 * Dispatches the command line. No arguments prints the usage text to stderr with status 2, while
 * --help or -h prints it to stdout with status 0, and --version prints the version line. A known
 * first word runs that sub-command on the arguments after it. Anything else, including a leading
 * option such as --udp, goes whole to query mode.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "zp_version.h"

namespace cli {

// One line that says what is wrong and where to look, not the whole help.
int UsageError(const std::string& message) {
    // An empty message prints only the pointer to --help, still with status 2.
    if (!message.empty()) std::fprintf(stderr, "zelvarprog-cli: %s\n", message.c_str());
    std::fputs("see zelvarprog-cli --help\n", stderr);
    return 2;
}

}  // namespace cli

int main(int argc, char** argv) {
    const cli::TArgs args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(cli::UsageText().c_str(), args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        std::printf("zelvarprog-cli %s (built %s)\n", ZP_VERSION, ZP_BUILD_DATE);
        return 0;
    }
    const std::string_view sub = args[0];
    const cli::TArgs rest(args.begin() + 1, args.end());
    if (sub == "encode") return cli::RunEncode(rest);
    if (sub == "decode") return cli::RunDecode(rest);
    if (sub == "decode-event") return cli::RunDecodeEvent(rest);
    if (sub == "keys-convert") return cli::RunKeysConvert(rest);
    if (sub == "keys") return cli::RunKeys(rest);
    if (sub == "info") return cli::RunInfo(rest);
    if (sub == "status") return cli::RunStatus(rest);
    if (sub == "firmware") return cli::RunFirmware(rest);
    if (sub == "settings") return cli::RunSettings(rest);
    if (sub == "events") return cli::RunEvents(rest);
    if (sub == "batch") return cli::RunBatch(rest);
    // Query mode gets args with the first word kept, since that word is itself an option or a
    // command line.
    return cli::RunQueries(args);
}
