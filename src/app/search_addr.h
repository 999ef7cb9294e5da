// RS-485 address texts as the search panel, the found list and CB_A485 show
// them, and the reverse: reading what the operator typed.
//
// A two-byte address shows as four hexadecimal digits ("1005"), or with the
// decimal setting as the high digit, a dot and the low twelve bits in decimal
// ("1.5"). A QD2.43 address (one-byte addressing, kept as a negative number)
// shows as two hexadecimal digits of its magnitude ("3F").
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace app {

// Every controller at once, and the base of the search probes 0xFB00 + n.
constexpr int kAddrBroadcast = 0xFCFC;
constexpr int kAddrProbeBase = 0xFB00;

QString AddrText(int value, bool decimal);
// The form the search writes into the found list: as AddrText, but the
// decimal form has an upper-case high digit.
QString FoundAddrText(int value, bool decimal);

struct TParsedAddr {
    int value = 0;  // 0: the text is not an address
    QString text;   // normalised; empty when value is 0
    bool ok() const { return value != 0; }
};

// Up to three characters without a dot: a QD2.43 address in hexadecimal
// (1..FF). "h.ddd": the high digit and the low twelve bits in decimal
// (0..4095). Anything else: a two-byte address in hexadecimal (1..FFFF).
TParsedAddr ParseAddr(const QString& text, bool decimal);

// The text the engine's SetAddress reads back as the same address.
QString EngineAddrText(int value);

// The 96-bit device ID as 24 upper-case hexadecimal digits.
QString IdText(uint32_t w0, uint32_t w1, uint32_t w2);
// The ID column of the found list: left-padded with "0" to 24 digits, three
// 32-bit words. Nothing when the text is longer or not hexadecimal.
std::optional<std::array<uint32_t, 3>> ParseIdText(const QString& text);

}  // namespace app
