// Batch runs against the in-process simulator: several UDP endpoints and
// pseudo-terminal lines, each with several controllers, all driven from the
// test's event loop as the window and the command-line tool drive them.
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "backup/settings_diff.h"
#include "batch/batch_runner.h"
#include "batch/qt/batch_links.h"
#include "e2e/test_sim_harness.h"
#include "qt_wait.h"
#include "device/qd_firmware.h"
#include "keys/key_files.h"
#include "keys/key_records.h"
#include "sim/sim_server.h"

namespace {

using namespace qd::batch;
using qd::sim::TControllerConfig;
using qd::sim::TModelKind;
using qd::sim::TSimController;
using qd::sim::TSimServer;

// Takes the low four bits of v as one uppercase hex digit.
char Hex(int v) { return "0123456789ABCDEF"[v & 15]; }

// Gives four hex digits, most significant first: 1 gives "0001", 26 gives "001A".
std::string Addr4(int a) { return {Hex(a >> 12), Hex(a >> 8), Hex(a >> 4), Hex(a)}; }

// Endpoints of controllers, and the targets that name them all.
struct Site {
    // Links a simulated controller to the target that reaches it.
    struct TPlace {
        TSimController* sim;
        TTarget target;
    };

    // `udp` endpoints and `pty` lines, each with `per` controllers of the given models in turn.
    void Build(int udp, int pty, int per, const std::vector<TModelKind>& models,
               const std::function<void(TControllerConfig&)>& tune = {}) {
        // index runs across all endpoints, so models rotate over the whole site: with three models
        // and six per endpoint, each endpoint gets Vi8, Qd6, Di4, Vi8, Qd6, Di4. Addresses restart
        // at 1 on each endpoint.
        int index = 0;
        for (int e = 0; e < udp + pty; ++e) {
            servers.push_back(std::make_unique<TSimServer>());
            TSimServer& s = *servers.back();
            std::vector<TSimController*> added;
            for (int k = 0; k < per; ++k, ++index) {
                TControllerConfig c = sime2e::Controller(models[static_cast<std::size_t>(index) % models.size()],
                                                         k + 1, index);
                // Each controller gets five events and no ADC noise; tune runs after these
                // defaults, so a test can override them.
                c.events = 5;
                c.adcNoise = false;
                if (tune) tune(c);
                added.push_back(&s.Add(c));
            }
            std::string error, where;
            if (e < udp) {
                // Port 0 lets the server take any free port, and the targets read it back through
                // UdpPort.
                ASSERT_TRUE(s.StartUdp("127.0.0.1", 0, error)) << error;
            } else {
                // An ASSERT inside this helper returns only from Build, not from the test, so a
                // test continues with whatever was built up to that point.
                ASSERT_TRUE(s.StartPty({}, error)) << error;
            }
            for (int k = 0; k < per; ++k) {
                TTarget t;
                t.addrText = Addr4(k + 1);
                t.address = k + 1;
                if (e < udp) {
                    t.kind = TLinkKind::Udp;
                    t.where = "127.0.0.1";
                    t.port = s.UdpPort();
                } else {
                    t.kind = TLinkKind::Serial;
                    t.where = s.PtyPath();
                }
                // places follow endpoint order and then address order; result indexes in the tests
                // rely on this same order.
                places.push_back({added[static_cast<std::size_t>(k)], t});
            }
        }
    }

    std::vector<TTarget> Targets() const {
        std::vector<TTarget> out;
        for (const auto& p : places) out.push_back(p.target);
        return out;
    }

    std::vector<std::unique_ptr<TSimServer>> servers;
    std::vector<TPlace> places;
};

// One run to its end; the rows as they ended.
struct BatchRun {
    // The ended callback records the order in which controllers finish. The changed callback
    // tracks the channels that have a controller running: a Waiting update leaves the set as it
    // is, and any other state removes the channel. maxChannels keeps the largest size the set
    // reached.
    explicit BatchRun(TBatchRunner::TOpFactory make, int parallel = kDefaultParallel)
        : host(TLinkSettings{}), runner(host, std::move(make)) {
        runner.SetParallel(parallel);
        runner.SetEnded([this](std::size_t i, const TControllerResult&) { endedOrder.push_back(i); });
        runner.SetChanged([this](std::size_t i, const TControllerResult& r) {
            if (r.state == TState::Running) running.insert(r.target.ChannelKey());
            else if (r.state != TState::Waiting) running.erase(r.target.ChannelKey());
            maxChannels = std::max(maxChannels, running.size());
            (void)i;
        });
        runner.SetFinished([this] { finished = true; });
    }
    bool Go(const std::vector<TTarget>& targets, int timeoutMs = 60000) {
        // Fails if the runner refuses to start or if the finished callback has not fired within
        // the timeout.
        if (!runner.Start(targets)) return false;
        return WaitUntil([this] { return finished; }, timeoutMs);
    }

