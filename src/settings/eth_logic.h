// What the Ethernet, memory and reset pages compute without their controls:
// addresses and the MAC to and from text, the Ethernet record, the memory
// split texts and the factory-reset mask.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "protocol/qd_channel.h"
#include "protocol/qd_data.h"

namespace app::eth {

// "192.168.1.10" for 0xC0A8010A (first octet in the most significant byte).
QString FormatIp(uint32_t ip);
// "FE-DC-BA-98-76-54" from the MAC's high double word (bytes 1..4) and low word (bytes 5..6).
QString FormatMac(uint32_t bytes1to4, uint16_t bytes5to6);

// Address edits: blanks around are trimmed and "ю"/"Ю" stand for ".". Four parts of 1..3
// decimal digits, each 0..255.
std::optional<uint32_t> ParseIp(const QString& text);
// Six parts of 1..2 hexadecimal digits split at "-" or ":"; empty or "0" is the MAC 0.
std::optional<uint64_t> ParseMac(const QString& text);
// 1..65535.
std::optional<uint16_t> ParsePort(const QString& text);

// The texts of the Ethernet page's edits and boxes.
struct TEthForm {
    QString mac, ip, mask, gateway, group, port;
    bool broadcastFire = false, receiveFire = false, noLinkEvents = false, present = false;
};

// The box "Ошибка" with this text refuses a form.
struct TEthError {
    QString text;
};
// The eight set_ETH_settings values of a form, or the first error in the
// order MAC, IP, mask, gateway, group, port.
std::variant<std::vector<uint64_t>, TEthError> EthWriteArgs(const TEthForm& form);
QString AddressError(const QString& text);  // Ошибка в адресе "…"

// After a successful write: where the controller the UDP channel talks to now
// answers, when the write moved it. The channel is that controller's only
// when it sends to the address the controller reported (`readIp`, and for the
// port `readPort`); a gateway or a group keeps its own address. Nothing when
// nothing moved.
std::optional<qd::TUdpTarget> MovedTarget(const qd::TUdpTarget& channel, uint32_t readIp,
                                          std::optional<uint16_t> readPort, uint32_t newIp, uint16_t newPort);

// What a get_ETH_settings answer shows; the parts it does not hold stay unset.
struct TEthShown {
    std::optional<QString> mac, ip, mask, gateway;  // more than 4 values
    std::optional<QString> group, port;             // more than 7 values
    std::optional<uint16_t> flags;
};
TEthShown EthShown(const qd::TQDDataArray& answer);

// Label_EthModuleType for the flags: shown only with bit 3.
struct TModuleLabel {
    bool shown = false;
    QString text;
    QColor colour;
};
TModuleLabel ModuleLabel(uint16_t flags);

// --- memory split (a get_keys_sectors answer of seven values)
QString SectorsNowText(const qd::TQDDataArray& answer);   // Panel_KeysSectorsCur
QString SectorsNextText(const qd::TQDDataArray& answer);  // Panel_KeysSectorsNew

// --- factory reset
struct TResetGroups {
    bool loops = false, readers = false, outputs = false, doors = false, ethernet = false;
};
uint16_t ResetMask(const TResetGroups& groups);  // Ethernet included
struct TResetCommand {
    const char* name;
    uint64_t mask;
};
// reset_settings with the low byte below firmware revision 9 (Ethernet left out), else
// reset_settings2 with the word.
TResetCommand ResetCommand(const TResetGroups& groups, int revision);

}  // namespace app::eth
