#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "channels/qd_log.h"

namespace {

struct DebugView : qd::IDebugLogView {
    std::vector<std::string> lines;
    void AppendDebugLine(const std::string& line) override { lines.push_back(line); }
};

struct MessagesView : qd::IMessagesView {
    std::vector<std::string> text;  // the window's text area
    int shown = 0;
    void AppendMessageLine(const std::string& line) override { text.push_back(line); }
    void SetMessagesText(const std::deque<std::string>& lines) override {
        text.assign(lines.begin(), lines.end());
    }
    void ShowAndRaise() override { ++shown; }
};

struct StatusView : qd::IStatusView {
    std::string lines[2];
    int repaints = 0;
    void SetStatusText(int line, const std::string& text) override { lines[line] = text; }
    void RepaintStatus() override { ++repaints; }
};

class LogSinks : public ::testing::Test {
protected:
    LogSinks() {
        sinks.SetTimeStamp([] { return std::string("12:34:56.789"); });
    }
    qd::TLogSinks sinks;
};

TEST_F(LogSinks, DebugLinesWaitForTheWindowThenGoStraightInAndStopWhenItIsGone) {
    sinks.DebugLog("first");
    sinks.DebugLogFmt("errSOCK=%d", 0);
    sinks.DebugLogInt(-42);
    DebugView view;
    sinks.AttachDebugView(&view);
    EXPECT_EQ(view.lines, (std::vector<std::string>{"first", "errSOCK=0", "-42"}));
    EXPECT_TRUE(sinks.DebugBuffer().empty());

    sinks.DebugLog("  later, unchanged  ");
    EXPECT_EQ(view.lines.back(), "  later, unchanged  ");

    sinks.DebugViewDestroyed();
    sinks.DebugLog("dropped");
    EXPECT_EQ(view.lines.size(), 4u);
    EXPECT_TRUE(sinks.DebugBuffer().empty());
}

TEST_F(LogSinks, MessagesAreBufferedPlainThenStampedTrimmedAndShowTheWindow) {
    sinks.MessageLog("[0001], get_version  @    => 1 : early");
    MessagesView view;
    sinks.AttachMessagesView(&view);
    EXPECT_EQ(view.text, (std::vector<std::string>{"[0001], get_version  @    => 1 : early"}));
    EXPECT_EQ(view.shown, 0);

    sinks.MessageLog("timeout  \n");
    EXPECT_EQ(view.text.back(), "12:34:56.789: timeout");
    EXPECT_EQ(sinks.MessagesHistory().back(), "12:34:56.789: timeout");
    EXPECT_EQ(view.shown, 1);

    // Closing the window clears its text; the history brings it back.
    view.text.clear();
    sinks.ShowMessages();
    EXPECT_EQ(view.text.size(), 2u);
    EXPECT_EQ(view.shown, 2);

    sinks.MessagesViewDestroyed();
    sinks.MessageLog("dropped");
    sinks.ShowMessages();
    EXPECT_EQ(view.text.size(), 2u);
}

TEST_F(LogSinks, HistoryKeepsTheLast1001Messages) {
    MessagesView view;
    sinks.AttachMessagesView(&view);
    for (int i = 0; i < 1500; ++i) sinks.MessageLog("m" + std::to_string(i));
    ASSERT_EQ(sinks.MessagesHistory().size(), 1001u);
    EXPECT_EQ(sinks.MessagesHistory().front(), "12:34:56.789: m499");
    EXPECT_EQ(sinks.MessagesHistory().back(), "12:34:56.789: m1499");
    EXPECT_EQ(view.text.size(), 1500u);  // the text area keeps everything since it was cleared
}

TEST_F(LogSinks, StatusLevelsOneAndTwoSetTheLinesAnyLevelRepaints) {
    StatusView view;
    sinks.SetStatusView(&view);
    sinks.ShowStatus(1, "Обмен с контроллером ...");
    sinks.ShowStatusFmt(2, "%s %d", "адрес", 5);
    sinks.ShowStatus(0, "ignored");
    sinks.ShowStatus(3, "ignored");
    EXPECT_EQ(view.lines[0], "Обмен с контроллером ...");
    EXPECT_EQ(view.lines[1], "адрес 5");
    EXPECT_EQ(sinks.StatusText(1), "Обмен с контроллером ...");
    EXPECT_EQ(view.repaints, 4);
    sinks.ShowStatus(1, "");
    EXPECT_EQ(view.lines[0], "");
}

TEST_F(LogSinks, FrameTraceIsOffByDefaultAndWritesStampLabelCountAndBytes) {
    DebugView view;
    sinks.AttachDebugView(&view);
    sinks.TraceFrame("TX", std::string("\xFD\x00\x01\xFE", 4));
    EXPECT_TRUE(view.lines.empty());

    sinks.SetTraceFrames(true);
    sinks.TraceFrame("TX", std::string("\xFD\x00\x01\xFE", 4));
    ASSERT_EQ(view.lines.size(), 1u);
    EXPECT_EQ(view.lines[0], "12:34:56.789: TX (4): fd 00 01 fe ");
}

TEST(LocalTimeStamp, IsHoursMinutesSecondsMilliseconds) {
    EXPECT_TRUE(std::regex_match(qd::LocalTimeStamp(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)")));
}

}  // namespace
