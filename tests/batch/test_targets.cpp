// The address list: what it accepts, the line an error names, and the
// grouping of targets by the channel they share.
#include <gtest/gtest.h>

#include "batch/batch_targets.h"

namespace {

using namespace qd::batch;

// Blank lines and whole-line or trailing '#' comments yield no target, so eight input lines give
// six targets, while line numbers still count the skipped lines.
TEST(BatchTargets, ReadsEveryKindWithCommentsAndGroupsByChannel) {
    std::string error;
    const auto t = ParseTargets("# site A\n"
                                "udp 127.0.0.1:20001 0001\n"
                                "\n"
                                "serial /tmp/line1 0002   # second floor\n"
                                "UDP 127.0.0.1:20001 0003\r\n"
                                "d2xx 0x1234 0004\n"
                                "udp localhost 5\n"
                                "serial /tmp/line1 0009\n",
                                error);
    ASSERT_TRUE(t) << error;
    ASSERT_EQ(t->size(), 6u);
    EXPECT_EQ((*t)[0].kind, TLinkKind::Udp);
    EXPECT_EQ((*t)[0].port, 20001);
    EXPECT_EQ((*t)[0].address, 1);
    EXPECT_EQ((*t)[0].line, 2);
    EXPECT_EQ((*t)[1].where, "/tmp/line1");
    EXPECT_EQ((*t)[3].location, 0x1234);
    EXPECT_EQ((*t)[4].port, kDefaultUdpPort);
    EXPECT_EQ((*t)[4].address, -5);  // fewer than four digits: one-byte addressing
    // Text() rebuilds the entry from its fields, so the upper-case kind and the trailing CR of the
    // fifth line do not appear.
    EXPECT_EQ((*t)[2].Text(), "udp 127.0.0.1:20001 0003");
    const auto groups = GroupByChannel(*t);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0], (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(groups[1], (std::vector<std::size_t>{1, 5}));
}

// Each bad list must be refused as a whole, and its error must start with the given text.
TEST(BatchTargets, AWrongLineIsNamedAndNothingIsTaken) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"udp 127.0.0.1 0001\ntcp 127.0.0.1 0002\n", "line 2: unknown channel kind \"tcp\""},
        {"udp 127.0.0.1 0001\n\nudp 127.0.0.1:0 0002\n", "line 3: udp wants HOST[:PORT]"},
        {"udp 127.0.0.1:70000 0001\n", "line 1: udp wants HOST[:PORT]"},
        {"udp 127.0.0.1 12G4\n", "line 1: not a controller address"},
        {"udp 127.0.0.1 10000\n", "line 1: not a controller address"},
        {"udp 127.0.0.1 0\n", "line 1: not a controller address"},
        {"serial /dev/ttyS0\n", "line 1: wants KIND WHERE ADDR"},
        {"serial /dev/ttyS0 0001 extra\n", "line 1: wants KIND WHERE ADDR"},
        {"d2xx abc 0001\n", "line 1: d2xx wants a location ID"},
        {"udp 127.0.0.1 0001\nudp 127.0.0.1:10235 0001\n", "line 2: the same controller as line 1"},
        {"udp a;rm 0001\n", "line 1: udp wants a host name"},
        {"# nothing\n\n", "no controllers in the list"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseTargets(c.text, error)) << c.text;
        // rfind from position 0 can match only at the start, so this is a prefix check that leaves
        // room for more detail after it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
}

// The error must name the path and carry the system's reason text.
TEST(BatchTargets, AMissingFileSaysWhichAndWhy) {
    std::string error;
    EXPECT_FALSE(LoadTargets("/nonexistent/targets.txt", error));
    EXPECT_NE(error.find("/nonexistent/targets.txt"), std::string::npos);
    EXPECT_NE(error.find("No such file"), std::string::npos);
}

}  // namespace
