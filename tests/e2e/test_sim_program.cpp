// zelvarprog-sim started as docs/simulator.md shows answers zelvarprog-cli run from
// "another terminal", on UDP and on its pseudo-terminal, and cleans up its
// link when it is stopped. The command-line tool's firmware upload and its
// behaviour on a slow, hostile line are checked against it here too.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

#include "test_sim_harness.h"
#include "zp_version.h"

namespace {

const QString kSim = QStringLiteral(ZP_BIN_DIR "/zelvarprog-sim");
const QString kCli = QStringLiteral(ZP_BIN_DIR "/zelvarprog-cli");

struct SimProcess {
    QProcess process;
    QString ready;

    bool Start(const QStringList& args) {
        process.start(kSim, args);
        if (!process.waitForStarted(5000)) return false;
        if (!qtwait::WaitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
                               10000))
            return false;
        ready = QString::fromUtf8(process.readLine()).trimmed();
        return ready.startsWith("zelvarprog-sim ready:");
    }
    QString UdpTarget() const {
        return "127.0.0.1:" + QRegularExpression("udp 127\\.0\\.0\\.1:(\\d+)").match(ready).captured(1);
    }
    ~SimProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
};

struct CliRun {
    int code = -1;  // -1: the tool did not end in time (it was killed)
    QString out;
    QString err;
};

// Runs the CLI to its end; a tool that hangs is killed and fails the test.
CliRun Cli(const QStringList& args, int limitMs = 30000) {
    QProcess cli;
    cli.start(kCli, args);
    CliRun r;
    if (!cli.waitForStarted(5000)) {
        ADD_FAILURE() << "zelvarprog-cli did not start";
        return r;
    }
    if (!cli.waitForFinished(limitMs)) {
        cli.kill();
        cli.waitForFinished(5000);
        ADD_FAILURE() << "zelvarprog-cli did not end within " << limitMs << " ms: " << args.join(' ').toStdString();
        return r;
    }
    r.code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    r.out = QString::fromUtf8(cli.readAllStandardOutput());
    r.err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// The values of the first result object printed with --json.
std::vector<uint64_t> AnswerValues(const QString& json) {
    std::vector<uint64_t> values;
    const qsizetype answer = json.indexOf("\"answer\":[");
    const qsizetype args = json.indexOf("\"args\":", answer);
    if (answer < 0 || args < 0) return values;
    const QString part = json.mid(answer, args - answer);
    auto it = QRegularExpression("\\{\"value\":(\\d+),").globalMatch(part);
    while (it.hasNext()) values.push_back(it.next().captured(1).toULongLong());
    return values;
}

// The sequence byte of the first frame the tool sent (from --trace).
std::optional<int> FirstSequence(const QString& trace) {
    const auto m = QRegularExpression("TX \\(\\d+\\): fd ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2})")
                       .match(trace);
    if (!m.hasMatch()) return std::nullopt;
    const int first = m.captured(3).toInt(nullptr, 16);
    return first == 0xFF ? 0xFF - m.captured(4).toInt(nullptr, 16) : first;
}

// A firmware image: `size` bytes of a pattern with the model signature at 512.
QString WriteImage(const QTemporaryDir& dir, const QString& name, int size, const char* signature) {
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i) image[i] = static_cast<char>(i * 7 + 3);
    if (size >= 516) image.replace(512, 4, signature);
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
    return f.fileName();
}

