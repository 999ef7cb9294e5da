/*
 * Turns the answer to "get_last_key" into the texts of a reader-test row. ReadingFromAnswer maps
 * the eight items of the long answer onto a TReaderReading. ReaderTestRow then formats the time,
 * the key number through KeyNumberText, the raw code and the result through ReaderResultText. When
 * the reading's time is 0, the row gets only a "no readings" result.
 */
#include "settings/reader_reading.h"

namespace app {

namespace {

// The long answer arrives as exactly eight items; any other count, the short form included, yields
// no reading.
constexpr std::size_t kLongAnswerItems = 8;  // "q bbb b d q b"

// Keeps only the low byte of an item, for the fields that the reading stores as bytes.
uint8_t Byte(const qd::TQDDataItem& item) { return static_cast<uint8_t>(item.Value & 0xFF); }

QString Hex(uint64_t value, int minDigits) {
    // Uppercase hex, padded on the left with zeros to minDigits; a longer value is not shortened.
    return QString::number(value, 16).toUpper().rightJustified(minDigits, QLatin1Char('0'));
}

}  // namespace

std::optional<TReaderReading> ReadingFromAnswer(const qd::TQDDataArray& answer) {
    if (answer.size() != kLongAnswerItems) return std::nullopt;
    TReaderReading r;
    r.keyNumber = answer[0].Value;
    r.d0 = Byte(answer[1]);
    r.d1 = Byte(answer[2]);
    r.bits = Byte(answer[3]);
    r.flags = Byte(answer[4]);
    r.time = static_cast<uint32_t>(answer[5].Value);
    r.raw = answer[6].Value;
    r.readerType = Byte(answer[7]);
    return r;
}

QString KeyNumberText(uint64_t keyNumber) {
    if (keyNumber == 0) return {};
    // Example: key 0xABCDEF gives "0000ABCDEF / 11259375 / 171.52719"; the low 32 bits are shown
    // signed, so 0xFFFFFFFF shows as -1.
    const auto low32 = static_cast<int32_t>(static_cast<uint32_t>(keyNumber & 0xFFFFFFFFu));
    return QStringLiteral("%1 / %2 / %3.%4")
        .arg(Hex(keyNumber, 10))
        .arg(low32)
        .arg(static_cast<int>((keyNumber >> 16) & 0xFF), 3, 10, QLatin1Char('0'))
        .arg(static_cast<int>(keyNumber & 0xFFFF), 5, 10, QLatin1Char('0'));
}

QString ReaderResultText(const TReaderReading& r) {
    QString text = QStringLiteral("OK");
    if (r.readerType == kReaderDallas) {
        // For Dallas, a missing accepted flag wins over a bad check; the text starts as "OK", and
        // the hint below is appended to whichever text is set.
        if (!(r.flags & kReadAccepted)) text = QStringLiteral("Недопустимый код");
        else if (!(r.flags & kReadCheckGood)) text = QStringLiteral("CRC8 не совпадает");
        // A missing key number with pulses seen on D1 gives a hint appended after a comma, for
        // example "OK, импульсы по D1 (считыватель Wiegand?)".
        if (r.keyNumber == 0 && (r.flags & kReadPulsesOnD1)) {
            if (!text.isEmpty()) text += QStringLiteral(", ");
            text += QStringLiteral("импульсы по D1 (считыватель Wiegand?)");
        }
    } else if (r.readerType == kReaderWiegand) {
        // For Wiegand the pulse counts decide: a line with zero pulses is reported as possibly
        // unconnected and no bit count is shown; d0=12, d1=14, bits=26 gives "Wiegand-26 (D0 - 12,
        // D1 - 14 импульсов)". Other reader types keep "OK".
        if (r.d0 == 0 && r.d1 == 0) {
            text = QStringLiteral("Wiegand-? (D0 и D1 не подключены?)");
        } else if (r.d1 == 0) {
            text = QStringLiteral("Wiegand-? (D0 - %1 импульсов, D1 не подключен?)").arg(r.d0);
        } else if (r.d0 == 0) {
            text = QStringLiteral("Wiegand-? (D0 не подключен?, D1 - %1 импульсов)").arg(r.d1);
        } else {
            text = QStringLiteral("Wiegand-%1 (D0 - %2, D1 - %3 импульсов)").arg(r.bits).arg(r.d0).arg(r.d1);
            if (!(r.flags & kReadCheckGood)) text += QStringLiteral(" - КС не совпадает");
        }
    }
    return text;
}

TReaderTestRow ReaderTestRow(const TReaderReading& r) {
    // A time of 0 means there has been no reading since the controller started, so only the result
    // column is filled.
    if (r.time == 0) return {{}, {}, {}, QStringLiteral("Не было считываний")};
    return {QString::fromStdString(qd::DevTimeToText("dd-mm-yy hh:nn:ss", r.time)), KeyNumberText(r.keyNumber),
            Hex(r.raw, 16), ReaderResultText(r)};
}

}  // namespace app
