// zelvarprog-sim started as the README shows answers zelvarprog-cli run from
// "another terminal", on UDP and on its pseudo-terminal, and cleans up its
// link when it is stopped.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "test_sim_harness.h"

namespace {

const QString kSim = QStringLiteral(ZP_BIN_DIR "/zelvarprog-sim");
const QString kCli = QStringLiteral(ZP_BIN_DIR "/zelvarprog-cli");

struct SimProcess {
    QProcess process;
    QString ready;

    bool Start(const QStringList& args) {
        process.start(kSim, args);
        if (!process.waitForStarted(5000)) return false;
        if (!WaitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000))
            return false;
        ready = QString::fromUtf8(process.readLine()).trimmed();
        return ready.startsWith("zelvarprog-sim ready:");
    }
    ~SimProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
};

// Runs the CLI on the event loop (the simulator lives in another process,
// so a blocking wait would do as well; this keeps the test's loop alive).
std::pair<int, QString> Cli(const QStringList& args) {
    QProcess cli;
    cli.start(kCli, args);
    cli.waitForFinished(20000);
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput())};
}

bool Built() { return QFileInfo::exists(kSim) && QFileInfo::exists(kCli); }

TEST(SimProgram, AnswersTheCommandLineToolOverUdp) {
    if (!Built()) GTEST_SKIP() << "zelvarprog-sim or zelvarprog-cli not built";
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--udp", "127.0.0.1:0", "--model", "qd6", "--addr", "0010", "--count", "2", "--keys", "4"}))
        << sim.ready.toStdString();
    const auto port = QRegularExpression("udp 127\\.0\\.0\\.1:(\\d+)").match(sim.ready).captured(1);
    ASSERT_FALSE(port.isEmpty()) << sim.ready.toStdString();
    EXPECT_TRUE(sim.ready.contains("0011 qd6"));

    auto [code, out] = Cli({"--udp", "127.0.0.1:" + port, "--addr", "0011", "get_version", "get_keys_count"});
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("$5322")) << out.toStdString();
    EXPECT_TRUE(out.contains("$4, $3000")) << out.toStdString();
}

TEST(SimProgram, AnswersOnItsPseudoTerminalAndRemovesTheLinkWhenStopped) {
    if (!Built()) GTEST_SKIP() << "zelvarprog-sim or zelvarprog-cli not built";
    QTemporaryDir dir;
    const QString link = dir.filePath("qd-bus");
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--pty", link, "--count", "2", "--baud", "19200"})) << sim.ready.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    auto [code, out] = Cli({"--serial", link, "--addr", "0002", "get_version"});
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("$3322")) << out.toStdString();

    sim.process.terminate();
    ASSERT_TRUE(sim.process.waitForFinished(5000));
    EXPECT_EQ(sim.process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).exists() || QFileInfo(link).isSymLink());
}

TEST(SimProgram, BadOptionsGiveAMessageAndStatus2) {
    if (!QFileInfo::exists(kSim)) GTEST_SKIP() << "zelvarprog-sim not built";
    QProcess sim;
    sim.start(kSim, {"--model", "vi9"});
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(sim.readAllStandardError()).contains("unknown model \"vi9\""));
}

}  // namespace
