// Backup, restore and compare against the simulator over loopback UDP: a
// controller with non-default settings in every group is copied into a
// factory one of its model, and the simulator's stored records must come out
// byte-equal; refusals, NACKs, dry runs and the Ethernet rule are checked on
// the wire through the simulator's request journal.
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "backup/settings_file.h"
#include "backup/settings_runner.h"
#include "channels/qd_udp.h"
#include "device/qd_model.h"
#include "e2e/test_sim_harness.h"

namespace {

using namespace qd::backup;
using qd::sim::TModelKind;
using qd::sim::TSimController;

// Every query a runner submits carries this group tag. Drive passes only completions with this tag
// to the runner.
constexpr int kGroup = 9;
// The simulated controllers' addresses: backups read from kSource, and Restore always writes
// kTarget.
constexpr int kSource = 1, kTarget = 2;

// Command codes of every settings write: none may appear where nothing is to be written.
const std::set<uint8_t> kWriteCodes = {0x01, 0xD2, 0xD4, 0x03, 0xD9, 0xCE, 0xC1, 0xC7, 0xD0, 0x16};

// Collects the distinct command codes in a controller's journal. Repeats collapse and order is
// lost, so callers can test only for presence.
std::set<uint8_t> Codes(const TSimController& c) {
    std::set<uint8_t> codes;
    for (const auto& h : c.Journal()) codes.insert(h.code);
    return codes;
}

// True as soon as the journal holds any code from kWriteCodes. Tests clear the journal first, so
// only the run under test counts.
bool AnyWrite(const TSimController& c) {
    for (uint8_t code : Codes(c))
        if (kWriteCodes.count(code)) return true;
    return false;
}

// Fixture with one simulator server holding both controllers on loopback UDP. Port 0 lets the
// system pick a free port, which is read back through UdpPort for the channel. The engine runs on
// that channel.
struct BackupSim {
    BackupSim(TModelKind source, TModelKind target) {
        src = &server.Add(sime2e::Controller(source, kSource));
        dst = &server.Add(sime2e::Controller(target, kTarget, 1));
        std::string error;
        // Setup failures are recorded and the test goes on.
        if (!server.StartUdp("127.0.0.1", 0, error)) ADD_FAILURE() << error;
        channel.SetIpParams("127.0.0.1", std::to_string(server.UdpPort()), "127.0.0.1");
        if (!channel.Open(error)) ADD_FAILURE() << error;
        engine = std::make_unique<sime2e::SimEngine>(channel);
    }

    // Runs one job of a runner bound to `address` and returns its report.
    TRunReport Drive(int address, const std::function<bool(TSettingsRunner&)>& start,
                     const std::function<void(TSettingsRunner&, const TProgress&)>& onProgress = {}) {
        // Each command goes to the engine for `address` under kGroup. The lambda captures
        // `address` by reference, which stays valid because the runner lives only inside this
        // call.
        TSettingsRunner runner([&](const std::string& cmd, const qd::TQDDataArray& args) {
            return engine->engine.SubmitQuery(address, cmd, kGroup, args);
        });
        // Empty until the runner's finished callback fires. Its presence is what ends the wait
        // below.
        std::optional<TRunReport> report;
        runner.SetFinished([&](const TRunReport& r) { report = r; });
        if (onProgress) runner.SetProgress([&](const TProgress& p) { onProgress(runner, p); });
        // Engine completions build up across runs, so counting starts at the current size.
        // Otherwise answers from an earlier run would reach this runner.
        std::size_t seen = engine->done.size();
        if (!start(runner)) {
            ADD_FAILURE() << "the runner did not start";
            return {};
        }
        // Each check feeds the new completions to the runner in arrival order, skipping other
        // groups, until a report exists or 30 seconds pass.
        const bool finished = WaitUntil(
            [&] {
                while (seen < engine->done.size()) {
                    const qd::TQueryDone d = engine->done[seen++];
                    if (d.Group == kGroup) runner.OnQueryDone(d);
                }
                return report.has_value();
            },
            30000);
        // A start failure or a timeout gives a default-built report.
        if (!finished) {
            ADD_FAILURE() << "the run did not finish";
            return {};
        }
        return *report;
    }

    // Backs up `address` and expects success. The snapshot is then turned to text and parsed back,
    // and a parse failure yields an empty snapshot.
    TSnapshot Backup(int address) {
        const TRunReport r = Drive(address, [](TSettingsRunner& run) { return run.StartBackup(); });
        EXPECT_TRUE(r.ok) << r.error;
        // Through the file form, as a user's file would come back.
        std::string error;
        auto s = SnapshotFromText(SnapshotToText(r.snapshot), error);
        EXPECT_TRUE(s) << error;
        return s.value_or(TSnapshot{});
    }

