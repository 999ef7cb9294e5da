/*
 * Turns the simulator's command line into a TSimOptions that holds one TControllerConfig per
 * simulated controller. Each entry of the kOptions table pairs an option's name, value name and
 * help with an apply function that writes into a shared TParse. ParseSimOptions walks the
 * arguments, looks each one up in that table, takes the following argument as its value when the
 * option names one, and then checks the rules that span several options. After that it settles the
 * encryption table and expands the model groups into controllers at concrete addresses. SimUsage
 * builds the help text from the same table, so an option and its help are written in one place.
 */
#include "sim/sim_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "protocol/qd_cmd.h"
#include "protocol/qd_data.h"

namespace qd::sim {

namespace {

// Bad values are quoted in messages, cut to this many characters.
constexpr std::size_t kQuoteMax = 80;
// An encryption table file holds 128 digits and some blanks; anything much
// larger is not one (and is not read whole).
constexpr std::size_t kRc4FileMax = 4096;

// Every quoted value in a message goes through this, so a very long bad argument cannot flood the
// error line.
std::string Quote(std::string_view text) { return QuoteForMessage(text, kQuoteMax); }

// Parses the whole string as a number in the given base. Empty text, a sign that T rejects,
// overflow and trailing characters all fail, so "12x" and "" are refused. from_chars takes no "0x"
// prefix, so base 16 wants bare digits.
template <typename T>
bool Number(const std::string& text, T& out, int base = 10) {
    // from_chars stops at the first character it cannot use. Comparing r.ptr with the end is what
    // rejects a partly numeric string.
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, out, base);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// A share as a percentage ("20", "20%") of 0..100.
bool Share(std::string text, double& out) {
    // Only one trailing '%' is dropped: "20%" becomes "20" and gives 0.2, while "20%%" still fails
    // at the end check below.
    if (!text.empty() && text.back() == '%') text.pop_back();
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // An end pointer short of the string's end means strtod stopped early, as with "20 " or "abc".
    // The empty test catches an input of just "%".
    if (text.empty() || end != text.c_str() + text.size() || v < 0 || v > 100) return false;
    out = v / 100.0;
    return true;
}

// Model names are taken in any case: screens write "VI8", the table "vi8".
const TModelSpec* FindModelAnyCase(std::string_view name) {
    // The lowering touches only ASCII capitals, so "Qd6" finds the table's "qd6" and no locale is
    // involved.
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return FindModel(lower);
}

std::string ModelList() {
    std::string models;
    // The separator goes in front of every name but the first, giving "a, b, c" with no trailing
    // comma. The order is that of AllModels().
    for (const auto& m : AllModels()) models += (models.empty() ? "" : ", ") + std::string(m.name);
    return models;
}

// Names are matched exactly and in lower case; anything else gives nullopt, which the --reader
// option turns into its error message.
std::optional<TReaderWiring> WiringFromName(std::string_view name) {
    if (name == "dallas") return TReaderWiring::Dallas;
    if (name == "wiegand") return TReaderWiring::Wiegand;
    if (name == "none") return TReaderWiring::None;
    return std::nullopt;
}

constexpr std::string_view kCipherWanted = "128 hexadecimal digits forming a permutation of 0..63";

// The table in a file: 128 digits, blanks and line ends allowed. The
// messages never show the content, which is a secret.
std::optional<TCipherTable> ReadCipherFile(const std::string& path, std::string& error) {
    // The file is opened in binary mode so that no line-end translation changes the byte count
    // checked against kRc4FileMax.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "--rc4-file: cannot open " + Quote(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The buffer is one byte larger than the limit. A read that fills it (n == 4097) proves the
    // file is larger than 4096 bytes without reading the rest of it.
    std::string text(kRc4FileMax + 1, '\0');
    const std::size_t n = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f) != 0;
    // errno is copied before fclose, because fclose may overwrite it and the message must show the
    // error of the read.
    const int readErrno = errno;
    std::fclose(f);
    if (failed) {
        error = "--rc4-file: cannot read " + Quote(path) + ": " + std::strerror(readErrno);
        return std::nullopt;
    }
    if (n > kRc4FileMax) {
        error = "--rc4-file: " + Quote(path) + " is larger than " + std::to_string(kRc4FileMax) +
                " bytes; it should hold " + std::string(kCipherWanted);
        return std::nullopt;
    }
    // The buffer is trimmed to the bytes actually read, so the padding NULs never reach
    // ParseCipherTable.
    text.resize(n);
    auto table = ParseCipherTable(text);
    // On failure the table is empty and the error is set. The message names only the path and
    // never the file's content.
    if (!table) error = "--rc4-file: " + Quote(path) + " does not hold " + std::string(kCipherWanted);
    return table;
}

// Controllers as given: model, address (-1: next free), count.
struct TGroup {
    // Per-group settings only; options that are not per-model live once in TParse and are copied
    // into every controller.
    TModelKind model;
    // -1 means no --addr was given; ParseSimOptions then searches for the lowest address that is
    // not yet used.
    int address;
    int count;
    // One entry per reader channel (index = reader number - 1). nullopt keeps the wiring the
    // channel's factory type expects.
    std::array<std::optional<TReaderWiring>, 4> readerWiring{};
};

// What the options collect before the controllers are made.
struct TParse {
    TSimOptions o;
    bool help = false;
    bool version = false;
    // Zero for ring means the capacity follows the memory split. Zero for eventEvery means no
    // generated key presentations. ParseSimOptions checks ring, ringStart and eventEvery only
    // after all arguments are read.
    uint32_t keys = 0, events = 200, ring = 0, ringStart = 0, eventEvery = 0, seed = 1;
    bool oldFirmware = false;
    TEthModule ethModule = TEthModule::Wiz850;
    uint32_t keyCapacity = 0, versionCode = 0;
    std::vector<TNackRule> nacks;
    std::vector<TLostAnswerRule> lostAnswers;  // --lose
    std::map<uint32_t, uint32_t> silent;       // --silent: address -> requests answered first
    bool resendCache = true;                   // --no-resend-cache
    bool fourDoorMode = false;                 // --four-door-mode
    uint32_t statusDoors = 4;                  // --status-doors
    TQd243Guards guards;
    // -1 keeps the model's default (the last loop open). Otherwise this is a bit mask built by
    // --open-loops, bit 0 for loop 1.
    int openLoops = -1;        // --open-loops
    bool adcNoise = true;      // --fixed-adc
    // Zero means the PC's clock. --clock therefore stores 1 for a time that would convert to 0.
    uint32_t startDevTime = 0; // --clock
    uint32_t qd243Doors = 0;   // --qd243-doors
    std::optional<TCipherTable> cipher;  // --rc4
    std::optional<std::string> cipherFile;  // --rc4-file
    std::vector<TGroup> groups;
    std::string error;

