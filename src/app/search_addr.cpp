/*
 * Formats and parses controller addresses and three-word identifiers. A negative address is a
 * one-byte short address shown as two hex digits. A positive one is a 16-bit address shown as four
 * hex digits or, in decimal mode, as a high hex digit, a dot and the low twelve bits in decimal.
 * ParseAddr picks the form from the text's shape and refuses with a default TParsedAddr.
 */
#include "app/search_addr.h"

namespace app {

namespace {

QString Hex(unsigned value, int width) {
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// Digits of one base only, no sign, no blanks.
std::optional<unsigned> ReadNumber(const QString& text, int base, int maxDigits) {
    if (text.isEmpty() || text.size() > maxDigits) return std::nullopt;
    for (const QChar c : text) {
        // Signs, blanks and digits of other scripts are refused before toUInt runs.
        const bool digit = base == 16 ? (c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')))
                                      : c.isDigit();
        if (!digit || c.unicode() > 0x7F) return std::nullopt;
    }
    bool ok = false;
    const unsigned value = text.toUInt(&ok, base);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

QString AddrText(int value, bool decimal) {
    // Example: 0x1234 in decimal mode gives high digit 1 and low 0x234 = 564, so "1.564"; the
    // broadcast address keeps the hex form.
    if (value > 0 && decimal && value != kAddrBroadcast)
        return QStringLiteral("%1.%2").arg((value >> 12) & 0xF, 0, 16).arg(value & 0xFFF);
    if (value > 0) return Hex(static_cast<unsigned>(value), 4);
    // Zero and negative values show the negated value as two hex digits, for example -5 gives
    // "05".
    return Hex(static_cast<unsigned>(-value), 2);
}

QString FoundAddrText(int value, bool decimal) {
    if (value > 0 && decimal && value != kAddrBroadcast)
        return QStringLiteral("%1.%2").arg((value >> 12) & 0xF, 0, 16).arg(value & 0xFFF).toUpper();
    return AddrText(value, decimal);
}

TParsedAddr ParseAddr(const QString& input, bool decimal) {
    const QString text = input.trimmed();
    const bool dotted = text != QLatin1String("FCFC") && text.indexOf(QLatin1Char('.')) == 1;
    // Up to three characters without a dot is a short address from 1 to FF, stored negated: "1A"
    // gives -26 with the text "1A".
    if (!dotted && text.size() <= 3) {
        const auto x = ReadNumber(text, 16, 3);
        if (!x || *x == 0 || *x > 0xFF) return {};
        return {-static_cast<int>(*x), Hex(*x, 2)};
    }
    if (dotted) {
        const auto h = ReadNumber(text.left(1), 16, 1);
        const auto d = ReadNumber(text.mid(2), 10, 5);
        // The low part has twelve bits: a larger number would spill into the high digit.
        if (!h || !d || *d > 0xFFF) return {};
        // Example: "2.100" gives 100 | 2 << 12 = 8292, shown per the decimal flag.
        const int value = static_cast<int>(*d | (*h << 12));
        if (value == 0) return {};
        return {value, AddrText(value, decimal)};
    }
    // Four hex digits make a full address; zero is refused.
    const auto x = ReadNumber(text, 16, 4);
    if (!x || *x == 0) return {};
    return {static_cast<int>(*x), AddrText(static_cast<int>(*x), decimal)};
}

QString EngineAddrText(int value) {
    // Never uses the dotted form, whatever the display mode.
    return value < 0 ? Hex(static_cast<unsigned>(-value), 2) : Hex(static_cast<unsigned>(value), 4);
}

QString IdText(uint32_t w0, uint32_t w1, uint32_t w2) { return Hex(w0, 8) + Hex(w1, 8) + Hex(w2, 8); }

std::optional<std::array<uint32_t, 3>> ParseIdText(const QString& input) {
    const QString text = input.trimmed();
    if (text.size() > 24) return std::nullopt;
    // Shorter texts are zero-padded on the left, so "1" gives the words 0, 0 and 1.
    const QString padded = text.rightJustified(24, QLatin1Char('0'));
    std::array<uint32_t, 3> words{};
    for (int i = 0; i < 3; ++i) {
        const auto w = ReadNumber(padded.mid(8 * i, 8), 16, 8);
        if (!w) return std::nullopt;
        words[static_cast<std::size_t>(i)] = *w;
    }
    return words;
}

}  // namespace app
