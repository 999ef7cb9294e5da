/*
 * Turns one sub-command's arguments into a TCliOptions. ParseCliOptions walks the arguments, looks
 * each option up in the kOptions table, rejects any that the sub-command's bit does not allow, and
 * hands the value to that row's apply function, which checks and stores it or returns a usage
 * message. After every argument is read, CheckCombination tests what the sub-command needs and
 * ResolveCipher loads the encryption table. UsageText prints the same rows, so a new option needs
 * only a row and its apply function.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "cli/cli_text.h"
#include "protocol/qd_cmdline.h"

namespace cli {

namespace {

// A whole decimal number (or 0x hexadecimal when `hex` is allowed) within [lo, hi].
std::optional<int64_t> ParseNumber(const std::string& text, int64_t lo, int64_t hi, bool hex = false) {
    // Base 16 applies only to a 0x or 0X prefix with at least one digit after it; "0x" alone is
    // parsed as decimal and fails on the x. from_chars must consume the whole text, so "12ab", "
    // 12" and an empty text (first == last) are all rejected. The range check follows, so --seq
    // "0x100" (256) fails.
    const bool isHex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (isHex ? 2 : 0);
    const char* last = text.data() + text.size();
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, isHex ? 16 : 10);
    if (first == last || ec != std::errc() || end != last || v < lo || v > hi) return std::nullopt;
    return v;
}

// A second channel option, even the same one twice as in --udp a --udp b, returns an error naming
// it instead of replacing the first.
std::string SetChannel(TCliOptions& o, TChannelChoice choice, std::string_view option) {
    if (o.channel != TChannelChoice::None)
        return "only one channel may be given (" + std::string(option) + ")";
    o.channel = choice;
    return {};
}

std::string ApplyUdp(TCliOptions& o, const std::string& v) {
    if (std::string error = SetChannel(o, TChannelChoice::Udp, "--udp"); !error.empty()) return error;
    const std::size_t colon = v.rfind(':');
    o.udpHost = v.substr(0, colon);
    if (colon != std::string::npos) {
        o.udpPort = v.substr(colon + 1);
        if (!ParseNumber(o.udpPort, 1, 65535)) return "--udp: " + Quoted(o.udpPort) + " is not a port number";
    }
    // A leading colon, as in ":9000", leaves an empty host and ends here.
    if (o.udpHost.empty()) return "--udp needs a host";
    return {};
}

std::string ApplySerial(TCliOptions& o, const std::string& v) {
    if (std::string error = SetChannel(o, TChannelChoice::Serial, "--serial"); !error.empty()) return error;
    if (v.empty()) return "--serial needs a port name or path";
    o.serialPath = v;
    return {};
}

std::string ApplyD2xx(TCliOptions& o, const std::string& v) {
    if (std::string error = SetChannel(o, TChannelChoice::D2xx, "--d2xx"); !error.empty()) return error;
    // Decimal or 0x hexadecimal, so "0x1A" and "26" name the same location; the upper bound keeps
    // the value within int32_t for the cast.
    const auto loc = ParseNumber(v, 0, INT32_MAX, true);
    if (!loc) return "--d2xx wants a device location number, not " + Quoted(v);
    o.d2xxLocation = static_cast<int32_t>(*loc);
    return {};
}

// bindGiven records that the option was typed, even with an empty value, so CheckCombination can
// refuse it without --udp.
std::string ApplyBind(TCliOptions& o, const std::string& v) {
    o.bind = v;
    o.bindGiven = true;
    return {};
}

// The 1..20000000 bound keeps the cast to int in range. baudGiven lets CheckCombination tell a
// typed value from the 0 default.
std::string ApplyBaud(TCliOptions& o, const std::string& v) {
    const auto baud = ParseNumber(v, 1, 20000000);
    if (!baud) return "--baud wants a positive number, not " + Quoted(v);
    o.baud = static_cast<int>(*baud);
    o.baudGiven = true;
    return {};
}

// AddressFromText is called only as a check: its result is dropped and the text is kept. Any
// std::exception it throws becomes this usage message.
std::string ApplyAddr(TCliOptions& o, const std::string& v) {
    try {
        qd::AddressFromText(v);
    } catch (const std::exception&) {
        return "--addr: " + Quoted(v) + " is not a controller address (hexadecimal, 1..FF or 0000..FFFF)";
    }
    o.addrText = v;
    return {};
}

// Stored in an optional, so an explicit 0 (no resends) differs from an absent option, which leaves
// retries empty.
std::string ApplyRetry(TCliOptions& o, const std::string& v) {
    const auto n = ParseNumber(v, 0, 1000);
    if (!n) return "--retry wants a number from 0 to 1000, not " + Quoted(v);
    o.retries = static_cast<int>(*n);
    return {};
}

// Only the text is kept. ResolveCipher parses it after all arguments and after CheckCombination,
// so a bad table is reported only when no other usage error came first.
std::string ApplyRc4(TCliOptions& o, const std::string& v) {
    o.rc4Text = v;
    return {};
}

std::string ApplyRc4File(TCliOptions& o, const std::string& v) {
    o.rc4File = v;
    return {};
}

// The cap is one day: 24 * 3600 * 1000 = 86400000 milliseconds.
std::string ApplyListen(TCliOptions& o, const std::string& v) {
    const auto ms = ParseNumber(v, 0, 24 * 3600 * 1000);
    if (!ms) return "--listen wants milliseconds, not " + Quoted(v);
    o.listenMs = static_cast<int>(*ms);
    return {};
}

// 0 stands for never stopping; the cap keeps the cast within int.
std::string ApplyMaxTimeouts(TCliOptions& o, const std::string& v) {
    const auto n = ParseNumber(v, 0, 1000000);
    if (!n) return std::string("--max-timeouts wants a number from 0 to 1000000, not ") + Quoted(v);
    o.maxTimeouts = static_cast<int>(*n);
    return {};
}

// Switches ignore their value; the parser calls them with an empty string.
std::string ApplyJson(TCliOptions& o, const std::string&) {
    o.json = true;
    return {};
}

std::string ApplyTrace(TCliOptions& o, const std::string&) {
    o.trace = true;
    return {};
}

std::string ApplyFromText(TCliOptions& o, const std::string&) {
    o.fromText = true;
    return {};
}

// Hexadecimal is allowed here too, so "0xFF" and "255" are both the highest sequence byte.
std::string ApplySeq(TCliOptions& o, const std::string& v) {
    const auto seq = ParseNumber(v, 0, 255, true);
    if (!seq) return "--seq wants a number from 0 to 255 (decimal or 0x..), not " + Quoted(v);
    o.sequence = static_cast<int>(*seq);
    return {};
}

std::string ApplyCmd(TCliOptions& o, const std::string& v) {
    o.cmd = v;
    return {};
}

std::string ApplyGroups(TCliOptions& o, const std::string& v) {
    o.groups = v;
    return {};
}

std::string ApplyDryRun(TCliOptions& o, const std::string&) {
    o.dryRun = true;
    return {};
}

// One row per option: its name as typed, the placeholder shown in the usage text (empty makes it a
// switch that takes no argument), the allowed sub-commands as TCommandBit bits, the help text and
// the function that stores the value.
struct TOptionRow {
    std::string_view name;
    std::string_view value;  // what the option takes; empty for a switch
    unsigned commands;       // TCommandBit mask
    std::string_view help;
    std::string (*apply)(TCliOptions& o, const std::string& value);  // a usage error or empty
};

// kOnChannel covers the sub-commands that use a channel; kAll adds encode and decode, so it holds
// all six bits.
constexpr unsigned kOnChannel = kCmdQuery | kCmdFirmware | kCmdReport | kCmdSettings;
constexpr unsigned kAll = kOnChannel | kCmdEncode | kCmdDecode;

// Rows appear in the usage text in this order. The defaults in the help texts are plain text and
// are not read from TCliOptions, so changing a default means editing both.
constexpr TOptionRow kOptions[] = {
    {"--udp", "HOST[:PORT]", kOnChannel, "UDP to a controller or a gateway (port 10235 by default)",
     ApplyUdp},
    {"--bind", "ADDR", kOnChannel, "local address of the UDP socket (default: any)", ApplyBind},
    {"--serial", "PATH", kOnChannel, "a serial port wired to the RS-485 line", ApplySerial},
    {"--d2xx", "LOCATION", kOnChannel, "an FTDI adapter through the D2XX library, by its location",
     ApplyD2xx},
    {"--baud", "N", kOnChannel, "line speed of --serial and --d2xx (default 19200)", ApplyBaud},
    {"--addr", "TEXT", kAll,
     "controller address in hexadecimal: four digits two-byte, fewer one-byte (default 0001)", ApplyAddr},
    {"--retry", "N", kOnChannel, "resends before an exchange ends with error 2001 (default 5)", ApplyRetry},
    {"--rc4", "HEX128", kAll,
     "the 64-byte encryption table; other users see it in the process list, prefer --rc4-file", ApplyRc4},
    {"--rc4-file", "FILE", kAll,
     "read the encryption table from FILE: 128 hexadecimal digits, blanks and line breaks allowed",
     ApplyRc4File},
    {"--listen", "MS", kCmdQuery,
     "keep receiving MS milliseconds after the last line; answers after the end of their exchange "
     "are printed marked late",
     ApplyListen},
    {"--max-timeouts", "N", kCmdQuery,
     "stop after N command lines in a row ended by a time-out (default 3; 0: never stop)",
     ApplyMaxTimeouts},
    {"--json", "", kOnChannel, "one JSON object per line (docs/cli.md, docs/cli-output.schema.json)",
     ApplyJson},
    {"--trace", "", kOnChannel, "every frame sent and received, on standard error", ApplyTrace},
    {"--from-text", "", kCmdFirmware, "FILE holds a firmware text (\"QDx_FW_UUE_v1:\") instead of an image",
     ApplyFromText},
    {"--seq", "N", kCmdEncode | kCmdDecode, "the frame's sequence byte, 0..255 or 0x.. (default 1)",
     ApplySeq},
    {"--cmd", "NAME", kCmdDecode, "the command the answer belongs to", ApplyCmd},
    {"--groups", "LIST", kCmdSettings, "groups to restore, comma-separated (ethernet and memory only so)",
     ApplyGroups},
    {"--dry-run", "", kCmdSettings, "show what a restore would write, write nothing", ApplyDryRun},
};

// A linear search for an exact match, so "--udp=host" or an abbreviation counts as an unknown
// option.
const TOptionRow* FindOption(std::string_view name) {
    for (const TOptionRow& row : kOptions)
        if (row.name == name) return &row;
    return nullptr;
}

// Names one sub-command for the "does not go with" message; any other value, such as a mask of
// several bits, gives an empty text.
std::string_view CommandName(TCommandBit command) {
    switch (command) {
        case kCmdQuery: return "the query mode";
        case kCmdFirmware: return "firmware";
        case kCmdEncode: return "encode";
        case kCmdDecode: return "decode";
        case kCmdReport: return "info and status";
        case kCmdSettings: return "settings";
    }
    return "";
}

// The table itself: 128 hexadecimal digits forming a permutation of 00..3F.
// The message never repeats the secret.
std::string ResolveCipher(TCliOptions& o) {
    constexpr const char* kWants = "128 hexadecimal digits, a permutation of 00..3F";
    // --rc4 wins over --rc4-file, which wins over the environment, whatever their order on the
    // command line. The first one present decides, even when its table is bad.
    if (o.rc4Text) {
        o.cipher = qd::ParseCipherTable(*o.rc4Text);
        return o.cipher ? std::string() : std::string("--rc4 wants ") + kWants;
    }
    if (o.rc4File) {
        // Reads at most 64 KiB plus one byte. A file that fills the extra byte (gcount 65537) is
        // too long and gives no table, and the rest is never read.
        constexpr std::streamsize kMaxTableFile = 64 * 1024;
        std::ifstream in(*o.rc4File, std::ios::binary);
        if (!in) return "--rc4-file: cannot read " + Quoted(*o.rc4File);
        std::string text(static_cast<std::size_t>(kMaxTableFile) + 1, '\0');
        in.read(text.data(), kMaxTableFile + 1);
        // Reaching end of file sets eofbit and failbit but not badbit, so a short file passes;
        // only a read error returns here.
        if (in.bad()) return "--rc4-file: cannot read " + Quoted(*o.rc4File);
        text.resize(static_cast<std::size_t>(in.gcount()));
        o.cipher = text.size() <= static_cast<std::size_t>(kMaxTableFile) ? qd::ParseCipherTable(text)
                                                                          : std::nullopt;
        return o.cipher ? std::string() : "--rc4-file: " + Quoted(*o.rc4File) + " does not hold " + kWants;
    }
    const char* env = std::getenv(kRc4Environment);
    // An unset or empty variable leaves cipher empty with no error, so a run without any table
    // gets through here.
    if (env && *env) {
        o.cipher = qd::ParseCipherTable(env);
        if (!o.cipher) return std::string(kRc4Environment) + " does not hold " + kWants;
    }
    return {};
}

std::string CheckCombination(TCommandBit command, const TCliOptions& o) {
    // Query, firmware and report always need a channel. --bind and --baud are checked through
    // their Given flags because the stored defaults cannot show whether the option was typed.
    if (command == kCmdQuery || command == kCmdFirmware || command == kCmdReport) {
        if (o.channel == TChannelChoice::None) return "a channel is needed: --udp, --serial or --d2xx";
        if (o.bindGiven && o.channel != TChannelChoice::Udp) return "--bind goes with --udp";
        if (o.baudGiven && o.channel == TChannelChoice::Udp) return "--baud goes with --serial or --d2xx";
    }
    // Next come the words each sub-command expects. Encode and decode cannot get channel options
    // at all, since the channel rows leave out their bits.
    switch (command) {
        case kCmdQuery:
            if (o.words.empty()) return "no command line given";
            break;
        case kCmdReport:
            if (!o.words.empty()) {
                std::string error = "info and status take no command line (";
                error += Quoted(o.words[0]);
                error += ')';
                return error;
            }
            break;
        case kCmdFirmware:
            if (o.words.size() != 1) return "firmware needs exactly one FILE";
            break;
        case kCmdEncode:
            if (o.words.empty()) return "encode needs a command line";
            break;
        case kCmdDecode:
            if (o.cmd.empty()) return "decode needs --cmd NAME";
            if (o.words.empty()) return "decode needs the answer bytes in hex";
            break;
        case kCmdSettings:  // the channel is checked by the settings action (a diff of two files needs none)
            break;
    }
    return {};
}

}  // namespace

// Options may stand anywhere; every word after "--" is a plain word.
TCliOptions ParseCliOptions(TCommandBit command, const TArgs& args) {
    // Arguments are read left to right until the first error and the rest are skipped, so at most
    // one usage error comes back.
    TCliOptions o;
    bool literal = false;
    for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
        const std::string& a = args[i];
        // Anything that does not start with two dashes is a word, including "-" and "-5". After
        // "--" every argument is a word, even "--json".
        if (literal || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            o.words.push_back(a);
            continue;
        }
        if (a == "--") {
            literal = true;
            continue;
        }
        const TOptionRow* row = FindOption(a);
        if (!row) {
            o.error = "unknown option " + Quoted(a);
        } else if ((row->commands & command) == 0) {
            o.error = std::string(a) + " does not go with " + std::string(CommandName(command));
        } else if (row->value.empty()) {
            o.error = row->apply(o, {});
        } else if (i + 1 >= args.size()) {
            o.error = a + " needs a value (" + std::string(row->value) + ")";
        } else {
            // The next argument is the value whatever it looks like: "--addr --json" tries
            // "--json" as an address. ++i keeps it from being read as an option.
            o.error = row->apply(o, args[++i]);
        }
    }
    // These checks run after the whole list, so option positions do not matter. The cipher comes
    // last, so a table file is read only when everything else was valid.
    if (o.error.empty()) o.error = CheckCombination(command, o);
    if (o.error.empty()) o.error = ResolveCipher(o);
    return o;
}

namespace {

// The words of `text` in lines of at most `width` columns (a longer word stands alone).
std::vector<std::string> WrapWords(std::string_view text, std::size_t width) {
    // Starts with one empty line, so an empty text gives a single empty line rather than none.
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < text.size()) {
        // A word ends at the next space or at the end of the text; find returns npos there, which
        // min clamps to the size.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        std::string& line = lines.back();
        // A word starts a new line only when the current line is not empty and a space plus the
        // word would pass the width. With width 78, a 75-character line and a 3-character word
        // make 79, so the word moves down. A word longer than the width still stands alone on its
        // line.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.emplace_back(word);
        } else {
            if (!line.empty()) line += ' ';
            line += word;
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string UsageText() {
    // Help starts at column 22 and lines end by column 100, so each wrapped help part gets 78
    // columns.
    constexpr std::size_t kHelpColumn = 22;
    constexpr std::size_t kUsageWidth = 100;
    std::string out =
        "usage:\n"
        "  zelvarprog-cli CHANNEL [OPTIONS] LINE...          run command lines, one result each\n"
        "  zelvarprog-cli info CHANNEL [OPTIONS]             clock, identity, firmware, voltages\n"
        "  zelvarprog-cli status CHANNEL [OPTIONS]           loops, zones, doors and readers\n"
        "  zelvarprog-cli events CHANNEL [--new | --last N | --all] [--mark-read] [--follow]\n"
        "                [--csv | --json] [--turnstile]      decoded events; --new leaves them new\n"
        "  zelvarprog-cli firmware CHANNEL [OPTIONS] [--from-text] FILE\n"
        "                                                    upload a firmware image and start it\n"
        "  zelvarprog-cli encode [OPTIONS] LINE              the stuffed request frame\n"
        "  zelvarprog-cli decode --cmd NAME [OPTIONS] HEX... the checked, decoded answer as JSON\n"
        "  zelvarprog-cli decode-event HEX                   door line, turnstile line, raw dump\n"
        "  zelvarprog-cli settings backup CHANNEL FILE       save the controller's settings to FILE\n"
        "  zelvarprog-cli settings restore CHANNEL FILE [--groups LIST] [--dry-run]\n"
        "                                                    write the settings that differ, verified\n"
        "  zelvarprog-cli settings diff [CHANNEL] FILE [FILE2]\n"
        "                                                    compare with the controller or FILE2\n"
        "  zelvarprog-cli keys read|diff CHANNEL FILE [--format txt|csv]\n"
        "                                                    the controller's keys to FILE, or compared\n"
        "  zelvarprog-cli keys write CHANNEL FILE [--replace] [--allow-duplicates] [--format txt|csv]\n"
        "                                                    FILE's keys to the controller\n"
        "  zelvarprog-cli keys-convert --from txt|csv --to txt|csv IN OUT\n"
        "                                                    a key list in the other format\n"
        "  zelvarprog-cli batch OPERATION --targets FILE [--parallel N] [ARG]\n"
        "                                                    one operation on many controllers\n"
        "  zelvarprog-cli --version                          the version and the build date\n"
        "  zelvarprog-cli --help                             this text\n"
        "CHANNEL: --udp HOST[:PORT] [--bind ADDR] | --serial PATH | --d2xx LOCATION [--baud N]\n"
        "LINE:    a command line such as \"get_version\", \"5.get_version2 1\" or \"set_time @now\"\n"
        "exit status: 0 when every line or sub-command ended without error, 1 otherwise, 2 a usage error\n"
        "options:\n";
    for (const TOptionRow& row : kOptions) {
        std::string head = "  ";
        head += row.name;
        if (!row.value.empty()) {
            head += ' ';
            head += row.value;
        }
        // Pads the option and its placeholder to column 22, e.g. "  --retry N" (11 characters)
        // grows to 22; a head of 22 or more gets a single space instead.
        head.resize(std::max<std::size_t>(head.size() + 1, kHelpColumn), ' ');
        std::string where;
        // Lists the row's sub-commands in a fixed order, the query mode as LINE and the report bit
        // as "info, status", to match the usage lines above.
        for (TCommandBit bit : {kCmdQuery, kCmdReport, kCmdFirmware, kCmdEncode, kCmdDecode, kCmdSettings}) {
            if ((row.commands & bit) == 0) continue;
            where += where.empty() ? "" : ", ";
            where += bit == kCmdQuery ? "LINE" : bit == kCmdReport ? "info, status" : CommandName(bit);
        }
        // The help in lines within the width, the sub-commands at the end of
        // the last line, or on a line of their own.
        const std::string indent(kHelpColumn, ' ');
        std::string line = head;
        bool first = true;
        // Every wrapped part after the first is preceded by flushing the previous line to out and
        // starting a new one indented to column 22.
        for (const std::string& part : WrapWords(row.help, kUsageWidth - kHelpColumn)) {
            if (!first) {
                out += line + "\n";
                line = indent;
            }
            line += part;
            first = false;
        }
        // The bracketed list goes at the end of the last help line when it fits in 100 columns;
        // otherwise it moves to its own indented line without its leading space.
        const std::string tail = " [" + where + "]";
        if (line.size() + tail.size() > kUsageWidth)
            line += "\n" + indent + tail.substr(1);
        else
            line += tail;
        out += line + "\n";
    }
    // BatchUsage's section sits between the option rows and the environment variables.
    out += BatchUsage();
    const std::string d2xxVariable = "ZELVARPROG_D2XX_LIBRARY";
    // Pads each variable name to two columns past the longer D2XX name (2 + 23 + 2 = 27), so both
    // meanings start in the same column.
    auto environment = [&](const std::string& name, const char* meaning) {
        std::string line = "  ";
        line += name;
        line.resize(2 + d2xxVariable.size() + 2, ' ');
        out += line + meaning + "\n";
    };
    out += "environment:\n";
    environment(kRc4Environment, "the encryption table when neither --rc4 nor --rc4-file is given");
    environment(d2xxVariable, "the FTDI D2XX library for --d2xx (default libftd2xx.so)");
    return out;
}

}  // namespace cli