    TRunReport Restore(const TSnapshot& file, TRestoreOptions options) {
        return Drive(kTarget, [&](TSettingsRunner& run) { return run.StartRestore(file, options); });
    }

    // Runs one command straight through the engine to seed settings, and expects error code 0.
    void Send(int address, std::string_view cmd, const std::vector<qd::TLooseValue>& args) {
        const auto& d = engine->Run(address, cmd, args);
        EXPECT_EQ(d.ErrorCode, 0) << cmd;
    }

    // Non-default values in every group the model has.
    void Seed() {
        const auto& spec = src->Spec();
        const uint16_t code = src->VersionCode();
        auto has = [&](TGroupId g) { return !GroupLack(code, g); };
        const int zone = spec.zones > 0 ? 1 : 0;
        if (has(TGroupId::Mode)) Send(kSource, "set_mode", {3, 0});  // the turnstile: two door records
        if (has(TGroupId::Loops))
            for (int n = 1; n <= spec.loops; ++n)
                Send(kSource, "set_shleif", {n, 0x125, (zone << 4) | (n % 5 + 1), n, 2 * n, 3 * n});
        if (has(TGroupId::Readers)) {
            // Moves the first reader type one step on, wrapping at 3 (2 becomes 0), so it always
            // differs from the current type.
            const int other = (src->ReaderTypes(true)[0] + 1) % 3;
            if (spec.readerTypes == 1) Send(kSource, "set_readers", {other});
            else Send(kSource, "set_readers2", {2, 1});
            if (qd::ModelCapsFor(code, qd::cap_CardReceivers)) {
                Send(kSource, "set_cr_settings", {1, 3});
                Send(kSource, "set_cr_settings", {2, 4});
            }
        }
        if (has(TGroupId::Outputs)) {
            Send(kSource, "set_port_alg7", {2, 4, 0xFF, 0, 0, 1, 7, 2, 0, 0, 0});
            Send(kSource, "set_port_alg7", {5, 2, 0x0F, 0x4A, 0x80, 0x81, 0x80, 0, 0, 0, 0});
            if (qd::ModelCapsFor(code, qd::cap_BlinkPatterns))
                for (int i = 0; i < 4; ++i) Send(kSource, "set_user_blink", {i, 16, 20 + i, 4, 36, 3});
        }
        if (has(TGroupId::Doors)) {
            Send(kSource, "set_door", {1, 0x4C, 0x21, 1, 2, 3, 4});
            Send(kSource, "set_door", {2, 0x03, 0x02, 5, 6, 7, 8});
            Send(kSource, "set_funcs_prio", {2, 1, 3, 4, 5, 0, 0, 0});
        }
        // Sent whatever the model. Tests that skip the Memory group expect the target to keep 3.
        Send(kSource, "set_keys_sectors", {4});
        if (has(TGroupId::Ethernet))
            Send(kSource, "set_ETH_settings", {0x0203, 0x0008DC01, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101,
                                               0xEF000001, 10300, 0x0F});
    }

    // Compares the target's stored records with the source's, group by group. It checks a fixed 34
    // outputs, 4 blink patterns and 2 doors, and loops up to the model's count. Ethernet is
    // checked only when the source's version has that group.
    void ExpectSameStoredSettings() {
        const auto& spec = src->Spec();
        EXPECT_EQ(dst->Mode(), src->Mode());
        for (int n = 1; n <= spec.loops; ++n) {
            EXPECT_EQ(dst->LoopRecord(n, false), src->LoopRecord(n, false)) << n;
        }
        EXPECT_EQ(dst->ReaderTypes(), src->ReaderTypes());
        EXPECT_EQ(dst->CardReceiverLoops(), src->CardReceiverLoops());
        for (int o = 0; o < 34; ++o) EXPECT_EQ(dst->OutputRecord(o), src->OutputRecord(o)) << "output " << o;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dst->BlinkPattern(i), src->BlinkPattern(i)) << "blink " << i;
        for (int d = 1; d <= 2; ++d) EXPECT_EQ(dst->DoorRecord(d), src->DoorRecord(d)) << "door " << d;
        EXPECT_EQ(dst->PrioRecord(), src->PrioRecord());
        EXPECT_EQ(dst->KeySectors(), src->KeySectors());
        if (GroupLack(src->VersionCode(), TGroupId::Ethernet)) return;
        // The MAC stays each controller's own; the rest of the record is copied.
        EXPECT_EQ(dst->EthRecord().substr(6), src->EthRecord().substr(6));
        EXPECT_EQ(dst->EthRecord().substr(0, 6), dst->EthRecord(true).substr(0, 6));
    }