    // --addr and --count before any --model apply to the default VI8.
    TGroup& LastGroup() {
        // A default VI8 group is made on demand, so "--count 3" with no --model means three VI8s.
        // A later --model starts a new group, and this default group stays.
        if (groups.empty()) groups.push_back({TModelKind::Vi8, -1, 1, {}});
        return groups.back();
    }
};

// Forward declaration so TApply can take the option itself, which lets one helper build messages
// from opt.name.
struct TOption;
using TApply = bool (*)(TParse& p, const TOption& opt, const std::string& value);

// One option of the command line: its name (and a short one), the name of
// its value (empty: it takes none), its help and what it does. The help may
// hold line ends; following lines are indented under the first.
struct TOption {
    std::string_view name;
    std::string_view alias;
    std::string_view value;
    std::string_view help;
    // Each table entry is a captureless lambda; those convert to this plain function pointer,
    // which lets kOptions be a constant array.
    TApply apply;
};

// Always returns false, so an apply function can write "return Fail(...)" or "ok || Fail(...)" and
// report the failure in one expression.
bool Fail(TParse& p, std::string message) {
    p.error = std::move(message);
    return false;
}

// Decimal only and limited to uint32_t; a negative value or one of 2^32 or more fails Number and
// gives the standard message.
bool WantNumber(TParse& p, const TOption& opt, const std::string& v, uint32_t& out) {
    return Number(v, out) || Fail(p, std::string(opt.name) + " wants a number, got " + Quote(v));
}

bool HexWord(const std::string& v, uint32_t& out) {
    // The length check comes before the prefix is stripped, so the raw argument may hold at most 8
    // characters in all.
    if (v.empty() || v.size() > 8) return false;
    uint64_t x = 0;
    std::string text = v;
    // A "0x" or "0X" prefix is removed only when digits follow it. "0x" alone is kept, and its 'x'
    // then fails the digit test.
    if (text.size() > 2 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)) text = text.substr(2);
    if (text.empty() || text.size() > 8) return false;
    for (char c : text) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        // x is 64-bit, but with at most 8 hex digits it stays within 32 bits, so the cast below
        // loses nothing.
        x = x * 16 + static_cast<uint64_t>(d);
    }
    out = static_cast<uint32_t>(x);
    return true;
}

