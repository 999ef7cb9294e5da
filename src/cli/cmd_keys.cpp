// keys-convert: moves a key list between the program's text file and the
// personnel database's file through the key table, as the keys page would
// load one and save the other.
//
// A conversion never costs keys: an input that does not fit the format
// named by --from (a wrong header, a line that is no key), an input that
// gives no key at all, and an output that is the input itself are refused
// before anything is written.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_text.h"
#include "keys/key_files.h"

namespace cli {

namespace {

std::optional<qd::TKeyFileFormat> FormatNamed(const std::string& name) {
    if (name == "txt") return qd::TKeyFileFormat::Text;
    if (name == "csv") return qd::TKeyFileFormat::Personnel;
    return std::nullopt;
}

// Do the two names reach the same file (a symlink, a relative path, a hard
// link)? An output that does not exist yet is never the input.
bool SameFile(const std::string& in, const std::string& out) {
    std::error_code ec;
    if (std::filesystem::equivalent(in, out, ec) && !ec) return true;
    const auto a = std::filesystem::weakly_canonical(in, ec);
    if (ec) return false;
    const auto b = std::filesystem::weakly_canonical(out, ec);
    return !ec && a == b;
}

}  // namespace

int RunKeysConvert(const TArgs& args) {
    std::optional<qd::TKeyFileFormat> from, to;
    std::string fromName;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--from" || a == "--to") {
            if (i + 1 >= args.size()) return UsageError(a + " needs txt or csv");
            const auto format = FormatNamed(args[++i]);
            if (!format) return UsageError(a + " takes txt or csv, not " + Quoted(args[i]));
            (a == "--from" ? from : to) = format;
            if (a == "--from") fromName = args[i];
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return UsageError("unknown option " + Quoted(a));
        } else {
            files.push_back(a);
        }
    }
    if (!from || !to) return UsageError("keys-convert needs --from and --to");
    if (files.size() != 2) return UsageError("keys-convert needs an input and an output file");
    const std::string& in = files[0];
    const std::string& out = files[1];
    if (SameFile(in, out))
        return Fail(Quoted(in) + " and " + Quoted(out) + " are the same file; nothing written");

    qd::TKeyTable table;
    const qd::TKeyFileLoad load = qd::LoadKeyFile(*from, in, table);
    if (load.status == qd::TKeyFileLoad::Status::Failed && load.badLines == 0)
        return Fail(Brief(load.error) + "; nothing written");
    if (load.status == qd::TKeyFileLoad::Status::NoLines)
        return Fail(Quoted(in) + " is empty; nothing written");
    if (load.badLines > 0)
        return Fail(Quoted(in) + " is not a " + fromName + " key file: line " +
                    std::to_string(load.firstBadLine) + " " + Quoted(load.firstBadText) + " is no key (" +
                    std::to_string(load.badLines) + " such line(s)); nothing written");
    if (table.RowCount() == 0) return Fail("no keys in " + Quoted(in) + "; nothing written");

    std::string error;
    if (!qd::SaveKeyFile(table, *to, out, error)) return Fail(Brief(error));
    std::printf("%zu keys written to %s\n", table.RowCount(), out.c_str());
    return 0;
}

}  // namespace cli
