// The engine and the UDP channel against the simulator on loopback: every
// model identifies, keys go in and come back, the event ring is read in
// bursts, firmware is uploaded, encrypted exchanges work, multicast requests
// get one completion per controller, and lost answers are made good by retries.
// Every socket stays on the loopback: the simulator listens on 127.0.0.1 and
// joins its group there, the channel binds to 127.0.0.1 and sends multicast
// through the loopback with a hop limit of 0.
#include <memory>
#include <set>

#include <QFile>
#include <QNetworkInterface>
#include <QTemporaryDir>

#include "channels/qd_udp.h"
#include "device/qd_firmware.h"
#include "protocol/qd_key_records.h"
#include "running_clock.h"
#include "test_sim_harness.h"

namespace {

using qd::sim::TModelKind;
using sime2e::Controller;
using sime2e::SimEngine;

// Pairs a simulator server, which gets the optional faults, with the UDP channel under test. The
// multicast hop limit is set to 0 in the constructor, before anything is opened, so group traffic
// cannot leave the host.
struct UdpSim {
    explicit UdpSim(const qd::sim::TFaults& faults = {}) : server(faults) { channel.SetMulticastTtl(0); }
    // The server is started first because the channel needs its port. Port 0 lets the server pick
    // a free one, which UdpPort() then reports. Either failure is recorded as a test failure and
    // returns false, so callers can simply ASSERT_TRUE the result.
    bool Start() {
        std::string error;
        if (!server.StartUdp("127.0.0.1", 0, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        channel.SetIpParams("127.0.0.1", std::to_string(server.UdpPort()), "127.0.0.1");
        // Because || short-circuits, the right side runs only when Open fails. There the comma
        // operator streams the error into the failure and then makes the whole expression false.
        return channel.Open(error) || (ADD_FAILURE() << error, false);
    }
    qd::sim::TSimServer server;
    qd::TUdpChannel channel;
};

// Each model answers get_version with its address in Answer[0] and its own code in Answer[1].
// AlarmOnly gives a shorter answer of four items instead of six. The Qd243 controller is queried
// separately because it takes another command.
TEST(SimEndToEndUdp, EveryModelIdentifiesWithItsCodeAndAnswerForm) {
    UdpSim sim;
    // Each entry holds the model, its bus address, the code expected in Answer[1] and the expected
    // answer length.
    struct M { TModelKind model; int address; uint64_t code; std::size_t items; };
    const M models[] = {
        {TModelKind::Vi8, 1, 0x3322, 6},         {TModelKind::Vi8OneDoor, 2, 0x3107, 6},
        {TModelKind::Vi8TwoDoors, 3, 0x3207, 6}, {TModelKind::Vi8FourReaders, 4, 0x3422, 6},
        {TModelKind::Qd6, 5, 0x5322, 6},         {TModelKind::Di4, 6, 0x4322, 6},
        {TModelKind::Qd2, 7, 0x230F, 6},         {TModelKind::AlarmOnly, 8, 0x0003, 4},
    };
    for (const auto& m : models) sim.server.Add(Controller(m.model, m.address));
    // Kept out of the models table because it is asked with QD243_get_version at address -0x21,
    // not with get_version.
    sim.server.Add(Controller(TModelKind::Qd243, 0x21));
    ASSERT_TRUE(sim.Start());
    SimEngine h(sim.channel);
    for (const auto& m : models) {
        const auto& d = h.Run(m.address, "get_version");
        EXPECT_EQ(d.ErrorCode, 0);
        ASSERT_EQ(d.Answer.size(), m.items) << m.code;
        EXPECT_EQ(d.Answer[1].Value, m.code);
        EXPECT_EQ(d.Answer[0].Value, static_cast<uint64_t>(m.address));
    }
    const auto& qd243 = h.Run(-0x21, "QD243_get_version");
    ASSERT_EQ(qd243.Answer.size(), 6u);
    EXPECT_EQ(qd243.Answer[0].Value, 0x4302u);  // sent byte-swapped
    EXPECT_EQ(qd243.Answer[3].Value, 0x21u);
    // Address 8 is the AlarmOnly controller, which must refuse get_port_alg with error code 4.
    EXPECT_EQ(h.Run(8, "get_port_alg", {2}).ErrorCode, 4);
}

// Builds count keys whose values step by 0x100 from base, e.g. base 0x0200000001 with i = 2 gives
// 0x0200000201. Numbers gets two integers and then nine bytes, 11 fields in all, matching the 11
// fields WriteAndWalk compares. For i = 20 the bytes are {20, 140, 1, 8, 5, 3, 255, 20, 20}.
qd::TQDDataArray KeyList(int count, uint64_t base) {
    qd::TQDDataArray keys;
    for (int i = 0; i < count; ++i) {
        qd::TQDDataItem k;
        k.Value = base + static_cast<uint64_t>(i) * 0x100;
        const int32_t bytes[] = {i % 256, (i * 7) % 256, 1, 8, i % 15, 3, 255, i % 200, i % 64};
        k.Numbers = {100000 + i, 900000000 - i};
        k.Numbers.insert(k.Numbers.end(), std::begin(bytes), std::end(bytes));
        keys.push_back(k);
    }
    return keys;
}

// Writes the list with write_keys_ptr, then walks the memory with
// read_key_first / read_key_next and compares every record with the list.
void WriteAndWalk(SimEngine& h, qd::sim::TSimController& c, const qd::TQDDataArray& keys, int timeoutMs) {
    // SubmitKeyWrite takes no address, so the engine's address is set to controller 1 before the
    // write is submitted.
    h.engine.SetAddress("0001");
    // The completion count is taken before submitting, so the wait below only sees completions of
    // this write.
    const std::size_t before = h.done.size();
    ASSERT_EQ(h.engine.SubmitKeyWrite("write_keys_ptr", std::make_shared<const qd::TQDDataArray>(keys), 5), 0);
    // Intermediate completions carry [sent, count]; the last one has no values.
    ASSERT_TRUE(WaitUntil([&] { return h.done.size() > before && h.done.back().Answer.empty(); }, timeoutMs));
    EXPECT_EQ(h.done.back().ErrorCode, 0);
    // The controller must hold exactly as many records as were sent, with no repeat stored twice
    // after a retry.
    ASSERT_EQ(c.KeyCount(), keys.size());

    // A record answer has 12 items: the key value, then its 11 numbers. The walk stops at the
    // first error or at an answer of any other size.
    std::size_t i = 0;
    auto d = h.Run(1, "read_key_first");
    for (; d.ErrorCode == 0 && d.Answer.size() == 12; ++i) {
        // Guards the keys[i] reads below if the controller yields more records than were written.
        ASSERT_LT(i, keys.size());
        EXPECT_EQ(d.Answer[0].Value, keys[i].Value) << i;
        for (std::size_t f = 0; f < 11; ++f)
            EXPECT_EQ(d.Answer[f + 1].Value, static_cast<uint64_t>(keys[i].Numbers[f])) << "key " << i << " field " << f;
        d = h.Run(1, "read_key_next", {}, {}, 10000);
    }
    // Running off the end of key memory shows as error code 4. i equal to the list size means
    // every record came back exactly once, in write order.
    EXPECT_EQ(d.ErrorCode, 4);
    EXPECT_EQ(i, keys.size());
}

TEST(SimEndToEndUdp, ThousandKeysWrittenWithWriteKeysPtrWalkBackIdentical) {
    UdpSim sim;
    auto& c = sim.server.Add(Controller(TModelKind::Vi8, 1));
    ASSERT_TRUE(sim.Start());
    SimEngine h(sim.channel);
    WriteAndWalk(h, c, KeyList(1000, 0x0200000001), 60000);
}

// One answer in five is dropped, with a fixed seed so the same answers are lost on every run.
TEST(SimEndToEndUdp, TwoHundredKeysSurviveAFifthOfTheAnswersLost) {
    qd::sim::TFaults faults;
    faults.drop = 0.2;
    faults.seed = 3;
    UdpSim sim(faults);
    auto& c = sim.server.Add(Controller(TModelKind::Vi8, 1));
    ASSERT_TRUE(sim.Start());
    SimEngine h(sim.channel, 25);  // five-second key time-outs pass in 200 ms
    WriteAndWalk(h, c, KeyList(200, 0x0300000001), 120000);
    // More than 20 drops proves the retries really covered lost answers, rather than the faults
    // never firing.
    EXPECT_GT(sim.server.Bus().Counters().dropped, 20u);
}

TEST(SimEndToEndUdp, EventRingReadInBurstsMarksRecordsAndIndexReadsMarkNothing) {
    UdpSim sim;
    auto cfg = Controller(TModelKind::Vi8, 1);
    cfg.events = 150;
    auto& c = sim.server.Add(cfg);
    ASSERT_TRUE(sim.Start());
    SimEngine h(sim.channel);

    // Built straight from the controller's ring, oldest first, wrapping by capacity. For example,
    // with oldest 990 and capacity 1000, i = 15 reads slot 5.
    std::vector<std::pair<uint64_t, uint64_t>> expected;  // time, code of every stored record
    for (uint32_t i = 0; i < c.Events().Stored(); ++i) {
        auto rec = *c.Events().At((c.Events().Oldest() + i) % c.Events().Capacity());
        expected.emplace_back(qd::sim::EventTime(rec), rec[4]);
    }
    ASSERT_EQ(h.Run(1, "get_events_info").Answer.at(0).Value, 150u);

    // The events view's chain: get_event_raw, up to 64 del_event_get_raw, del_event.
    std::vector<std::pair<uint64_t, uint64_t>> read;
    int bursts = 0;
    // get_events_info's first value is the count of new records, so the loop runs until every
    // record is marked.
    while (h.Run(1, "get_events_info").Answer.at(0).Value > 0) {
        ++bursts;
        auto d = h.Run(1, "get_event_raw");
        for (int k = 0; d.ErrorCode == 0 && !d.Answer.empty(); ++k) {
            read.emplace_back(d.Answer[0].Value, d.Answer[1].Value);
            EXPECT_FALSE(d.Answer[0].Text.empty());  // the decoder's description
            // k reaches 64 on the 65th record of a burst. That record is then marked with
            // del_event instead of being followed by another del_event_get_raw. A shorter burst
            // ends when del_event_get_raw returns an error or an empty answer.
            if (k == 64) {
                h.Run(1, "del_event");
                break;
            }
            d = h.Run(1, "del_event_get_raw");
        }
    }
    EXPECT_EQ(bursts, 3);  // 65 + 65 + 20
    // Equality checks order as well as content, so a record read twice or skipped would fail here.
    EXPECT_EQ(read, expected);

    // New events arrive; re-reading the last 20 by position leaves them new.
    for (int i = 0; i < 5; ++i) c.AddEvent(0, 0x3B, 0, 1, 0x0200000001);
    const auto info = h.Run(1, "get_events_info").Answer;
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0].Value, 5u);
    // info holds new, oldest, write, read, memory. The start is write minus 20, with memory added
    // first so the unsigned value cannot go below zero. For example, write 5 and memory 1000 give
    // 985.
    uint64_t idx = (info[2].Value + info[4].Value - 20) % info[4].Value;
    for (int n = 0; n < 20; ++n, idx = (idx + 1) % info[4].Value) EXPECT_EQ(h.Run(1, "get_event_raw_idx", {static_cast<uint32_t>(idx)}).ErrorCode, 0);
    // Reads by index mark nothing, so the five new events are still counted as new.
    EXPECT_EQ(h.Run(1, "get_events_info").Answer.at(0).Value, 5u);
}

// Writes a 1000-byte image filled with the pattern i * 13 + 1 (truncated to a byte), with the
// 4-character signature placed at offset 512. It returns the file's path. A failed open is
// reported as a test failure, but the path is still returned.
std::string FirmwareFile(QTemporaryDir& dir, const char* name, std::string_view signature) {
    std::string image(1000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13 + 1);
    image.replace(512, 4, signature);
    const std::string path = dir.filePath(name).toStdString();
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image.data(), static_cast<qint64>(image.size()));
    return path;
}

