/*
 * Converts the Ethernet page's values between controller words and text: IPv4 addresses, MACs and
 * ports to and from text, a form into the write arguments, and an answer into the page's texts. It
 * also builds the memory split texts and the reset command. Every parser sends its parts through
 * Part, so the digit rules and lengths live in one place. Errors come back as a TEthError that
 * names the first bad field. No function keeps any state.
 */
#include "settings/eth_logic.h"

#include <QStringList>

namespace app::eth {

namespace {

// Decimal (or hexadecimal) parts of 1..maxDigits digits.
bool Part(const QString& text, int base, int maxDigits, uint32_t& value) {
    // An empty part or one longer than maxDigits fails before conversion, so an empty part between
    // two dots or "0001" is refused rather than read as 0 or 1.
    if (text.isEmpty() || text.size() > maxDigits) return false;
    // QChar::isDigit also accepts non-ASCII digits, so the check above 0x7F keeps only the ASCII
    // characters that toUInt converts.
    for (QChar c : text)
        if (!(base == 16 ? (c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c)) : c.isDigit()) ||
            c.unicode() > 0x7F)
            return false;
    bool ok = false;
    // The digit limit bounds the value (three decimal digits give at most 999, two hex digits
    // 255), so toUInt cannot overflow and the range checks are left to the callers.
    value = text.toUInt(&ok, base);
    return ok;
}

QString Quoted(const QString& text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

}  // namespace

QString FormatIp(uint32_t ip) {
    // Octets come from the most significant byte down: 0xC0A8010A gives 192, 168, 1 and 10.
    return QStringLiteral("%1.%2.%3.%4").arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF).arg(ip & 0xFF);
}

