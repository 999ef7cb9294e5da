// The command line of zelvarprog-sim: controller groups, addresses, faults,
// and clear refusals.
#include <gtest/gtest.h>

#include "sim/sim_options.h"

namespace qd::sim {
namespace {

std::optional<TSimOptions> Parse(std::vector<std::string> args, std::string* error = nullptr) {
    std::string e;
    bool help = false;
    auto o = ParseSimOptions(args, e, help);
    if (error) *error = e;
    return o;
}

TEST(SimOptions, DefaultsToOneVi8OnLoopbackUdp) {
    auto o = Parse({});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->udp);
    EXPECT_FALSE(o->pty);
    EXPECT_EQ(o->udpAddress, "127.0.0.1");
    EXPECT_EQ(o->udpPort, 10235);
    ASSERT_EQ(o->controllers.size(), 1u);
    EXPECT_EQ(o->controllers[0].model, TModelKind::Vi8);
    EXPECT_EQ(o->controllers[0].address, 1);
}

TEST(SimOptions, GroupsTakeAddressesCountsAndSharedSettings) {
    auto o = Parse({"--pty", "/tmp/x", "--model", "qd6", "--addr", "10", "--count", "3", "--model", "vi8",
                    "--model", "qd243", "--addr", "3F", "--keys", "7", "--drop", "20", "--corrupt", "5%",
                    "--delay", "30", "--seed", "9", "--old-firmware"});
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->udp);  // --pty alone: no UDP
    ASSERT_EQ(o->controllers.size(), 5u);
    const int addresses[] = {0x10, 0x11, 0x12, 1, 0x3F};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(o->controllers[i].address, addresses[i]);
        EXPECT_EQ(o->controllers[i].keys, 7u);
        EXPECT_TRUE(o->controllers[i].oldFirmware);
        EXPECT_EQ(o->controllers[i].index, static_cast<int>(i));
    }
    EXPECT_EQ(o->controllers[4].model, TModelKind::Qd243);
    EXPECT_DOUBLE_EQ(o->faults.drop, 0.2);
    EXPECT_DOUBLE_EQ(o->faults.corrupt, 0.05);
    EXPECT_EQ(o->faults.delayMs, 30u);
    EXPECT_EQ(o->faults.seed, 9u);
}

TEST(SimOptions, BadInputIsRefusedWithAMessage) {
    const std::vector<std::vector<std::string>> bad = {
        {"--udp", "127.0.0.1"},         {"--udp", "127.0.0.1:70000"}, {"--model", "vi9"},
        {"--addr", "0"},                {"--addr", "FB00"},           {"--model", "qd243", "--addr", "40"},
        {"--count", "0"},               {"--drop", "120"},            {"--drop", "x"},
        {"--rc4", "00"},                {"--keys"},                   {"--frobnicate"},
        {"--pty", "/tmp/x", "--multicast", "235.1.1.1"},
    };
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(Parse(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
    std::string e;
    bool help = false;
    EXPECT_FALSE(ParseSimOptions({"--help"}, e, help));
    EXPECT_TRUE(help);
}

}  // namespace
}  // namespace qd::sim