TEST(SimEndToEndUdp, FirmwareOf1000BytesGoesIn32BlocksAndAWrongSignatureIsRefused) {
    UdpSim sim;
    auto& c = sim.server.Add(Controller(TModelKind::Vi8, 1));
    ASSERT_TRUE(sim.Start());
    SimEngine h(sim.channel);
    h.engine.SetAddress("0001");
    h.engine.SetFirmwareTransfer(std::make_shared<qd::TFirmwareTransfer>());
    QTemporaryDir dir;

    // fw_prepare comes first, then one fw_write request that reports a completion per block. Every
    // completion after the request is counted and must carry error 0. The wait ends at the
    // completion with an empty answer.
    auto upload = [&](const std::string& path) {
        EXPECT_EQ(h.Run(1, "fw_prepare").ErrorCode, 0);
        const std::size_t before = h.done.size();
        EXPECT_EQ(h.engine.SubmitQueryValues(1, "fw_write", 2, {}, {int32_t{32}, path}), 0);
        EXPECT_TRUE(WaitUntil([&] { return h.done.size() > before && h.done.back().Answer.empty(); }, 20000));
        int blocks = 0;
        for (std::size_t i = before; i < h.done.size(); ++i) {
            EXPECT_EQ(h.done[i].ErrorCode, 0);
            ++blocks;
        }
        return blocks;
    };
    const uint32_t oldBuild = c.BuildTime();
    EXPECT_EQ(upload(FirmwareFile(dir, "vi8.bin", "QD_3")), 32);  // 31 progress reports and the end
    // Only fw_update installs the image: the build time must change, and get_fw_id must report the
    // new one in Answer[2].
    EXPECT_EQ(h.Run(1, "fw_update", {0}).ErrorCode, 0);
    EXPECT_NE(c.BuildTime(), oldBuild);
    EXPECT_EQ(h.Run(1, "get_fw_id").Answer.at(2).Value, c.BuildTime());

    // An image with the wrong signature still uploads in 32 blocks. The refusal comes at
    // fw_update, as error code 3.
    EXPECT_EQ(upload(FirmwareFile(dir, "qd6.bin", "QD_6")), 32);
    EXPECT_EQ(h.Run(1, "fw_update", {0}).ErrorCode, 3);
}

