/*
 * Checks ParseCommandLine, which splits a line into an optional address prefix before '.', a name,
 * arguments, and tags after '|'. Each item becomes a value with its text, and when the request
 * table knows the name, each argument is checked against its field. '@' times and '&' dates
 * resolve against the fixed kNow, so expected values never depend on the clock. MakeQueryText
 * renders an exchange as one line and cuts runaway text. AddressFromText lets the count of hex
 * digits choose two-byte or one-byte addressing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/qd_cmd.h"
#include "protocol/qd_cmdline.h"

using namespace qd;

namespace {

const TDateTime kNow = EncodeDateTime(2021, 12, 25, 8, 30, 0);

// Plain copy of one item's Value and Text with defaulted equality, so whole item lists compare and
// print in one EXPECT_EQ.
struct Item {
    uint64_t value;
    std::string text;
    bool operator==(const Item&) const = default;
};

std::vector<Item> Items(const TQDDataArray& a) {
    std::vector<Item> v;
    for (const auto& x : a) v.push_back({x.Value, x.Text});
    return v;
}

std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << "{" << i.value << ", \"" << i.text << "\"}";
}

}  // namespace

TEST(CommandLine, AddressPrefixNameArgumentsAndTags) {
    // The prefix before '.' is the address and the name runs to the first space, so the trailing 2
    // stays part of get_version2.
    auto c = ParseCommandLine("5.get_version2 1", kNow);
    EXPECT_EQ(c.address, 5);
    EXPECT_EQ(c.name, "get_version2");
    EXPECT_EQ(Items(c.args), (std::vector<Item>{{1, ""}}));
    EXPECT_TRUE(c.tags.empty());

    // With no prefix the address is empty rather than 0; an explicit 0 further down is kept as 0.
    c = ParseCommandLine("get_version|3", kNow);
    EXPECT_FALSE(c.address);
    EXPECT_EQ(c.name, "get_version");
    EXPECT_TRUE(c.args.empty());
    EXPECT_EQ(Items(c.tags), (std::vector<Item>{{3, ""}}));

    // '$' marks hex in the address as in items. Tags split like arguments, and "x", not a number,
    // becomes text with value 0.
    c = ParseCommandLine("$1F.!get_time 1 2|x,$10", kNow);
    EXPECT_EQ(c.address, 0x1F);
    EXPECT_EQ(c.name, "!get_time");  // the engine strips the "!"
    EXPECT_EQ(Items(c.args), (std::vector<Item>{{1, ""}, {2, ""}}));
    EXPECT_EQ(Items(c.tags), (std::vector<Item>{{0, "x"}, {16, ""}}));

    // A negative address means one-byte addressing; it stays -3 here and is sent as the single
    // byte 03.
    c = ParseCommandLine("-3.QD243_get_version", kNow);
    EXPECT_EQ(c.address, -3);
    EXPECT_EQ(c.name, "QD243_get_version");

    c = ParseCommandLine("0.get_time", kNow);  // refused later by the submission
    EXPECT_EQ(c.address, 0);
}

TEST(CommandLine, ItemSplitting) {
    struct Case {
        const char* args;
        std::vector<Item> expected;
    };
    // Commas and runs of spaces both separate, and an empty item between commas or at either end
    // is 0. Quotes group text with separators, and a doubled quote stands for one. -1 and sixteen
    // F digits both give all 64 bits set. A 0x prefix, a lone '$' or '-', and 2^64 itself are not
    // numbers and stay text with value 0.
    const Case cases[] = {
        {"1,2 3", {{1, ""}, {2, ""}, {3, ""}}},
        {"1    2 ,  3", {{1, ""}, {2, ""}, {3, ""}}},
        {"1,,3", {{1, ""}, {0, ""}, {3, ""}}},
        {"1,", {{1, ""}, {0, ""}}},
        {",1", {{0, ""}, {1, ""}}},
        {"\"a, b c\",2", {{0, "a, b c"}, {2, ""}}},
        {"\"say \"\"hi\"\"\"", {{0, "say \"hi\""}}},
        {"abc", {{0, "abc"}}},
        {"-1 $ff $FFFFFFFFFFFFFFFF 18446744073709551615",
         {{~uint64_t{0}, ""}, {255, ""}, {~uint64_t{0}, ""}, {~uint64_t{0}, ""}}},
        {"1x $ $G 18446744073709551616 - 0x10",
         {{0, "1x"}, {0, "$"}, {0, "$G"}, {0, "18446744073709551616"}, {0, "-"}, {0, "0x10"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // A name the request table does not know: its items are split, never checked.
        const auto line = std::string("no_such_command ") + c.args;
        EXPECT_EQ(Items(ParseCommandLine(line, kNow).args), c.expected) << c.args;
    }
}

TEST(CommandLine, TimeAndDateItems) {
    // Values count from 01-01-10: midnight of that day is time 0 and 02-01-10 is date 1. A written
    // time equal to kNow gives the same value as @now.
    const auto c = ParseCommandLine("set_time @01-01-10_00:00:00 @now &now &02-01-10 @25-12-21_08:30:00", kNow);
    const std::vector<Item> expected{
        {0, "@01-01-10_00:00:00"},
        {DateTimeToDevTime(kNow), "@now"},
        {DateTimeToDevDate(kNow), "&now"},
        {1, "&02-01-10"},
        {DateTimeToDevTime(kNow), "@25-12-21_08:30:00"},
    };
    EXPECT_EQ(Items(c.args), expected);
    // set_time's format takes one 4-byte field, so only the first item, value 0, is sent.
    EXPECT_EQ(EncodeData(FindRequest("set_time")->format, c.args), std::string(4, '\0'));

    // An impossible day, an unknown word after '@' or an empty '@', and month 13 all throw
    // ConvertError. So do prefixes that are not numbers, are empty, or exceed both address forms
    // (above FFFF, below -255, beyond int).
    for (const char* bad : {"set_time @32-01-10_00:00:00", "set_time @now2", "set_key &13-13-13",
                            "set_time @", "x.get_time", ".get_time", "$10000.get_time",
                            "-256.get_time", "99999999999.get_time"}) {
        EXPECT_THROW(ParseCommandLine(bad, kNow), ConvertError) << bad;
    }
}

TEST(CommandLine, TextBeyondTheFormatIsKeptAndShowsQuoted) {
    // get_shleif sends one byte: "abc" meets no field and is not sent.
    const auto c = ParseCommandLine("get_shleif 3 abc|tag", kNow);
    EXPECT_EQ(EncodeData(FindRequest(c.name)->format, c.args), std::string(1, '\x03'));
    // Items past the format stay in args, so the text still lists them. Numbers print as '$' and
    // hex, and texts in quotes. Tags follow '@' and the group follows "=>".
    EXPECT_EQ(MakeQueryText(1, c.name, c.args, c.tags, 4), "[0001], get_shleif$3, \"abc\"  @  \"tag\"  => 4");
}

// Every form an argument may take, with the bytes it has always been sent as.
TEST(CommandLine, ValidArgumentsKeepTheirEncoding) {
    const std::string now = BytesToHex(LittleEndianBytes(DateTimeToDevTime(kNow), 4));
    // Example: $5F2B4C10 and 1596673040 are one number, sent little-endian as 10 4C 2B 5F.
    // Negatives down to the signed minimum wrap, so -1 is FF and -128 is 80. In a "t" field 86401
    // = 0x015181 gives 81 51 01 00, and the same second written as a time agrees. The date
    // 02-01-10 is day 1, sent as 86400 = 0x015180 seconds.
    const struct {
        const char* line;
        std::string payload;
    } cases[] = {
        {"set_time $5F2B4C10", "10 4C 2B 5F"},
        {"set_time 1596673040", "10 4C 2B 5F"},
        {"set_time $00000000000000005F2B4C10", "10 4C 2B 5F"},  // leading zeros do not count
        {"set_time 4294967295", "FF FF FF FF"},
        {"set_time -1", "FF FF FF FF"},
        {"set_time -2147483648", "00 00 00 80"},
        {"set_time @01-01-10_00:00:00", "00 00 00 00"},
        {"set_time @now", now},
        {"!set_time \"@now\"", now},
        {"get_shleif 0", "00"},
        {"get_shleif 255", "FF"},
        {"get_shleif $ff", "FF"},
        {"get_shleif +7", "07"},
        {"get_shleif -1", "FF"},
        {"get_shleif -128", "80"},
        {"get_shleif \"5\"", "05"},
        {"mask_shleif 3,,", "03 00"},  // an empty item is 0
        {"mask_shleif ,", "00 00"},
        {"set_user_blink 1 65535 -32768 &02-01-10 &now", "01 FF FF 00 80 01 00 " +
             BytesToHex(LittleEndianBytes(DateTimeToDevDate(kNow), 2))},
        {"find_key $FFFFFFFFFFFFFFFF", "FF FF FF FF FF FF FF FF"},
        {"find_key 18446744073709551615", "FF FF FF FF FF FF FF FF"},
        {"find_key -9223372036854775808", "00 00 00 00 00 00 00 80"},
        {"find_key $0102030405060708", "08 07 06 05 04 03 02 01"},
        {"imit_key 2 @now", "02 " + now + " 00 00 00 00"},
        {"write_schcod2 1 $FFFFFF 2 $FFFFFF", "01 FF FF FF 00 02 FF FF FF"},
        // A "t" field takes device seconds, a device time or a device date.
        {"write_schcod2 1 86401 2 3", "01 81 51 01 00 02 03 00 00"},
        {"write_schcod2 1 @02-01-10_00:00:01 2 3", "01 81 51 01 00 02 03 00 00"},
        {"write_schcod2 1 &02-01-10 2 3", "01 80 51 01 00 02 03 00 00"},
        {"write_schcod2 1 @now", "01 " + now},
        {"get_version abc 5", ""},  // no field to meet
    };
    for (const auto& c : cases) {
        const TCommandLine line = ParseCommandLine(c.line, kNow);
        // FindRequest knows only the bare name, so a leading '!' is dropped before encoding.
        const std::string name = line.name[0] == '!' ? line.name.substr(1) : line.name;
        EXPECT_EQ(BytesToHex(EncodeData(FindRequest(name)->format, line.args)), c.payload) << c.line;
    }
}

TEST(CommandLine, ArgumentsThatDoNotFitTheirFieldAreRefusedByName) {
    // A known command checks each argument as it parses and throws ArgumentError with the 1-based
    // index. Its message names the command, quotes the argument and gives the reason. A field's
    // range runs from the signed minimum to the unsigned maximum, for example -128..255 for one
    // byte. A "t" field and a time item in a 2-byte field show a range from 0. For an 8-byte
    // field, overflow is reported as too large.
    const struct {
        std::string line;
        int index;
        std::string message;
    } cases[] = {
        {"set_time 5F2B4C10", 1,
         "set_time: argument 1 \"5F2B4C10\" is not a number (decimal, or hexadecimal after \"$\")"},
        {"set_time 0x10", 1, "\"0x10\" is not a number"},
        {"set_time $", 1, "\"$\" is not a number"},
        {"set_time -", 1, "\"-\" is not a number"},
        {"set_time \"1 2\"", 1, "\"1 2\" is not a number"},
        {"!get_shleif abc", 1, "get_shleif: argument 1 \"abc\" is not a number"},
        {"5.mask_shleif 3 x", 2, "mask_shleif: argument 2 \"x\""},
        {"find_key $12345678901234567", 1,
         "find_key: argument 1 \"$12345678901234567\" is too large for its 8-byte field"},
        {"find_key 123456789012345678901", 1, "is too large for its 8-byte field"},
        {"find_key -9223372036854775809", 1, "is too large for its 8-byte field"},
        {"get_shleif 256", 1, "get_shleif: argument 1 \"256\" does not fit its 1-byte field (-128..255)"},
        {"get_shleif $100", 1, "\"$100\" does not fit its 1-byte field"},
        {"get_shleif -129", 1, "\"-129\" does not fit its 1-byte field"},
        {"set_user_blink 1 65536", 2, "\"65536\" does not fit its 2-byte field (-32768..65535)"},
        {"set_user_blink 1 @now", 2, "\"@now\" does not fit its 2-byte field (0..65535)"},
        {"write_schcod2 1 2 3 $1000000", 4, "\"$1000000\" does not fit its 3-byte field"},
        {"write_schcod2 1 -1", 2, "\"-1\" does not fit its 4-byte field (0..4294967295)"},
        {"set_time $100000000", 1, "does not fit its 4-byte field (-2147483648..4294967295)"},
    };
    for (const auto& c : cases) {
        try {
            ParseCommandLine(c.line, kNow);
            ADD_FAILURE() << c.line << ": accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.Index(), c.index) << c.line;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(CommandLine, ARunawayArgumentIsNamedNotEchoed) {
    // A 1 MiB argument, time text or address prefix must fail with a message under 250 bytes that
    // quotes only its first 80 characters and an ellipsis.
    const std::string huge(1 << 20, 'x');
    for (const std::string& line : {"set_time " + huge, "set_time @" + huge, huge + ".get_time"}) {
        try {
            ParseCommandLine(line, kNow);
            ADD_FAILURE() << "accepted";
        } catch (const ConvertError& e) {
            const std::string what = e.what();
            EXPECT_LT(what.size(), 250u) << what.substr(0, 300);
            EXPECT_NE(what.find(std::string(80, 'x') + "…\""), std::string::npos) << what.substr(0, 300);
        }
    }
    // Tags are not checked; in the query text they are cut all the same.
    const auto c = ParseCommandLine("get_time|" + huge, kNow);
    // The huge name prints unquoted and the tag in quotes, each cut to 80 characters and an
    // ellipsis.
    EXPECT_EQ(MakeQueryText(1, huge, c.args, c.tags, 1),
              "[0001], " + std::string(80, 'x') + "…  @  \"" + std::string(80, 'x') + "…\"  => 1");
}

// A two-byte address prints as four hex digits and a comma, and a negative one-byte address as two
// digits without the comma; 0 keeps the two-byte form. The first argument follows the name
// directly and later ones follow ", ".
TEST(QueryText, AddressFormsArgumentsTagsAndGroup) {
    EXPECT_EQ(MakeQueryText(1, "set_time", MakeData({0x5F2B4C10}), {}, 1),
              "[0001], set_time$5F2B4C10  @    => 1");
    EXPECT_EQ(MakeQueryText(0x1234, "!get_time", MakeData({1, 2}), MakeData({std::string("t"), 3}), -1),
              "[1234], !get_time$1, $2  @  \"t\", $3  => -1");
    EXPECT_EQ(MakeQueryText(-0x1A, "QD243_get_version", {}, {}, 0), "[1A] QD243_get_version  @    => 0");
    EXPECT_EQ(MakeQueryText(0, "get_time", {}, {}, 2), "[0000], get_time  @    => 2");
}

TEST(Address, HexTextLengthChoosesTheAddressing) {
    struct Case {
        const char* text;
        int address;
    };
    // Four or more hex digits give a two-byte address, and fewer give a one-byte address returned
    // negative, so FF is -255. "000" has three digits, but minus 0 is still 0. "100" fails as a
    // one-byte 256, "10000" exceeds FFFF, and signs, '$' and 0x prefixes are refused.
    const Case cases[] = {
        {"1", -1}, {"01", -1}, {"FF", -255}, {"0001", 1}, {"0100", 0x100},
        {"ffff", 0xFFFF}, {"00001", 1}, {" 0001 ", 1}, {"000", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AddressFromText(c.text), c.address) << c.text;
    for (const char* bad : {"", "  ", "G1", "$0001", "0x01", "-1", "100", "10000"})
        EXPECT_THROW(AddressFromText(bad), ConvertError) << bad;
}
