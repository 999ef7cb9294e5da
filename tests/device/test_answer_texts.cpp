/*
 * Checks the code that adds readable texts to decoded controller answers. The Decode helper
 * repeats the engine's order: it loads the hex bytes into a TAnswerBuffer, decodes values with the
 * format chosen by command and length, then lets ApplyAnswerDecoders fill each value's Text and
 * Texts. Decoder trouble is reported through a log callback. ApplyEventTexts takes the event
 * decoder as a parameter, so a decoder that throws can drive its failure branch. A command with no
 * decoder keeps its values exactly as the format produced them.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "device/qd_answer_texts.h"
#include "device/qd_event.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_data.h"

using namespace qd;

namespace {

// What the engine hands over: the answer buffer and its format-decoded values.
struct Decoded {
    TAnswerBuffer buffer;
    TQDDataArray values;
    // Lines the decoders report through the callback; every successful decode here expects this to
    // stay empty.
    std::vector<std::string> log;
};

// If no answer format fits the command and buffer length, values stay empty, but
// ApplyAnswerDecoders still sees the buffer and the empty values.
Decoded Decode(std::string_view cmd, const std::string& hex) {
    Decoded d;
    d.buffer.Assign(HexToBytes(hex));
    if (auto format = FindAnswerFormat(cmd, d.buffer.length))
        d.values = DecodeData(d.buffer.bytes.data(), *format);
    ApplyAnswerDecoders(cmd, d.buffer, d.values, [&d](const std::string& line) { d.log.push_back(line); });
    return d;
}

// Throws on every call, so the test below can reach the exception branch of ApplyEventTexts.
std::string ThrowingDecoder(std::string_view) { throw std::runtime_error("boom"); }

}  // namespace

// The three raw-event commands share one decoder. Value 0 gets two lines joined by a newline, and
// value 1 gets a hex dump of all 16 bytes. The dump is grouped 8, 1, 3 and 4 bytes, each group
// ending in two spaces.
TEST(AnswerTexts, RawEventCommandsGetTheTwoLinesAndTheDump) {
    const std::string record = "10 00 00 00 1A 00 01 00 FF FF FF FF FF FF FF FF";
    for (const char* cmd : {"get_event_raw", "del_event_get_raw", "get_event_raw_idx"}) {
        const Decoded d = Decode(cmd, record);
        ASSERT_EQ(d.values.size(), 6u) << cmd;
        // The numbers come from the format and not from the decoder: byte 0 gives 0x10 and byte 4
        // gives 0x1A.
        EXPECT_EQ(d.values[0].Value, 0x10u);
        EXPECT_EQ(d.values[1].Value, 0x1Au);
        EXPECT_EQ(d.values[0].Text, "Дверь 1 -  взломана\nТурникет -> -  взломан");
        EXPECT_EQ(d.values[1].Text, "10 00 00 00 1A 00 01 00  FF  FF FF FF  FF FF FF FF  ");
        EXPECT_TRUE(d.log.empty());
    }
    // Shorter than six bytes: no values at all.
    EXPECT_TRUE(Decode("get_event_raw", "10 00 00 00 1A").values.empty());
    EXPECT_TRUE(Decode("get_event_raw", "").values.empty());
}

// ApplyEventTexts only writes texts, so the six values are sized up front. After the throw, value
// 0 holds the marker text and value 1 still gets the dump. The log line gives the event code from
// byte 4 in decimal and in hex: 0x0B is 11.
TEST(AnswerTexts, ADecoderFailureLeavesTheMarkerTextAndALogLine) {
    TQDDataArray values(6);
    std::vector<std::string> log;
    const std::string raw = HexToBytes("00 00 00 00 0B 00 00 00");
    ApplyEventTexts(raw, values, [&](const std::string& line) { log.push_back(line); }, ThrowingDecoder);
    EXPECT_EQ(values[0].Text, "Exception in decode event!");
    EXPECT_EQ(values[1].Text, "00 00 00 00 0B 00 00 00  ");
    EXPECT_EQ(log, std::vector<std::string>{"Exception in decode event 11 (0B)"});
}

// For the text-format get_event, the decoder builds two values from an empty array: a fixed notice
// and a dump with single spaces and no grouping. An empty callback is accepted.
TEST(AnswerTexts, TextFormatEventRecords) {
    TAnswerBuffer buffer;
    buffer.Assign(HexToBytes("41 42 43"));
    TQDDataArray values;
    ApplyAnswerDecoders("get_event", buffer, values, {});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Text, "Расшифровка только для raw формата");
    EXPECT_EQ(values[1].Text, "41 42 43 ");
}

TEST(AnswerTexts, StatusCommands) {
    const Decoded arm = Decode("get_status_arm", "80 01 21 1E D0 00 00 00 00 00 03 10 05");
    ASSERT_EQ(arm.values.size(), 5u);
    EXPECT_TRUE(arm.values[0].Texts.empty());  // the status byte is not a loop
    EXPECT_EQ(arm.values[1].Texts, (std::vector<std::string>{"ОХРАНА", "ГОТОВ", "РАЗОМКНУТ"}));
    EXPECT_EQ(arm.values[1].Text, "30 сек");
    EXPECT_EQ(arm.values[2].Texts, (std::vector<std::string>{"СНЯТ (НЕВЗЯТИЕ)", "НЕТ", "НЕТ"}));
    EXPECT_EQ(arm.values[4].Texts[0], "ТРЕВОГА");

    // Zones: the decoder follows the payload length.
    const Decoded two = Decode("get_st_zones", "01 03");
    ASSERT_EQ(two.values.size(), 2u);
    EXPECT_EQ(two.values[0].Texts, std::vector<std::string>{"ОХРАНА"});
    EXPECT_EQ(two.values[1].Texts, std::vector<std::string>{"ТРЕВОГА"});
    EXPECT_EQ(two.values[1].Text, "реж=03");
    const Decoded one = Decode("get_st_zones", "02");
    ASSERT_EQ(one.values.size(), 1u);
    EXPECT_EQ(one.values[0].Texts, std::vector<std::string>{"НЕВЗЯТИЕ"});
    const Decoded six = Decode("get_st_zones", "01 01 00 00 02 00");
    ASSERT_EQ(six.values.size(), 2u);
    EXPECT_EQ(six.values[0].Texts, (std::vector<std::string>{"ОХРАНА", "ГОТОВА"}));
    EXPECT_EQ(six.values[1].Texts, (std::vector<std::string>{"СНЯТА", "НЕ ГОТОВА"}));
    const Decoded three = Decode("get_st_zones", "03 00 00");
    ASSERT_EQ(three.values.size(), 1u);
    EXPECT_EQ(three.values[0].Texts.size(), 2u);

    const Decoded doors = Decode("get_status_doors", "01 31 05 0A 0F 00");
    ASSERT_EQ(doors.values.size(), 2u);
    EXPECT_EQ(doors.values[0].Texts,
              (std::vector<std::string>{"ЗАБЛОКИРОВАНО", "ДВЕРЬ ОТКРЫТА ЗАМОК ОТКРЫТ КНОПКА НАЖАТА"}));
    EXPECT_EQ(doors.values[1].Texts, (std::vector<std::string>{"ПОЖАР", " ЗАМОК ЗАКРЫТ"}));

    const Decoded reader = Decode("get_reader_st", "EF CD AB 89 67 45 23 01 00 00 00 00 03 05 07 00");
    ASSERT_EQ(reader.values.size(), 6u);
    EXPECT_EQ(reader.values[2].Text, "03 - НАЖАТА, КЗ");
    EXPECT_EQ(reader.values[3].Value, 5u);

    // Other commands pass untouched.
    const Decoded adc = Decode("get_adc", "66 06 D9 04 00 08 00 00 00 00 00 00 B8 0B");
    ASSERT_EQ(adc.values.size(), 7u);
    for (const TQDDataItem& v : adc.values) EXPECT_TRUE(v.Texts.empty() && v.Text.empty());
}
