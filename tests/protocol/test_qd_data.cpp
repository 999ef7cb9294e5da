/*
 * Tests the qd data helpers. DecodeData and EncodeData turn byte strings into TQDDataArray items
 * and back, using a format string with one letter per field. The other helpers convert between
 * calendar values, device seconds counted from 2010-01-01 and text, read and print hex, quote text
 * for error messages and decode Base64. Each test builds its input with the local helpers below
 * and checks exact values, so the worked numbers in the cases also describe the byte layouts.
 * Format errors raise FormatError and bad text raises ConvertError, each naming the offending
 * letter or quoting the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/qd_data.h"

using namespace qd;

namespace {

// Builds a byte string from int values; each is cast to char, so 0x80–0xFF land as the same raw
// byte.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

// Bytes 1..n, so a decoded value shows which positions it came from: Sequence(3) is 01 02 03.
std::string Sequence(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += static_cast<char>(i);
    return s;
}

// Items with only Value set, which is the form EncodeData reads.
TQDDataArray Values(std::initializer_list<uint64_t> v) {
    TQDDataArray a;
    for (uint64_t x : v) {
        TQDDataItem item;
        item.Value = x;
        a.push_back(item);
    }
    return a;
}

// Keeps only Value of each item and drops Numbers and Text, so group and text results need their
// own checks.
std::vector<uint64_t> ValuesOf(const TQDDataArray& a) {
    std::vector<uint64_t> v;
    for (const auto& item : a) v.push_back(item.Value);
    return v;
}

}  // namespace

TEST(DecodeData, ScalarsAreLittleEndianAndBytesBeyondTheFormatAreIgnored) {
    // With bytes 01..08: w takes 01 02 giving 0x0201, w takes 03 04, f takes 05 06 07 giving
    // 0x070605, and b takes 08.
    const auto a = DecodeData(Sequence(8), "wwfb");
    EXPECT_EQ(ValuesOf(a), (std::vector<uint64_t>{0x0201, 0x0403, 0x070605, 0x08}));

    // q reads eight bytes, * skips byte 09 and b reads 0x0A; the space is passed over and bytes 0B
    // and 0C are never read.
    const auto q = DecodeData(Sequence(12), "q * b");
    EXPECT_EQ(ValuesOf(q), (std::vector<uint64_t>{0x0807060504030201ULL, 0x0A}));
    // An empty format yields no items, whatever the buffer holds.
    EXPECT_TRUE(DecodeData(Sequence(4), "").empty());
}

TEST(DecodeData, GroupsCollectTheirFieldsIntoNumbers) {
    // The leading b gives Value 1. Each (bbb) then yields one item whose three bytes go to Numbers
    // while its Value stays 0, so 13 bytes make 5 items.
    const auto a = DecodeData(Sequence(13), "b(bbb)(bbb)(bbb)(bbb)");
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0].Value, 1u);
    EXPECT_TRUE(a[0].Numbers.empty());
    EXPECT_EQ(a[1].Numbers, (TIntegerArray{2, 3, 4}));
    EXPECT_EQ(a[4].Numbers, (TIntegerArray{11, 12, 13}));
    EXPECT_EQ(a[4].Value, 0u);

    // A space between groups is skipped, just like a space between letters.
    const auto spaced = DecodeData(Sequence(6), "(bbb) (bbb)");
    ASSERT_EQ(spaced.size(), 2u);
    EXPECT_EQ(spaced[1].Numbers, (TIntegerArray{4, 5, 6}));

    // w, f and d inside a group; d keeps all 32 bits; * skips inside a group too.
    const auto mixed = DecodeData(Bytes({1, 2, 3, 4, 5, 6, 0xFF, 0xFF, 0xFF, 0xFF}), "(w*fd)");
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].Numbers, (TIntegerArray{0x0201, 0x060504, -1}));

    // Sixteen fields is the most a group may hold; seventeen is refused further down.
    const auto sixteen = DecodeData(Sequence(16), "(bbbbbbbbbbbbbbbb)");
    ASSERT_EQ(sixteen.size(), 1u);
    EXPECT_EQ(sixteen[0].Numbers.size(), 16u);
}

TEST(DecodeData, DFieldsCarryNumberAndRawText) {
    // Twelve bytes for the three d fields, then two 4-byte texts, then the words 01 00 and 02 00.
    std::string buf = Sequence(12) + "ABCD" + "EFGH" + Bytes({1, 0, 2, 0});
    // D reads four bytes as both Text and a little-endian Value, so "ABCD" gives 0x44434241, with
    // 'A' in the low byte.
    const auto a = DecodeData(buf, "dddD Dww");
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[3].Text, "ABCD");
    EXPECT_EQ(a[3].Value, 0x44434241u);
    EXPECT_EQ(a[4].Text, "EFGH");
    EXPECT_TRUE(a[5].Text.empty());
    EXPECT_EQ(a[6].Value, 2u);
}

TEST(DecodeData, ShortStringBufferReadsFFBeyondItsEnd) {
    // Only three bytes are there for a 4-byte d. The missing top byte reads as 0xFF, giving
    // 0xFF302010 rather than an error.
    const auto a = DecodeData(Bytes({0x10, 0x20, 0x30}), "d");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Value, 0xFF302010u);
}

TEST(DecodeData, BadFormatsRaiseWithTheLetter) {
    struct Case {
        const char* format;
        const char* message;
    };
    // Decoding does not know k or t, though encoding takes them. A stray ')', a nested '(', and q
    // or D inside a group are refused too, each named in the message.
    const Case cases[] = {
        {"bk", "Unknown format char \"k\""},
        {"t", "Unknown format char \"t\""},
        {"bx", "Unknown format char \"x\""},
        {"b)", "Unknown format char \")\""},
        {"(b(b))", "Unknown format char \"(\""},
        {"(bq)", "Unknown format char \"q\""},
        {"(bD)", "Unknown format char \"D\""},
    };
    // 64 zero bytes cover every format here, so each throw comes from the format alone.
    const std::string buf(64, '\0');
    for (const auto& c : cases) {
        try {
            DecodeData(buf, c.format);
            ADD_FAILURE() << c.format << " decoded";
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.format;
        }
    }
    EXPECT_THROW(DecodeData(buf, "(bbbbbbbbbbbbbbbbb)"), FormatError);  // 17 fields
    // A group still open at the end of the format is refused as well.
    EXPECT_THROW(DecodeData(buf, "b(bb"), FormatError);
}

TEST(EncodeData, WritesLowBitsLittleEndianAndStopsWhenValuesRunOut) {
    struct Case {
        const char* format;
        TQDDataArray values;
        std::string expected;
    };
    // Each value is written low byte first at its letter's width. 1 as w gives 01 00 and
    // 0xC0A80001 as d gives 01 00 A8 C0, after which the values are used up and the remaining
    // letters write nothing. Narrow letters keep only the low bytes, so 0x1234 through b gives
    // 0x34. k writes eight bytes, and a value beyond the format's last letter is dropped.
    const Case cases[] = {
        {"wd d d d d w w", Values({1, 0xC0A80001}), Bytes({0x01, 0x00, 0x01, 0x00, 0xA8, 0xC0})},
        {"b", Values({0x1234}), Bytes({0x34})},
        {"f", Values({0xAABBCCDD}), Bytes({0xDD, 0xCC, 0xBB})},
        {"k dd bb bb bb bb b", Values({0x0102030405060708ULL}),
         Bytes({8, 7, 6, 5, 4, 3, 2, 1})},
        {"q b", Values({1, 2, 3}), Bytes({1, 0, 0, 0, 0, 0, 0, 0, 2})},
        {"", Values({1, 2}), ""},
        {"bD", Values({7}), Bytes({7})},  // letters after the last value are not looked at
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeData(c.format, c.values), c.expected) << c.format;
}

TEST(EncodeData, TimeLetterConvertsACalendarValueToDeviceTime) {
    TQDDataArray v(1);
    v[0].Value = DateTimeToValue(EncodeDateTime(2010, 1, 2, 0, 0, 1));
    // t first turns the calendar value into device seconds: one day and one second after the epoch
    // is 0x015181, written as 81 51 01 00.
    EXPECT_EQ(EncodeData("t", v), Bytes({0x81, 0x51, 0x01, 0x00}));  // 86401
}

TEST(EncodeData, LettersOnlyAnswersUseAreRefused) {
    // The letters that only apply when reading an answer (D, the * skip and the group brackets)
    // are refused when encoding, and so is an unknown letter.
    for (const char* f : {"D", "*", "(", ")", "x"}) {
        try {
            EncodeData(f, Values({1}));
            ADD_FAILURE() << f << " encoded";
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown format char \"") + f + "\"");
        }
    }
}

TEST(MakeDataAndDataToText, LooseValuesAndLogForm) {
    // MakeData takes mixed loose values. A signed 32-bit -1 keeps only its 32 bits, a 64-bit -1
    // fills all 64, true becomes 1, and a string goes to Text with Value 0.
    const auto a = MakeData({int32_t{-1}, int64_t{-1}, true, std::string("ab"), uint32_t{0x2A}});
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0].Value, 0xFFFFFFFFu);  // 32-bit values stay in the low half
    EXPECT_EQ(a[1].Value, ~uint64_t{0});
    EXPECT_EQ(a[2].Value, 1u);
    EXPECT_EQ(a[3].Text, "ab");
    EXPECT_EQ(a[3].Value, 0u);

    // DataToText prints numbers as $-prefixed uppercase hex and strings in double quotes, joined
    // by comma and space. The next case shows 0x100000001 printing as $1, the low 32 bits only.
    EXPECT_EQ(DataToText(MakeData({5, 0x2A, std::string("ab")})), "$5, $2A, \"ab\"");
    EXPECT_EQ(DataToText(MakeData({0, uint64_t{0x100000001ULL}})), "$0, $1");
    EXPECT_EQ(DataToText({}), "");
}

TEST(DeviceTime, ConversionsAndRounding) {
    // Device time counts seconds from the device epoch, 2010-01-01 00:00.
    EXPECT_EQ(DateTimeToDevTime(EncodeDateTime(2010, 1, 1)), 0u);
    EXPECT_EQ(DateTimeToDevTime(EncodeDateTime(2010, 1, 2, 0, 0, 1)), 86401u);
    // Device dates count days from the epoch, rounded to the nearest day: 11:59 on 2 January is
    // still day 1, while 12:01 is day 2.
    EXPECT_EQ(DateTimeToDevDate(EncodeDateTime(2010, 1, 2, 11, 59)), 1u);
    EXPECT_EQ(DateTimeToDevDate(EncodeDateTime(2010, 1, 2, 12, 1)), 2u);
    // TDateTime counts in days, so 3 × 86400 device seconds is kDevEpoch + 3.
    EXPECT_EQ(DevTimeToDateTime(86400 * 3), kDevEpoch + 3);
    // Both ends of the range survive a round trip, including the full 32-bit maximum.
    EXPECT_EQ(DateTimeToDevTime(DevTimeToDateTime(kDevTimeLongMax)), kDevTimeLongMax);
    EXPECT_EQ(DateTimeToDevTime(DevTimeToDateTime(0xFFFFFFFFu)), 0xFFFFFFFFu);
}

TEST(DeviceTime, EncodeDecodeRoundTripIsExactForWholeSeconds) {
    // Whole seconds up to 0xFFFFFFFF come back with no milliseconds and re-encode to the same
    // count through the split calendar fields.
    for (uint32_t s : {0u, 1u, 59u, 86399u, 123456789u, 943718340u, 0xFFFFFFFFu}) {
        const auto p = DecodeDateTime(DevTimeToDateTime(s));
        EXPECT_EQ(p.msec, 0) << s;
        EXPECT_EQ(DateTimeToDevTime(EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second)), s);
    }
    // A leap day with milliseconds splits back into the same seven fields.
    const auto p = DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ((std::vector<int>{p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec}),
              (std::vector<int>{2024, 2, 29, 23, 59, 59, 999}));
    // 29 February of a non-leap year is refused rather than rolled into March.
    EXPECT_THROW(EncodeDateTime(2023, 2, 29), ConvertError);
}

TEST(FormatDateTime, PatternLetters) {
    // t is 2021-03-05 08:07:06.045, chosen so that every field has a distinct value.
    const TDateTime t = EncodeDateTime(2021, 3, 5, 8, 7, 6, 45);
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // Letters match in either case. mm means minutes right after an hour and month otherwise; n
    // and nn give minutes. z prints milliseconds unpadded and zzz to three digits. Text in double
    // or single quotes is copied without its quotes, and brackets are copied as they are.
    const Case cases[] = {
        {"dd-mm-yyyy hh:mm:ss", "05-03-2021 08:07:06"},
        {"dd-mm-yy  hh:mm:ss", "05-03-21  08:07:06"},
        {"DD-MM-YYYY HH:MM", "05-03-2021 08:07"},
        {"d.m.yy h:n:s", "5.3.21 8:7:6"},
        {"hh:nn:ss.zzz", "08:07:06.045"},
        {"s.z", "6.45"},
        {"mm hh mm", "03 08 07"},
        {"\"dd\" dd 'mm' mm", "dd 05 mm 03"},
        {"[dd]", "[05]"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.expected) << c.pattern;
    // DevTimeToText formats device seconds: 86401 is 2 January 2010, one second past midnight.
    EXPECT_EQ(DevTimeToText("dd-mm-yyyy hh:mm:ss", 86401), "02-01-2010 00:00:01");
}

TEST(TextToDevTime, AcceptedForms) {
    struct Case {
        uint32_t (*parse)(std::string_view);
        const char* text;
        uint32_t expected;
    };
    // Two-digit years mean 20yy. Date and time are split by a space or an underscore, one-digit
    // fields are accepted, and a date alone means midnight. The HM forms drop the seconds and the
    // Long form takes four-digit years. A later time such as 01-01-2050 gives the same count as
    // 27-11-2039 15:59, while the minute before gives 60 less.
    const Case cases[] = {
        {TextToDevTime, "01-01-10 00:00:00", 0},
        {TextToDevTime, "02-01-10_00:00:01", 86401},
        {TextToDevTime, "2-1-10 0:0:1", 86401},
        {TextToDevTime, "02-01-10", 86400},
        {TextToDevTimeHM, "02-01-10 00:01", 86460},
        {TextToDevTimeHMLong, "02-01-2010 00:01", 86460},
        {TextToDevTimeHMLong, "01-01-2050 00:00", 943718340},
        {TextToDevTimeHMLong, "27-11-2039 15:59", 943718340},
        {TextToDevTimeHMLong, "27-11-2039 15:58", 943718280},
        // "24:00" is the end of the day: 00:00 of the next one.
        {TextToDevTimeHM, "05-03-2021 24:00", 352684800},
        {TextToDevTimeHM, "31-12-20 24:00", TextToDevTimeHM("01-01-21 00:00")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.parse(c.text), c.expected) << c.text;
    // TextToDevDate takes a date alone: 02-01-10 is day 1.
    EXPECT_EQ(TextToDevDate("02-01-10"), 1u);
    EXPECT_EQ(TextToDevDate("31-12-99"), DateTimeToDevDate(EncodeDateTime(2099, 12, 31)));
}

TEST(TextToDevTime, BadTextRaisesConvertError) {
    // Each text fails one check: day 32, month 13, 29 February 2021, hour 24 with seconds, minute
    // or second 60, slashes, trailing text, a three-digit day, an hour with no minutes, 24:01 and
    // 25:00.
    for (const char* text : {"", "32-01-10 00:00:00", "01-13-10 00:00:00", "29-02-21 00:00:00",
                             "01-01-10 24:00:00", "01-01-10 00:60:00", "01-01-10 00:00:60",
                             "01/01/10 00:00:00", "01-01-10 00:00:00x", "01-01-10x", "abc",
                             "001-01-10", "01-01-10 00", "01-01-10 24:01", "01-01-10 25:00"}) {
        EXPECT_THROW(TextToDevTime(text), ConvertError) << text;
    }
    // The date-only parser refuses a time part, and it refuses day 00.
    EXPECT_THROW(TextToDevDate("01-01-10 00:00"), ConvertError);
    EXPECT_THROW(TextToDevDate("00-01-10"), ConvertError);
}

// Before the device epoch a time would wrap round into the 2140s: it is
// taken as the epoch instead.
TEST(TextToDevTime, BeforeTheEpochIsTheEpoch) {
    // All four parsers clamp, whether the year has two digits or four.
    EXPECT_EQ(TextToDevTimeHMLong("31-12-2009 23:59"), 0u);
    EXPECT_EQ(TextToDevTimeHM("01-01-05 00:00"), 0u);
    EXPECT_EQ(TextToDevTime("31-12-1999 12:00:00"), 0u);
    // For the date parser the clamp gives day 0.
    EXPECT_EQ(TextToDevDate("01-06-2009"), 0u);
}

TEST(ByteHelpers, HexIntegersAndSwaps) {
    // HexToInt64 reads up to 16 significant hex digits as a 64-bit pattern, so sixteen Fs give -1.
    // Extra leading zeros are allowed. A 17th significant digit, a sign, a space, a non-hex letter
    // or empty text is refused, and the message quotes the text after a $.
    EXPECT_EQ(HexToInt64("1A"), 0x1A);
    EXPECT_EQ(HexToInt64("ffffffffffffffff"), -1);
    EXPECT_EQ(HexToInt64("00000000000000000001"), 1);
    for (const char* bad : {"", "G1", "1 2", "-1", "10000000000000000"}) {
        try {
            HexToInt64(bad);
            ADD_FAILURE() << bad;
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "\"$" + std::string(bad) + "\" is an invalid integer");
        }
    }
    // Int64ToHex16 pads to 16 uppercase digits. LittleEndianBytes writes the requested number of
    // low bytes, low byte first.
    EXPECT_EQ(Int64ToHex16(0xABC), "0000000000000ABC");
    EXPECT_EQ(SwapBytes64(0x0102030405060708ULL), 0x0807060504030201ULL);
    EXPECT_EQ(LittleEndianBytes(0x010203, 3), Bytes({3, 2, 1}));
    EXPECT_EQ(LittleEndianBytes(1, 8).size(), 8u);

    // 0xDF is 1101 1111: bits 7 and 6 become the flags, and the low five bits give number 0x1F.
    const TOutByte o = UnpackOutByte(0xDF);
    EXPECT_EQ(o.number, 0x1F);
    EXPECT_TRUE(o.flag7);
    EXPECT_TRUE(o.flag6);
    // PackOutByte keeps only the low five bits of the number: 0x25 loses bit 5 and with flag7
    // gives 0x85, while 3 with flag6 gives 0x43.
    EXPECT_EQ(PackOutByte(0x25, true, false), 0x85);
    EXPECT_EQ(PackOutByte(3, false, true), 0x43);
}

TEST(ByteHelpers, HexBytesBothWays) {
    // BytesToHex writes uppercase pairs separated by single spaces.
    EXPECT_EQ(BytesToHex(Bytes({0xFD, 0x00, 0x01})), "FD 00 01");
    EXPECT_EQ(BytesToHex(""), "");
    // HexToBytes takes pairs in either case, with or without whitespace between them. A lone
    // digit, a split pair, a non-hex letter or a 0x prefix is refused.
    EXPECT_EQ(HexToBytes("FD 00 01"), Bytes({0xFD, 0, 1}));
    EXPECT_EQ(HexToBytes("fd0001"), Bytes({0xFD, 0, 1}));
    EXPECT_EQ(HexToBytes("  FD00  01\n"), Bytes({0xFD, 0, 1}));
    for (const char* bad : {"F", "FD 0", "F D", "FG", "0x01"})
        EXPECT_THROW(HexToBytes(bad), ConvertError) << bad;
}

TEST(MessageQuotes, LongTextIsCutAtACharacterBoundary) {
    // 80 two-byte UTF-8 characters make 160 bytes but only 80 characters, exactly the cut-off
    // length.
    const std::string cyr80 = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "ж";  // two bytes each
        return s;
    }();
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"abc", "\"abc\""},
        {std::string(80, 'a'), "\"" + std::string(80, 'a') + "\""},
        {std::string(81, 'a'), "\"" + std::string(80, 'a') + "…\""},
        {cyr80, "\"" + cyr80 + "\""},
        {cyr80 + "ж", "\"" + cyr80 + "…\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteForMessage(c.text), c.quoted) << c.text;

    // The conversions quote what they could not read the same way.
    const std::string huge(1 << 20, '9');
    // The unary + turns each captureless lambda into a plain function pointer, so all three share
    // one type in the initializer list.
    for (auto convert : {+[](const std::string& t) { TextToDevTime(t); },
                         +[](const std::string& t) { HexToInt64(t + "G"); },
                         +[](const std::string& t) { HexToBytes(t + "G"); }}) {
        try {
            convert(huge);
            ADD_FAILURE();
        } catch (const ConvertError& e) {
            EXPECT_LT(std::string(e.what()).size(), 200u);
            // HexToInt64 quotes its text after a $, which uses one of the 80 kept characters, so
            // only 79 nines are looked for.
            EXPECT_NE(std::string(e.what()).find(std::string(79, '9') + "…\""), std::string::npos);
        }
    }
}

TEST(Base64, DecodesAcrossLineBreaksAndIgnoresAShortTail) {
    // Each full group of four characters gives three bytes; = padding shortens the last group to
    // two bytes or one.
    EXPECT_EQ(Base64DecodeText("TWFu"), "Man");
    EXPECT_EQ(Base64DecodeText("TWE="), "Ma");
    EXPECT_EQ(Base64DecodeText("TQ=="), "M");
    const std::string text = "SGVsbG8sIHdvcmxkIQ==";
    EXPECT_EQ(Base64DecodeText(text), "Hello, world!");
    // Line breaks and spaces inside the text are skipped.
    EXPECT_EQ(Base64DecodeText("SGVsbG8s\r\nIHdv cmxk\nIQ=="), "Hello, world!");
    EXPECT_EQ(Base64DecodeText("TWFuTW"), "Man");  // trailing two characters ignored
    EXPECT_EQ(Base64DecodeText(""), "");

    // Longer than one 76-character block.
    std::string bytes;
    // The bytes 0..199 make 66 full groups plus a final two-byte group padded with one =, 268
    // characters in all.
    for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i);
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // A reference encoder: each step packs up to three bytes into a 24-bit number and emits four
    // 6-bit indexes, writing = where bytes are missing.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
        encoded += kAlphabet[(n >> 18) & 63];
        encoded += kAlphabet[(n >> 12) & 63];
        encoded += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        encoded += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    std::string broken;
    // The same text cut into 60-character lines ending in CRLF, which the decoder must skip.
    for (std::size_t i = 0; i < encoded.size(); i += 60) broken += encoded.substr(i, 60) + "\r\n";
    EXPECT_EQ(Base64DecodeText(encoded), bytes);
    EXPECT_EQ(Base64DecodeText(broken), bytes);
}