// get_fw_id's second value: the size of the image the controller holds.
uint64_t FirmwareSize(const QStringList& channel) {
    const CliRun r = Cli(channel + QStringList{"--json", "get_fw_id"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    const auto values = AnswerValues(r.out);
    return values.size() > 1 ? values[1] : 0;
}

TEST(SimProgram, AnswersTheCommandLineToolOverUdp) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--udp", "127.0.0.1:0", "--model", "qd6", "--addr", "0010", "--count", "2", "--keys", "4"}))
        << sim.ready.toStdString();
    const auto port = QRegularExpression("udp 127\\.0\\.0\\.1:(\\d+)").match(sim.ready).captured(1);
    ASSERT_FALSE(port.isEmpty()) << sim.ready.toStdString();
    EXPECT_TRUE(sim.ready.contains("0011 qd6"));

    const CliRun r = Cli({"--udp", "127.0.0.1:" + port, "--addr", "0011", "get_version", "get_keys_count"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("$5322")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("$4, $3000")) << r.out.toStdString();
}

TEST(SimProgram, AnswersOnItsPseudoTerminalAndRemovesTheLinkWhenStopped) {
    QTemporaryDir dir;
    const QString link = dir.filePath("qd-bus");
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--pty", link, "--count", "2", "--baud", "19200"})) << sim.ready.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const CliRun r = Cli({"--serial", link, "--addr", "0002", "get_version"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("$3322")) << r.out.toStdString();

    sim.process.terminate();
    ASSERT_TRUE(sim.process.waitForFinished(5000));
    EXPECT_EQ(sim.process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).exists() || QFileInfo(link).isSymLink());
}

TEST(SimProgram, BadOptionsGiveAMessageAndStatus2) {
    QProcess sim;
    sim.start(kSim, {"--model", "vi9"});
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 2);
    const QString err = QString::fromUtf8(sim.readAllStandardError());
    EXPECT_TRUE(err.contains("unknown model \"vi9\"")) << err.toStdString();
    // One line and where to look, not the whole help.
    EXPECT_TRUE(err.endsWith("\nsee zelvarprog-sim --help\n")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 2) << err.toStdString();
}

TEST(SimProgram, VersionAndHelpExitWithStatus0) {
    const struct {
        const char* option;
        const char* expected;
    } cases[] = {
        {"--version", "zelvarprog-sim " ZP_VERSION " (built " ZP_BUILD_DATE ")\n"},
        {"--help", "--multicast GROUP"},
    };
    for (const auto& c : cases) {
        QProcess sim;
        sim.start(kSim, {QString::fromLatin1(c.option)});
        ASSERT_TRUE(sim.waitForFinished(5000)) << c.option;
        EXPECT_EQ(sim.exitCode(), 0) << c.option;
        EXPECT_TRUE(QString::fromUtf8(sim.readAllStandardOutput()).contains(QString::fromLatin1(c.expected)))
            << c.option;
    }
}

// ---- Firmware upload ----------------------------------------------------------------

TEST(SimProgram, FirmwareUploadOverUdpAndOverThePseudoTerminal) {
    QTemporaryDir dir;
    const QString image = WriteImage(dir, "qd6.bin", 1000, "QD_6");

    SimProcess udpSim;
    ASSERT_TRUE(udpSim.Start({"--udp", "127.0.0.1:0", "--model", "qd6"})) << udpSim.ready.toStdString();
    const QString link = dir.filePath("qd-bus");
    SimProcess ptySim;
    ASSERT_TRUE(ptySim.Start({"--pty", link, "--model", "qd6", "--baud", "19200"})) << ptySim.ready.toStdString();

    for (const QStringList& channel : {QStringList{"--udp", udpSim.UdpTarget()}, QStringList{"--serial", link}}) {
        SCOPED_TRACE(channel.join(' ').toStdString());
        EXPECT_EQ(FirmwareSize(channel), 0xE000u);  // the factory image

        const CliRun r = Cli(QStringList{"firmware"} + channel + QStringList{image});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("Обновление запущено")) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(" Загружено 1000 (1000)")) << r.err.toStdString();
        EXPECT_EQ(FirmwareSize(channel), 1000u);
    }
}

TEST(SimProgram, FirmwareUploadAsJsonGivesOneObjectPerBlock) {
    QTemporaryDir dir;
    const QString image = WriteImage(dir, "qd6.bin", 1000, "QD_6");
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--udp", "127.0.0.1:0", "--model", "qd6"})) << sim.ready.toStdString();

    const CliRun r = Cli({"firmware", "--udp", sim.UdpTarget(), "--json", image});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 35) << r.out.toStdString();  // get_version, fw_prepare, 32 blocks, fw_update
    EXPECT_TRUE(lines[1].contains("\"cmd\":\"fw_prepare\",\"error\":0"));
    // 31 blocks report [sent, size]; the answer to the last one ends the transfer.
    EXPECT_EQ(AnswerValues(lines[2]), (std::vector<uint64_t>{64, 1000}));
    EXPECT_EQ(AnswerValues(lines[32]), (std::vector<uint64_t>{1000, 1000}));
    EXPECT_TRUE(lines[33].contains("\"cmd\":\"fw_write\",\"error\":0")) << lines[33].toStdString();
    EXPECT_TRUE(AnswerValues(lines[33]).empty());
    EXPECT_TRUE(lines[34].contains("\"cmd\":\"fw_update\",\"error\":0")) << lines[34].toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();  // JSON takes the place of the progress line
}

