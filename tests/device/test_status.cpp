#include <gtest/gtest.h>

#include "device/qd_status.h"

using namespace qd;

namespace {

// Builds an item whose three numbers are the state or mode, the condition or sensor byte, and the
// timeout in seconds, in the order the decoders read them.
TQDDataItem Group(int a, int b, int c) {
    TQDDataItem item;
    item.Numbers = {a, b, c};
    return item;
}

// Each value becomes one item with only Value set.
TQDDataArray Values(std::initializer_list<uint64_t> v) {
    TQDDataArray a;
    for (uint64_t x : v) {
        a.emplace_back();
        a.back().Value = x;
    }
    return a;
}

}  // namespace

TEST(DecodeLoopState, GuardStateTable) {
    const std::pair<int, const char*> states[] = {
        {0, "СНЯТ"},           {1, "ОХРАНА"},           {2, "НЕВЗЯТИЕ"},          {3, "ТРЕВОГА"},
        {16, "ПОСТАНОВКА(ТВЫХ)"}, {17, "ОХРАНА(входная)"}, {19, "ТРЕВОГА/ВОССТ"}, {33, "ОХРАНА(Твх)"},
        {49, "ОХРАНА(Тпрох)"}, {65, "ОХРАНА(проходная)"}, {81, "ОХРАНА(Tз)"},     {97, "ОХРАНА(Тп)"},
        {192, "НЕ ИСПОЛЬЗУЕТСЯ"}, {208, "СНЯТ (НЕВЗЯТИЕ)"}, {224, "СНЯТ (АВТО-БАЙПАС)"},
        {240, "СНЯТ (БАЙПАС)"}, {4, "???"},              {255, "???"},
    };
    for (auto [value, text] : states) {
        TQDDataItem item = Group(value, 0, 0);
        DecodeLoopState(item);
        EXPECT_EQ(item.Texts.at(0), text) << value;
    }
    // The state-81 text uses a Latin T rather than the Cyrillic letter, so the byte right after
    // the prefix is compared with 'T'.
    TQDDataItem latin = Group(81, 0, 0);
    DecodeLoopState(latin);
    EXPECT_EQ(latin.Texts[0][std::string("ОХРАНА(").size()], 'T');  // a Latin T
}

TEST(DecodeLoopState, ConditionAndTimeout) {
    struct Case {
        int state, condition, timeout;
        std::vector<std::string> texts;
        const char* text;
    };
    const Case cases[] = {
        {1, 0x21, 30, {"ОХРАНА", "ГОТОВ", "РАЗОМКНУТ"}, "30 сек"},
        {208, 0, 0, {"СНЯТ (НЕВЗЯТИЕ)", "НЕТ", "НЕТ"}, "0 сек"},
        {3, 0x10, 255, {"ТРЕВОГА", "ЗАДЕРЖКА ОБРАБОТКИ", "ЗАМКНУТ"}, "255 сек"},
        {0, 0x32, 1, {"СНЯТ", "НЕ ГОТОВ", "КЗ"}, "1 сек"},
        {0, 0x43, 1, {"СНЯТ", "НЕ ИСПРАВЕН", "ОБРЫВ"}, "1 сек"},
        {0, 0x04, 1, {"СНЯТ", "???", "НЕТ"}, "1 сек"},
        {0, 0x51, 1, {"СНЯТ", "ГОТОВ", "???"}, "1 сек"},
    };
    for (const Case& c : cases) {
        TQDDataItem item = Group(c.state, c.condition, c.timeout);
        DecodeLoopState(item);
        EXPECT_EQ(item.Texts, c.texts) << c.condition;
        EXPECT_EQ(item.Text, c.text);
    }
}

// Only the low four bits of the mode byte choose the text (0x11 and 0xF3 read as 1 and 3); Text
// shows the full byte as two hex digits.
TEST(DecodeZone, ModeByteAndGroup) {
    const std::pair<int, const char*> modes[] = {
        {0x00, "СНЯТА"}, {0x11, "ОХРАНА"}, {0x02, "НЕВЗЯТИЕ"}, {0xF3, "ТРЕВОГА"}, {0x04, "???"}};
    for (auto [mode, text] : modes) {
        TQDDataItem item;
        item.Value = static_cast<uint64_t>(mode);
        DecodeZoneModeByte(item);
        EXPECT_EQ(item.Texts, std::vector<std::string>{text});
    }
    TQDDataItem one;
    one.Value = 0xA1;
    DecodeZoneModeByte(one);
    EXPECT_EQ(one.Text, "реж=A1");

    const std::pair<int, const char*> readiness[] = {
        {0x00, "ЗАДЕРЖКА ОБРАБОТКИ"}, {0x21, "ГОТОВА"}, {0x02, "НЕ ГОТОВА"}, {0x03, "???"}};
    for (auto [state, text] : readiness) {
        // Mode 0x13 gives ТРЕВОГА by its low bits, and the state byte adds the readiness text.
        TQDDataItem item = Group(0x13, state, 99);
        DecodeZoneState(item);
        EXPECT_EQ(item.Texts, (std::vector<std::string>{"ТРЕВОГА", text}));
    }
    // Text shows mode and state in hex; the timeout of 7 does not appear in it.
    TQDDataItem group = Group(0x01, 0x2B, 7);
    DecodeZoneState(group);
    EXPECT_EQ(group.Text, "реж=01 сост=2B");
}