TEST(SimEndToEndUdp, EncryptedExchangesWorkWithATableSet) {
    // (i * 29 + 5) % 64 visits every value 0..63 once, because 29 is odd. The table is therefore a
    // permutation; for example, i = 0 gives 5 and i = 1 gives 34.
    std::optional<qd::TCipherTable> table = qd::TCipherTable{};
    for (std::size_t i = 0; i < 64; ++i) (*table)[i] = static_cast<uint8_t>((i * 29 + 5) % 64);
    ASSERT_TRUE(table);
    UdpSim sim;
    auto cfg = Controller(TModelKind::Vi8, 1);
    cfg.cipher = table;
    cfg.keys = 3;
    sim.server.Add(cfg);
    sim.server.Add(Controller(TModelKind::Vi8, 2));  // a controller without the table
    ASSERT_TRUE(sim.Start());
    SimEngine h(sim.channel);
    // The engine gets the same table as controller 1. Without it, the encrypted exchanges with
    // that controller could not match.
    h.engine.SetCipherTable(table);
    h.engine.SetEncryption(true);

    const auto& v = h.Run(1, "get_version");
    EXPECT_EQ(v.ErrorCode, 0);
    EXPECT_EQ(v.Answer.at(1).Value, 0x3322u);
    EXPECT_EQ(h.Run(1, "get_keys_count").Answer.at(0).Value, 3u);
    // Loop 2 is written with six values and read back; its last answer item must be the 7 that was
    // written.
    EXPECT_EQ(h.Run(1, "set_shleif", {int32_t{2}, int32_t{0x24}, int32_t{0x11}, int32_t{5}, int32_t{6}, int32_t{7}}).ErrorCode, 0);
    const auto& loop = h.Run(1, "get_shleif", {int32_t{2}});
    ASSERT_EQ(loop.Answer.size(), 5u);
    EXPECT_EQ(loop.Answer[4].Value, 7u);
    EXPECT_EQ(h.Run(2, "get_version").ErrorCode, 2);  // "does the controller support encryption?"
}