std::vector<std::string> Words(const std::string& v) {
    std::vector<std::string> words;
    std::string w;
    // Appending a blank flushes the last word without a second check after the loop. Runs of
    // blanks, tabs and commas give no empty words, so "1, 2" splits into "1" and "2".
    for (char c : v + " ") {
        if (c == ' ' || c == '\t' || c == ',') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    return words;
}

bool ParseEraseGuard(const std::string& v, TQd243Guards& g) {
    const auto w = Words(v);
    uint32_t a = 0, b = 0, c = 0;
    // For example, "10 20 FF" gives erase0 0x10, erase1 0x20 and eraseByte 0xFF. A third word
    // above FF or a count other than three is refused, and the guards are left untouched.
    if (w.size() != 3 || !HexWord(w[0], a) || !HexWord(w[1], b) || !HexWord(w[2], c) || c > 0xFF) return false;
    g.erase0 = a;
    g.erase1 = b;
    g.eraseByte = static_cast<uint8_t>(c);
    return true;
}

bool ParseAddrGuard(const std::string& v, TQd243Guards& g) {
    const auto w = Words(v);
    std::array<uint32_t, 4> a{};
    if (w.size() != 4) return false;
    // The four words are parsed into a local array first, so a bad fourth word leaves g.address as
    // it was.
    for (std::size_t i = 0; i < 4; ++i)
        if (!HexWord(w[i], a[i])) return false;
    g.address = a;
    return true;
}

bool ParseNack(const std::string& v, std::vector<TNackRule>& out) {
    const auto first = v.find(':');
    // The second colon is searched after the first. "write_key:2:3" splits into "write_key", "2"
    // and "3", while "write_key:2" has no second colon and fails.
    const auto second = first == std::string::npos ? first : v.find(':', first + 1);
    if (second == std::string::npos) return false;
    TNackRule rule;
    rule.command = v.substr(0, first);
    uint32_t nth = 0, code = 0;
    // K counts from 1; zero is refused because there is no zeroth request.
    if (!Number(v.substr(first + 1, second - first - 1), nth) || nth == 0) return false;
    // The NACK code must fit the one byte it is sent as, hence the limit of 255.
    if (!Number(v.substr(second + 1), code) || code > 255) return false;
    // The command name must be one the protocol knows, so a misspelt name is caught here and not
    // silently left to never match.
    if (!FindRequest(rule.command)) return false;
    rule.nth = nth;
    rule.code = static_cast<uint8_t>(code);
    out.push_back(rule);
    return true;
}

bool ParseLostAnswer(const std::string& v, std::vector<TLostAnswerRule>& out) {
    const auto colon = v.find(':');
    if (colon == std::string::npos) return false;
    TLostAnswerRule rule;
    rule.command = v.substr(0, colon);
    uint32_t nth = 0;
    // As with --nack, K starts at 1. "read_key_next:3" gives the command read_key_next with nth 3.
    if (!Number(v.substr(colon + 1), nth) || nth == 0) return false;
    if (!FindRequest(rule.command)) return false;
    rule.nth = nth;
    out.push_back(rule);
    return true;
}

bool WantShare(TParse& p, const TOption& opt, const std::string& v, double& out) {
    return Share(v, out) || Fail(p, std::string(opt.name) + " wants a percentage 0..100, got " + Quote(v));
}

// Card numbers as a reader sends them: 1 to 16 hexadecimal digits each.
bool ReaderCards(TParse& p, const std::string& v) {
    // Each --reader-cards replaces the earlier list; it does not add to it.
    p.o.readerCards.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = v.find(',', start);
        // Without a comma the rest of the string is taken. "A1,B2" yields "A1", then "B2", and
        // then the loop returns.
        const std::string card = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const bool hex = !card.empty() && card.size() <= 16 &&
                         card.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        // An empty item, as in "A1,,B2" or a trailing comma, fails here, because an empty card is
        // not hex.
        if (!hex) return Fail(p, "--reader-cards wants hexadecimal card numbers of 1..16 digits, got " + Quote(card));
        p.o.readerCards.push_back(card);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// Lookup is a linear scan in this order, and the help lists the options in this order too, so
// where an entry sits here decides where it appears in the help.
const TOption kOptions[] = {
    {"--help", "-h", "", "show this help and exit",
     [](TParse& p, const TOption&, const std::string&) {
         p.help = true;
         return true;
     }},
    {"--version", "", "", "show the version and the build date and exit",
     [](TParse& p, const TOption&, const std::string&) {
         p.version = true;
         return true;
     }},
    {"--udp", "", "ADDR:PORT", "answer UDP requests there (default 127.0.0.1:10235 when no --pty)",
     [](TParse& p, const TOption&, const std::string& v) {
         // The last colon is used, so everything before it becomes the address text unchecked. A
         // port outside 0..65535 fails Number for uint16_t.
         const auto colon = v.rfind(':');
         uint16_t port = 0;
         if (colon == std::string::npos || !Number(v.substr(colon + 1), port))
             return Fail(p, "--udp wants ADDR:PORT, got " + Quote(v));
         p.o.udp = true;
         p.o.udpAddress = v.substr(0, colon);
         p.o.udpPort = port;
         return true;
     }},
    {"--udp-other-port", "", "", "send unicast answers from another port, as some gateways do",
     [](TParse& p, const TOption&, const std::string&) {
         p.o.answerFromOtherPort = true;
         return true;
     }},
    {"--multicast", "", "GROUP", "also answer requests to this IPv4 group on the UDP port",
     [](TParse& p, const TOption&, const std::string& v) {
         p.o.multicast = v;
         return true;
     }},
    {"--pty", "", "LINK", "an RS-485 bus on a pseudo-terminal, its path published as the link LINK",
     [](TParse& p, const TOption&, const std::string& v) {
         p.o.ptyLink = v;
         p.o.pty = true;
         return true;
     }},
    {"--baud", "", "N", "pace the answers on the pseudo-terminal at N baud (10 bits a byte)",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantNumber(p, opt, v, p.o.baud); }},
    {"--model", "", "M", "add a controller of model M, in any case (default VI8; models below)",
     [](TParse& p, const TOption&, const std::string& v) {
         // Each --model starts a new group of count 1 at the next free address. The --addr,
         // --count and --reader that follow change only this group.
         const TModelSpec* m = FindModelAnyCase(v);
         if (!m) return Fail(p, "unknown model " + Quote(v) + " (models: " + ModelList() + ")");
         p.groups.push_back({m->kind, -1, 1, {}});
         return true;
     }},
    {"--addr", "", "A",
     "its RS-485 address, hexadecimal (default: the next free one from 0001;\n"
     "1..FAFF, 1..3F for the qd243)",
     [](TParse& p, const TOption&, const std::string& v) {
         TGroup& g = p.LastGroup();
         const bool qd243 = g.model == TModelKind::Qd243;
         int n = 0;
         // The range depends on the model of the last group, so --addr must follow its --model.
         // For a qd243, "40" is refused, while for any other model it is 0x40.
         if (!Number(v, n, 16) || n < 1 || n > (qd243 ? 0x3F : 0xFAFF))
             return Fail(p, "--addr wants a hexadecimal address " + std::string(qd243 ? "1..3F" : "1..FAFF") +
                                ", got " + Quote(v));
         g.address = n;
         return true;
     }},
    {"--count", "", "N", "N controllers of the last model at consecutive addresses (1..250)",
     [](TParse& p, const TOption&, const std::string& v) {
         int n = 0;
         if (!Number(v, n) || n < 1 || n > 250) return Fail(p, "--count wants 1..250, got " + Quote(v));
         p.LastGroup().count = n;
         return true;
     }},
    {"--reader", "", "N=KIND",
     "what is wired to reader N of the last model: dallas, wiegand or none\n"
     "(default: what the channel's factory type expects)",
     [](TParse& p, const TOption&, const std::string& v) {
         TGroup& g = p.LastGroup();
         // Reader numbers are checked against the last group's model, so N runs from 1 to that
         // model's reader count.
         const int readers = ModelSpec(g.model).readers;
         const auto eq = v.find('=');
         int n = 0;
         const std::optional<TReaderWiring> wiring =
             eq == std::string::npos ? std::nullopt : WiringFromName(std::string_view(v).substr(eq + 1));
         if (eq == std::string::npos || !Number(v.substr(0, eq), n) || n < 1 || n > readers || !wiring)
             return Fail(p, "--reader wants N=dallas|wiegand|none with N 1.." + std::to_string(readers) + " for " +
                                std::string(ModelSpec(g.model).name) + ", got " + Quote(v));
         // The array has four slots; this index stays within them only because n is capped by the
         // model's reader count.
         g.readerWiring[static_cast<std::size_t>(n - 1)] = wiring;
         return true;
     }},
    {"--keys", "", "N", "keys in every controller's memory at start (default 0)",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantNumber(p, opt, v, p.keys); }},
    {"--events", "", "N", "events in every controller's ring at start (default 200)",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantNumber(p, opt, v, p.events); }},
    {"--ring", "", "N", "event ring capacity, 2..65535 (default: follows the memory split)",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantNumber(p, opt, v, p.ring); }},
    {"--ring-start", "", "P", "ring position of the first event, below the capacity (default 0)",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantNumber(p, opt, v, p.ringStart); }},
    {"--event-every", "", "S",
     "every S seconds a key is presented at reader 1: a stored one when the\n"
     "memory holds any, else an unknown one (default 0: never)",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantNumber(p, opt, v, p.eventEvery); }},
    {"--old-firmware", "", "", "the older answer forms of an early firmware",
     [](TParse& p, const TOption&, const std::string&) {
         p.oldFirmware = true;
         return true;
     }},
    {"--eth-module", "", "KIND",
     "the Ethernet module of the models that have one: wiz850 (default),\n"
     "wiz820, broken (fitted, not working) or none",
     [](TParse& p, const TOption&, const std::string& v) {
         static const std::pair<std::string_view, TEthModule> kKinds[] = {
             {"wiz850", TEthModule::Wiz850}, {"wiz820", TEthModule::Wiz820},
             {"broken", TEthModule::Broken}, {"none", TEthModule::None}};
         // Exact, lower-case match against the four kinds; "WIZ850" is refused.
         for (const auto& [name, kind] : kKinds)
             if (v == name) {
                 p.ethModule = kind;
                 return true;
             }
         return Fail(p, "--eth-module wants wiz850, wiz820, broken or none, got " + Quote(v));
     }},
    {"--key-capacity", "", "N", "keys a controller's memory takes (default: from its memory split)",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantNumber(p, opt, v, p.keyCapacity); }},
    {"--version-code", "", "HEX", "version code the controllers report, e.g. 3420 or 3107",
     [](TParse& p, const TOption& opt, const std::string& v) {
         // HexWord may accept any 32-bit value, so the code is bounded here to 1..FFFF to fit the
         // uint16_t cast made later in ParseSimOptions.
         return (HexWord(v, p.versionCode) && p.versionCode != 0 && p.versionCode <= 0xFFFF) ||
                Fail(p, std::string(opt.name) + " wants a hexadecimal code 1..FFFF, got " + Quote(v));
     }},
    {"--nack", "", "NAME:K:CODE", "answer the K-th request of command NAME with NACK CODE\n"
                                  "(repeatable), e.g. --nack write_key:2:3",
     [](TParse& p, const TOption& opt, const std::string& v) {
         return ParseNack(v, p.nacks) ||
                Fail(p, std::string(opt.name) + " wants NAME:K:CODE with a known command, got " + Quote(v));
     }},
    {"--lose", "", "NAME:K", "lose the answer to the K-th request of command NAME (repeatable),\n"
                             "e.g. --lose read_key_next:3; the program repeats the request",
     [](TParse& p, const TOption& opt, const std::string& v) {
         return ParseLostAnswer(v, p.lostAnswers) ||
                Fail(p, std::string(opt.name) + " wants NAME:K with a known command, got " + Quote(v));
     }},
    {"--silent", "", "ADDR[:N]", "the controller at ADDR answers nothing (repeatable); with :N only\n"
                                 "after its first N requests, as one unplugged mid-run",
     [](TParse& p, const TOption& opt, const std::string& v) {
         const std::size_t colon = v.find(':');
         uint32_t address = 0, after = 0;
         // substr(0, npos) is the whole string, so "1A" alone parses as the address and leaves
         // after at 0, meaning the controller is silent from the first request.
         const bool ok = HexWord(v.substr(0, colon), address) && address >= 1 && address <= 0xFAFF &&
                         (colon == std::string::npos || Number(v.substr(colon + 1), after));
         if (!ok) return Fail(p, std::string(opt.name) + " wants ADDR[:N] (hexadecimal address, count), got " + Quote(v));
         // A repeated --silent for the same address replaces the earlier count. The key is matched
         // later against each controller's assigned address.
         p.silent[address] = after;
         return true;
     }},
    {"--no-resend-cache", "", "", "execute a repeated request again instead of answering it from\n"
                                  "memory (a read_key_next or del_event_get_raw then moves on)",
     [](TParse& p, const TOption&, const std::string&) {
         p.resendCache = false;
         return true;
     }},
    {"--four-door-mode", "", "", "run in the four-door mode (mode 6; VI8, QD6, DI4, QD2), which\n"
                                 "set_mode then also accepts",
     [](TParse& p, const TOption&, const std::string&) {
         p.fourDoorMode = true;
         return true;
     }},
    {"--status-doors", "", "N", "get_status_doors reports at most N doors (1-4, default 4)",
     [](TParse& p, const TOption& opt, const std::string& v) {
         // If WantNumber fails it has already set the error, and Fail then replaces it with this
         // message about the range.
         return (WantNumber(p, opt, v, p.statusDoors) && p.statusDoors >= 1 && p.statusDoors <= 4) ||
                Fail(p, std::string(opt.name) + " wants 1 to 4, got " + Quote(v));
     }},
    {"--qd243-erase-guard", "", "G", "G: two words and a byte a QD2.43 wants before erasing its keys\n"
                                         "(hexadecimal, as the program's setting QD243EraseGuard)",
     [](TParse& p, const TOption& opt, const std::string& v) {
         return ParseEraseGuard(v, p.guards) || Fail(p, std::string(opt.name) + " wants \"W W B\" in hexadecimal, got " + Quote(v));
     }},
    {"--qd243-addr-guard", "", "G", "G: four words a QD2.43 wants before changing its address\n"
                                          "(hexadecimal, as the program's setting QD243AddrGuard)",
     [](TParse& p, const TOption& opt, const std::string& v) {
         return ParseAddrGuard(v, p.guards) || Fail(p, std::string(opt.name) + " wants \"W W W W\" in hexadecimal, got " + Quote(v));
     }},
    {"--open-loops", "", "LIST",
     "loops open at start, as 1,3,8 (0: none; default: the last loop)",
     [](TParse& p, const TOption& opt, const std::string& v) {
         // For example, "1,3,8" sets bits 0, 2 and 7 and gives 0x85. "0" adds no bit and leaves 0,
         // meaning no loop open.
         int mask = 0;
         std::string_view rest(v);
         while (!rest.empty()) {
             const std::size_t comma = rest.find(',');
             const std::string item(rest.substr(0, comma));
             uint32_t loop = 0;
             if (!Number(item, loop) || loop > 8)
                 return Fail(p, std::string(opt.name) + " wants loop numbers 1..8 separated by commas, got " + Quote(v));
             // Loop 0 is accepted but adds nothing, so "0,2" is the same as "2".
             if (loop > 0) mask |= 1 << (loop - 1);
             // A trailing comma empties rest and ends the loop quietly. An empty middle item fails
             // Number.
             rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
         }
         p.openLoops = mask;
         return true;
     }},
    {"--fixed-adc", "", "", "analogue readings without noise",
     [](TParse& p, const TOption&, const std::string&) {
         p.adcNoise = false;
         return true;
     }},
    {"--clock", "", "DD-MM-YY_HH:MM:SS", "the controllers' clock at start (default: the PC's clock)",
     [](TParse& p, const TOption& opt, const std::string& v) {
         std::string text = v;
         // The '_' lets the date and time be passed as one argument; it is turned back into the
         // space that TextToDevTime expects.
         std::replace(text.begin(), text.end(), '_', ' ');
         try {
             const uint32_t t = TextToDevTime(text);
             // Converting back and comparing rejects any text that does not come back unchanged,
             // such as a day that does not exist or a value outside the range the conversion
             // keeps.
             if (DevTimeToText("dd-mm-yy hh:mm:ss", t) != text) throw ConvertError("out of range");
             p.startDevTime = t != 0 ? t : 1;  // 0 stands for the PC's clock
         } catch (const std::exception&) {
             return Fail(p, std::string(opt.name) + " wants DD-MM-YY_HH:MM:SS from 01-01-10, got " + Quote(v));
         }
         return true;
     }},
    {"--qd243-doors", "", "N", "QD2.43 doors: 0 two (default), 1 one, 2 sluice",
     [](TParse& p, const TOption& opt, const std::string& v) {
         return (Number(v, p.qd243Doors) && p.qd243Doors <= 2) ||
                Fail(p, std::string(opt.name) + " wants 0, 1 or 2, got " + Quote(v));
     }},
    {"--seed", "", "S", "seed of every random choice (default 1)",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantNumber(p, opt, v, p.seed); }},
    {"--rc4", "", "HEX128",
     "the 64-byte encryption table: encrypted requests are accepted;\n"
     "other users see it in the process list, prefer --rc4-file",
     [](TParse& p, const TOption&, const std::string& v) {
         // The result is stored even when empty. ResolveCipher then sees no table and moves on to
         // --rc4-file or the environment, but the error returned here stops parsing first.
         p.cipher = ParseCipherTable(v);
         return p.cipher.has_value() || Fail(p, "--rc4 wants " + std::string(kCipherWanted));
     }},
    {"--rc4-file", "", "FILE",
     "read the encryption table from FILE: 128 hexadecimal digits,\n"
     "blanks and line ends allowed",
     [](TParse& p, const TOption&, const std::string& v) {
         if (v.empty()) return Fail(p, "--rc4-file needs a file name");
         // Only the path is kept here. ResolveCipher reads the file after all options are parsed,
         // and only when --rc4 was not given.
         p.cipherFile = v;
         return true;
     }},
    {"--drop", "", "P", "lose P percent of the answers",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantShare(p, opt, v, p.o.faults.drop); }},
    {"--corrupt", "", "P", "damage a byte in P percent of the answers",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantShare(p, opt, v, p.o.faults.corrupt); }},
    {"--delay", "", "MS", "answer MS milliseconds late",
     [](TParse& p, const TOption& opt, const std::string& v) { return WantNumber(p, opt, v, p.o.faults.delayMs); }},
    {"--desk-reader", "", "LINK",
     "a desktop card reader on a pseudo-terminal of its own, published\n"
     "as the link LINK; presents every number read from standard input",
     [](TParse& p, const TOption&, const std::string& v) {
         p.o.deskReader = true;
         p.o.deskReaderLink = v;
         return true;
     }},
    {"--reader-cards", "", "N1,N2,...", "the desk reader presents these hexadecimal card numbers in turn",
     [](TParse& p, const TOption&, const std::string& v) { return ReaderCards(p, v); }},
    {"--reader-every", "", "MS", "one card every MS milliseconds (default 5000)",
     [](TParse& p, const TOption& opt, const std::string& v) {
         // Zero is refused, so the desk reader always has a positive interval between cards.
         return (WantNumber(p, opt, v, p.o.readerEveryMs) && p.o.readerEveryMs > 0) ||
                Fail(p, "--reader-every wants a number of milliseconds above 0, got " + Quote(v));
     }},
};