TEST(SimProgram, FirmwareThatDoesNotFitIsRefusedBeforeAnythingIsSent) {
    QTemporaryDir dir;
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--udp", "127.0.0.1:0", "--model", "qd6"})) << sim.ready.toStdString();
    const QStringList channel{"--udp", sim.UdpTarget()};

    struct Case {
        const char* what;
        QString file;
        bool fromText;
        const char* says;
        bool asksModel;  // the controller's model is asked before the refusal
    };
    const QString textOver = dir.filePath("over.txt");
    {
        QFile f(textOver);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("QDx_FW_UUE_v1:\r\n" + QByteArray(70000, 'A').toBase64());
    }
    // Firmware texts of a whole image: one of another family, one cut short in its last group.
    const auto writeText = [&](const char* name, const QString& imageFile, int cut) {
        QFile in(imageFile);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray text = "QDx_FW_UUE_v1:\r\n" + in.readAll().toBase64();
        text.chop(cut);
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString textOtherFamily = writeText("di4.txt", WriteImage(dir, "di4-image.bin", 1000, "QD_4"), 0);
    const QString textCut = writeText("cut.txt", WriteImage(dir, "qd6-image.bin", 1000, "QD_6"), 3);
    const Case cases[] = {
        {"another family", WriteImage(dir, "di4.bin", 1000, "QD_4"), false, "Сигнатура не совпадает с типом контроллера",
         true},
        {"a firmware text of another family", textOtherFamily, true, "Сигнатура не совпадает с типом контроллера", true},
        {"a firmware text cut short", textCut, true, "текст прошивки неполный", false},
        {"over 64 KiB", WriteImage(dir, "big.bin", 70000, "QD_6"), false, "65536", false},
        {"firmware text over 64 KiB", textOver, true, "65536", false},
        {"no signature", WriteImage(dir, "none.bin", 1000, "XXXX"), false, "Отсутствует сигнатура QD_2/4/6/8", false},
        {"too short for a signature", WriteImage(dir, "short.bin", 100, ""), false, "Отсутствует сигнатура", false},
        {"no such file", dir.filePath("missing.bin"), false, "Файл не существует", false},
        {"an image given as a firmware text", WriteImage(dir, "image.bin", 1000, "QD_6"), true, "no firmware text", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList args = QStringList{"firmware", "--trace"} + channel;
        if (c.fromText) args << "--from-text";
        const CliRun r = Cli(args << c.file);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        // The only frame that may have gone out is the model question.
        EXPECT_EQ(r.err.count("TX ("), c.asksModel ? 1 : 0) << r.err.toStdString();
    }
    // One-byte addressing is the QD2.43's: no firmware update, and nothing is sent.
    const CliRun qd243 =
        Cli(QStringList{"firmware", "--trace", "--addr", "05", "--from-text"} + channel << textOtherFamily);
    EXPECT_EQ(qd243.code, 1);
    EXPECT_TRUE(qd243.err.contains("the QD2.43 has no firmware update")) << qd243.err.toStdString();
    EXPECT_EQ(qd243.err.count("TX ("), 0) << qd243.err.toStdString();
    EXPECT_EQ(FirmwareSize(channel), 0xE000u);
}

// ---- A slow line: answers later than the time-out ------------------------------------------

// An answer left on the line by a timed-out run is not taken by the next
// run as its own. The runs start their sequence bytes anywhere, so a pair
// that happens to start alike proves nothing: it is tried again.
TEST(SimProgram, AnAnswerLeftOnTheLineIsNotTheNextRunsResult) {
    QTemporaryDir dir;
    const QString link = dir.filePath("qd-bus");
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--pty", link, "--model", "qd6", "--keys", "4", "--delay", "600"}))
        << sim.ready.toStdString();

    // Answers of every earlier run may still be on their way: a run proves
    // something only when its first frame differs from all of theirs.
    std::vector<int> sequences;
    bool compared = false;
    for (int attempt = 0; attempt < 3 && !compared; ++attempt) {
        const CliRun timedOut = Cli({"--serial", link, "--retry", "0", "--trace", "--json", "get_time"});
        EXPECT_EQ(timedOut.out.count("\"done\":true"), 1) << timedOut.out.toStdString();
        const CliRun next = Cli({"--serial", link, "--retry", "40", "--trace", "--json", "get_keys_count"});
        const auto seqA = FirstSequence(timedOut.err);
        const auto seqB = FirstSequence(next.err);
        ASSERT_TRUE(seqA && seqB) << timedOut.err.toStdString() << next.err.toStdString();
        sequences.push_back(*seqA);
        const bool seen = std::find(sequences.begin(), sequences.end(), *seqB) != sequences.end();
        sequences.push_back(*seqB);
        if (seen) continue;
        compared = true;
        ASSERT_EQ(next.out.count("\"done\":true"), 1) << next.out.toStdString();
        if (next.code == 0) {
            // The key count, never the clock.
            EXPECT_EQ(AnswerValues(next.out), (std::vector<uint64_t>{4, 0x3000})) << next.out.toStdString();
        } else {
            EXPECT_FALSE(next.out.contains("\"error\":0")) << next.out.toStdString();
        }
    }
    EXPECT_TRUE(compared) << "every run started with the same sequence byte";
}

// Two runs of the same command a second apart are two requests, not one
// request repeated: the controller's retry cache must not answer the second.
TEST(SimProgram, TwoClockReadingsASecondApartDiffer) {
    QTemporaryDir dir;
    const QString link = dir.filePath("qd-bus");
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--pty", link, "--model", "qd6", "--delay", "200"})) << sim.ready.toStdString();
    const QStringList run{"--serial", link, "--retry", "20", "--trace", "--json", "get_time"};

    const CliRun first = Cli(run);
    ASSERT_EQ(first.code, 0) << first.out.toStdString() << first.err.toStdString();
    const auto firstTime = AnswerValues(first.out);
    ASSERT_EQ(firstTime.size(), 1u);
    QElapsedTimer clock;
    clock.start();
    // The controller's clock counts seconds: let one pass.
    ASSERT_TRUE(qtwait::WaitUntil([&] { return clock.elapsed() >= 1100; }, 5000));

    std::vector<int> sequences{FirstSequence(first.err).value_or(-1)};
    bool compared = false;
    for (int attempt = 0; attempt < 3 && !compared; ++attempt) {
        const CliRun second = Cli(run);
        ASSERT_EQ(second.code, 0) << second.out.toStdString() << second.err.toStdString();
        const int seq = FirstSequence(second.err).value_or(-1);
        const bool seen = std::find(sequences.begin(), sequences.end(), seq) != sequences.end();
        sequences.push_back(seq);
        if (seen) continue;  // the same first frame as an earlier run: proves nothing
        compared = true;
        const auto secondTime = AnswerValues(second.out);
        ASSERT_EQ(secondTime.size(), 1u);
        EXPECT_GT(secondTime[0], firstTime[0]) << first.out.toStdString() << second.out.toStdString();
    }
    EXPECT_TRUE(compared) << "every run started with the same sequence byte";
}

// A channel that goes away mid-run ends the run with one message, not one
// per command line left.
TEST(SimProgram, ALostChannelStopsTheRunWithOneMessage) {
    QTemporaryDir dir;
    const QString link = dir.filePath("qd-bus");
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--pty", link, "--model", "qd6", "--delay", "20000"})) << sim.ready.toStdString();

    QProcess cli;
    cli.start(kCli, {"--serial", link, "--retry", "1000", "--trace", "--json", "get_time", "get_time", "get_time",
                     "get_version"});
    ASSERT_TRUE(cli.waitForStarted(5000));
    QByteArray err;
    ASSERT_TRUE(qtwait::WaitUntil(
        [&] {
            err += cli.readAllStandardError();
            return err.contains("TX (") || cli.state() == QProcess::NotRunning;
        },
        10000));
    sim.process.terminate();
    ASSERT_TRUE(sim.process.waitForFinished(5000));

    const bool ended = qtwait::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 15000);
    if (!ended) cli.kill();
    ASSERT_TRUE(ended) << "the tool went on after its channel was lost";
    err += cli.readAllStandardError();
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    const QString errText = QString::fromUtf8(err);
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_EQ(out.count("\"done\":true"), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("\"error\":1001")) << out.toStdString();
    EXPECT_EQ(errText.count("zelvarprog-cli: "), 1) << errText.toStdString();
    EXPECT_TRUE(errText.contains("3 command line(s) not run")) << errText.toStdString();
}

}  // namespace