    qd::sim::TSimServer server;
    qd::TUdpChannel channel;
    std::unique_ptr<sime2e::SimEngine> engine;
    TSimController* src = nullptr;
    TSimController* dst = nullptr;
};

// The ids of every group, in AllGroups order, used to ask for a restore of everything.
std::vector<TGroupId> Everything() {
    std::vector<TGroupId> all;
    for (const auto& g : AllGroups()) all.push_back(g.id);
    return all;
}

// The first report for `id`, or nullptr. Callers dereference it directly, so a missing group ends
// the test with a crash rather than a failure.
const TGroupReport* Group(const TRunReport& r, TGroupId id) {
    for (const auto& g : r.groups)
        if (g.id == id) return &g;
    return nullptr;
}

// For each model, `written` lists the groups the restore must report as Written. Every other group
// must come back Skipped, even though all groups are requested. For example, Qd2 writes only Mode,
// Outputs, Doors and Memory.
TEST(BackupSim, ACopyIntoAFactoryControllerOfEachModelComesOutByteEqual) {
    const struct {
        TModelKind model;
        std::vector<TGroupId> written;
    } cases[] = {
        {TModelKind::Vi8, Everything()},
        {TModelKind::Di4, {TGroupId::Mode, TGroupId::Loops, TGroupId::Readers, TGroupId::Outputs, TGroupId::Doors,
                           TGroupId::Memory}},
        {TModelKind::Qd2, {TGroupId::Mode, TGroupId::Outputs, TGroupId::Doors, TGroupId::Memory}},
        {TModelKind::AlarmOnly, {TGroupId::Loops, TGroupId::Readers, TGroupId::Memory}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(qd::sim::ModelSpec(c.model).name));
        BackupSim sim(c.model, c.model);
        sim.Seed();
        const TSnapshot file = sim.Backup(kSource);
        EXPECT_EQ(file.controller.code, sim.src->VersionCode());
        // The alarm-only model's short version answer carries no serial number.
        EXPECT_EQ(file.controller.serial, c.model == TModelKind::AlarmOnly ? -1 : sim.src->Serial());

        TRestoreOptions options;
        options.groups = Everything();
        const TRunReport r = sim.Restore(file, options);
        EXPECT_TRUE(r.ok) << r.error;
        for (const auto& g : r.groups) {
            const bool expected = std::find(c.written.begin(), c.written.end(), g.id) != c.written.end();
            EXPECT_EQ(g.outcome, expected ? TGroupOutcome::Written : TGroupOutcome::Skipped) << g.Text();
        }
        sim.ExpectSameStoredSettings();

        // After the copy, comparing the file with the target must give an equal diff. On failure
        // the message prints the diff, with the file and the controller as its two sides.
        const TRunReport cmp = sim.Drive(kTarget, [&](TSettingsRunner& run) { return run.StartCompare(file); });
        ASSERT_TRUE(cmp.diff);
        EXPECT_TRUE(cmp.diff->Equal()) << DiffText(*cmp.diff, "файл", "контроллер");

        // A second restore finds nothing to write and writes nothing.
        sim.dst->ClearJournal();
        const TRunReport again = sim.Restore(file, options);
        EXPECT_TRUE(again.ok) << again.error;
        EXPECT_FALSE(AnyWrite(*sim.dst));
    }
}

