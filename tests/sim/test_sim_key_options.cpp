// The simulator's key options: capacity, version code, negative answers on
// demand and the QD2.43 guards, on the command line and in the controller.
#include <gtest/gtest.h>

#include "sim/sim_options.h"

namespace qd::sim {
namespace {

// Wraps ParseSimOptions, drops the info result and copies the error only when the caller asks for
// it.
std::optional<TSimOptions> Parse(std::vector<std::string> args, std::string* error = nullptr) {
    std::string e;
    TSimInfo info = TSimInfo::None;
    auto o = ParseSimOptions(args, e, info);
    if (error) *error = e;
    return o;
}

TEST(SimKeyOptions, ReachEveryController) {
    // These options come before any --model, yet they reach both controllers of the count. A nack
    // reads command:nth:code. The guard fields are hexadecimal, so "A5" becomes 0xA5 and "D"
    // becomes 0xD.
    auto o = Parse({"--count", "2", "--key-capacity", "2", "--version-code", "0x3420", "--nack",
                    "write_keys_ptr:2:3", "--nack", "delete_key:1:4", "--qd243-erase-guard", "1 2 A5",
                    "--qd243-addr-guard", "A B C D"});
    ASSERT_TRUE(o);
    ASSERT_EQ(o->controllers.size(), 2u);
    for (const TControllerConfig& c : o->controllers) {
        EXPECT_EQ(c.keyCapacity, 2u);
        EXPECT_EQ(c.versionCode, 0x3420);
        ASSERT_EQ(c.nacks.size(), 2u);
        EXPECT_EQ(c.nacks[0].command, "write_keys_ptr");
        EXPECT_EQ(c.nacks[0].nth, 2u);
        EXPECT_EQ(c.nacks[0].code, 3);
        EXPECT_EQ(c.guards.erase0, 1u);
        EXPECT_EQ(c.guards.eraseByte, 0xA5);
        EXPECT_EQ(c.guards.address[3], 0xDu);
    }
    // A config taken from the parse is enough to build a controller that reports the same version
    // code and capacity.
    TSimController controller(o->controllers[0]);
    EXPECT_EQ(controller.VersionCode(), 0x3420);
    EXPECT_EQ(controller.KeyCapacity(), 2u);
}

TEST(SimKeyOptions, RefusalsNameTheOption) {
    // Each entry breaks one rule: an unknown command, an nth of 0, a missing code, a code of 300,
    // a version code of 0 or 12345, an erase guard with two fields or a third field of 100, an
    // address guard with a non-hex field, or a capacity that is not a number.
    const std::vector<std::vector<std::string>> bad = {
        {"--nack", "no_such_command:1:3"}, {"--nack", "write_key:0:3"}, {"--nack", "write_key:1"},
        {"--nack", "write_key:1:300"},     {"--version-code", "0"},      {"--version-code", "12345"},
        {"--qd243-erase-guard", "1 2"},    {"--qd243-erase-guard", "1 2 100"},
        {"--qd243-addr-guard", "1 2 3 X"}, {"--key-capacity", "many"},
    };
    for (const auto& args : bad) {
        std::string error;
        // The error must name the option that failed, taken from args[0].
        EXPECT_FALSE(Parse(args, &error)) << args[1];
        EXPECT_NE(error.find(args[0]), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace qd::sim
