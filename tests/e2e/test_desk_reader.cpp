// The simulator's desktop card reader: cards presented on its terminal as
// number + carriage return, the line settings and the bytes of the program
// at the other end seen from the reader's side; zelvarprog-sim playing one.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qt_wait.h"
#include "sim/sim_desk_reader.h"

namespace {

// Path of the built simulator program, fixed at build time from ZP_BIN_DIR.
const QString kSim = QStringLiteral(ZP_BIN_DIR "/zelvarprog-sim");

// The program's end of the line: the port opened and set as a reader wants it.
struct Port {
    // Stays -1 when open fails; each test checks it with ASSERT_GE before use.
    int fd = -1;
    explicit Port(const std::string& path, speed_t speed = B9600, tcflag_t extra = 0) {
        // O_NONBLOCK lets ReadUntil drain the port without blocking the wait loop, and O_NOCTTY
        // keeps the pseudo-terminal from becoming the test's controlling terminal.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return;
        termios t{};
        tcgetattr(fd, &t);
        // Raw mode turns off echo and CR-to-NL translation, so the cards' carriage returns arrive
        // as sent.
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        // The extra flags are OR'd in after cfmakeraw, which would otherwise clear parity and set
        // the character size, so requests such as PARENB | PARODD | CSTOPB reach the line.
        t.c_cflag |= extra;
        // TCSANOW applies the settings at once, so LineSettings called right after the constructor
        // already sees them.
        tcsetattr(fd, TCSANOW, &t);
    }
    ~Port() {
        if (fd >= 0) ::close(fd);
    }
    // Returns everything read so far, even when the limit passes without a match, so the caller
    // compares the whole text and may see more than was wanted.
    std::string ReadUntil(const std::string& wanted, int limitMs = 5000) {
        std::string got;
        qtwait::WaitUntil(
            [&] {
                char buf[256];
                ssize_t n;
                while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
                return got.find(wanted) != std::string::npos;
            },
            limitMs);
        return got;
    }
};

}  // namespace

TEST(DeskReader, PresentsCardsAndSeesTheProgramsLine) {
    qd::sim::TDeskReader reader;
    std::string error;
    ASSERT_TRUE(reader.Start({}, error)) << error;
    Port port(reader.Path(), B9600);
    ASSERT_GE(port.fd, 0);

    // Present adds the carriage return itself, but Send passes bytes as they are, so "00AB" and
    // "CD\r" join into the one line "00ABCD\r" after "0012345678\r".
    reader.Present("0012345678");
    reader.Send("00AB");
    reader.Send("CD\r");
    EXPECT_EQ(port.ReadUntil("00ABCD\r"), "0012345678\r00ABCD\r");

    // These are the settings the reader reads back from its side of the pseudo-terminal after Port
    // set them.
    const auto line = reader.LineSettings();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->baud, 9600u);
    EXPECT_EQ(line->dataBits, 8);
    EXPECT_EQ(line->parity, 'N');
    EXPECT_EQ(line->stopBits, 1);

    // Received holds only what the program side wrote, and it stays empty until the write below.
    EXPECT_EQ(reader.Received(), "");
    ASSERT_EQ(::write(port.fd, "hi", 2), 2);
    EXPECT_TRUE(qtwait::WaitUntil([&] { return reader.Received() == "hi"; }));
}

TEST(DeskReader, OtherLineSettingsAreReadBack) {
    qd::sim::TDeskReader reader;
    std::string error;
    ASSERT_TRUE(reader.Start({}, error)) << error;
    Port port(reader.Path(), B19200, PARENB | PARODD | CSTOPB);
    const auto line = reader.LineSettings();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->baud, 19200u);
    EXPECT_EQ(line->stopBits, 2);
    // A pseudo-terminal always carries 8 bits without parity, whatever is asked.
}

TEST(DeskReader, LinkIsPublishedAndNeverReplacesAFile) {
    QTemporaryDir dir;
    const std::string link = dir.filePath("reader").toStdString();
    std::string error;
    {
        qd::sim::TDeskReader reader;
        ASSERT_TRUE(reader.Start(link, error)) << error;
        // Start publishes a symbolic link at the given path, pointing to the pseudo-terminal that
        // Path returns.
        EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
        EXPECT_EQ(reader.Describe(), "desk reader " + link + " -> " + reader.Path());
    }
    // Leaving the scope destroys the reader, and with it the link.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(link)));

    const std::string file = dir.filePath("plain").toStdString();
    // close returns 0 only if open returned a valid descriptor, so this both creates the empty
    // file and checks that it was created.
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    qd::sim::TDeskReader reader;
    // A path that already holds a regular file is refused, and the file is left as it was.
    EXPECT_FALSE(reader.Start(file, error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(QFileInfo(QString::fromStdString(file)).isFile());
}

TEST(DeskReader, SimulatorProgramPresentsCardsInTurnAndFromItsInput) {
    QTemporaryDir dir;
    const QString link = dir.filePath("reader");
    // In the first pass the cards come from the command line, in turn; in the second they come
    // from the program's standard input.
    for (const bool fromInput : {false, true}) {
        QProcess sim;
        QStringList args{"--desk-reader", link};
        if (!fromInput) args << "--reader-cards" << "0012345678,ab" << "--reader-every" << "20";
        sim.start(kSim, args);
        ASSERT_TRUE(sim.waitForStarted(5000));
        // Waiting also ends if the process exits, so a simulator that fails to start does not hold
        // the test for the full ten seconds.
        ASSERT_TRUE(qtwait::WaitUntil([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; },
                                      10000));
        const QString ready = QString::fromUtf8(sim.readLine()).trimmed();
        EXPECT_TRUE(ready.startsWith("zelvarprog-sim ready: desk reader " + link + " -> /dev/pts/"))
            << ready.toStdString();
        {
            Port port(link.toStdString());
            ASSERT_GE(port.fd, 0);
            if (fromInput) {
                // Surrounding spaces are trimmed and the blank line is skipped, so this presents
                // exactly "0012345678" and then "ab".
                sim.write("  0012345678 \n\nab\n");
                EXPECT_EQ(port.ReadUntil("ab\r"), "0012345678\rab\r");
            } else {
                // The listed cards repeat in turn, so "0012345678" follows "ab" again; find is
                // used because more cards may arrive before reading stops.
                EXPECT_NE(port.ReadUntil("0012345678\rab\r0012345678\r").find("0012345678\rab\r0012345678\r"),
                          std::string::npos);
            }
        }
        sim.terminate();
        EXPECT_TRUE(sim.waitForFinished(5000));
        // terminate gives the simulator the chance to remove its link before it exits.
        EXPECT_FALSE(QFileInfo::exists(link));
    }
}