// A Vi8 backup restored onto a Di4 must fail naming the other model, and the target's journal must
// hold exactly one command code.
TEST(BackupSim, ARestoreToAnotherModelIsRefusedAndSendsNothingButTheVersionQuery) {
    BackupSim sim(TModelKind::Vi8, TModelKind::Di4);
    const TSnapshot file = sim.Backup(kSource);
    sim.dst->ClearJournal();
    const TRunReport r = sim.Restore(file, {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("другой модели"), std::string::npos) << r.error;
    EXPECT_EQ(Codes(*sim.dst), std::set<uint8_t>{0xA3});
}

TEST(BackupSim, ANackMidwayNamesEveryGroupAndLeavesTheLaterOnesUntouched) {
    BackupSim sim(TModelKind::Vi8, TModelKind::Vi8);
    sim.Seed();
    const TSnapshot file = sim.Backup(kSource);
    // The target answers set_door with a NACK carrying code 3, which the Doors report must show as
    // its nack.
    sim.dst->AddNack({"set_door", 1, 3});
    TRestoreOptions options;
    options.groups = Everything();
    const TRunReport r = sim.Restore(file, options);
    EXPECT_FALSE(r.ok);
    // The groups before Doors must be reported Written, and Memory and Ethernet NotAttempted.
    EXPECT_EQ(Group(r, TGroupId::Mode)->outcome, TGroupOutcome::Written);
    EXPECT_EQ(Group(r, TGroupId::Loops)->outcome, TGroupOutcome::Written);
    EXPECT_EQ(Group(r, TGroupId::Outputs)->outcome, TGroupOutcome::Written);
    const TGroupReport* doors = Group(r, TGroupId::Doors);
    EXPECT_EQ(doors->outcome, TGroupOutcome::Refused);
    EXPECT_EQ(doors->nack, 3);
    EXPECT_NE(doors->Text().find("door1"), std::string::npos) << doors->Text();
    EXPECT_EQ(Group(r, TGroupId::Memory)->outcome, TGroupOutcome::NotAttempted);
    EXPECT_EQ(Group(r, TGroupId::Ethernet)->outcome, TGroupOutcome::NotAttempted);
    // Nothing after the refusal reached the controller.
    const auto codes = Codes(*sim.dst);
    // Checks that three later codes from kWriteCodes are absent. The target's key sectors,
    // Ethernet record and priority record must also match what the untouched factory controller
    // holds.
    for (int later : {0xC7, 0xD0, 0x16}) EXPECT_EQ(codes.count(static_cast<uint8_t>(later)), 0u) << later;
    EXPECT_EQ(sim.dst->KeySectors(), 3);
    EXPECT_EQ(sim.dst->EthRecord(), sim.dst->EthRecord(true));
    EXPECT_EQ(sim.dst->PrioRecord(), sim.dst->PrioRecord(true));
}

TEST(BackupSim, EthernetAndMemoryAreLeftAloneUnlessChosenAndADryRunWritesNothing) {
    BackupSim sim(TModelKind::Vi8, TModelKind::Vi8);
    sim.Seed();
    const TSnapshot file = sim.Backup(kSource);

    TRestoreOptions dry;
    // A dry run reports WouldWrite with the records it would send: 8 loop records here. It also
    // returns a diff that is not equal, yet sends no write command.
    dry.dryRun = true;
    sim.dst->ClearJournal();
    const TRunReport preview = sim.Restore(file, dry);
    EXPECT_TRUE(preview.ok) << preview.error;
    EXPECT_FALSE(AnyWrite(*sim.dst));
    EXPECT_EQ(Group(preview, TGroupId::Loops)->outcome, TGroupOutcome::WouldWrite);
    EXPECT_EQ(Group(preview, TGroupId::Loops)->records.size(), 8u);
    ASSERT_TRUE(preview.diff);
    EXPECT_FALSE(preview.diff->Equal());

    // Default options leave Ethernet and Memory Skipped: the Ethernet record and key sectors stay
    // unchanged while the loops are copied.
    const TRunReport r = sim.Restore(file, {});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Group(r, TGroupId::Ethernet)->outcome, TGroupOutcome::Skipped);
    EXPECT_EQ(Group(r, TGroupId::Memory)->outcome, TGroupOutcome::Skipped);
    EXPECT_EQ(sim.dst->EthRecord(), sim.dst->EthRecord(true));
    EXPECT_EQ(sim.dst->KeySectors(), 3);
    EXPECT_EQ(sim.dst->LoopRecord(1, false), sim.src->LoopRecord(1, false));
}

TEST(BackupSim, ARevisionDifferenceIsAWarningAndAFailedGroupMakesTheBackupIncomplete) {
    BackupSim sim(TModelKind::Vi8, TModelKind::Vi8);
    sim.Seed();
    TSnapshot file = sim.Backup(kSource);
    // Changing only the version code in the file must still let the restore succeed, with exactly
    // one warning about the firmware version.
    file.controller.code = 0x3320;  // an older revision with records of the same lengths
    const TRunReport r = sim.Restore(file, {});
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("версия прошивки отличается"), std::string::npos);

    BackupSim failing(TModelKind::Vi8, TModelKind::Vi8);
    // A NACK on the Ethernet read makes the backup fail as incomplete. The Ethernet group is kept
    // with no records and an error text, and the saved text marks the snapshot as not complete.
    failing.src->AddNack({"get_ETH_settings", 1, 5});
    const TRunReport b = failing.Drive(kSource, [](TSettingsRunner& run) { return run.StartBackup(); });
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.error.find("неполное"), std::string::npos);
    const TGroupData* eth = b.snapshot.Find(TGroupId::Ethernet);
    ASSERT_TRUE(eth);
    EXPECT_TRUE(eth->records.empty());
    EXPECT_NE(eth->error.find("settings"), std::string::npos) << eth->error;
    EXPECT_NE(SnapshotToText(b.snapshot).find("\"complete\": false"), std::string::npos);
}