const TOption* FindOption(std::string_view arg) {
    for (const TOption& opt : kOptions)
        if (arg == opt.name || (!opt.alias.empty() && arg == opt.alias)) return &opt;
    return nullptr;
}

// "-h, --help" or "--udp ADDR:PORT", as the option appears in the help.
std::string Label(const TOption& opt) {
    std::string label = opt.alias.empty() ? "" : std::string(opt.alias) + ", ";
    label += opt.name;
    if (!opt.value.empty()) {
        label += ' ';
        label += opt.value;
    }
    return label;
}

// The encryption table comes from --rc4, else from --rc4-file, else from
// the environment; only the source in use is read.
bool ResolveCipher(TParse& p, const char* rc4Env) {
    // --rc4 wins outright. When it is set, neither the file nor the environment variable is opened
    // or parsed.
    if (p.cipher) return true;
    if (p.cipherFile) {
        // A failing file read sets p.error itself, so the caller only has to pass it on.
        p.cipher = ReadCipherFile(*p.cipherFile, p.error);
        return p.cipher.has_value();
    }
    // An unset or empty variable means no table, which is not an error: the controllers then run
    // without one.
    if (rc4Env && *rc4Env) {
        p.cipher = ParseCipherTable(rc4Env);
        if (!p.cipher) return Fail(p, std::string(kSimRc4EnvVar) + " does not hold " + std::string(kCipherWanted));
    }
    return true;
}

}  // namespace