    TQtBatchHost host;
    TBatchRunner runner;
    std::vector<std::size_t> endedOrder;
    std::set<std::string> running;
    std::size_t maxChannels = 0;
    bool finished = false;
};

// Each operation reads the PC clock through this function when it needs the time.
TNowFn PcNow() { return [] { return qd::NowDateTime(); }; }

// Four endpoints with six controllers and two lines with four make 32 controllers on six channels.
TEST(BatchSim, InventoryOf32On4UdpEndpointsAnd2LinesMatchesEachController) {
    // 6 per UDP endpoint, 4 per line: 32 controllers of three models.
    Site udp, lines;
    udp.Build(4, 0, 6, {TModelKind::Vi8, TModelKind::Qd6, TModelKind::Di4});
    lines.Build(0, 2, 4, {TModelKind::Qd2, TModelKind::Vi8});
    auto places = udp.places;
    places.insert(places.end(), lines.places.begin(), lines.places.end());
    std::vector<TTarget> targets;
    for (const auto& p : places) targets.push_back(p.target);
    ASSERT_EQ(targets.size(), 32u);

    BatchRun run([](const TTarget&) { return MakeInventory(PcNow()); });
    ASSERT_TRUE(run.Go(targets));
    EXPECT_EQ(run.endedOrder.size(), 32u);
    EXPECT_TRUE(run.runner.Summary().AllSucceeded()) << run.runner.Summary().Text();
    // Six is the number of channels here, so the peak shows every channel had a controller running
    // at the same time.
    EXPECT_EQ(run.maxChannels, 6u) << "different channels run side by side";
    for (std::size_t i = 0; i < places.size(); ++i) {
        const TSimController& sim = *places[i].sim;
        const TControllerResult& r = run.runner.Results()[i];
        SCOPED_TRACE(r.target.Text());
        EXPECT_EQ(r.state, TState::Succeeded) << r.text;
        EXPECT_EQ(r.serial, std::to_string(sim.Serial()));
        EXPECT_EQ(r.modelCode, sim.VersionCode());
        ASSERT_TRUE(r.Find("version_code"));
        EXPECT_EQ(r.Find("version_code")->value, std::to_string(sim.VersionCode()));
        ASSERT_TRUE(r.Find("build_time"));
        EXPECT_EQ(r.Find("build_time")->value, qd::DevTimeToText("dd-mm-yyyy hh:mm:ss", sim.BuildTime()));
        ASSERT_TRUE(r.Find("clock_drift_s"));
        // The simulated clock starts at PC time, so its drift must stay within two seconds.
        EXPECT_LE(std::abs(std::stoi(r.Find("clock_drift_s")->value)), 2);
        EXPECT_TRUE(r.Find("supply"));
        EXPECT_EQ(r.Find("eth_mac") != nullptr, sim.Spec().ethernet);
    }
    const std::string csv = ResultsCsv(run.runner.Results());
    // One header line plus one line per controller gives 33.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 33);
    EXPECT_EQ(csv.rfind("channel,address,model,serial,state,result,", 0), 0u);
}

TEST(BatchSim, ParallelLimitAndClockSetOnEveryController) {
    Site site;
    // Clocks an hour and a half behind the PC.
    site.Build(4, 0, 3, {TModelKind::Vi8, TModelKind::Qd6}, [](TControllerConfig& c) {
        // The device clock starts 5400 seconds, an hour and a half, behind the PC.
        c.startDevTime = qd::DateTimeToDevTime(qd::NowDateTime()) - 5400;
    });
    {
        BatchRun before([](const TTarget&) { return MakeInventory(PcNow()); });
        ASSERT_TRUE(before.Go(site.Targets()));
        for (const auto& r : before.runner.Results()) {
            ASSERT_TRUE(r.Find("clock_drift_s")) << r.text;
            EXPECT_NEAR(std::stoi(r.Find("clock_drift_s")->value), -5400, 2);
        }
    }
    BatchRun set([](const TTarget&) { return MakeSetClock(PcNow()); }, 2);
    ASSERT_TRUE(set.Go(site.Targets()));
    EXPECT_TRUE(set.runner.Summary().AllSucceeded()) << set.runner.Summary().Text();
    // With the parallel limit set to 2, only two of the four endpoints may be in use at once.
    EXPECT_EQ(set.maxChannels, 2u);
    BatchRun after([](const TTarget&) { return MakeInventory(PcNow()); });
    ASSERT_TRUE(after.Go(site.Targets()));
    for (const auto& r : after.runner.Results()) {
        ASSERT_TRUE(r.Find("clock_drift_s")) << r.text;
        EXPECT_LE(std::abs(std::stoi(r.Find("clock_drift_s")->value)), 2) << r.target.Text();
    }
}

// Settings that differ from the factory ones and from controller to controller.
void Dirty(TSimController& c, int n) {
    // Output record 3 and blink pattern 0 depend on n, so each source has different values and
    // none has factory ones.
    TSimController::TOutputRecord out{};
    out[0] = static_cast<uint8_t>(3 + n);
    out[1] = 21;
    out[4] = static_cast<uint8_t>(10 * n);
    c.SetOutputRecord(3, out);
    c.SetBlinkPattern(0, {16, static_cast<uint16_t>(0x111 * (n + 1)), 3, 4, 5});
}

TEST(BatchSim, ABackupFolderOf8RestoresInto8FactoryControllersWithNoDifference) {
    Site sources, targets;
    // Sources and targets share one layout, so target i has the same model as source i: even
    // indexes are Vi8, odd ones Qd6.
    sources.Build(2, 0, 4, {TModelKind::Vi8, TModelKind::Qd6});
    targets.Build(2, 0, 4, {TModelKind::Vi8, TModelKind::Qd6});
    for (std::size_t i = 0; i < sources.places.size(); ++i) Dirty(*sources.places[i].sim, static_cast<int>(i));

    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    BatchRun backup([&](const TTarget&) { return MakeBackup(folder, {}); });
    ASSERT_TRUE(backup.Go(sources.Targets()));
    ASSERT_TRUE(backup.runner.Summary().AllSucceeded()) << backup.runner.Summary().Text();
    std::set<std::string> names;
    for (const auto& r : backup.runner.Results()) {
        EXPECT_EQ(std::filesystem::path(r.file).filename().string(), BackupFileName(r.model, r.serial));
        names.insert(std::filesystem::path(r.file).filename().string());
    }
    // Eight distinct names show that no two controllers' backups overwrote each other.
    EXPECT_EQ(names.size(), 8u) << "one file per controller";

    // Source i's file into target i: the model's other controllers are skipped.
    for (std::size_t i = 0; i < sources.places.size(); ++i) {
        std::string error;
        auto file = qd::backup::LoadSnapshot(backup.runner.Results()[i].file, error);
        ASSERT_TRUE(file) << error;
        // The snapshot is copied into shared ownership because each restore operation the factory
        // makes holds it.
        std::shared_ptr<const qd::backup::TSnapshot> shared = std::make_shared<qd::backup::TSnapshot>(*file);
        BatchRun restore([&](const TTarget&) { return MakeRestore(shared, {}); });
        ASSERT_TRUE(restore.Go({targets.places[i].target}));
        EXPECT_EQ(restore.runner.Results()[0].state, TState::Succeeded) << restore.runner.Results()[0].text;
    }
    {  // A file of one model into the other model's controllers: every one skipped, nothing written.
        std::string error;
        auto file = qd::backup::LoadSnapshot(backup.runner.Results()[0].file, error);
        ASSERT_TRUE(file) << error;
        auto shared = std::make_shared<const qd::backup::TSnapshot>(*file);
        std::vector<TTarget> others;
        // The odd indexes are the Qd6 controllers, while result 0 came from a Vi8, so all four
        // restores must be skipped.
        for (std::size_t i = 1; i < targets.places.size(); i += 2) others.push_back(targets.places[i].target);
        BatchRun restore([&](const TTarget&) { return MakeRestore(shared, {}); });
        ASSERT_TRUE(restore.Go(others));
        EXPECT_EQ(restore.runner.Summary().skipped, 4);
    }
    QTemporaryDir again;
    const std::string folder2 = again.path().toStdString();
    BatchRun check([&](const TTarget&) { return MakeBackup(folder2, {}); });
    ASSERT_TRUE(check.Go(targets.Targets()));
    // A second backup of the targets must match the first with no differences; the simulator
    // records are then compared directly as a check that does not depend on the backup code.
    for (std::size_t i = 0; i < 8; ++i) {
        std::string e1, e2;
        const auto a = qd::backup::LoadSnapshot(backup.runner.Results()[i].file, e1);
        const auto b = qd::backup::LoadSnapshot(check.runner.Results()[i].file, e2);
        ASSERT_TRUE(a && b) << e1 << e2;
        const qd::backup::TDiff diff = qd::backup::DiffSnapshots(*a, *b);
        EXPECT_TRUE(diff.Equal()) << i << ":\n" << qd::backup::DiffText(diff, "source", "target");
        EXPECT_EQ(targets.places[i].sim->OutputRecord(3), sources.places[i].sim->OutputRecord(3));
        EXPECT_EQ(targets.places[i].sim->BlinkPattern(0), sources.places[i].sim->BlinkPattern(0));
    }
}

TEST(BatchSim, ASilentAndANackingControllerDoNotStopOrCorruptTheOthers) {
    Site site;
    // With three channels of four controllers, the global indexes 1, 6 and 9 are the controllers
    // on each of the three channels that misbehave.
    site.Build(2, 1, 4, {TModelKind::Vi8}, [](TControllerConfig& c) {
        if (c.index == 1) c.silentAfter = 0;                        // never answers
        if (c.index == 6) c.nacks.push_back({"set_time", 1, 3});    // refuses the clock
        if (c.index == 9) c.silentAfter = 1;                        // unplugged after identifying
    });
    BatchRun run([](const TTarget&) { return MakeSetClock(PcNow()); });
    ASSERT_TRUE(run.Go(site.Targets()));
    const auto& results = run.runner.Results();
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(results[i].target.Text());
        if (i == 1 || i == 6 || i == 9) {
            EXPECT_EQ(results[i].state, TState::Failed);
            EXPECT_FALSE(results[i].text.empty());
        } else {
            EXPECT_EQ(results[i].state, TState::Succeeded) << results[i].text;
            EXPECT_LE(std::abs(std::stoi(results[i].Find("clock_drift_s")->value)), 2);
        }
    }
    // The refused command's name must appear in that controller's message.
    EXPECT_NE(results[6].text.find("set_time"), std::string::npos) << results[6].text;
    EXPECT_EQ(run.runner.Summary().failed, 3);
}

