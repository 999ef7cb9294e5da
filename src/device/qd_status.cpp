#include "device/qd_status.h"

#include "device/qd_fmt.h"

namespace qd {

namespace {

// One row of a code table: a raw value and the text shown for it.
struct TCodeText {
    int code;
    const char* text;
};

// A linear search that returns the text of the first row whose code matches. The array reference
// carries N, so the tables need no separate length. With `otherwise`, a caller can tell an
// unlisted code apart from a listed one, as DecodeDoorState does with "".
template <std::size_t N>
std::string Lookup(const TCodeText (&table)[N], int code, const char* otherwise = "???") {
    for (const TCodeText& row : table)
        if (row.code == code) return row.text;
    return otherwise;
}

// Reads byte i of a group, or 0 when the group is shorter, so a short answer decodes as code 0
// instead of reading past the end.
int Number(const TQDDataItem& item, std::size_t i) {
    return i < item.Numbers.size() ? item.Numbers[i] : 0;
}

// The "T" of "ОХРАНА(Tз)" is a Latin letter in the controller's texts.
constexpr TCodeText kLoopGuard[] = {
    {0, "СНЯТ"},
    {1, "ОХРАНА"},
    {2, "НЕВЗЯТИЕ"},
    {3, "ТРЕВОГА"},
    {16, "ПОСТАНОВКА(ТВЫХ)"},
    {17, "ОХРАНА(входная)"},
    {19, "ТРЕВОГА/ВОССТ"},
    {33, "ОХРАНА(Твх)"},
    {49, "ОХРАНА(Тпрох)"},
    {65, "ОХРАНА(проходная)"},
    {81, "ОХРАНА(Tз)"},
    {97, "ОХРАНА(Тп)"},
    {192, "НЕ ИСПОЛЬЗУЕТСЯ"},
    {208, "СНЯТ (НЕВЗЯТИЕ)"},
    {224, "СНЯТ (АВТО-БАЙПАС)"},
    {240, "СНЯТ (БАЙПАС)"},
};

constexpr TCodeText kLoopReadiness[] = {
    {0, "ЗАДЕРЖКА ОБРАБОТКИ"},
    {1, "ГОТОВ"},
    {2, "НЕ ГОТОВ"},
    {3, "НЕ ИСПРАВЕН"},
};

// These keys are high-nibble values in place (0x20, not 2), matching condition & 0xF0 in
// DecodeLoopState.
constexpr TCodeText kLoopPhysical[] = {
    {0x00, "НЕТ"},
    {0x10, "ЗАМКНУТ"},
    {0x20, "РАЗОМКНУТ"},
    {0x30, "КЗ"},
    {0x40, "ОБРЫВ"},
};

constexpr TCodeText kZoneMode[] = {
    {0, "СНЯТА"},
    {1, "ОХРАНА"},
    {2, "НЕВЗЯТИЕ"},
    {3, "ТРЕВОГА"},
};

constexpr TCodeText kZoneReadiness[] = {
    {0, "ЗАДЕРЖКА ОБРАБОТКИ"},
    {1, "ГОТОВА"},
    {2, "НЕ ГОТОВА"},
};

constexpr TCodeText kDoorMode[] = {
    {0, "НОРМА"},
    {1, "ЗАБЛОКИРОВАНО"},
    {2, "СВОБОДНЫЙ ПРОХОД"},
    {16, "ВРЕМЯ ОТКР. ДВЕРИ"},
    {18, "ВРЕМЯ ОТКР. ДВЕРИ"},
    {32, "ВРЕМЯ ЗАКР. ДВЕРИ"},
    {34, "ВРЕМЯ ЗАКР. ДВЕРИ"},
    {48, "ДВЕРЬ ВЗЛОМАНА"},
    {49, "ЗАБЛОК. ДВЕРЬ ВЗЛОМАНА"},
    {64, "ДВЕРЬ НЕ ЗАКРЫТА"},
    {66, "СВ. ПР, ДВЕРЬ НЕ ЗАКР."},
};

constexpr TCodeText kDoorContact[] = {
    {0, "ДВЕРЬ ЗАКРЫТА"},
    {1, "ДВЕРЬ ОТКРЫТА"},
    {15, ""},
};

constexpr TCodeText kLockState[] = {
    {0x00, " ЗАМОК ЗАКРЫТ"},
    {0x10, " ЗАМОК ОТКРЫТ"},
    {0x40, " ЗАМОК ОТКРЫТ (12В < 6.5В)"},
    {0x50, " ЗАМОК ОТКРЫТ (12В < 6.5В)"},
};

}  // namespace

void DecodeLoopState(TQDDataItem& item) {
    const int state = Number(item, 0);
    const int condition = Number(item, 1);
    // Resizes Texts to three empty strings first, so all three slots exist before the branches
    // fill them.
    item.Texts.assign(3, {});
    item.Texts[0] = Lookup(kLoopGuard, state);
    // A zero condition byte means there is neither readiness nor a physical state. Otherwise the
    // low nibble is the readiness and the high nibble the physical state: 0x21 gives "ГОТОВ" and
    // "РАЗОМКНУТ".
    if (condition == 0) {
        item.Texts[1] = "НЕТ";
        item.Texts[2] = "НЕТ";
    } else {
        item.Texts[1] = Lookup(kLoopReadiness, condition & 0x0F);
        item.Texts[2] = Lookup(kLoopPhysical, condition & 0xF0);
    }
    item.Text = Fmt("%u сек", static_cast<unsigned>(Number(item, 2)));
}

void DecodeZoneModeByte(TQDDataItem& item) {
    // Only the low byte of Value is the mode byte, and only its low nibble picks the zone state;
    // the whole byte is shown in hex.
    const unsigned mode = static_cast<unsigned>(item.Value & 0xFF);
    item.Texts = {Lookup(kZoneMode, static_cast<int>(mode & 0x0F))};
    item.Text = Fmt("реж=%.2X", mode);
}

void DecodeZoneState(TQDDataItem& item) {
    const int mode = Number(item, 0);
    const int state = Number(item, 1);
    item.Texts = {Lookup(kZoneMode, mode & 0x0F), Lookup(kZoneReadiness, state & 0x0F)};
    item.Text = Fmt("реж=%.2X сост=%.2X", static_cast<unsigned>(mode), static_cast<unsigned>(state));
}

void DecodeDoorState(TQDDataItem& item) {
    const int mode = Number(item, 0);
    const int s = Number(item, 1);
    std::string modeText = Lookup(kDoorMode, mode, "");
    if (modeText.empty()) modeText = (mode & 0x08) ? "ПОЖАР" : "???";
    // The sensor byte packs the door contact into its low nibble, the lock into bits 0x10 and
    // 0x40, and the button into 0x20. The three texts are joined into one cell.
    std::string sensors = Lookup(kDoorContact, s & 0x0F);
    sensors += Lookup(kLockState, s & 0x50);
    if (s & 0x20) sensors += " КНОПКА НАЖАТА";
    item.Texts = {std::move(modeText), std::move(sensors)};
    item.Text = Fmt("%u сек", static_cast<unsigned>(Number(item, 2)));
}

void DecodeReaderButton(TQDDataArray& answer) {
    if (answer.size() < 3) return;
    // Bit 0 means the button is pressed and bit 1 means a short circuit, so 0x02 gives "02 -
    // ОТЖАТА, КЗ".
    const unsigned b = static_cast<unsigned>(answer[2].Value & 0xFF);
    std::string text = Fmt("%.2X", b);
    text += (b & 1) ? " - НАЖАТА" : " - ОТЖАТА";
    if (b & 2) text += ", КЗ";
    answer[2].Text = std::move(text);
}

std::string CardReceiverText(uint64_t flags) {
    // Bit 3 wins over every other bit, and with neither bit 0 nor bit 3 set the receiver is
    // unused. Otherwise bit 1 tells whether a card is present and bit 2 adds the code note, so
    // 0x07 gives "ЕСТЬ КАРТА, КОД ОТ КРП".
    if (!(flags & 0x01) && !(flags & 0x08)) return "НЕ ИСПОЛЬЗУЕТСЯ";
    if (flags & 0x08) return "РАЗРЕШИТЬ";
    std::string text = (flags & 0x02) ? "ЕСТЬ КАРТА" : "НЕТ КАРТЫ";
    if (flags & 0x04) text += ", КОД ОТ КРП";
    return text;
}

TAdcReadings ConvertAdc(const TQDDataArray& answer) {
    TAdcReadings r;
    if (answer.empty()) return r;
    const double reference = static_cast<double>(answer[0].Value);
    // The first item is the count read for 1.2 V, so k turns counts into volts and 4096 counts
    // give the supply; a zero reference falls back to k = 1. A reference of 1200 gives k = 0.001
    // and a supply of "4.10 V".
    const double k = reference != 0 ? 1.2 / reference : 1.0;  // volts per count
    r.supply = "  " + FixedText(k * 4096, 2) + " V";
    if (answer.size() > 1)
        r.input12 = "  " + FixedText(static_cast<double>(answer[1].Value) * k * 11, 1) + " V";
    // The battery is always the last item, so the loop inputs run from item 2 up to the one before
    // it. With exactly three items there are no loops.
    if (answer.size() > 2) r.battery = "  " + FixedText(static_cast<double>(answer.back().Value) * k, 2) + " V";

    for (std::size_t i = 2; i + 1 < answer.size(); ++i) {
        TAdcLoop loop;
        loop.loop = static_cast<int>(i) - 1;
        const double u = static_cast<double>(answer[i].Value) * k;
        // For u below 1.5 the denominator stays above 5.55, so the result is positive and finite.
        // u = 0.5 gives 20.91 / 18.85 ≈ 1.11 kΩ, while u = 0.1 gives about 0.173 kΩ, shown as "173
        // Ом".
        const double ohms = u * 8.2 * 5.1 / (25.5 - u * 13.3);  // kΩ
        loop.voltage = FixedText(u, 3) + " В";
        if (u >= 1.5) {
            loop.resistance = "> 10 кОм";
        } else if (ohms >= 1) {
            if (ohms >= 1000) loop.skip = true;
            else loop.resistance = FixedText(ohms, 2, 5) + " кОм";
        } else {
            loop.resistance = FixedText(ohms * 1000, 0, 4) + " Ом";
        }
        if (loop.skip) loop.voltage.clear();
        r.loops.push_back(std::move(loop));
    }
    return r;
}

std::string QD243ClockText(const TQDDataArray& answer) {
    static const char* const kWeekdays[] = {"ПН", "ВТ", "СР", "ЧТ", "ПТ", "СБ", "ВС"};
    // Missing items read as 0, so a short answer still formats.
    auto item = [&](std::size_t i) { return i < answer.size() ? answer[i].Value : 0; };
    // The day count times 86400 does not fit 32 bits past 2146; the date is
    // counted in days, never through a 32-bit device time.
    const TDateTime day = kDevEpoch + static_cast<double>(item(1) & 0xFFFF);
    const uint64_t weekday = item(2);
    std::string text = FormatDateTime("dd-mm-yy ", day);
    text += weekday < 7 ? kWeekdays[weekday] : "??";
    // Each time field is masked to its low byte and printed as two digits.
    text += Fmt(" %.2u:%.2u:%.2u", static_cast<unsigned>(item(3) & 0xFF), static_cast<unsigned>(item(4) & 0xFF),
                static_cast<unsigned>(item(5) & 0xFF));
    return text;
}

}  // namespace qd
