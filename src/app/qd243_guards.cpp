/*
 * Converts the QD2.43 guard values to and from their text form: blank-separated upper-case
 * hexadecimal words, each 32-bit word padded to eight digits and the erase byte to two. The
 * setters parse the whole text before they write any field, so a refused text leaves the guards as
 * they were.
 */
#include "app/qd243_guards.h"

#include <QStringList>

#include <vector>

namespace app {

namespace {

QString Hex(uint32_t v, int digits) { return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper(); }

std::optional<std::vector<uint32_t>> Words(const QString& text) {
    std::vector<uint32_t> words;
    // Runs of spaces between words are skipped, so extra blanks are accepted.
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qulonglong v = token.toULongLong(&ok, 16);
        // Any word over 32 bits refuses the whole text, for example a nine-digit 100000000.
        if (!ok || v > 0xFFFFFFFFull) return std::nullopt;
        words.push_back(static_cast<uint32_t>(v));
    }
    // An empty text gives an empty list, which both setters refuse by its size.
    return words;
}

}  // namespace

QString TQd243Guards::AddressText() const {
    QStringList parts;
    for (uint32_t w : address) parts << Hex(w, 8);
    return parts.join(QLatin1Char(' '));
}

QString TQd243Guards::EraseText() const {
    return Hex(erase0, 8) + QLatin1Char(' ') + Hex(erase1, 8) + QLatin1Char(' ') + Hex(eraseByte, 2);
}

bool TQd243Guards::SetAddressText(const QString& text) {
    const auto words = Words(text);
    if (!words || words->size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) address[i] = (*words)[i];
    return true;
}

bool TQd243Guards::SetEraseText(const QString& text) {
    const auto words = Words(text);
    // The third word must fit a byte: FF is accepted, 100 is refused.
    if (!words || words->size() != 3 || (*words)[2] > 0xFF) return false;
    erase0 = (*words)[0];
    erase1 = (*words)[1];
    eraseByte = static_cast<uint8_t>((*words)[2]);
    return true;
}

}  // namespace app