std::string SimUsage() {
    constexpr std::size_t kWidth = 100;
    const std::string lead = "usage: zelvarprog-sim";
    std::string out = lead;
    std::size_t column = out.size();
    for (const TOption& opt : kOptions) {
        // --help and --version are left out of the synopsis, which lists only the options that
        // shape a run, but they still appear in the list below.
        if (opt.name == "--help" || opt.name == "--version") continue;
        std::string item = " [";
        item += opt.name;
        if (!opt.value.empty()) {
            item += ' ';
            item += opt.value;
        }
        item += ']';
        // An item that would pass column 100 starts a new line indented to the width of "usage:
        // zelvarprog-sim", so the items line up under the first.
        if (column + item.size() > kWidth) {
            out += '\n';
            out.append(lead.size(), ' ');
            column = lead.size();
        }
        out += item;
        column += item.size();
    }
    out += "\n";

    std::size_t labelWidth = 0;
    // The widest label sets the column where every help text starts, two blanks after it.
    for (const TOption& opt : kOptions) labelWidth = std::max(labelWidth, Label(opt).size());
    // The indent matches the two leading blanks, the widest label and the two-blank gap, so lines
    // after a '\n' in a help text line up under its first line.
    const std::string indent(2 + labelWidth + 2, ' ');
    for (const TOption& opt : kOptions) {
        std::string label = Label(opt);
        out += "  ";
        out += label;
        out.append(labelWidth - label.size() + 2, ' ');
        for (char c : opt.help) {
            out += c;
            if (c == '\n') out += indent;
        }
        out += "\n";
    }
    out += "--addr, --count and --reader apply to the last --model.\n";
    out += "Models (any case): " + ModelList() + ".\n";
    out += "Environment: " + std::string(kSimRc4EnvVar) +
           " holds the encryption table when neither --rc4 nor --rc4-file is given.\n";
    out += "Exit status: 0 when stopped by Ctrl+C or SIGTERM, 1 when it cannot listen, 2 a usage error.\n";
    return out;
}

