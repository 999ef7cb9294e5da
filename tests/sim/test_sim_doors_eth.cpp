// Door records per model and mode, and the Ethernet module and MAC of the
// Ethernet settings.
#include "sim/sim_test_util.h"

namespace qd::sim::test {
namespace {

// A factory door record written back as it was read (the jumper bit clear) is
// taken on every model with doors: its sensor loops exist there.
TEST(SimDoors, FactoryRecordsCanBeWrittenBackOnEveryDoorModel) {
    for (TModelKind kind : {TModelKind::Vi8, TModelKind::Vi8OneDoor, TModelKind::Vi8TwoDoors,
                            TModelKind::Vi8FourReaders, TModelKind::Qd6, TModelKind::Di4, TModelKind::Qd2}) {
        TSimController c(Config(kind));
        const int records = c.Mode() == 1 ? 1 : 2;
        for (int d = 1; d <= records; ++d) {
            const auto f = Ask(c, "get_door", {static_cast<uint64_t>(0x80 | d)});
            ASSERT_EQ(f.payload.size(), 6u) << c.Spec().name << " door " << d;
            const auto loops = static_cast<uint8_t>(f.payload[1]);
            EXPECT_LE(loops & 0x0F, c.Spec().loops) << c.Spec().name;
            std::vector<uint64_t> args = {static_cast<uint64_t>(d), static_cast<uint8_t>(f.payload[0]) & 0x7Fu,
                                          loops};
            for (std::size_t i = 2; i < 6; ++i) args.push_back(static_cast<uint8_t>(f.payload[i]));
            EXPECT_EQ(Ask(c, "set_door", args).error, 0) << c.Spec().name << " door " << d;
        }
        EXPECT_EQ(Ask(c, "get_door", {static_cast<uint64_t>(records + 1)}).error, 3) << c.Spec().name;
    }
}

// The turnstile keeps a record for each of its two directions.
TEST(SimDoors, TurnstileModeAnswersAndTakesTwoRecords) {
    TSimController c(Config(TModelKind::Vi8));
    ASSERT_EQ(Ask(c, "set_mode", {3, 0}).error, 0);
    EXPECT_EQ(Ask(c, "set_door", {2, 0x0C, 0x03, 1, 2, 3, 4}).error, 0);
    EXPECT_EQ(Ask(c, "get_door", {2}).payload, std::string("\x0C\x03\x01\x02\x03\x04", 6));
    ASSERT_EQ(Ask(c, "set_mode", {1, 0}).error, 0);
    EXPECT_EQ(Ask(c, "get_door", {2}).error, 3);
    EXPECT_EQ(Ask(c, "set_door", {2, 0x0C, 0x03, 1, 2, 3, 4}).error, 3);
}

// The four-door mode is a controller option: set_mode 6 is refused without it;
// with it the door status holds a group per door, or only the first two when
// the controller is told to answer as older firmware does.
TEST(SimDoors, FourDoorModeReportsEveryDoorUnlessCapped) {
    TSimController plain(Config(TModelKind::Vi8));
    EXPECT_EQ(Ask(plain, "set_mode", {6, 0}).error, 3);
    const struct {
        int statusDoors;
        std::size_t bytes;
    } cases[] = {{4, 12}, {2, 6}};
    for (const auto& k : cases) {
        TControllerConfig config = Config(TModelKind::Vi8);
        config.fourDoorMode = true;
        config.statusDoors = k.statusDoors;
        TSimController c(config);
        EXPECT_EQ(c.Mode(), 6u);
        EXPECT_EQ(Ask(c, "get_status_doors").payload.size(), k.bytes) << k.statusDoors;
        EXPECT_EQ(Ask(c, "set_door_mode", {4, 1}).error, 0);
        EXPECT_EQ(Ask(c, "set_door_mode", {5, 1}).error, 3);
        ASSERT_EQ(Ask(c, "set_mode", {2, 0}).error, 0);
        EXPECT_EQ(Ask(c, "get_status_doors").payload.size(), 6u);
        EXPECT_EQ(Ask(c, "set_mode", {6, 0}).error, 0);
    }
    // Models whose door count is fixed have no such mode.
    TControllerConfig fixed = Config(TModelKind::Vi8TwoDoors);
    fixed.fourDoorMode = true;
    TSimController twoDoors(fixed);
    EXPECT_EQ(Ask(twoDoors, "set_mode", {6, 0}).error, 3);
}

TEST(SimEthernet, MacOfZeroKeepsTheControllersOwn) {
    TSimController c(Config(TModelKind::Vi8));
    const auto own = Ask(c, "get_ETH_settings");
    ASSERT_EQ(own.values.size(), 8u);
    ASSERT_EQ(Ask(c, "set_ETH_settings", {0, 0, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101, 0xEB0101EB, 10235, 8}).error, 0);
    const auto kept = Ask(c, "get_ETH_settings");
    EXPECT_EQ(kept.values[0].Value, own.values[0].Value);
    EXPECT_EQ(kept.values[1].Value, own.values[1].Value);
    EXPECT_EQ(kept.values[2].Value, 0xC0A8010Au);
    ASSERT_EQ(Ask(c, "set_ETH_settings", {0x7654, 0xFEDCBA98, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101, 0xEB0101EB,
                                          10235, 8})
                  .error,
              0);
    const auto set = Ask(c, "get_ETH_settings");
    EXPECT_EQ(set.values[0].Value, 0x7654u);
    EXPECT_EQ(set.values[1].Value, 0xFEDCBA98u);
}

TEST(SimEthernet, ModuleKindSetsTheReportedBits) {
    const struct {
        TEthModule module;
        uint64_t bits;  // of 0x58: installed, working, WIZ850io
    } cases[] = {{TEthModule::Wiz850, 0x58}, {TEthModule::Wiz820, 0x18}, {TEthModule::Broken, 0x08},
                 {TEthModule::None, 0x00}};
    for (const auto& k : cases) {
        TControllerConfig cfg = Config(TModelKind::Vi8);
        cfg.ethModule = k.module;
        TSimController c(cfg);
        const auto eth = Ask(c, "get_ETH_settings");
        ASSERT_EQ(eth.values.size(), 8u);
        EXPECT_EQ(eth.values[7].Value & 0x58, k.bits) << static_cast<int>(k.module);
        // The working and WIZ850io bits are the controller's: writing them changes nothing.
        ASSERT_EQ(Ask(c, "set_ETH_settings", {0, 0, 1, 2, 3, 4, 5, 0x5F}).error, 0);
        EXPECT_EQ(Ask(c, "get_ETH_settings").values[7].Value & 0x50, k.bits & 0x50) << static_cast<int>(k.module);
    }
}

}  // namespace
}  // namespace qd::sim::test
