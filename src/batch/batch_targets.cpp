/*
 * Turns address-list text into checked targets and groups them by the channel they share.
 * ParseTargets splits the text into lines, strips "#" comments, splits words on whitespace and
 * hands each line's words to MakeTarget, which checks the kind, the channel part and the address.
 * The first bad line, repeated controller or overflow ends the parse with a message naming that
 * line. LoadTargets reads a file under a size cap and prefixes its path to any message.
 * GroupByChannel keys on ChannelKey, the same key the duplicate check uses, so it decides which
 * targets share one link.
 */
#include "batch/batch_targets.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace qd::batch {

namespace {

bool IsHex(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Keeps messages short and on one line: at most 60 characters, control bytes shown as '?', and
// "..." when cut, so a 70-character word shows its first 60.
std::string Quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s.substr(0, 60)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (s.size() > 60) out += "...";
    out += '"';
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decimal, or hexadecimal with 0x.
std::optional<long long> Integer(std::string_view s) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
        if (!IsHex(s)) return std::nullopt;
    } else if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    if (s.size() > 12) return std::nullopt;
    return std::stoll(std::string(s), nullptr, base);
}

}  // namespace

// UDP hosts are lowercased so "Gateway" and "gateway" share one channel; serial paths are compared
// exactly as written, and D2XX locations are written in decimal.
std::string TTarget::ChannelKey() const {
    std::string key;
    switch (kind) {
        case TLinkKind::Serial:
            key = "serial ";
            key += where;
            break;
        case TLinkKind::D2xx:
            key = "d2xx ";
            key += std::to_string(location);
            break;
        case TLinkKind::Udp:
            key = "udp ";
            key += Lower(where);
            key += ':';
            key += std::to_string(port);
            break;
    }
    return key;
}

std::string TTarget::Text() const {
    std::string text;
    switch (kind) {
        case TLinkKind::Serial:
            text = "serial ";
            text += where;
            break;
        // Location 4660 prints as "d2xx 0x1234", the hexadecimal form a list may use.
        case TLinkKind::D2xx: {
            text = "d2xx 0x";
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(location));
            text += hex;
            break;
        }
        case TLinkKind::Udp:
            text = "udp ";
            text += where;
            text += ':';
            text += std::to_string(port);
            break;
    }
    text += ' ';
    text += addrText;
    return text;
}