TEST(BatchSim, AChannelThatCannotOpenFailsOnlyItsOwnControllers) {
    Site site;
    site.Build(1, 0, 2, {TModelKind::Vi8});
    auto targets = site.Targets();
    TTarget missing;
    missing.kind = TLinkKind::Serial;
    missing.where = "/nonexistent/tty-batch";
    missing.addrText = "0001";
    missing.address = 1;
    // The channel that cannot open is put first, so its failure comes before the good channel's
    // controllers run.
    targets.insert(targets.begin(), missing);
    BatchRun run([](const TTarget&) { return MakeInventory(PcNow()); });
    ASSERT_TRUE(run.Go(targets));
    EXPECT_EQ(run.runner.Results()[0].state, TState::Failed);
    EXPECT_NE(run.runner.Results()[0].text.find("канал не открыт"), std::string::npos);
    EXPECT_EQ(run.runner.Summary().succeeded, 2);
}

TEST(BatchSim, StopEndsAfterTheExchangesInFlightAndStartsNoMore) {
    Site site;
    // Slow answers, so that Stop surely comes while the first controllers run.
    site.Build(2, 0, 4, {TModelKind::Vi8}, [](TControllerConfig& c) { c.events = 40; });
    // The SetFaults settings are what slow every answer; a stop then arrives while exchanges are
    // still going on.
    for (auto& s : site.servers) s->Bus().SetFaults({0.0, 0.0, 20, false, 1});
    BatchRun run([](const TTarget&) { return MakeReadEvents(1000); });
    ASSERT_TRUE(run.runner.Start(site.Targets()));
    // Stop once the first controller has read some events.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& r : run.runner.Results())
            if (r.rows.size() >= 2) return true;
        return false;
    }, 30000));
    run.runner.Stop();
    ASSERT_TRUE(WaitUntil([&] { return run.finished; }, 30000));
    const auto s = run.runner.Summary();
    EXPECT_EQ(s.total, 8);
    // At least six of the eight must end as stopped, and none may fail or be left running.
    EXPECT_GE(s.stopped, 6) << s.Text();
    EXPECT_EQ(s.failed, 0) << s.Text();
    for (const auto& r : run.runner.Results()) EXPECT_NE(r.state, TState::Running);
    // Reading marks nothing: every event is still new in every controller.
    for (const auto& p : site.places) EXPECT_EQ(p.sim->Events().Unread(), 40u);
}