TEST(SimEndToEndUdp, ThreeControllersOfAMulticastGroupAnswerOneRequest) {
    UdpSim sim;
    // Three controllers at addresses 0x10 to 0x12 on one simulator.
    for (int i = 0; i < 3; ++i) sim.server.Add(Controller(TModelKind::Vi8, 0x10 + i, i));
    std::string error;
    // Start() is not used here because the channel must target the group address rather than the
    // unicast one.
    ASSERT_TRUE(sim.server.StartUdp("127.0.0.1", 0, error)) << error;
    ASSERT_TRUE(sim.server.JoinMulticast("235.1.1.235", error)) << error;
    const QNetworkInterface joinedOn =
        QNetworkInterface::interfaceFromName(QString::fromStdString(sim.server.MulticastInterface()));
    // The group must be joined on a loopback interface, or the hop-limit-0 traffic would not reach
    // it.
    EXPECT_TRUE(joinedOn.flags().testFlag(QNetworkInterface::IsLoopBack)) << sim.server.MulticastInterface();
    EXPECT_NE(sim.server.Describe().find("multicast 235.1.1.235:" + std::to_string(sim.server.UdpPort()) + " on " +
                                         sim.server.MulticastInterface()),
              std::string::npos)
        << sim.server.Describe();

    // The channel sends to the group on the server's port, still from 127.0.0.1.
    sim.channel.SetIpParams("235.1.1.235", std::to_string(sim.server.UdpPort()), "127.0.0.1");
    ASSERT_TRUE(sim.channel.Open(error)) << error;
    // The channel must choose the same interface the server joined on, or the request would never
    // reach the group.
    EXPECT_EQ(sim.channel.MulticastInterfaceName(), sim.server.MulticastInterface());

    // One request without retries: every controller answers it exactly once.
    // The clock counts only running time, so a stalled process does not time
    // the request out before the answers are read.
    qtwait::TRunningClock clock;
    std::vector<qd::TQueryDone> done;
    // A bare engine is used instead of SimEngine so the running clock can be passed in. The
    // callback keeps only completions marked Done.
    qd::TQDEngine engine(clock, [&](const qd::TQueryDone& d) {
        if (d.Done) done.push_back(d);
    });
    engine.SetChannel(&sim.channel);
    // With no retries, a repeat cannot bring in extra answers, so exactly three successful
    // completions are expected.
    engine.SetRetries(0);
    qd::TPollerThread poller(engine);
    poller.Start();

    EXPECT_EQ(engine.SubmitQueryValues(0xFB00, "get_version2", 0, {int32_t{1}}), 0);
    auto answers = [&] {
        std::size_t n = 0;
        // Counts only successful get_version2 completions; any other completion in done is
        // ignored.
        for (const auto& d : done) n += d.CmdName == "get_version2" && d.ErrorCode == 0;
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return answers() >= 3; }, 5000)) << answers() << " of 3 controllers answered";
    RunEventsFor(100);  // and nothing more comes
    EXPECT_EQ(answers(), 3u);
    std::set<uint64_t> addresses;
    std::set<std::string> senders;
    for (const auto& d : done) {
        if (d.CmdName != "get_version2" || d.ErrorCode != 0) continue;
        addresses.insert(d.Answer.at(0).Value);
        senders.insert(d.Sender);
        EXPECT_EQ(d.Sender.rfind("127.0.0.1:", 0), 0u) << d.Sender;  // answers come from the loopback address
    }
    EXPECT_EQ(addresses, (std::set<uint64_t>{0x10, 0x11, 0x12}));
    // All senders share the loopback address, so three distinct sender strings mean three distinct
    // source endpoints, one per controller.
    EXPECT_EQ(senders.size(), 3u);
    // The poller is stopped before the channel is detached, so no poll can run against a channel
    // the engine no longer holds.
    poller.Stop();
    engine.SetChannel(nullptr);
}

}  // namespace