TEST(DecodeDoorState, ModesSensorsAndTimeout) {
    struct Case {
        int mode, sensors, timeout;
        const char* modeText;
        const char* sensorText;
    };
    const Case cases[] = {
        {1, 0x31, 5, "ЗАБЛОКИРОВАНО", "ДВЕРЬ ОТКРЫТА ЗАМОК ОТКРЫТ КНОПКА НАЖАТА"},
        {0x0A, 0x0F, 0, "ПОЖАР", " ЗАМОК ЗАКРЫТ"},
        {0, 0x40, 0, "НОРМА", "ДВЕРЬ ЗАКРЫТА ЗАМОК ОТКРЫТ (12В < 6.5В)"},
        {2, 0x50, 0, "СВОБОДНЫЙ ПРОХОД", "ДВЕРЬ ЗАКРЫТА ЗАМОК ОТКРЫТ (12В < 6.5В)"},
        {16, 0x02, 0, "ВРЕМЯ ОТКР. ДВЕРИ", "??? ЗАМОК ЗАКРЫТ"},
        {18, 0x00, 0, "ВРЕМЯ ОТКР. ДВЕРИ", "ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ"},
        {32, 0x00, 0, "ВРЕМЯ ЗАКР. ДВЕРИ", "ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ"},
        {34, 0x00, 0, "ВРЕМЯ ЗАКР. ДВЕРИ", "ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ"},
        {48, 0x00, 0, "ДВЕРЬ ВЗЛОМАНА", "ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ"},
        {49, 0x00, 0, "ЗАБЛОК. ДВЕРЬ ВЗЛОМАНА", "ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ"},
        {64, 0x00, 0, "ДВЕРЬ НЕ ЗАКРЫТА", "ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ"},
        {66, 0x00, 0, "СВ. ПР, ДВЕРЬ НЕ ЗАКР.", "ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ"},
        {3, 0x2F, 0, "???", " ЗАМОК ЗАКРЫТ КНОПКА НАЖАТА"},
        {0x48, 0x00, 0, "ПОЖАР", "ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ"},
    };
    for (const Case& c : cases) {
        TQDDataItem item = Group(c.mode, c.sensors, c.timeout);
        DecodeDoorState(item);
        EXPECT_EQ(item.Texts, (std::vector<std::string>{c.modeText, c.sensorText})) << c.mode;
        EXPECT_EQ(item.Text, std::to_string(c.timeout) + " сек");
    }
}

// The value at index 2 is printed as two hex digits plus its state. The cases match bit 0 for
// pressed and bit 1 for the short-circuit note, so 0xFE reads as released with КЗ. Index 0 is left
// untouched.
TEST(ReaderStatus, ButtonAndCardReceiver) {
    const std::pair<int, const char*> buttons[] = {
        {0, "00 - ОТЖАТА"}, {1, "01 - НАЖАТА"}, {2, "02 - ОТЖАТА, КЗ"}, {3, "03 - НАЖАТА, КЗ"}, {0xFE, "FE - ОТЖАТА, КЗ"}};
    for (auto [b, text] : buttons) {
        TQDDataArray answer = Values({0x1234, 0, static_cast<uint64_t>(b), 4, 0, 0});
        DecodeReaderButton(answer);
        EXPECT_EQ(answer[2].Text, text);
        EXPECT_TRUE(answer[0].Text.empty());
    }
    // A two-item answer has no index 2, so the array stays equal to its input.
    TQDDataArray shortAnswer = Values({1, 2});
    DecodeReaderButton(shortAnswer);  // nothing to decode, nothing touched
    EXPECT_EQ(shortAnswer, Values({1, 2}));

    // The cases match this order: bit 3 gives РАЗРЕШИТЬ first; otherwise bit 0 clear means unused;
    // otherwise bit 1 marks a card and bit 2 adds "КОД ОТ КРП".
    const std::pair<int, const char*> receivers[] = {
        {0x00, "НЕ ИСПОЛЬЗУЕТСЯ"}, {0x02, "НЕ ИСПОЛЬЗУЕТСЯ"}, {0x0B, "РАЗРЕШИТЬ"}, {0x08, "РАЗРЕШИТЬ"},
        {0x07, "ЕСТЬ КАРТА, КОД ОТ КРП"}, {0x03, "ЕСТЬ КАРТА"}, {0x01, "НЕТ КАРТЫ"}, {0x05, "НЕТ КАРТЫ, КОД ОТ КРП"}};
    for (auto [f, text] : receivers) EXPECT_EQ(CardReceiverText(static_cast<uint64_t>(f)), text) << f;
}