TEST(BatchSim, NewEventsOfEveryControllerInOneList) {
    Site site;
    site.Build(1, 1, 3, {TModelKind::Vi8, TModelKind::Qd6});
    BatchRun run([](const TTarget&) { return MakeReadEvents(1000); });
    ASSERT_TRUE(run.Go(site.Targets()));
    EXPECT_TRUE(run.runner.Summary().AllSucceeded()) << run.runner.Summary().Text();
    for (const auto& r : run.runner.Results()) EXPECT_EQ(r.rows.size(), 5u) << r.target.Text();
    const std::string csv = EventsCsv(run.runner.Results());
    // One UDP endpoint and one line with three controllers each give six controllers; five events
    // each plus a header give 31 lines.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 6 * 5);
    EXPECT_EQ(csv.rfind("controller,model,serial,time,code,event,raw", 0), 0u);
}

std::shared_ptr<const qd::TKeyTable> KeyList(int count) {
    std::string text = ";QDx_KEYS_v1\r\n";
    char line[160];
    for (int i = 0; i < count; ++i) {
        // Key codes are 0x1000 + 7i, written as 16 uppercase hex digits, one CRLF line per key.
        // Parsing must accept every row, or the count check reports the parser's error.
        std::snprintf(line, sizeof line,
                      "%016X,\"01-01-10 00:00\",\"31-12-35 00:00\",0,0,1,1,+0,+0,255,255,0,,,,,,,,,,,\r\n",
                      0x1000 + i * 7);
        text += line;
    }
    auto table = std::make_shared<qd::TKeyTable>();
    const auto load = qd::ParseKeyTextFile(text, "keys.txt", *table);
    EXPECT_EQ(load.rows, static_cast<std::size_t>(count)) << load.error;
    return table;
}

