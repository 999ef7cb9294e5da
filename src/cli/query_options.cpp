/*
 * Turns query-mode arguments into QueryOptions. Arguments that do not start with "--", and every
 * argument after a bare "--", are kept in order as command lines. Options that take a value
 * consume the next argument. The first error is stored in o.error and stops the loop, and
 * cross-checks between options run only after a clean pass.
 */
#include "cli/query_options.h"

#include <charconv>

namespace cli {

namespace {

// A whole decimal number (or 0x hexadecimal when `hex` is allowed) within [lo, hi].
std::optional<int64_t> ParseNumber(const std::string& text, int64_t lo, int64_t hi, bool hex = false) {
    // Hex needs at least one digit after the prefix; "0x" alone is parsed as decimal and fails at
    // 'x'. "0x1F" is read in base 16 from "1F" as 31.
    const bool isHex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (isHex ? 2 : 0);
    const char* last = text.data() + text.size();
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, isHex ? 16 : 10);
    // first == last rejects empty text, and end != last rejects trailing characters such as
    // "12ms".
    if (first == last || ec != std::errc() || end != last || v < lo || v > hi) return std::nullopt;
    return v;
}

bool SetChannel(QueryOptions& o, ChannelChoice choice, const std::string& option) {
    // Any second channel option is an error, even one of the same kind.
    if (o.channel != ChannelChoice::None) {
        o.error = "only one channel may be given (" + option + ")";
        return false;
    }
    o.channel = choice;
    return true;
}

void ParseUdpTarget(QueryOptions& o, const std::string& value) {
    const std::size_t colon = value.rfind(':');
    o.udpHost = value.substr(0, colon);
    if (colon != std::string::npos) {
        o.udpPort = value.substr(colon + 1);
        if (!ParseNumber(o.udpPort, 1, 65535)) o.error = "--udp: \"" + o.udpPort + "\" is not a port number";
    }
    // This check runs last, so ":x" reports the missing host rather than the bad port.
    if (o.udpHost.empty()) o.error = "--udp needs a host";
}

}  // namespace

QueryOptions ParseQueryOptions(const std::vector<std::string>& args) {
    QueryOptions o;
    bool literal = false;
    bool bindGiven = false, baudGiven = false;
    for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
        const std::string& a = args[i];
        // A single "-" or "-h" is taken as a command line here, not an option.
        if (literal || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            o.lines.push_back(a);
            continue;
        }
        if (a == "--") {
            literal = true;
            continue;
        }
        if (a == "--json") {
            o.json = true;
            continue;
        }
        if (a == "--trace") {
            o.trace = true;
            continue;
        }
        const bool takesValue = a == "--udp" || a == "--bind" || a == "--serial" || a == "--d2xx" ||
                                a == "--baud" || a == "--addr" || a == "--retry" || a == "--rc4" ||
                                a == "--listen";
        if (!takesValue) {
            o.error = "unknown option " + a;
            break;
        }
        if (i + 1 >= args.size()) {
            o.error = a + " needs a value";
            break;
        }
        const std::string& v = args[++i];
        if (a == "--udp") {
            if (SetChannel(o, ChannelChoice::Udp, a)) ParseUdpTarget(o, v);
        } else if (a == "--serial") {
            if (SetChannel(o, ChannelChoice::Serial, a)) o.serialPath = v;
            // An empty value replaces a channel-conflict message with this one.
            if (v.empty()) o.error = "--serial needs a port name or path";
        } else if (a == "--d2xx") {
            // The error is already set, so the loop condition ends parsing.
            if (!SetChannel(o, ChannelChoice::D2xx, a)) continue;
            const auto loc = ParseNumber(v, 0, INT32_MAX, true);
            if (loc) o.d2xxLocation = static_cast<int32_t>(*loc);
            else o.error = "--d2xx wants a device location number: " + v;
        } else if (a == "--bind") {
            o.bind = v;
            bindGiven = true;
        } else if (a == "--baud") {
            const auto baud = ParseNumber(v, 1, 20000000);
            if (baud) o.baud = static_cast<int>(*baud);
            else o.error = "--baud wants a positive number: " + v;
            baudGiven = true;
        } else if (a == "--addr") {
            o.addrText = v;
        } else if (a == "--retry") {
            const auto n = ParseNumber(v, 0, 1000);
            if (n) o.retries = static_cast<int>(*n);
            else o.error = "--retry wants a number from 0 to 1000: " + v;
        } else if (a == "--rc4") {
            o.cipher = qd::ParseCipherTable(v);
            if (!o.cipher) o.error = "--rc4 wants 128 hexadecimal digits, a permutation of 00..3F";
        } else {
            // The remaining option is --listen, capped at 24 hours, which is 86400000 ms.
            const auto ms = ParseNumber(v, 0, 24 * 3600 * 1000);
            if (ms) o.listenMs = static_cast<int>(*ms);
            else o.error = "--listen wants milliseconds: " + v;
        }
    }
    if (!o.error.empty()) return o;
    // Only the first failing check is reported.
    if (o.channel == ChannelChoice::None) o.error = "a channel is needed: --udp, --serial or --d2xx";
    else if (bindGiven && o.channel != ChannelChoice::Udp) o.error = "--bind goes with --udp";
    else if (baudGiven && o.channel == ChannelChoice::Udp) o.error = "--baud goes with --serial or --d2xx";
    else if (o.lines.empty()) o.error = "no command line given";
    return o;
}

}  // namespace cli
