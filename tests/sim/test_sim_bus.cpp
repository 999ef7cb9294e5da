// The bus: request framing on the controller side, collisions on the line,
// separate datagrams, and the seeded faults.
#include <algorithm>

#include "sim/sim_bus.h"
#include "sim_test_util.h"

namespace qd::sim::test {
namespace {

// Tests the simulated bus by building stuffed request frames from named commands and feeding them
// to a TSimBus of Vi8 controllers at addresses 1 upward. What comes out is judged by the program's
// own TAnswerReceiver. The cases cover a request that arrives one byte at a time after noise, and
// several answers that collide on the line but stay whole as separate datagrams. They also cover
// the TFaults options: drop, corrupt, silent and delay, whose random choices repeat for a given
// seed.
std::string Stuffed(int address, uint8_t seq, std::string_view name, const std::string& payload) {
    return StuffFrame(BuildRequestFrame(address, seq, static_cast<uint8_t>(FindRequest(name)->code), payload));
}

// What the program's receiver makes of the bytes on the medium.
std::vector<int> Checks(const std::string& bytes, int address, uint8_t seq) {
    // One entry per frame the receiver reports. A 0 means the frame passed the checks for the
    // expected address and sequence.
    std::vector<int> checks;
    TAnswerReceiver rx([&](int check, std::string_view) { checks.push_back(check); });
    rx.Expect(address, seq);
    rx.FeedBytes(bytes);
    return checks;
}

TSimBus Bus(int controllers, const TFaults& faults = {}) {
    TSimBus bus(faults);
    for (int i = 0; i < controllers; ++i) {
        auto cfg = Config(TModelKind::Vi8, i + 1);
        // Each controller gets its own index as well as its own address.
        cfg.index = i;
        bus.Add(cfg);
    }
    return bus;
}

TEST(SimBus, RequestSplitAcrossChunksAndStuffedBytesIsUnderstood) {
    TSimBus bus = Bus(1);
    // Sequence 0xFD travels escaped; feed the frame a byte at a time with noise before it.
    const std::string req = "\x13\xFE" + Stuffed(1, 0xFD, "get_version", "");
    std::vector<TSimOutput> out;
    for (char ch : req) {
        // Only the last byte completes the frame, so the noise and the partial frame must yield no
        // output before it.
        auto part = bus.FeedLine(std::string(1, ch), 0);
        out.insert(out.end(), part.begin(), part.end());
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Checks(out[0].bytes, 1, 0xFD), std::vector<int>{0});
}

TEST(SimBus, TwoAnswersOnTheLineCollideButAreSeparateDatagrams) {
    TSimBus bus = Bus(3);
    // Address 0xFB00 reaches all three controllers: the line carries one merged output that no
    // receiver accepts, while datagram delivery gives three good answers.
    const std::string probe = Stuffed(0xFB00, 0x31, "get_version2", Payload("get_version2", {1}));
    auto line = bus.FeedLine(probe, 0);
    ASSERT_EQ(line.size(), 1u);
    // A controller of -1 marks output that no single controller owns, here the collision.
    EXPECT_EQ(line[0].controller, -1);
    for (int check : Checks(line[0].bytes, 0xFB00, 0x31)) EXPECT_NE(check, 0);

    auto datagrams = bus.FeedDatagram(probe, 0);
    ASSERT_EQ(datagrams.size(), 3u);
    for (const auto& d : datagrams) EXPECT_EQ(Checks(d.bytes, 0xFB00, 0x31), std::vector<int>{0});
}

TEST(SimBus, FaultsAreSeededAndRepeatable) {
    auto run = [](const TFaults& f) {
        TSimBus bus = Bus(1, f);
        std::string pattern;
        for (int i = 0; i < 200; ++i) {
            auto out = bus.FeedLine(Stuffed(1, static_cast<uint8_t>(i), "get_time", ""), 0);
            if (out.empty()) pattern += 'd';
            else pattern += Checks(out[0].bytes, 1, static_cast<uint8_t>(i)) == std::vector<int>{0} ? 'o' : 'x';
        }
        return pattern;
    };
    TFaults drop;
    drop.drop = 0.2;
    drop.seed = 7;
    // Same seed, same pattern: two runs with seed 7 must match exactly.
    const std::string a = run(drop), b = run(drop);
    EXPECT_EQ(a, b);
    const auto dropped = std::count(a.begin(), a.end(), 'd');
    // With a 0.2 drop rate over 200 requests about 40 go missing; the tolerance of 20 keeps the
    // random spread from failing the test.
    EXPECT_NEAR(static_cast<double>(dropped), 40.0, 20.0);
    // Dropping loses whole answers and never damages one.
    EXPECT_EQ(std::count(a.begin(), a.end(), 'x'), 0);

    TFaults corrupt;
    corrupt.corrupt = 1.0;
    const std::string c = run(corrupt);
    // A corruption rate of 1.0 damages every answer, so none passes.
    EXPECT_EQ(std::count(c.begin(), c.end(), 'o'), 0);

    TFaults silent;
    silent.silent = true;
    EXPECT_EQ(run(silent), std::string(200, 'd'));

    TFaults delay;
    delay.delayMs = 70;
    TSimBus slow = Bus(1, delay);
    // The delay is reported on the output rather than waited out.
    EXPECT_EQ(slow.FeedLine(Stuffed(1, 1, "get_time", ""), 0).at(0).delayMs, 70u);
}

}  // namespace
}  // namespace qd::sim::test
