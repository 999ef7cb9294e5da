// Live state and settings: arming, doors, supply readings, current and
// factory settings, mode, key sectors, factory reset.
#include "sim_test_util.h"

namespace qd::sim::test {
namespace {

uint64_t Guard(TSimController& c, int loop, uint64_t now = 1000) {
    return static_cast<uint64_t>(Ask(c, "get_status_arm", {}, now).values.at(static_cast<std::size_t>(loop)).Numbers.at(0));
}

TEST(SimLive, ArmDisarmAndAlarmChangeTheLoopsAndWriteEvents) {
    TSimController c(Config(TModelKind::Vi8));
    EXPECT_EQ(Ask(c, "get_status_arm").payload.size(), 25u);
    EXPECT_EQ(Ask(c, "set_arm_on", {3}).error, 0);
    EXPECT_EQ(Guard(c, 3), 1u);
    c.SetLoopOpen(2000, 3, true);
    EXPECT_EQ(Guard(c, 3, 2000), 3u);  // alarm
    EXPECT_EQ(Ask(c, "set_mode", {1, 0}, 2000).error, 6);  // loops armed
    EXPECT_EQ(Ask(c, "rst_alarm", {3}, 2000).error, 0);
    EXPECT_EQ(Guard(c, 3, 2000), 1u);
    EXPECT_EQ(Ask(c, "set_arm_off", {255}, 2000).error, 0);
    EXPECT_EQ(Guard(c, 3, 2000), 0u);
    // An open loop cannot be armed: "not taken".
    EXPECT_EQ(Ask(c, "set_arm_on", {3}, 2000).error, 0);
    EXPECT_EQ(Guard(c, 3, 2000), 2u);

    std::vector<uint64_t> codes;
    for (uint32_t i = 0; i < c.Events().Stored(); ++i)
        codes.push_back((*c.Events().At(i))[4]);
    const std::vector<uint64_t> expected = {0x35, 0x40, 0x2D, 0x3A, 0x48, 0x2F};
    EXPECT_EQ(codes, expected);
}

TEST(SimLive, ZonesFollowTheirLoops) {
    TSimController c(Config(TModelKind::Vi8));
    EXPECT_EQ(Ask(c, "zone_arm", {1}).error, 0);
    auto z = Ask(c, "get_st_zones");
    ASSERT_EQ(z.values.size(), 2u);
    EXPECT_EQ(z.values[0].Numbers.at(0), 1);
    EXPECT_EQ(z.values[1].Numbers.at(0), 0);
    // Zone 2 holds the last loop, open from the start: "not taken".
    EXPECT_EQ(Ask(c, "zone_arm", {2}).error, 0);
    EXPECT_EQ(Ask(c, "get_st_zones").values[1].Numbers.at(0), 2);
    EXPECT_EQ(Ask(c, "zone_arm", {3}).error, 3);
    TSimController qd2(Config(TModelKind::Qd2));
    EXPECT_EQ(Ask(qd2, "get_st_zones").error, 2);
}

TEST(SimLive, InputsSetFromOutside) {
    TControllerConfig cfg = Config(TModelKind::Vi8);
    cfg.openLoops = 0;
    cfg.adcNoise = false;
    TSimController c(cfg);
    auto arm = Ask(c, "get_status_arm");
    EXPECT_EQ(arm.values.at(8).Numbers.at(1), 0x11);  // no loop open
    c.ForceLoopStatus(2, 208, 0, 7);
    EXPECT_EQ(Ask(c, "get_status_arm").values.at(2).Numbers, (TIntegerArray{208, 0, 7}));
    EXPECT_EQ(Ask(c, "set_arm_on", {2}).error, 0);  // a command ends the forced group
    EXPECT_EQ(Guard(c, 2), 1u);

    c.SetDoorSensors(1, true, true);
    EXPECT_EQ(Ask(c, "get_status_doors").values.at(0).Numbers.at(1), 0x21);
    c.SetReaderInputs(1, 3, 7, 0x07);
    auto rd = Ask(c, "get_reader_st", {1});
    ASSERT_GE(rd.values.size(), 5u);
    EXPECT_EQ(rd.values[2].Value, 3u);
    EXPECT_EQ(rd.values[3].Value, 7u);
    EXPECT_EQ(rd.values[4].Value, 7u);
    c.SetLoopAdc(1, 100);
    auto adc = Ask(c, "get_adc");
    EXPECT_EQ(adc.values.at(1).Value, 1489u);  // no noise
    EXPECT_EQ(adc.values.at(2).Value, 100u);
    EXPECT_EQ(Ask(c, "get_adc").values.at(10).Value, 4030u);
}

TEST(SimLive, OpenedDoorShowsItsTimeAndLogsWhenItCloses) {
    TSimController c(Config(TModelKind::Vi8));  // mode 2: two doors
    EXPECT_EQ(Ask(c, "open_access", {4}).error, 0);  // door 2, direction <-
    auto st = Ask(c, "get_status_doors", {}, 1500);
    ASSERT_EQ(st.values.size(), 2u);
    EXPECT_EQ(st.values[1].Numbers.at(0), 16);  // door opening time running
    EXPECT_EQ(st.values[1].Numbers.at(1), 0x10);  // lock open
    EXPECT_EQ(st.values[0].Numbers.at(0), 0);
    auto later = Ask(c, "get_status_doors", {}, 10000);
    EXPECT_EQ(later.values[1].Numbers.at(0), 0);
    const auto last = c.Events().At(c.Events().Write() - 1);
    EXPECT_EQ((*last)[4], 0x15);  // nobody went through
    EXPECT_EQ((*last)[6], 0x42);  // door 2, access channel 4

    EXPECT_EQ(Ask(c, "set_door_mode", {1, 1}).error, 0);
    EXPECT_EQ(Ask(c, "get_status_doors").values[0].Numbers.at(0), 1);
    EXPECT_EQ(Ask(c, "open_door", {3, 0}).error, 3);
    TSimController alarm(Config(TModelKind::AlarmOnly));
    EXPECT_EQ(Ask(alarm, "open_access", {1}).error, 2);
}

TEST(SimLive, SupplyReadingsMatchAReferenceOf1638) {
    TSimController c(Config(TModelKind::Vi8));
    auto adc = Ask(c, "get_adc");
    ASSERT_EQ(adc.values.size(), 11u);
    const double k = 1.2 / static_cast<double>(adc.values[0].Value);
    EXPECT_NEAR(k * 4096, 3.0, 0.01);
    EXPECT_NEAR(static_cast<double>(adc.values[1].Value) * k * 11, 12.0, 0.1);
    EXPECT_NEAR(static_cast<double>(adc.values[10].Value) * k, 2.95, 0.05);
    TSimController di4(Config(TModelKind::Di4));
    EXPECT_EQ(Ask(di4, "get_adc").payload.size(), 14u);
}

TEST(SimLive, ClockRunsFromTheSetTime) {
    TSimController c(Config(TModelKind::Vi8));
    EXPECT_EQ(Ask(c, "get_time", {}, 1000).values.at(0).Value, 400000000u);
    EXPECT_EQ(Ask(c, "set_time", {500000000}, 2000).error, 0);
    EXPECT_EQ(Ask(c, "get_time", {}, 5000).values.at(0).Value, 500000003u);
}

TEST(SimSettings, CurrentAndFactoryValuesAreKeptApart) {
    TSimController c(Config(TModelKind::Vi8));
    const auto factory = Ask(c, "get_shleif", {0x83}).payload;
    EXPECT_EQ(Ask(c, "set_shleif", {3, 0x21, 0x12, 10, 30, 15}).error, 0);
    EXPECT_EQ(Ask(c, "get_shleif", {3}).payload, std::string("\x21\x00\x12\x0A\x1E\x0F", 6));
    EXPECT_EQ(Ask(c, "get_shleif", {0x83}).payload, factory);
    EXPECT_EQ(Ask(c, "set_shleif", {3, 0, 0x06, 0, 0, 0}).error, 3);   // guard type 6
    EXPECT_EQ(Ask(c, "set_shleif", {3, 0, 0x31, 0, 0, 0}).error, 3);   // zone 3 of 2

    EXPECT_EQ(Ask(c, "set_port_alg7", {5, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9}).error, 0);
    EXPECT_EQ(Ask(c, "get_port_alg", {5}).payload, std::string("\x0C\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
    EXPECT_NE(Ask(c, "get_port_alg", {0x85}).payload, Ask(c, "get_port_alg", {5}).payload);

    EXPECT_EQ(Ask(c, "reset_settings2", {0x0005}).error, 0);  // loops and outputs
    EXPECT_EQ(Ask(c, "get_shleif", {3}).payload, factory);
    EXPECT_EQ(Ask(c, "get_port_alg", {5}).payload, Ask(c, "get_port_alg", {0x85}).payload);
}

TEST(SimSettings, ModeWithResetRestoresLoopsDoorsAndOutputs) {
    TSimController c(Config(TModelKind::Vi8));
    Ask(c, "set_shleif", {1, 0x21, 0x12, 1, 2, 3});
    Ask(c, "set_door", {1, 0x05, 0x21, 9, 9, 9, 9});
    EXPECT_EQ(Ask(c, "set_mode", {3, 0}).error, 0);
    EXPECT_EQ(Ask(c, "get_mode").values.at(0).Value, 3u);
    EXPECT_EQ(Ask(c, "get_version").values.at(5).Value, 3u);  // turnstile
    EXPECT_EQ(Ask(c, "get_shleif", {1}).payload, std::string("\x21\x00\x12\x01\x02\x03", 6));
    EXPECT_EQ(Ask(c, "set_mode", {1, 255}).error, 0);
    EXPECT_EQ(Ask(c, "get_shleif", {1}).payload, Ask(c, "get_shleif", {0x81}).payload);
    EXPECT_EQ(Ask(c, "get_door", {1}).payload, Ask(c, "get_door", {0x81}).payload);
    EXPECT_EQ(Ask(c, "set_mode", {4, 0}).error, 3);  // a four-reader mode
    EXPECT_EQ(Ask(c, "set_mode", {1, 7}).error, 3);
}

TEST(SimSettings, KeySectorsChangeErasesKeysAndEvents) {
    TSimController c(Config(TModelKind::Vi8, 1, 40, 100));
    auto before = Ask(c, "get_keys_sectors", {0});
    ASSERT_EQ(before.values.size(), 7u);
    EXPECT_EQ(before.values[3].Value, 40u);
    EXPECT_EQ(before.values[5].Value, 100u);
    auto preview = Ask(c, "get_keys_sectors", {5});
    EXPECT_EQ(preview.values[1].Value, 5u);
    EXPECT_GT(preview.values[4].Value, before.values[4].Value);
    EXPECT_EQ(c.KeyCount(), 40u);  // a preview changes nothing

    EXPECT_EQ(Ask(c, "set_keys_sectors", {5}).error, 0);
    auto after = Ask(c, "get_keys_sectors", {0});
    EXPECT_EQ(after.values[1].Value, 5u);
    EXPECT_EQ(after.values[3].Value, 0u);
    EXPECT_EQ(after.values[5].Value, 1u);  // only the change itself is logged
    EXPECT_EQ(Ask(c, "set_keys_sectors", {8}).error, 3);
}

TEST(SimSettings, EthernetModuleBitsAreTheControllersOwn) {
    TSimController c(Config(TModelKind::Vi8));
    auto eth = Ask(c, "get_ETH_settings");
    ASSERT_EQ(eth.values.size(), 8u);
    EXPECT_EQ(eth.values[7].Value & 0x58, 0x58u);
    EXPECT_EQ(Ask(c, "set_ETH_settings", {0x1234, 0x0015AB01, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101, 0xEB0101EB,
                                          10235, 0x0001})
                  .error,
              0);
    auto back = Ask(c, "get_ETH_settings");
    EXPECT_EQ(back.values[2].Value, 0xC0A8010Au);
    EXPECT_EQ(back.values[7].Value, 0x0051u);  // the module bits stay
    TSimController di4(Config(TModelKind::Di4));
    EXPECT_EQ(Ask(di4, "get_ETH_settings").error, 2);
}

TEST(SimSettings, SchedulesAndHolidaysAreStoredAndReturned) {
    TSimController c(Config(TModelKind::Vi8));
    EXPECT_EQ(Ask(c, "write_session", {2, 100, 200, 300, 400, 500, 600, 700, 800}).error, 0);
    auto s = Ask(c, "read_session", {2});
    ASSERT_EQ(s.values.size(), 4u);
    EXPECT_EQ(s.values[3].Numbers, (TIntegerArray{700, 800}));
    EXPECT_EQ(Ask(c, "write_1session", {9, 1, 2}).error, 0);  // session 2, pair 1
    EXPECT_EQ(Ask(c, "read_session", {2}).values[1].Numbers, (TIntegerArray{1, 2}));
    EXPECT_EQ(Ask(c, "write_holiday", {10, 4000}).error, 0);
    EXPECT_EQ(Ask(c, "read_8holidays", {1}).values.at(2).Value, 4000u);
    EXPECT_EQ(Ask(c, "read_session", {64}).error, 3);
}

}  // namespace
}  // namespace qd::sim::test