// "FF" has fewer than four digits, so it is 255 and comes back as -255, while "00FF" is 255 as two
// bytes; "0", "100" (256) and "10000" fall outside their ranges.
std::optional<int> ParseAddress(std::string_view text) {
    if (!IsHex(text) || text.size() > 8) return std::nullopt;
    const long value = std::stol(std::string(text), nullptr, 16);
    if (text.size() < 4) {
        if (value < 1 || value > 255) return std::nullopt;
        return -static_cast<int>(value);
    }
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<TTarget> MakeTarget(const std::vector<std::string>& words, std::string& error) {
    if (words.size() != 3) {
        error = "wants KIND WHERE ADDR (serial PATH ADDR, d2xx LOCATION ADDR or udp HOST[:PORT] ADDR), got ";
        error += std::to_string(words.size());
        error += words.size() == 1 ? " word" : " words";
        return std::nullopt;
    }
    TTarget t;
    const std::string kind = Lower(words[0]);
    const std::string& where = words[1];
    if (kind == "serial") {
        t.kind = TLinkKind::Serial;
        t.where = where;
    } else if (kind == "d2xx") {
        t.kind = TLinkKind::D2xx;
        const auto loc = Integer(where);
        if (!loc || *loc < 0 || *loc > 0x7FFFFFFF) {
            error = "d2xx wants a location ID (decimal or 0x hexadecimal), got ";
            error += Quoted(where);
            return std::nullopt;
        }
        t.location = static_cast<int32_t>(*loc);
    } else if (kind == "udp") {
        t.kind = TLinkKind::Udp;
        // With no colon rfind gives npos, so substr keeps the whole word as the host and the
        // default port stays; "host:" fails because the empty port text is not an integer.
        const std::size_t colon = where.rfind(':');
        t.where = where.substr(0, colon);
        if (colon != std::string::npos) {
            const auto port = Integer(where.substr(colon + 1));
            if (!port || *port < 1 || *port > 65535) {
                error = "udp wants HOST[:PORT] with a port of 1..65535, got ";
                error += Quoted(where);
                return std::nullopt;
            }
            t.port = static_cast<uint16_t>(*port);
        }
        const bool hostOk = !t.where.empty() && std::all_of(t.where.begin(), t.where.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        });
        if (!hostOk) {
            error = "udp wants a host name or IPv4 address, got ";
            error += Quoted(where);
            return std::nullopt;
        }
    } else {
        error = "unknown channel kind ";
        error += Quoted(words[0]);
        error += " (serial, d2xx or udp)";
        return std::nullopt;
    }
    const auto address = ParseAddress(words[2]);
    if (!address) {
        error = "not a controller address: ";
        error += Quoted(words[2]);
        error += " (hexadecimal: 0001..FFFF, or 1..FF for the one-byte addressing)";
        return std::nullopt;
    }
    t.address = *address;
    // Uppercased so "00ff" and "00FF" print the same; duplicates are keyed on the parsed value,
    // not on this text.
    t.addrText = words[2];
    for (char& c : t.addrText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

std::optional<std::vector<TTarget>> ParseTargets(std::string_view text, std::string& error) {
    std::vector<TTarget> out;
    // "001" (one byte, -1) and "0001" (two bytes, 1) make different keys, so both may appear on
    // one channel.
    std::map<std::pair<std::string, int>, int> seen;  // channel and address -> line
    int lineNo = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Blank and comment lines are counted too, so line numbers in messages match the file.
        ++lineNo;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        std::vector<std::string> words;
        // The stream treats '\r' as whitespace, so CRLF lists read the same as LF ones.
        std::istringstream in{std::string(line)};
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty()) continue;
        std::string why;
        auto target = MakeTarget(words, why);
        if (!target) {
            error = "line ";
            error += std::to_string(lineNo);
            error += ": ";
            error += why;
            return std::nullopt;
        }
        target->line = lineNo;
        const auto key = std::make_pair(target->ChannelKey(), target->address);
        if (const auto it = seen.find(key); it != seen.end()) {
            error = "line ";
            error += std::to_string(lineNo);
            error += ": the same controller as line ";
            error += std::to_string(it->second);
            return std::nullopt;
        }
        seen.emplace(key, lineNo);
        // Checked before adding, so a list of exactly kMaxTargets passes and the next valid line
        // fails.
        if (out.size() == kMaxTargets) {
            error = "line ";
            error += std::to_string(lineNo);
            error += ": more than ";
            error += std::to_string(kMaxTargets);
            error += " controllers";
            return std::nullopt;
        }
        out.push_back(std::move(*target));
    }
    // A file holding only comments or blank lines fails here.
    if (out.empty()) {
        error = "no controllers in the list";
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<TTarget>> LoadTargets(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open ";
        error += Quoted(path);
        error += ": ";
        error += std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    // The gcount test keeps the last short read, which fails the stream but still holds bytes.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        // Checked after each 64 KiB append, so reading stops within one chunk past the cap.
        if (text.size() > kMaxListBytes) {
            error = Quoted(path);
            error += " is larger than 1 MiB";
            return std::nullopt;
        }
    }
    auto targets = ParseTargets(text, error);
    if (!targets) {
        std::string message = path;
        message += ": ";
        message += error;
        error = message;
    }
    return targets;
}

std::vector<std::vector<std::size_t>> GroupByChannel(const std::vector<TTarget>& targets) {
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // emplace leaves an existing key alone, so a repeated key reuses its group: channels A, B,
        // A give [[0, 2], [1]].
        const auto [it, added] = index.emplace(targets[i].ChannelKey(), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

}  // namespace qd::batch
