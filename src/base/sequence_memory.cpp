/*
 * Keeps the last sequence byte for each channel name in a small text file, one "channel TAB two
 * hex digits" line per channel. LastSequence reads every line and keeps the last match.
 * RememberSequence drops the channel's old line, appends the new one, keeps only the newest 64
 * lines and rewrites the whole file atomically. StartAvoiding adjusts a drawn value against the
 * remembered one.
 */
#include "base/sequence_memory.h"

#include <string_view>
#include <vector>

#include "base/atomic_file.h"

namespace qd {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr std::size_t kMaxChannels = 64;

struct TLine {
    std::string channel;
    uint8_t sequence = 0;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A channel name on one line: no tabs, no line ends.
std::string CleanChannel(std::string_view channel) {
    // Names are cut to 512 characters on both the read and the write side, so a long name still
    // finds its own line.
    std::string out(channel.substr(0, 512));
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = '?';
    return out;
}

// Lines "<channel> TAB <two hexadecimal digits>"; anything else is skipped.
std::vector<TLine> ReadLines(const std::string& path) {
    std::vector<TLine> lines;
    std::string data, error;
    // A missing or unreadable file, or one over 64 KiB, gives no lines; RememberSequence then
    // rewrites the file with the new line alone.
    if (!ReadFileLimited(path, kMaxFileBytes, data, error)) return lines;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        if (end == std::string::npos) end = data.size();
        const std::string_view line(data.data() + pos, end - pos);
        pos = end + 1;
        const std::size_t tab = line.rfind('\t');
        // The line must be a non-empty channel, a tab and exactly two characters, so a "\r" line
        // end is skipped. Example: "loop1\t0A" has its tab at 5 and length 8, giving sequence 10.
        if (tab == std::string_view::npos || tab == 0 || line.size() != tab + 3) continue;
        const int hi = HexDigit(line[tab + 1]), lo = HexDigit(line[tab + 2]);
        if (hi < 0 || lo < 0) continue;
        lines.push_back({std::string(line.substr(0, tab)), static_cast<uint8_t>(hi * 16 + lo)});
    }
    return lines;
}

}  // namespace

std::optional<uint8_t> LastSequence(const std::string& path, const std::string& channel) {
    const std::string key = CleanChannel(channel);
    std::optional<uint8_t> found;
    // A later line wins, and RememberSequence always appends the newest line last.
    for (const TLine& line : ReadLines(path))
        if (line.channel == key) found = line.sequence;
    return found;
}

bool RememberSequence(const std::string& path, const std::string& channel, uint8_t sequence,
                      std::string& error) {
    const std::string key = CleanChannel(channel);
    std::vector<TLine> lines = ReadLines(path);
    std::erase_if(lines, [&](const TLine& l) { return l.channel == key; });
    lines.push_back({key, sequence});
    const std::size_t first = lines.size() > kMaxChannels ? lines.size() - kMaxChannels : 0;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = first; i < lines.size(); ++i) {
        text += lines[i].channel;
        text += '\t';
        text += kHex[lines[i].sequence >> 4];
        text += kHex[lines[i].sequence & 0x0F];
        text += '\n';
    }
    return WriteFileAtomically(path, text, error);
}

uint8_t StartAvoiding(uint8_t drawn, std::optional<uint8_t> last) {
    // The cast wraps around, so drawn 255 with last 0 returns 0.
    if (last && static_cast<uint8_t>(drawn + 1) == *last) return static_cast<uint8_t>(drawn + 1);
    return drawn;
}

}  // namespace qd