std::optional<TSimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error, TSimInfo& info,
                                           const char* rc4Env) {
    TParse p;
    // info is reset first, so a caller that gets nullopt can tell help or version from an error by
    // it.
    info = TSimInfo::None;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const TOption* opt = FindOption(a);
        if (!opt) {
            error = "unknown option " + Quote(a);
            return std::nullopt;
        }
        std::string value;
        if (!opt->value.empty()) {
            // A valued option as the last argument has nothing to take; otherwise the next
            // argument is consumed whatever it looks like, even if it starts with "--".
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            value = args[++i];
        }
        if (!opt->apply(p, *opt, value)) {
            error = p.error;
            return std::nullopt;
        }
        // Help or version stops parsing at once, so options after it are not checked, while an
        // error in an earlier option has already been returned.
        if (p.help || p.version) {
            info = p.help ? TSimInfo::Help : TSimInfo::Version;
            return std::nullopt;
        }
    }
    if (p.ring != 0 && (p.ring < 2 || p.ring > 0xFFFF)) {
        error = "--ring wants 2..65535";
        return std::nullopt;
    }
    // With no --ring the bound is 0xFFFF. For example, --ring 100 --ring-start 100 is refused, and
    // --ring-start 99 is accepted.
    if (p.ringStart >= (p.ring != 0 ? p.ring : 0xFFFFu)) {
        error = "--ring-start wants a position below the ring capacity" +
                std::string(p.ring != 0 ? " (" + std::to_string(p.ring) + ")" : "");
        return std::nullopt;
    }
    if (p.eventEvery > 86400) {
        error = "--event-every wants 0..86400 seconds";
        return std::nullopt;
    }
    TSimOptions& o = p.o;
    // Checked after all arguments are read, so the order of --reader-cards and --desk-reader on
    // the line does not matter.
    if (!o.readerCards.empty() && !o.deskReader) {
        error = "--reader-cards needs --desk-reader";
        return std::nullopt;
    }
    // A desk reader alone needs no controllers' line.
    if (!o.udp && !o.pty && !o.deskReader) o.udp = true;
    // Runs after UDP may have been turned on by default, so --multicast alone is accepted and goes
    // with the default UDP line.
    if (!o.multicast.empty() && !o.udp) {
        error = "--multicast needs --udp";
        return std::nullopt;
    }
    // Settled only after every option is parsed, so the choice between --rc4, --rc4-file and the
    // environment does not depend on their order.
    if (!ResolveCipher(p, rc4Env)) {
        error = p.error;
        return std::nullopt;
    }
    // With no --model, --addr or --count, one VI8 at the first free address is simulated.
    if (p.groups.empty()) p.groups.push_back({TModelKind::Vi8, -1, 1, {}});

    // Holds every address handed out so far. A group without --addr takes the lowest address not
    // in it for its first controller.
    std::vector<int> used;
    int index = 0;
    for (const TGroup& g : p.groups) {
        const bool qd243 = g.model == TModelKind::Qd243;
        int next = g.address;
        // index numbers controllers across all groups. For example, "--count 2 --model qd6" gives
        // VI8s at 1 and 2 (index 0 and 1) and a QD6 at 3 (index 2).
        for (int k = 0; k < g.count; ++k, ++index) {
            if (next < 0) {  // the next address nobody has
                next = 1;
                while (std::find(used.begin(), used.end(), next) != used.end()) ++next;
            }
            // For a qd243, 3F is the last valid address; a group that would pass it fails as a
            // whole.
            if (next > (qd243 ? 0x3F : 0xFAFF)) {
                error = "too many controllers for the address range";
                return std::nullopt;
            }
            TControllerConfig c;
            c.model = g.model;
            c.address = next;
            c.index = index;
            c.keys = p.keys;
            c.keyCapacity = p.keyCapacity;
            // The cast is safe because --version-code allows at most FFFF; 0 leaves the code to
            // the model.
            c.versionCode = static_cast<uint16_t>(p.versionCode);
            c.nacks = p.nacks;
            c.lostAnswers = p.lostAnswers;
            if (const auto it = p.silent.find(static_cast<uint32_t>(next)); it != p.silent.end())
                c.silentAfter = it->second;
            c.resendCache = p.resendCache;
            c.fourDoorMode = p.fourDoorMode;
            c.statusDoors = static_cast<int>(p.statusDoors);
            c.guards = p.guards;
            c.events = p.events;
            c.eventCapacity = p.ring;
            c.ringStart = p.ringStart;
            c.eventEverySec = p.eventEvery;
            c.seed = p.seed;
            c.oldFirmware = p.oldFirmware;
            c.ethModule = p.ethModule;
            c.openLoops = p.openLoops;
            c.adcNoise = p.adcNoise;
            c.startDevTime = p.startDevTime;
            c.qd243Doors = static_cast<uint8_t>(p.qd243Doors);
            c.cipher = p.cipher;
            c.readerWiring = g.readerWiring;
            o.controllers.push_back(c);
            used.push_back(next);
            // The following controllers of a group take consecutive addresses from this one
            // onwards.
            ++next;
        }
    }
    // The fault injection uses the same --seed as the controllers, so one seed repeats a whole
    // run.
    o.faults.seed = p.seed;
    return std::move(p.o);
}

}  // namespace qd::sim