// Value 0 is the reference, value 1 the 12 V input and the last value the battery; the values
// between are loops 1 to n, so eight values give five loops. Supply is 4096 counts times volts per
// count: 4096 × 1.2 / 1638 = 3.00.
TEST(ConvertAdc, SupplyInputsAndLoopResistance) {
    // Reference 1638 counts: 1.2 V / 1638 per count.
    const double k = 1.2 / 1638;
    auto counts = [k](double volts) { return static_cast<uint64_t>(volts / k + 0.5); };
    const TAdcReadings r =
        ConvertAdc(Values({1638, 1241, 2048, counts(0.9), counts(0.05), 0, counts(1.45), 3000}));
    EXPECT_EQ(r.supply, "  3.00 V");
    EXPECT_EQ(r.input12, "  10.0 V");  // 1241 counts x 11
    // 3000 counts × 1.2 / 1638 = 2.198 V.
    EXPECT_EQ(r.battery, "  2.20 V");
    ASSERT_EQ(r.loops.size(), 5u);

    EXPECT_EQ(r.loops[0].loop, 1);
    EXPECT_EQ(r.loops[0].voltage, "1.500 В");
    // U = 1.5 V: 1.5 × 41.82 / (25.5 − 19.95) = 11.3 kΩ, which is over 10, so only the bound is
    // shown.
    EXPECT_EQ(r.loops[0].resistance, "> 10 кОм");

    // U = 0.9 V: R = 0.9 * 41.82 / (25.5 - 11.97) = 2.78 kΩ, "%5f": two decimals in five characters.
    EXPECT_EQ(r.loops[1].loop, 2);
    EXPECT_EQ(r.loops[1].voltage, "0.900 В");
    EXPECT_EQ(r.loops[1].resistance, " 2.78 кОм");

    // U = 0.05 V: R = 0.084 kΩ -> "%4.0f Ом".
    EXPECT_EQ(r.loops[2].resistance, "  84 Ом");
    EXPECT_EQ(r.loops[3].resistance, "   0 Ом");
    EXPECT_EQ(r.loops[3].voltage, "0.000 В");

    // U = 1.45 V: R = 60.6 / 6.22 = 9.75 kΩ, just below the "> 10 кОм" step.
    EXPECT_EQ(r.loops[4].voltage, "1.450 В");
    EXPECT_EQ(r.loops[4].resistance, " 9.75 кОм");
    EXPECT_FALSE(r.loops[4].skip);
}

TEST(ConvertAdc, ReferenceFactor) {
    // One count of reference: 1.2 V per count; U = 1.2 V gives 5.26 kΩ.
    const TAdcReadings scaled = ConvertAdc(Values({1, 0, 1, 0}));
    // Supply is 4096 × 1.2 = 4915.20, while the 12 V input and the battery are 0 counts.
    EXPECT_EQ(scaled.supply, "  4915.20 V");
    EXPECT_EQ(scaled.loops.at(0).resistance, " 5.26 кОм");

    // A zero reference uses the factor 1: nonsense values, no error.
    const TAdcReadings zero = ConvertAdc(Values({0, 2, 1, 3}));
    EXPECT_EQ(zero.supply, "  4096.00 V");
    EXPECT_EQ(zero.input12, "  22.0 V");
    EXPECT_EQ(zero.battery, "  3.00 V");
    EXPECT_EQ(zero.loops.at(0).resistance, " 3.43 кОм");
}

// An empty answer leaves every text empty; two values fill the supply but neither the battery nor
// the loops.
TEST(ConvertAdc, ShortAnswersGiveWhatTheyCarry) {
    EXPECT_TRUE(ConvertAdc({}).supply.empty());
    const TAdcReadings r = ConvertAdc(Values({1638, 1241}));
    EXPECT_EQ(r.supply, "  3.00 V");
    EXPECT_TRUE(r.battery.empty());
    EXPECT_TRUE(r.loops.empty());
}

TEST(Qd243Clock, DateWeekdayAndTime) {
    struct TCase {
        uint64_t day, weekday, h, m, s;
        const char* text;
    };
    const TCase cases[] = {
        {0, 6, 0, 0, 0, "01-01-10 ВС 00:00:00"},
        {0, 0, 23, 59, 59, "01-01-10 ПН 23:59:59"},
        {0, 7, 1, 2, 3, "01-01-10 ?? 01:02:03"},      // past the letters
        {0, 255, 1, 2, 3, "01-01-10 ?? 01:02:03"},
        {65535, 3, 12, 0, 0, "06-06-89 ЧТ 12:00:00"},  // day × 86400 does not fit 32 bits
    };
    for (const TCase& c : cases)
        EXPECT_EQ(QD243ClockText(Values({2, c.day, c.weekday, c.h, c.m, c.s})), c.text) << c.day << " " << c.weekday;
}
