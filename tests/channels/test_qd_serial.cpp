/*
 * Tests TSerialChannel on pseudo-terminals: status texts, port-name paths, line settings at open,
 * reopening a held port, reads in pieces and without the event loop, a vanished far end, port
 * listing and line-error reporting. PseudoTerminal provides a slave path that the channel opens
 * and a master end that the test sends from, receives on and closes. Status codes come back from
 * OpenCom and LastStatus, and ComPortStatusText(-1) formats the last one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "channels/qd_log.h"
#include "channels/qd_serial.h"
#include "pseudo_terminal.h"
#include "qt_test_app.h"

namespace {

TEST(SerialStatus, TextsOfTheStatusCodes) {
    qd::TSerialChannel ch;
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, ""}, {2, "отсутствует"}, {5, "занят"}, {13, "ошибка 13"}, {1006, "ошибка 1006"}};
    for (const auto& c : cases) EXPECT_EQ(ch.ComPortStatusText(c.code), c.text) << c.code;

    ch.SetComParams("/dev/zelvarprog-no-such-port", 0);
    // A missing device path gives kComAbsent, which the -1 form then reports.
    EXPECT_EQ(ch.OpenCom(), qd::kComAbsent);
    EXPECT_EQ(ch.ComPortStatusText(-1), "отсутствует");  // -1: the last status
}

TEST(SerialStatus, PortNamesBecomeDevicePathsAndPathsStay) {
    // A bare name is placed under /dev, a full path stays as it is, and empty stays empty.
    EXPECT_EQ(qd::TSerialChannel::PortPath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(qd::TSerialChannel::PortPath("/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(qd::TSerialChannel::PortPath(""), "");
}

class SerialOnPty : public ::testing::Test {
protected:
    // Every test here needs a working pseudo-terminal pair.
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    PseudoTerminal pty;
    qd::TSerialChannel ch;
};

TEST_F(SerialOnPty, OpensAt19200EightNoneOneWithoutFlowControl) {
    ch.SetComParams(pty.SlavePath(), 0);
    std::string error;
    ASSERT_TRUE(ch.Open(error)) << error;
    EXPECT_EQ(ch.LastStatus(), 0);
    // Settings are read from the slave side: 19200, 8 bits, no parity, one stop bit, no hardware
    // or software flow control.
    const termios t = pty.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(SerialOnPty, OpeningTheHeldPortAgainKeepsItAndItsSettings) {
    ch.SetComParams(pty.SlavePath(), 0);
    ASSERT_EQ(ch.OpenCom(), 0);
    // Reopening the held port with 9600 keeps it open at 19200.
    ch.SetComParams(pty.SlavePath(), 9600);
    EXPECT_EQ(ch.OpenCom(), 0);
    EXPECT_TRUE(ch.IsOpen());
    EXPECT_EQ(pty.SlaveSpeed(), B19200);

    EXPECT_EQ(ch.SetComBaud(57600), 0);  // an explicit change does apply
    EXPECT_EQ(pty.SlaveSpeed(), B57600);
}

TEST_F(SerialOnPty, EmptyPortNameClosesAndSucceeds) {
    ch.SetComParams(pty.SlavePath(), 0);
    ASSERT_EQ(ch.OpenCom(), 0);
    // An empty name closes the held port and OpenCom still returns 0.
    ch.SetComParams("", 0);
    EXPECT_EQ(ch.OpenCom(), 0);
    EXPECT_FALSE(ch.IsOpen());
}

TEST_F(SerialOnPty, WritesWholeFramesAndReadsWhatArrivesInPieces) {
    ch.SetComParams(pty.SlavePath(), 0);
    ASSERT_EQ(ch.OpenCom(), 0);
    int arrivals = 0;
    // The arrival callback lets the test wait until the first piece is readable.
    ch.onBytesArrived = [&] { ++arrivals; };

    const std::string frame("\xFD\x00\x01\x11\xA3\xDA\xBD\xFE", 8);
    ASSERT_TRUE(ch.Write(frame));
    std::string atFarEnd;
    // The far end may get the frame over several reads, so it accumulates until all 8 bytes are
    // there.
    ASSERT_TRUE(WaitUntil([&] { return (atFarEnd += pty.Receive()).size() >= frame.size(); }));
    EXPECT_EQ(atFarEnd, frame);

    std::string got;
    // The first 3 bytes go alone and are read, then the other 5; the reads joined give the whole
    // frame.
    pty.Send(frame.substr(0, 3));
    ASSERT_TRUE(WaitUntil([&] { return arrivals > 0; }));
    got += ch.Read();
    pty.Send(frame.substr(3));
    ASSERT_TRUE(WaitUntil([&] { return (got += ch.Read()).size() >= frame.size(); }));
    EXPECT_EQ(got, frame);
}

TEST_F(SerialOnPty, ReadsWithoutTheEventLoop) {
    ch.SetComParams(pty.SlavePath(), 0);
    ASSERT_EQ(ch.OpenCom(), 0);
    pty.Send("abc");
    std::string got;
    // Up to 1000 tries with 1 ms sleeps; Read must pick up the bytes without any event processing.
    for (int i = 0; i < 1000 && got.size() < 3; ++i) {
        got += ch.Read();  // a poll loop that never returns to the event loop
        if (got.size() < 3) usleep(1000);
    }
    EXPECT_EQ(got, "abc");
}

TEST_F(SerialOnPty, AVanishedPortClosesTheChannelAtTheNextRead) {
    ch.SetComParams(pty.SlavePath(), 0);
    ASSERT_EQ(ch.OpenCom(), 0);
    // Closing the master makes the port vanish: the next Read returns empty, closes the channel
    // and records kComAbsent, and Write then fails.
    pty.CloseMaster();
    EXPECT_EQ(ch.Read(), "");
    EXPECT_FALSE(ch.IsOpen());
    EXPECT_EQ(ch.LastStatus(), qd::kComAbsent);
    EXPECT_FALSE(ch.Write("x"));
}

TEST_F(SerialOnPty, ListingShowsHeldFreeAndBusyPortsAndLeavesOutAbsentOnes) {
    // Three pseudo-terminals: pty held by ch, other held by a second channel, free held by none,
    // plus a path that does not exist.
    PseudoTerminal other;
    ASSERT_TRUE(other.Ok());
    qd::TSerialChannel elsewhere;  // another holder of `other`
    elsewhere.SetComParams(other.SlavePath(), 0);
    ASSERT_EQ(elsewhere.OpenCom(), 0);

    PseudoTerminal free;
    ASSERT_TRUE(free.Ok());
    ch.SetComParams(pty.SlavePath(), 0);
    ASSERT_EQ(ch.OpenCom(), 0);

    const auto items = ch.ListComPorts(
        {pty.SlavePath(), other.SlavePath(), free.SlavePath(), "/dev/zelvarprog-no-such-port"});
    auto find = [&](const std::string& name) -> const qd::TComPortItem* {
        for (const auto& i : items)
            if (i.Name == name) return &i;
        return nullptr;
    };
    // A free port shows its bare path just as ch's own does; one held by another channel gets the
    // busy suffix and a nonempty hint; the absent path is left out.
    ASSERT_NE(find(pty.SlavePath()), nullptr);
    EXPECT_EQ(find(pty.SlavePath())->DisplayName, pty.SlavePath());  // our own: no status
    ASSERT_NE(find(free.SlavePath()), nullptr);
    EXPECT_EQ(find(free.SlavePath())->DisplayName, free.SlavePath());
    ASSERT_NE(find(other.SlavePath()), nullptr);
    EXPECT_EQ(find(other.SlavePath())->DisplayName, other.SlavePath() + " (занят)");
    EXPECT_FALSE(find(other.SlavePath())->Hint.empty());
    EXPECT_EQ(find("/dev/zelvarprog-no-such-port"), nullptr);
    EXPECT_TRUE(ch.IsOpen());  // listing does not disturb the held port
}

TEST_F(SerialOnPty, ARisingFramingErrorCountIsOneLineError1101) {
    std::vector<uint32_t> counts = {3, 3, 5, 5, 6};  // at open, then one per read
    std::size_t next = 0;
    // The counter is read once at open and once per Read, repeating its last value when the list
    // runs out, so the reads see 3, 5, 5, 6: the rises 3 to 5 and 5 to 6 each give one 1101, even
    // the rise of two, and a steady count gives none.
    ch.SetFrameErrorCounter([&](int) -> std::optional<uint32_t> {
        return counts[std::min(next++, counts.size() - 1)];
    });
    std::vector<int> lineErrors;
    ch.onLineError = [&](int code) { lineErrors.push_back(code); };
    ch.SetComParams(pty.SlavePath(), 0);
    ASSERT_EQ(ch.OpenCom(), 0);
    for (int i = 0; i < 4; ++i) ch.Read();
    EXPECT_EQ(lineErrors, (std::vector<int>{1101, 1101}));
}

TEST_F(SerialOnPty, WhatAPseudoTerminalLacksIsOneTraceLineOnly) {
    // No modem lines and no framing-error count on a pseudo-terminal: that is
    // no news, so nothing is said without the frame trace; with it, one line
    // says so, however often the port is read, written and set, also when the
    // trace is turned on after the port was opened.
    struct Case {
        bool traceAtOpen;
        bool traceLater;
        std::size_t lines;
    };
    // Never tracing gives no line; tracing from the open, or turned on only after it, gives
    // exactly one.
    for (const Case c : {Case{false, false, 0}, Case{true, true, 1}, Case{false, true, 1}}) {
        SCOPED_TRACE(testing::Message() << "trace at open " << c.traceAtOpen << ", later " << c.traceLater);
        struct Lines : qd::IDebugLogView {
            void AppendDebugLine(const std::string& line) override {
                // Frame traces are filtered out so only other notices are counted.
                if (line.find(": TX (") == std::string::npos && line.find(": RX (") == std::string::npos)
                    lines.push_back(line);
            }
            std::vector<std::string> lines;
        } view;
        qd::TLogSinks log;
        log.AttachDebugView(&view);
        log.SetTraceFrames(c.traceAtOpen);
        qd::TSerialChannel logged;  // goes before the log it writes to
        logged.SetLog(&log);
        logged.SetComParams(pty.SlavePath(), 0);
        std::string error;
        ASSERT_TRUE(logged.Open(error)) << error;
        // The trace setting changes after the open, so turning it on late must still bring the one
        // line.
        log.SetTraceFrames(c.traceLater);
        for (int i = 0; i < 4; ++i) {
            logged.Read();
            logged.Write("x");
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(logged.SetComBaud(9600), 0);
        logged.Read();
        logged.Write("x");
        QCoreApplication::processEvents();
        // Exactly c.lines notices; the last is printed when the count is wrong.
        ASSERT_EQ(view.lines.size(), c.lines) << (view.lines.empty() ? "" : view.lines.back());
        if (c.lines == 0) continue;
        const std::string& line = view.lines[0];
        // The single line names the port, the modem lines left unset and the missing framing-error
        // count.
        EXPECT_NE(line.find("serial port " + pty.SlavePath() + ": not set: DTR, RTS ("), std::string::npos) << line;
        EXPECT_NE(line.find("no framing-error count"), std::string::npos) << line;
    }
    // Only a pseudo-terminal is let off: a real port that refuses a setting is still told.
    const int null = ::open("/dev/null", O_RDWR);
    // /dev/null and an invalid descriptor are not pseudo-terminals.
    EXPECT_FALSE(qd::IsPseudoTerminal(null));
    ::close(null);
    EXPECT_FALSE(qd::IsPseudoTerminal(-1));
}

}  // namespace
