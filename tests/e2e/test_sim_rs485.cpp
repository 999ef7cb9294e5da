// The engine and the serial channel against a simulated RS-485 bus on a
// pseudo-terminal: five controllers whose answers to one probe collide are
// all found by the narrowing probe sequence; a bus that vanishes ends the
// exchange instead of hanging it.
#include <QTemporaryDir>

#include <chrono>
#include <map>

#include "channels/qd_serial.h"
#include "test_sim_harness.h"

namespace {

using qd::sim::TModelKind;
using sime2e::Controller;
using sime2e::SimEngine;

struct PtySim {
    bool Start(uint32_t baud = 0) {
        std::string error;
        link = dir.filePath("qd-bus").toStdString();
        if (!server.StartPty(link, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        server.SetBaud(baud);
        channel.SetComParams(link, 19200);
        return channel.Open(error) || (ADD_FAILURE() << error, false);
    }
    QTemporaryDir dir;
    std::string link;
    qd::sim::TSimServer server;
    qd::TSerialChannel channel;
};

struct Found {
    uint64_t serial;
    std::array<uint64_t, 3> id;
};

// The collision-resolving search over RS-485: probes to FB00 + |window|, the
// window halved after eight misses in a row (-255, -127, ... -1), a found
// controller told to stop answering with end_search2.
std::map<uint64_t, Found> Search(SimEngine& h, int* probes) {
    std::map<uint64_t, Found> found;
    h.Run(0xFCFC, "prepare_search", {int32_t{0}});
    int window = -255, misses = 0;
    *probes = 0;
    for (;;) {
        const int n = std::min(window < 0 ? -window : window, 255);
        ++*probes;
        const auto d = h.Run(0xFB00 + n, "get_version2", {int32_t{1}});
        if (d.ErrorCode != 0 || d.Answer.size() < 5) {
            if (++misses >= 8) {
                if (window >= 0 || window == -1) break;
                misses = 0;
                window /= 2;
            }
            continue;
        }
        const uint64_t address = d.Answer[0].Value;
        found[address] = {d.Answer[1].Value, {d.Answer[2].Value, d.Answer[3].Value, d.Answer[4].Value}};
        h.Run(static_cast<int>(address), "end_search2",
              {static_cast<uint32_t>(d.Answer[2].Value), static_cast<uint32_t>(d.Answer[3].Value),
               static_cast<uint32_t>(d.Answer[4].Value)});
    }
    return found;
}

TEST(SimEndToEndRs485, FiveControllersWithCollidingAnswersAreAllFound) {
    PtySim sim;
    const TModelKind models[] = {TModelKind::Vi8, TModelKind::Qd6, TModelKind::Di4, TModelKind::Vi8TwoDoors,
                                 TModelKind::Qd2};
    for (int i = 0; i < 5; ++i) {
        auto cfg = Controller(models[i], 0x0101 + i, i);
        cfg.seed = 11;
        sim.server.Add(cfg);
    }
    ASSERT_TRUE(sim.Start());
    SimEngine h(sim.channel);
    h.engine.SetRetries(1);  // a miss costs two 50 ms time-outs

    // All five answer a probe to FB00 at once: the line carries a garbled burst.
    const auto& all = h.Run(0xFB00, "get_version2", {int32_t{1}});
    EXPECT_EQ(all.ErrorCode, 2001);
    bool lineError = false;
    for (const auto& d : h.done) lineError |= d.CmdName.empty() && d.ErrorCode == 3002;
    EXPECT_TRUE(lineError);

    int probes = 0;
    const auto found = Search(h, &probes);
    ASSERT_EQ(found.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const auto& c = sim.server.Bus().At(static_cast<std::size_t>(i));
        const auto it = found.find(static_cast<uint64_t>(c.Address()));
        ASSERT_NE(it, found.end());
        EXPECT_EQ(it->second.serial, c.Serial());
        EXPECT_EQ(it->second.id[0], c.Id()[0]);
        EXPECT_TRUE(c.FoundMark());
    }
    EXPECT_GE(probes, 64 + 5);  // eight misses at each of the eight windows, and the finds
}

TEST(SimEndToEndRs485, AnswersAtALineRateAndAVanishedBusEndsTheExchange) {
    PtySim sim;
    auto cfg = Controller(TModelKind::Vi8, 1);
    cfg.keys = 2;
    sim.server.Add(cfg);
    ASSERT_TRUE(sim.Start(19200));
    SimEngine h(sim.channel);
    // The answer frame holds at least 16 bytes: at 10 bits a byte it cannot
    // be complete before 16 byte times have passed, on any machine.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(h.Run(1, "get_version").Answer.at(1).Value, 0x3322u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(16 * 10 * 1000000 / 19200));
    EXPECT_EQ(h.Run(1, "get_keys_count").Answer.at(0).Value, 2u);

    sim.server.Vanish();
    const auto& d = h.Run(1, "get_version", {}, {}, 10000);
    EXPECT_NE(d.ErrorCode, 0);
}

}  // namespace