TEST(BackupSim, StopEndsTheRunAtTheNextAnswer) {
    BackupSim sim(TModelKind::Vi8, TModelKind::Vi8);
    const TRunReport r = sim.Drive(
        kSource, [](TSettingsRunner& run) { return run.StartBackup(); },
        [](TSettingsRunner& run, const TProgress& p) {
            // Stop is called from the progress callback once three steps are done. The run must
            // then end as stopped and not ok, with at most 5 requests in the source's journal.
            if (p.done == 3) run.Stop();
        });
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.ok);
    EXPECT_LE(sim.src->Journal().size(), 5u);
    // What was not read is marked, so the result never passes for a complete backup.
    EXPECT_FALSE(r.snapshot.Complete());
    // Groups never read stay in the snapshot with no records and a "stopped" error, so the
    // snapshot cannot pass as complete.
    const TGroupData* outputs = r.snapshot.Find(TGroupId::Outputs);
    ASSERT_NE(outputs, nullptr);
    EXPECT_TRUE(outputs->records.empty());
    EXPECT_EQ(outputs->error, "не прочитано: остановлено");
}

// ---- The command-line face ----------------------------------------------------------

struct Cli {
    // -1 means the process did not start, timed out, or did not exit normally.
    int code = -1;
    std::string out, err;
};

// Runs the command-line program from the build directory. It allows 5 seconds to start and 30 to
// end, and on timeout it kills the process and waits up to 5 seconds for it.
Cli RunCli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ZP_BIN_DIR "/zelvarprog-cli"), args);
    Cli r;
    if (!p.waitForStarted(5000)) return r;
    // The simulator answers from this thread's event loop meanwhile.
    if (!WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "zelvarprog-cli did not end";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// The exit codes checked: 0 for success or no difference, 1 when a diff finds differences, and 2
// for an unknown group name.
TEST(BackupCli, BackupDryRunRestoreAndDiffWithTheirExitStatus) {
    BackupSim sim(TModelKind::Vi8, TModelKind::Vi8);
    sim.Seed();
    QTemporaryDir dir;
    const QString file = dir.filePath("vi8.json");
    const QString other = dir.filePath("factory.json");
    const QString udp = "127.0.0.1:" + QString::number(sim.server.UdpPort());

    Cli r = RunCli({"settings", "backup", "--udp", udp, "--addr", "0001", file});
    ASSERT_EQ(r.code, 0) << r.err;
    r = RunCli({"settings", "backup", "--udp", udp, "--addr", "0002", other});
    ASSERT_EQ(r.code, 0) << r.err;

    // The two files differ because only the source was seeded, so diff exits 1; a file against
    // itself exits 0.
    r = RunCli({"settings", "diff", file, other, "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("{\"action\":\"diff\",\"equal\":false"), std::string::npos) << r.out;
    r = RunCli({"settings", "diff", file, file});
    EXPECT_EQ(r.code, 0) << r.out;

    sim.dst->ClearJournal();
    r = RunCli({"settings", "restore", "--udp", udp, "--addr", "0002", file, "--dry-run"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Шлейфы: будет записано записей: 8"), std::string::npos) << r.out;
    EXPECT_FALSE(AnyWrite(*sim.dst));

    // Only loops and Ethernet are restored: mode must be reported skipped, and the Ethernet record
    // copied apart from its first six bytes.
    r = RunCli({"settings", "restore", "--udp", udp, "--addr", "0002", file, "--groups", "loops,ethernet", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("{\"group\":\"loops\",\"outcome\":\"written\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"group\":\"mode\",\"outcome\":\"skipped\""), std::string::npos) << r.out;
    EXPECT_EQ(sim.dst->EthRecord().substr(6), sim.src->EthRecord().substr(6));

    // Comparing the live target with the file exits 1 because the unrestored groups still differ.
    // Loops must show as matching.
    r = RunCli({"settings", "diff", "--udp", udp, "--addr", "0002", file});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("Шлейфы (loops): совпадает"), std::string::npos) << r.out;

    r = RunCli({"settings", "restore", "--udp", udp, "--addr", "0002", file, "--groups", "loops,keys"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("unknown group \"keys\""), std::string::npos) << r.err;
}

}  // namespace
