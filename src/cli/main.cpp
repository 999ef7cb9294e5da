#include <cstdio>
#include <string>
#include <string_view>

#include "cli/cli_commands.h"

namespace cli {

namespace {
constexpr const char* kUsage =
    "usage:\n"
    "  zelvarprog-cli [CHANNEL] [--addr TEXT] [--retry N] [--rc4 HEX128] [--listen MS] [--json]\n"
    "                 [--trace] LINE...\n"
    "      CHANNEL: --udp HOST[:PORT] [--bind ADDR] | --serial PATH | --d2xx LOCATION [--baud N]\n"
    "  zelvarprog-cli encode [--addr TEXT] [--seq N] [--rc4 HEX128] LINE\n"
    "  zelvarprog-cli decode --cmd NAME [--addr TEXT] [--seq N] [--rc4 HEX128] HEX...\n"
    "  zelvarprog-cli decode-event HEX\n"
    "  zelvarprog-cli keys-convert --from txt|csv --to txt|csv IN OUT\n";
}  // namespace

int UsageError(const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "zelvarprog-cli: %s\n", message.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace cli

int main(int argc, char** argv) {
    cli::Args args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(cli::kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string_view sub = args[0];
    const cli::Args rest(args.begin() + 1, args.end());
    if (sub == "encode") return cli::RunEncode(rest);
    if (sub == "decode") return cli::RunDecode(rest);
    if (sub == "decode-event") return cli::RunDecodeEvent(rest);
    if (sub == "keys-convert") return cli::RunKeysConvert(rest);
    return cli::RunQueries(args);
}
