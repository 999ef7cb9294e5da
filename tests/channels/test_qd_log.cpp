/*
 * Tests TLogSinks, which routes debug lines, timestamped messages and two status lines to views
 * attached later, and TBoundedLines, the capped buffer used before a view exists. Lines logged
 * before a view attaches are buffered and handed over at attach, preceded by a dropped-count
 * notice when the cap cut them; after a view is destroyed its lines are dropped. Messages also go
 * into a history capped at 1001 entries that ShowMessages replays. With batching on, lines and
 * status texts wait for Flush, and a wake-up callback fires once per batch.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "channels/qd_log.h"

namespace {

// Records every debug line in order so whole sequences can be compared.
struct DebugView : qd::IDebugLogView {
    std::vector<std::string> lines;
    void AppendDebugLine(const std::string& line) override { lines.push_back(line); }
};

// Mimics the messages window: SetMessagesText replaces the text area and shown counts the raises.
struct MessagesView : qd::IMessagesView {
    std::vector<std::string> text;  // the window's text area
    int shown = 0;
    void AppendMessageLine(const std::string& line) override { text.push_back(line); }
    void SetMessagesText(const std::deque<std::string>& lines) override {
        text.assign(lines.begin(), lines.end());
    }
    void ShowAndRaise() override { ++shown; }
};

// Two labels indexed 0 and 1, which status levels 1 and 2 fill.
struct StatusView : qd::IStatusView {
    std::string lines[2];
    int repaints = 0;
    void SetStatusText(int line, const std::string& text) override { lines[line] = text; }
    void RepaintStatus() override { ++repaints; }
};

class LogSinks : public ::testing::Test {
protected:
    LogSinks() {
        // A fixed stamp makes stamped messages comparable; plain debug lines carry no stamp.
        sinks.SetTimeStamp([] { return std::string("12:34:56.789"); });
    }
    qd::TLogSinks sinks;
};

TEST_F(LogSinks, DebugLinesWaitForTheWindowThenGoStraightInAndStopWhenItIsGone) {
    sinks.DebugLog("first");
    // Buffered before any view: the format and integer forms give "errSOCK=0" and "-42".
    sinks.DebugLogFmt("errSOCK=%d", 0);
    sinks.DebugLogInt(-42);
    DebugView view;
    // Attaching hands the buffer to the view in order and empties it.
    sinks.AttachDebugView(&view);
    EXPECT_EQ(view.lines, (std::vector<std::string>{"first", "errSOCK=0", "-42"}));
    EXPECT_TRUE(sinks.DebugBuffer().empty());

    // Once attached, debug lines go straight in with their whitespace kept, unlike messages.
    sinks.DebugLog("  later, unchanged  ");
    EXPECT_EQ(view.lines.back(), "  later, unchanged  ");

    // After the view is destroyed new lines reach neither the view nor the buffer.
    sinks.DebugViewDestroyed();
    sinks.DebugLog("dropped");
    EXPECT_EQ(view.lines.size(), 4u);
    EXPECT_TRUE(sinks.DebugBuffer().empty());
}

TEST_F(LogSinks, MessagesAreBufferedPlainThenStampedTrimmedAndShowTheWindow) {
    // A message before the window is buffered unstamped and, handed over at attach, does not raise
    // the window.
    sinks.MessageLog("[0001], get_version  @    => 1 : early");
    MessagesView view;
    sinks.AttachMessagesView(&view);
    EXPECT_EQ(view.text, (std::vector<std::string>{"[0001], get_version  @    => 1 : early"}));
    EXPECT_EQ(view.shown, 0);

    // Once attached, trailing spaces and the newline are trimmed and the stamp and ": " put in
    // front; each such message raises the window.
    sinks.MessageLog("timeout  \n");
    EXPECT_EQ(view.text.back(), "12:34:56.789: timeout");
    EXPECT_EQ(sinks.MessagesHistory().back(), "12:34:56.789: timeout");
    EXPECT_EQ(view.shown, 1);

    // Closing the window clears its text; the history brings it back.
    view.text.clear();
    // ShowMessages refills the cleared text from the history, two entries, and raises again.
    sinks.ShowMessages();
    EXPECT_EQ(view.text.size(), 2u);
    EXPECT_EQ(view.shown, 2);

    // With the view destroyed, later messages and ShowMessages leave the old view alone.
    sinks.MessagesViewDestroyed();
    sinks.MessageLog("dropped");
    sinks.ShowMessages();
    EXPECT_EQ(view.text.size(), 2u);
}

TEST_F(LogSinks, HistoryKeepsTheLast1001Messages) {
    MessagesView view;
    sinks.AttachMessagesView(&view);
    // g++ 12 at -O3 reports a false -Wrestrict inside std::string's inlined copy here
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < 1500; ++i) sinks.MessageLog("m" + std::to_string(i));
#pragma GCC diagnostic pop
    // 1500 messages against a cap of 1001 evict the first 499, m0 to m498, so the history runs
    // from m499 to m1499.
    ASSERT_EQ(sinks.MessagesHistory().size(), 1001u);
    EXPECT_EQ(sinks.MessagesHistory().front(), "12:34:56.789: m499");
    EXPECT_EQ(sinks.MessagesHistory().back(), "12:34:56.789: m1499");
    EXPECT_EQ(view.text.size(), 1500u);  // the text area keeps everything since it was cleared
}

// Returns l<from> up to l<to>; empty when to is below from, as with pushed 0.
std::vector<std::string> Numbered(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(std::string("l").append(std::to_string(i)));
    return out;
}

TEST(BoundedLines, KeepTheLastLinesAndCountTheDropped) {
    struct Case {
        std::size_t limit;
        int pushed;
        std::size_t dropped;
        std::vector<std::string> kept;
    };
    // Each row pushes l1 up to l<pushed> into a buffer of that limit; for example limit 3 with 10
    // pushed drops 7 and keeps l8 to l10.
    const Case cases[] = {
        {3, 0, 0, {}},
        {3, 3, 0, Numbered(1, 3)},
        {3, 4, 1, Numbered(2, 4)},
        {3, 10, 7, Numbered(8, 10)},
        {1, 5, 4, {"l5"}},
        {0, 2, 1, {"l2"}},  // a limit of 0 keeps one line all the same
    };
    for (const Case& c : cases) {
        qd::TBoundedLines lines(c.limit);
        for (const std::string& line : Numbered(1, c.pushed)) lines.Push(line);
        EXPECT_EQ(lines.Dropped(), c.dropped) << c.limit << "/" << c.pushed;
        EXPECT_EQ(std::vector<std::string>(lines.Lines().begin(), lines.Lines().end()), c.kept)
            << c.limit << "/" << c.pushed;
    }

    qd::TBoundedLines lines(5);
    for (const std::string& line : Numbered(1, 5)) lines.Push(line);
    // Shrinking from 5 to 2 with five lines held evicts three at once, leaving l4 and l5.
    lines.SetLimit(2);  // a smaller limit applies at once
    EXPECT_EQ(lines.Dropped(), 3u);
    EXPECT_EQ(lines.Lines().front(), "l4");
    // Clear resets the dropped count along with the lines.
    lines.Clear();
    EXPECT_TRUE(lines.Empty());
    EXPECT_EQ(lines.Dropped(), 0u);
    EXPECT_EQ(qd::DroppedLinesText(12345), "… удалено строк: 12345");
}

TEST_F(LogSinks, BuffersBeforeTheWindowsKeepTheLastLinesAndSaySoFirst) {
    // The limit of 3 caps both the debug buffer and the messages waiting for their window.
    sinks.SetBufferLimit(3);
    for (const std::string& line : Numbered(1, 5)) {
        sinks.DebugLog(line);
        sinks.MessageLog(line);
    }
    EXPECT_EQ(sinks.DebugBuffer().size(), 3u);
    EXPECT_EQ(sinks.DebugLinesDropped(), 2u);
    EXPECT_EQ(sinks.MessagesDropped(), 2u);

    DebugView debug;
    sinks.AttachDebugView(&debug);
    // The notice comes first, then the three kept lines.
    EXPECT_EQ(debug.lines, (std::vector<std::string>{"… удалено строк: 2", "l3", "l4", "l5"}));
    EXPECT_TRUE(sinks.DebugBuffer().empty());

    MessagesView messages;
    sinks.AttachMessagesView(&messages);
    const std::vector<std::string> expected{"… удалено строк: 2", "l3", "l4", "l5"};
    // The notice and the buffered lines enter the history unstamped, just as they reach the
    // window.
    EXPECT_EQ(messages.text, expected);
    EXPECT_EQ(std::vector<std::string>(sinks.MessagesHistory().begin(), sinks.MessagesHistory().end()), expected);

    // Nothing dropped: no notice.
    qd::TLogSinks quiet;
    quiet.SetBufferLimit(3);
    quiet.DebugLog("only");
    DebugView view;
    quiet.AttachDebugView(&view);
    EXPECT_EQ(view.lines, std::vector<std::string>{"only"});
}

TEST_F(LogSinks, StatusLevelsOneAndTwoSetTheLinesAnyLevelRepaints) {
    StatusView view;
    sinks.SetStatusView(&view);
    // Levels 1 and 2 set labels 0 and 1; levels 0 and 3 set nothing, yet each of the four calls
    // repaints.
    sinks.ShowStatus(1, "Обмен с контроллером ...");
    sinks.ShowStatusFmt(2, "%s %d", "адрес", 5);
    sinks.ShowStatus(0, "ignored");
    sinks.ShowStatus(3, "ignored");
    EXPECT_EQ(view.lines[0], "Обмен с контроллером ...");
    EXPECT_EQ(view.lines[1], "адрес 5");
    EXPECT_EQ(sinks.StatusText(1), "Обмен с контроллером ...");
    EXPECT_EQ(view.repaints, 4);
    // An empty text clears the label.
    sinks.ShowStatus(1, "");
    EXPECT_EQ(view.lines[0], "");
}

// A window batching its frame: lines cost an append, status texts a store;
// the views see everything at the flush, in order, with the last status text,
// and the messages window is raised once for the batch.
TEST_F(LogSinks, BatchedLinesAndStatusTextsReachTheViewsAtTheFlushInOrder) {
    DebugView debug;
    MessagesView messages;
    StatusView status;
    sinks.AttachDebugView(&debug);
    sinks.AttachMessagesView(&messages);
    sinks.SetStatusView(&status);
    int wakes = 0;
    // The callback is the wake-up: called when the first item starts waiting, not once per item.
    sinks.SetBatching([&] { ++wakes; });

    for (int i = 0; i < 1000; ++i) {
        sinks.ShowStatus(1, "Обмен с контроллером ...");
        sinks.ShowStatus(1, "OK");
        sinks.ShowStatus(2, std::string("Прочитано: ").append(std::to_string(i + 1)));
        sinks.DebugLog(std::string("d").append(std::to_string(i)));
    }
    sinks.MessageLog("m1");
    sinks.MessageLog("m2");
    EXPECT_EQ(wakes, 1) << "one wake-up until the flush";
    EXPECT_TRUE(sinks.HasPending());
    EXPECT_TRUE(debug.lines.empty());
    EXPECT_TRUE(messages.text.empty());
    EXPECT_EQ(status.lines[1], "");
    // StatusText gives the latest stored text at once, while the label shows nothing until the
    // flush.
    EXPECT_EQ(sinks.StatusText(2), "Прочитано: 1000") << "the sinks know the text before the labels show it";

    // Flush delivers the 1000 debug lines in order, both messages stamped, the last text of each
    // status line, and raises the messages window once.
    sinks.Flush();
    EXPECT_FALSE(sinks.HasPending());
    ASSERT_EQ(debug.lines.size(), 1000u);
    EXPECT_EQ(debug.lines.front(), "d0");
    EXPECT_EQ(debug.lines.back(), "d999");
    EXPECT_EQ(messages.text, (std::vector<std::string>{"12:34:56.789: m1", "12:34:56.789: m2"}));
    EXPECT_EQ(messages.shown, 1);
    EXPECT_EQ(status.lines[0], "OK");
    EXPECT_EQ(status.lines[1], "Прочитано: 1000");
    EXPECT_EQ(status.repaints, 0) << "no forced repaint in a batch";

    // The next line wakes the window again; showing the history does not repeat what waits.
    sinks.MessageLog("m3");
    // The first item after a flush wakes the window again.
    EXPECT_EQ(wakes, 2);
    // ShowMessages before the flush replays only the history, so m3, still waiting, appears once.
    sinks.ShowMessages();
    sinks.Flush();
    EXPECT_EQ(messages.text.size(), 3u);
    EXPECT_EQ(messages.text.back(), "12:34:56.789: m3");

    // Ending the batching hands over what waits and delivers at once from then on.
    sinks.ShowStatus(1, "Завершено");
    sinks.DebugLog("last of the batch");
    // An empty callback ends batching: what waits is delivered now and later lines go straight
    // through.
    sinks.SetBatching({});
    EXPECT_EQ(status.lines[0], "Завершено");
    EXPECT_EQ(debug.lines.back(), "last of the batch");
    sinks.DebugLog("direct");
    EXPECT_EQ(debug.lines.back(), "direct");

    // A window destroyed with lines waiting drops them.
    sinks.SetBatching([] {});
    // Batching again with a no-op wake-up; a line still waiting when the view is destroyed is
    // discarded by the next Flush.
    sinks.DebugLog("never shown");
    sinks.DebugViewDestroyed();
    sinks.Flush();
    EXPECT_EQ(debug.lines.back(), "direct");
}

TEST_F(LogSinks, FrameTraceIsOffByDefaultAndWritesStampLabelCountAndBytes) {
    DebugView view;
    sinks.AttachDebugView(&view);
    // Tracing is off by default, so this frame writes nothing.
    sinks.TraceFrame("TX", std::string("\xFD\x00\x01\xFE", 4));
    EXPECT_TRUE(view.lines.empty());

    sinks.SetTraceFrames(true);
    sinks.TraceFrame("TX", std::string("\xFD\x00\x01\xFE", 4));
    ASSERT_EQ(view.lines.size(), 1u);
    // A traced line is the stamp, the label, the byte count in parentheses, then each byte as two
    // lowercase hex digits and a space.
    EXPECT_EQ(view.lines[0], "12:34:56.789: TX (4): fd 00 01 fe ");
}

TEST(LocalTimeStamp, IsHoursMinutesSecondsMilliseconds) {
    // Only the shape is checked, since the real clock varies.
    EXPECT_TRUE(std::regex_match(qd::LocalTimeStamp(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)")));
}

}  // namespace
