// events: records read by position stay new; --mark-read marks them; the
// export forms carry one record a line.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <string>

#include "run_cli.h"
#include "sim_target.h"

namespace {

// Counts newline characters only, so a last line without a trailing newline would not count. Every
// output form checked here ends each record with one.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Reading by position, with --new or with no selector, leaves the records unread, so both runs
// print the same text. Only --mark-read consumes them.
TEST(CliEvents, NewLeavesThemNewAndMarkReadMarksThem) {
    qd::sim::TControllerConfig config;
    config.events = 12;
    SimTarget sim(config);
    const std::string target = sim.Target();
    const CliResult first = RunCli({"events", "--udp", target, "--new"});
    ASSERT_EQ(first.status, 0) << first.out;
    // Twelve seeded records give one text line each.
    EXPECT_EQ(Lines(first.out), 12);
    EXPECT_EQ(RunCli({"events", "--udp", target}).out, first.out) << "still new";

    const CliResult last = RunCli({"events", "--udp", target, "--last", "3", "--json"});
    EXPECT_EQ(Lines(last.out), 3);
    EXPECT_EQ(last.out.rfind("{\"time\":", 0), 0u);
    const CliResult csv = RunCli({"events", "--udp", target, "--all", "--csv"});
    // The CSV form adds one title line and starts with the UTF-8 byte-order mark.
    EXPECT_EQ(Lines(csv.out), 13) << "title line and 12 records";
    EXPECT_EQ(csv.out.substr(0, 3), "\xEF\xBB\xBF");

    const CliResult marked = RunCli({"events", "--udp", target, "--new", "--mark-read"});
    EXPECT_EQ(marked.out, first.out);
    EXPECT_EQ(RunCli({"events", "--udp", target, "--new"}).out, "") << "nothing new is left";

    // --mark-read is accepted only with --new, and --last needs a number; both mistakes are usage
    // errors with status 2.
    EXPECT_EQ(RunCli({"events", "--udp", target, "--all", "--mark-read"}).status, 2);
    EXPECT_EQ(RunCli({"events", "--udp", target, "--last", "x"}).status, 2);
}

// --follow: the records already there, then every record written afterwards
// exactly once, until the process is ended with SIGTERM (exit status 0).
TEST(CliEvents, FollowPrintsEachNewRecordOnceUntilTerminated) {
    qd::sim::TControllerConfig config;
    config.events = 3;
    SimTarget sim(config);
    // The built binary runs as a separate process because --follow does not return by itself and
    // has to be stopped by a signal.
    QProcess cli;
    cli.start(QStringLiteral(ZP_BIN_DIR "/zelvarprog-cli"),
              {QStringLiteral("events"), QStringLiteral("--udp"), QString::fromStdString(sim.Target()),
               QStringLiteral("--follow")});
    ASSERT_TRUE(cli.waitForStarted(10000));
    std::string out;
    // Reads what the process printed until `done` holds or 20 s pass.
    auto readUntil = [&](const auto& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000) {
            cli.waitForReadyRead(200);
            out += cli.readAllStandardOutput().toStdString();
        }
        return done();
    };
    ASSERT_TRUE(readUntil([&] { return Lines(out) == 3; })) << out;
    // The last argument of AddEvent, for example 0xA0001, is printed as the sixteen-digit code
    // listed here.
    const char* keys[] = {"00000000000A0001", "00000000000A0002", "00000000000A0003"};
    sim.With([](qd::sim::TSimController& c) { c.AddEvent(1000, 0x0B, 0, 1, 0xA0001); });
    ASSERT_TRUE(readUntil([&] { return out.find(keys[0]) != std::string::npos; })) << out;
    // Two records added in one step check that the follower picks up a batch, not only single
    // records.
    sim.With([](qd::sim::TSimController& c) {
        c.AddEvent(1000, 0x0B, 0, 1, 0xA0002);
        c.AddEvent(1000, 0x0B, 0, 2, 0xA0003);
    });
    ASSERT_TRUE(readUntil([&] { return out.find(keys[2]) != std::string::npos; })) << out;
    // One more record: any repeat of the earlier ones would come before it.
    sim.With([](qd::sim::TSimController& c) { c.AddEvent(1000, 0x0B, 0, 1, 0xA0004); });
    ASSERT_TRUE(readUntil([&] { return out.find("00000000000A0004") != std::string::npos; })) << out;
    // On Unix terminate sends SIGTERM. Output still buffered after exit is read afterwards so that
    // the line count below sees all of it.
    cli.terminate();
    ASSERT_TRUE(cli.waitForFinished(10000));
    out += cli.readAllStandardOutput().toStdString();
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 0);
    // Three seeded records plus four added give seven lines; a repeat of any record would raise
    // the count.
    EXPECT_EQ(Lines(out), 7) << out;
    for (const char* key : keys) {
        const std::size_t at = out.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_EQ(out.find(key, at + 1), std::string::npos) << key << " printed twice\n" << out;
    }
}

}  // namespace

