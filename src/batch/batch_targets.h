// The controllers of a batch run: where each one is reached (a serial line,
// a D2XX adapter or a UDP endpoint) and its address, read from an address
// list or made from the search's found list, and grouped by the channel
// they share.
//
// An address list holds one target a line:
//
//   serial /dev/ttyUSB0 0001     # a serial line (RS-485) and the address
//   d2xx 0x1234 0002             # a D2XX adapter by its location ID
//   udp 192.168.1.50:10235 0003  # an IP controller or gateway (default port 10235)
//
// Addresses are hexadecimal as everywhere in the program: four digits or
// more address a controller with two bytes, fewer give the one-byte
// addressing of the QD2.43. "#" starts a comment; blank lines are allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qd::batch {

enum class TLinkKind { Serial, D2xx, Udp };

struct TTarget {
    TLinkKind kind = TLinkKind::Udp;
    std::string where;          // serial: the device path; udp: the host
    uint16_t port = 10235;      // udp
    int32_t location = 0;       // d2xx
    std::string addrText;       // as written, e.g. "0001"
    int address = 0;            // as the engine addresses it (negative: one byte)
    int line = 0;               // in the address list; 0: not from a file

    // Targets with equal keys share one channel.
    std::string ChannelKey() const;
    // "udp 127.0.0.1:10235 0001": the channel and the address, as in a list.
    std::string Text() const;
};

inline constexpr uint16_t kDefaultUdpPort = 10235;
inline constexpr std::size_t kMaxTargets = 4096;
inline constexpr std::size_t kMaxListBytes = 1u << 20;

// The engine's reading of an address: fewer than four hexadecimal digits
// give the one-byte address (1..255, negated), four or more the two-byte
// one (0..65535). Nothing when the text is not such an address.
std::optional<int> ParseAddress(std::string_view text);

// One target from its words ("udp", "127.0.0.1:10235", "0001"); nothing and
// a message when they do not make one.
std::optional<TTarget> MakeTarget(const std::vector<std::string>& words, std::string& error);

// The whole list. Nothing and a message naming the line when any line is
// wrong (nothing half-taken), the list is empty, names one controller
// twice or is too long.
std::optional<std::vector<TTarget>> ParseTargets(std::string_view text, std::string& error);
std::optional<std::vector<TTarget>> LoadTargets(const std::string& path, std::string& error);

// The targets grouped by channel: channels in the order of their first
// target, each channel's targets in list order (indices into `targets`).
std::vector<std::vector<std::size_t>> GroupByChannel(const std::vector<TTarget>& targets);

}  // namespace qd::batch
