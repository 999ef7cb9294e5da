// Search probes, the found mark, selection by serial number and ID, address
// changes; the QD2.43's own identification, key walk and guard values.
#include "sim_test_util.h"

namespace qd::sim::test {
namespace {

TEST(SimSearch, ProbesAreAnsweredUntilTheControllerIsFound) {
    TSimController c(Config(TModelKind::Vi8, 0x0030));
    auto probe = Send(c, 0xFB00, "get_version2", Payload("get_version2", {1}));
    ASSERT_TRUE(probe.answered);
    ASSERT_EQ(probe.values.size(), 5u);
    EXPECT_EQ(probe.values[0].Value, 0x30u);
    EXPECT_EQ(probe.values[1].Value, c.Serial());
    EXPECT_EQ(probe.values[2].Value, c.Id()[0]);

    // end_search2 with another ID is not for this controller.
    EXPECT_FALSE(Send(c, 0x30, "end_search2", Payload("end_search2", {1, 2, 3})).answered);
    EXPECT_TRUE(Send(c, 0x30, "end_search2", Payload("end_search2", {c.Id()[0], c.Id()[1], c.Id()[2]})).answered);
    EXPECT_FALSE(Send(c, 0xFB00, "get_version2", Payload("get_version2", {1})).answered);

    // prepare_search to everybody clears the mark without an answer.
    EXPECT_FALSE(Send(c, 0xFCFC, "prepare_search", Payload("prepare_search", {0})).answered);
    EXPECT_TRUE(Send(c, 0xFB00, "get_version2", Payload("get_version2", {1})).answered);
    Ask(c, "end_search");
    EXPECT_FALSE(Send(c, 0xFB00, "get_version2", Payload("get_version2", {1})).answered);
}

TEST(SimSearch, WiderWindowsAnswerMoreRarely) {
    auto answers = [](int n) {
        TSimController c(Config(TModelKind::Vi8, 1));
        int count = 0;
        for (int i = 0; i < 2000; ++i)
            if (Send(c, 0xFB00 + n, "get_version2", Payload("get_version2", {1})).answered) ++count;
        return count;
    };
    EXPECT_NEAR(answers(1), 1000, 150);
    EXPECT_LT(answers(255), 40);
}

TEST(SimSearch, BroadcastsSelectOneControllerBySerialOrId) {
    TSimController a(Config(TModelKind::Vi8, 5));
    TControllerConfig cb = Config(TModelKind::Vi8, 5);
    cb.index = 1;
    TSimController b(cb);
    ASSERT_NE(a.Serial(), b.Serial());

    EXPECT_TRUE(Send(a, 0xFCFC, "get_version2_by_serial", Payload("get_version2_by_serial", {a.Serial()})).answered);
    EXPECT_FALSE(Send(b, 0xFCFC, "get_version2_by_serial", Payload("get_version2_by_serial", {a.Serial()})).answered);
    EXPECT_FALSE(Send(a, 0xFCFC, "get_version", "").answered);  // a plain broadcast is not answered
    EXPECT_FALSE(Send(a, 0xFCFC, "erase_keys", "").answered);

    const auto& id = b.Id();
    auto moved = Send(b, 0xFCFC, "set_a485_by_devid", Payload("set_a485_by_devid", {0x0107, id[0], id[1], id[2]}));
    EXPECT_EQ(moved.values.at(0).Value, 0x0107u);
    EXPECT_EQ(b.Address(), 0x0107);
    EXPECT_FALSE(Send(a, 0xFCFC, "set_a485_by_devid", Payload("set_a485_by_devid", {0x0107, id[0], id[1], id[2]})).answered);
    EXPECT_EQ(a.Address(), 5);

    EXPECT_EQ(Ask(a, "set_a485", {0x0009}).values.at(0).Value, 9u);
    EXPECT_EQ(a.Address(), 9);
    EXPECT_EQ(Ask(a, "set_a485", {0xFCFC}).error, 3);
    EXPECT_EQ(Ask(a, "set_a485", {0}).error, 3);
}

TEST(SimQd243, IdentifiesWithSwappedVersionAndOneByteAddress) {
    TSimController c(Config(TModelKind::Qd243, 0x21));
    auto v = Send(c, -0x21, "QD243_search", "");
    ASSERT_EQ(v.values.size(), 6u);
    EXPECT_EQ(v.values[0].Value, 0x4302u);
    EXPECT_EQ(v.values[2].Value, static_cast<uint64_t>((c.Serial() >> 8) | ((c.Serial() & 0xFF) << 8)));
    EXPECT_EQ(v.values[3].Value, 0x21u);
    EXPECT_FALSE(Send(c, -0x22, "QD243_search", "").answered);
    EXPECT_EQ(Send(c, -0x21, "QD243_get_mode", Payload("QD243_get_mode", {3})).values.size(), 2u);
    auto t = Send(c, -0x21, "QD243_get_time", Payload("QD243_get_time", {2}));
    ASSERT_EQ(t.values.size(), 6u);
    EXPECT_EQ(t.values[1].Value, 400000000u / 86400);
    // The two-byte command set means nothing to it.
    EXPECT_EQ(Send(c, -0x21, "get_time", "").error, 2);
}

TEST(SimQd243, KeyCounterWalkAndGuardedCommands) {
    TSimController c(Config(TModelKind::Qd243, 0x05));
    EXPECT_EQ(Send(c, -5, "QD243_rst_key_counter", "").error, 4);  // empty memory
    for (uint64_t code : {0xA1u, 0xA2u, 0xA3u})
        EXPECT_EQ(Send(c, -5, "QD243_write_key", Payload("QD243_write_key", {code, 1, 2, 3, 4, 0})).error, 0);
    EXPECT_EQ(Send(c, -5, "QD243_rst_key_counter", "").error, 0);
    int walked = 1;
    EXPECT_EQ(Send(c, -5, "QD243_read_key", "").values.at(0).Value, 0xA1u);
    while (Send(c, -5, "QD243_inc_key_counter", "").error == 0) ++walked;
    EXPECT_EQ(walked, 3);
    EXPECT_EQ(Send(c, -5, "QD243_read_key", "").values.at(0).Value, 0xA3u);

    const TQd243Guards g;
    EXPECT_EQ(Send(c, -5, "QD243_erase_keys", Payload("QD243_erase_keys", {g.erase0, 1, g.eraseByte})).error, 3);
    EXPECT_EQ(c.KeyCount(), 3u);
    EXPECT_EQ(Send(c, -5, "QD243_erase_keys", Payload("QD243_erase_keys", {g.erase0, g.erase1, g.eraseByte})).error, 0);
    EXPECT_EQ(c.KeyCount(), 0u);

    const auto& a = g.address;
    EXPECT_EQ(Send(c, -5, "QD243_set_a485", Payload("QD243_set_a485", {0, 9, a[0], a[1], a[2], 0, 0})).error, 3);
    EXPECT_EQ(Send(c, -5, "QD243_set_a485", Payload("QD243_set_a485", {0, 9, a[0], a[1], a[2], a[3], 0})).error, 0);
    EXPECT_EQ(c.Address(), 9);
}

}  // namespace
}  // namespace qd::sim::test