QString FormatMac(uint32_t bytes1to4, uint16_t bytes5to6) {
    const uint8_t b[6] = {static_cast<uint8_t>(bytes1to4 >> 24), static_cast<uint8_t>(bytes1to4 >> 16),
                          static_cast<uint8_t>(bytes1to4 >> 8),  static_cast<uint8_t>(bytes1to4),
                          static_cast<uint8_t>(bytes5to6 >> 8),  static_cast<uint8_t>(bytes5to6)};
    QStringList parts;
    for (uint8_t x : b) parts << QStringLiteral("%1").arg(x, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

std::optional<uint32_t> ParseIp(const QString& text) {
    QString t = text.trimmed();
    t.replace(QChar(0x044E), QLatin1Char('.')).replace(QChar(0x042E), QLatin1Char('.'));  // ю, Ю
    const QStringList parts = t.split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    uint32_t ip = 0;
    for (const QString& p : parts) {
        uint32_t v = 0;
        if (!Part(p, 10, 3, v) || v > 255) return std::nullopt;
        ip = ip << 8 | v;
    }
    return ip;
}

std::optional<uint64_t> ParseMac(const QString& text) {
    QString t = text.trimmed();
    // An empty or "0" text returns the MAC 0 before the split, which would otherwise find a single
    // part and refuse it.
    if (t.isEmpty() || t == QLatin1String("0")) return 0;
    // Colons become dashes so both separators split alike, which also accepts a mix of the two in
    // one text.
    t.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QStringList parts = t.split(QLatin1Char('-'));
    if (parts.size() != 6) return std::nullopt;
    uint64_t mac = 0;
    for (const QString& p : parts) {
        uint32_t v = 0;
        if (!Part(p, 16, 2, v)) return std::nullopt;
        mac = mac * 256 + v;
    }
    return mac;
}

std::optional<uint16_t> ParsePort(const QString& text) {
    uint32_t v = 0;
    // Five digits allow up to 99999, so the explicit 1..65535 check refuses that and 0.
    if (!Part(text.trimmed(), 10, 5, v) || v < 1 || v > 65535) return std::nullopt;
    return static_cast<uint16_t>(v);
}

QString AddressError(const QString& text) { return QStringLiteral("Ошибка в адресе ") + Quoted(text); }

std::variant<std::vector<uint64_t>, TEthError> EthWriteArgs(const TEthForm& form) {
    const auto mac = ParseMac(form.mac);
    if (!mac) return TEthError{AddressError(form.mac)};
    // The MAC goes out low word first: 0xFEDCBA987654 gives 0x7654 and then 0xFEDCBA98, the split
    // that EthShown reads back from a[0] and a[1].
    std::vector<uint64_t> args = {*mac & 0xFFFF, *mac >> 16};
    for (const QString* address : {&form.ip, &form.mask, &form.gateway, &form.group}) {
        const auto ip = ParseIp(*address);
        if (!ip) return TEthError{AddressError(*address)};
        args.push_back(*ip);
    }
    const auto port = ParsePort(form.port);
    if (!port) return TEthError{QStringLiteral("Ошибка в номере порта ") + Quoted(form.port)};
    args.push_back(*port);
    // Boxes map to bits 0..3; bit 3 (present) is also what ModuleLabel needs before it shows
    // anything.
    uint64_t flags = 0;
    if (form.broadcastFire) flags |= 0x01;
    if (form.receiveFire) flags |= 0x02;
    if (form.noLinkEvents) flags |= 0x04;
    if (form.present) flags |= 0x08;
    args.push_back(flags);
    return args;
}

std::optional<qd::TUdpTarget> MovedTarget(const qd::TUdpTarget& channel, uint32_t readIp,
                                          std::optional<uint16_t> readPort, uint32_t newIp, uint16_t newPort) {
    // A channel aimed at another address, such as a gateway or a group, stays where it is.
    if (channel.ip != readIp) return std::nullopt;
    qd::TUdpTarget moved{newIp, channel.port};
    // The port follows only when the channel used the port that was read; with no read port it
    // keeps its own.
    if (readPort && *readPort == channel.port) moved.port = newPort;
    // A write that repeats the same address and port counts as no move.
    if (moved == channel) return std::nullopt;
    return moved;
}

TEthShown EthShown(const qd::TQDDataArray& a) {
    TEthShown shown;
    // Answers of five to seven values fill only the MAC and the three addresses; shorter answers
    // leave everything unset.
    if (a.size() > 4) {
        shown.mac = FormatMac(static_cast<uint32_t>(a[1].Value), static_cast<uint16_t>(a[0].Value));
        shown.ip = FormatIp(static_cast<uint32_t>(a[2].Value));
        shown.mask = FormatIp(static_cast<uint32_t>(a[3].Value));
        shown.gateway = FormatIp(static_cast<uint32_t>(a[4].Value));
    }
    if (a.size() > 7) {
        shown.group = FormatIp(static_cast<uint32_t>(a[5].Value));
        shown.port = QString::number(a[6].Value & 0xFFFF);
        shown.flags = static_cast<uint16_t>(a[7].Value);
    }
    return shown;
}

TModuleLabel ModuleLabel(uint16_t flags) {
    TModuleLabel label;
    if (!(flags & 0x08)) return label;
    label.shown = true;
    // With the present bit set, bit 4 chooses between a module name (bit 6 picks which name) and
    // the red failure text.
    if (flags & 0x10) {
        label.text = (flags & 0x40) ? QStringLiteral("WIZ850io") : QStringLiteral("WIZ820io");
        label.colour = QColor(Qt::darkGreen);
    } else {
        label.text = QStringLiteral("НЕ РАБОТАЕТ");
        label.colour = QColor(Qt::red);
    }
    return label;
}

QString SectorsNowText(const qd::TQDDataArray& a) {
    if (a.size() != 7) return {};
    // The first value counts 64 KB units, so 3 shows as 192КБ.
    return QStringLiteral("Память: %1КБ    ").arg(a[0].Value * 64) + SectorsNextText(a);
}

QString SectorsNextText(const qd::TQDDataArray& a) {
    if (a.size() != 7) return {};
    return QStringLiteral("Сектора для ключей: %1 из %2     Ключей: %3 из %4     Событий: %5 из %6")
        .arg(a[1].Value)
        .arg(a[2].Value)
        .arg(a[3].Value)
        .arg(a[4].Value)
        .arg(a[5].Value)
        .arg(a[6].Value);
}

uint16_t ResetMask(const TResetGroups& g) {
    uint16_t mask = 0;
    if (g.loops) mask |= 0x01;
    if (g.readers) mask |= 0x02 | 0x200;
    if (g.outputs) mask |= 0x04;
    if (g.doors) mask |= 0x08;
    if (g.ethernet) mask |= 0x100;
    return mask;
}

TResetCommand ResetCommand(const TResetGroups& groups, int revision) {
    const uint16_t mask = ResetMask(groups);
    // Older firmware takes only the low byte, so 0x100 (Ethernet) and 0x200 (readers) are dropped,
    // while readers still keep 0x02.
    if (revision < 9) return {"reset_settings", static_cast<uint64_t>(mask & 0xFF)};
    return {"reset_settings2", mask};
}

}  // namespace app::eth
