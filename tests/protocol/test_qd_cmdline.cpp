#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/qd_cmd.h"
#include "protocol/qd_cmdline.h"

using namespace qd;

namespace {

const TDateTime kNow = EncodeDateTime(2021, 12, 25, 8, 30, 0);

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
    auto c = ParseCommandLine("5.get_version2 1", kNow);
    EXPECT_EQ(c.address, 5);
    EXPECT_EQ(c.name, "get_version2");
    EXPECT_EQ(Items(c.args), (std::vector<Item>{{1, ""}}));
    EXPECT_TRUE(c.tags.empty());

    c = ParseCommandLine("get_version|3", kNow);
    EXPECT_FALSE(c.address);
    EXPECT_EQ(c.name, "get_version");
    EXPECT_TRUE(c.args.empty());
    EXPECT_EQ(Items(c.tags), (std::vector<Item>{{3, ""}}));

    c = ParseCommandLine("$1F.!get_time 1 2|x,$10", kNow);
    EXPECT_EQ(c.address, 0x1F);
    EXPECT_EQ(c.name, "!get_time");  // the engine strips the "!"
    EXPECT_EQ(Items(c.args), (std::vector<Item>{{1, ""}, {2, ""}}));
    EXPECT_EQ(Items(c.tags), (std::vector<Item>{{0, "x"}, {16, ""}}));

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
        const auto line = std::string("write_port ") + c.args;
        EXPECT_EQ(Items(ParseCommandLine(line, kNow).args), c.expected) << c.args;
    }
}

TEST(CommandLine, TimeAndDateItems) {
    const auto c = ParseCommandLine("set_time @01-01-10_00:00:00 @now &now &02-01-10 @25-12-21_08:30:00", kNow);
    const std::vector<Item> expected{
        {0, "@01-01-10_00:00:00"},
        {DateTimeToDevTime(kNow), "@now"},
        {DateTimeToDevDate(kNow), "&now"},
        {1, "&02-01-10"},
        {DateTimeToDevTime(kNow), "@25-12-21_08:30:00"},
    };
    EXPECT_EQ(Items(c.args), expected);
    EXPECT_EQ(EncodeData(FindRequest("set_time")->format, c.args), std::string(4, '\0'));

    for (const char* bad : {"set_time @32-01-10_00:00:00", "set_time @now2", "set_key &13-13-13",
                            "set_time @", "x.get_time", ".get_time", "$10000.get_time",
                            "-256.get_time", "99999999999.get_time"}) {
        EXPECT_THROW(ParseCommandLine(bad, kNow), ConvertError) << bad;
    }
}

TEST(CommandLine, TextArgumentEncodesAsZeroAndShowsQuoted) {
    const auto c = ParseCommandLine("get_shleif abc", kNow);
    EXPECT_EQ(EncodeData(FindRequest(c.name)->format, c.args), std::string(1, '\0'));
    EXPECT_EQ(MakeQueryText(1, c.name, c.args, c.tags, 4), "[0001], get_shleif\"abc\"  @    => 4");
}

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
    const Case cases[] = {
        {"1", -1}, {"01", -1}, {"FF", -255}, {"0001", 1}, {"0100", 0x100},
        {"ffff", 0xFFFF}, {"00001", 1}, {" 0001 ", 1}, {"000", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AddressFromText(c.text), c.address) << c.text;
    for (const char* bad : {"", "  ", "G1", "$0001", "0x01", "-1", "100", "10000"})
        EXPECT_THROW(AddressFromText(bad), ConvertError) << bad;
}