// Every key the controller holds is one of the list, stored as the list gives it.
void ExpectWholeKeys(const TSimController& sim, const qd::TKeyTable& keys, std::size_t expected) {
    EXPECT_EQ(sim.KeyCount(), expected);
    const auto list = qd::BuildKeyWriteList(keys, qd::TKeyRecordKind::Classic);
    ASSERT_TRUE(list.ok) << list.error;
    std::size_t i = 0;
    for (uint64_t code : sim.KeyCodes()) {
        ASSERT_LT(i, list.list.size());
        EXPECT_EQ(code, list.list[i].Value) << "keys go in list order, none skipped";
        EXPECT_FALSE(sim.KeyRecord(code).empty());
        ++i;
    }
}

// Three channels of two controllers give six controllers, each of which must end with all 40 keys.
TEST(BatchSim, OneKeyListIntoEveryController) {
    Site site;
    site.Build(2, 1, 2, {TModelKind::Vi8, TModelKind::Qd6});
    const auto keys = KeyList(40);
    BatchRun run([&](const TTarget&) { return MakeWriteKeys(keys); });
    ASSERT_TRUE(run.Go(site.Targets()));
    EXPECT_TRUE(run.runner.Summary().AllSucceeded()) << run.runner.Summary().Text();
    for (const auto& p : site.places) EXPECT_EQ(p.sim->KeyCount(), 40u) << p.target.Text();
    for (const auto& r : run.runner.Results()) {
        EXPECT_EQ(r.done, 40);
        EXPECT_EQ(r.text, "записано ключей: 40") << r.target.Text();
    }
}

