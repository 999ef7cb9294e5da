// keys-convert: moves a key list between the program's text file and the
// personnel database's file through the key table, as the keys page would
// load one and save the other.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "keys/key_files.h"

namespace cli {

namespace {

std::optional<qd::TKeyFileFormat> FormatNamed(const std::string& name) {
    if (name == "txt") return qd::TKeyFileFormat::Text;
    if (name == "csv") return qd::TKeyFileFormat::Personnel;
    return std::nullopt;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zelvarprog-cli: %s\n", message.c_str());
    return 1;
}

}  // namespace

int RunKeysConvert(const Args& args) {
    std::optional<qd::TKeyFileFormat> from, to;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--from" || a == "--to") {
            if (i + 1 >= args.size()) return UsageError(a + " needs txt or csv");
            const auto format = FormatNamed(args[++i]);
            if (!format) return UsageError(a + " takes txt or csv, not \"" + args[i] + "\"");
            (a == "--from" ? from : to) = format;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return UsageError("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (!from || !to) return UsageError("keys-convert needs --from and --to");
    if (files.size() != 2) return UsageError("keys-convert needs an input and an output file");

    qd::TKeyTable table;
    const qd::TKeyFileLoad load = qd::LoadKeyFile(*from, files[0], table);
    if (load.status == qd::TKeyFileLoad::Status::Failed) return Fail(load.error);
    if (load.status == qd::TKeyFileLoad::Status::NoLines)
        return Fail("\"" + files[0] + "\" is empty; nothing written");

    std::string error;
    if (!qd::SaveKeyFile(table, *to, files[1], error)) return Fail(error);
    std::printf("%zu keys written to %s\n", table.RowCount(), files[1].c_str());
    return 0;
}

}  // namespace cli