// Both controllers share one UDP endpoint, so the second waits behind the first. The stop comes
// after at least eight keys (two chunks of four), leaves the first with whole chunks only, and
// means the second never starts.
TEST(BatchSim, StopDuringAKeyWriteEndsBetweenKeys) {
    Site site;
    site.Build(1, 0, 2, {TModelKind::Vi8});
    for (auto& s : site.servers) s->Bus().SetFaults({0.0, 0.0, 5, false, 1});
    const auto keys = KeyList(300);
    BatchRun run([&](const TTarget&) { return MakeWriteKeys(keys, 4); });
    ASSERT_TRUE(run.runner.Start(site.Targets()));
    ASSERT_TRUE(WaitUntil([&] { return run.runner.Results()[0].done >= 8; }, 30000));
    run.runner.Stop();
    ASSERT_TRUE(WaitUntil([&] { return run.finished; }, 30000));
    const TControllerResult& first = run.runner.Results()[0];
    EXPECT_EQ(first.state, TState::Stopped) << first.text;
    EXPECT_LT(first.done, 300);
    EXPECT_EQ(first.done % 4, 0) << "a stop ends between chunks";
    ExpectWholeKeys(*site.places[0].sim, *keys, static_cast<std::size_t>(first.done));
    EXPECT_EQ(run.runner.Results()[1].state, TState::Stopped);
    EXPECT_EQ(site.places[1].sim->KeyCount(), 0u) << "a controller not started is not touched";
}

// Fills the image with (i * 7) & 0xFF and puts the 4-byte signature at offset 512, so the size
// must be at least 516.
std::string WriteImage(const QTemporaryDir& dir, std::size_t size, const char* signature) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7) & 0xFF);
    image.replace(512, 4, signature);
    const std::string path = dir.filePath(QStringLiteral("fw.bin")).toStdString();
    std::ofstream(path, std::ios::binary) << image;
    return path;
}

// True once any entry in the controller's journal has code 0xE3.
bool SentFwUpdate(const TSimController& c) {
    for (const auto& h : c.Journal())
        if (h.code == 0xE3) return true;
    return false;
}

TEST(BatchSim, FirmwareToAMixedSiteUpdatesOnlyTheMatchingModels) {
    Site site;
    site.Build(1, 1, 2, {TModelKind::Vi8, TModelKind::Qd6});
    QTemporaryDir dir;
    const std::string path = WriteImage(dir, 3000, "QD_3");
    // The signature expected by the operation is read back from the same file, so Vi8 controllers
    // match it and Qd6 controllers are skipped.
    BatchRun run([&](const TTarget&) { return MakeFirmware(path, qd::ReadFirmwareSignature(path).signature); });
    ASSERT_TRUE(run.Go(site.Targets()));
    std::ifstream in(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i < site.places.size(); ++i) {
        const TControllerResult& r = run.runner.Results()[i];
        SCOPED_TRACE(r.target.Text());
        if (site.places[i].sim->Spec().kind == TModelKind::Vi8) {
            EXPECT_EQ(r.state, TState::Succeeded) << r.text;
            // The uploaded image must match the file byte for byte, and the final command must
            // have been sent.
            EXPECT_TRUE(site.places[i].sim->FirmwareImage() == image);
            EXPECT_TRUE(SentFwUpdate(*site.places[i].sim));
        } else {
            EXPECT_EQ(r.state, TState::Skipped) << r.text;
            EXPECT_TRUE(site.places[i].sim->FirmwareImage().empty());
        }
    }
}

// With a 20000-byte image and a stop after 64 units, the upload is stopped partway. Neither
// controller may receive the final command, including the second one, which never started.
TEST(BatchSim, AStoppedFirmwareUploadNeverStartsTheNewFirmware) {
    Site site;
    site.Build(1, 0, 2, {TModelKind::Vi8});
    for (auto& s : site.servers) s->Bus().SetFaults({0.0, 0.0, 2, false, 1});
    QTemporaryDir dir;
    const std::string path = WriteImage(dir, 20000, "QD_3");
    BatchRun run([&](const TTarget&) { return MakeFirmware(path, qd::ReadFirmwareSignature(path).signature); });
    ASSERT_TRUE(run.runner.Start(site.Targets()));
    ASSERT_TRUE(WaitUntil([&] { return run.runner.Results()[0].done >= 64; }, 30000));
    run.runner.Stop();
    ASSERT_TRUE(WaitUntil([&] { return run.finished; }, 60000));
    EXPECT_EQ(run.runner.Results()[0].state, TState::Stopped) << run.runner.Results()[0].text;
    for (const auto& p : site.places) EXPECT_FALSE(SentFwUpdate(*p.sim)) << p.target.Text();
}

}  // namespace
