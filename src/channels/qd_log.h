// The program's text sinks: the debug log, the messages log of failed
// exchanges and the two status lines. Lines written before a window exists
// are kept (the last kMaxBufferedLines of them) and handed over when it
// appears; after a window has been destroyed its lines are dropped. The windows implement the small view
// interfaces below; the command-line tool prints.
//
// A window that shows many exchanges a second batches: with a wake-up set
// (SetBatching), a line costs one append and a status text one store, and
// the views see them only when the window calls Flush() (at most once a
// screen frame): every line gathered since, in order, and the last text of
// each status line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qd {

class IDebugLogView {
public:
    virtual ~IDebugLogView() = default;
    virtual void AppendDebugLine(const std::string& line) = 0;
    // Several lines at once, in order (a batched flush).
    virtual void AppendDebugLines(const std::vector<std::string>& lines) {
        for (const auto& line : lines) AppendDebugLine(line);
    }
};

class IMessagesView {
public:
    virtual ~IMessagesView() = default;
    virtual void AppendMessageLine(const std::string& line) = 0;
    virtual void AppendMessageLines(const std::vector<std::string>& lines) {
        for (const auto& line : lines) AppendMessageLine(line);
    }
    virtual void SetMessagesText(const std::deque<std::string>& lines) = 0;
    virtual void ShowAndRaise() = 0;
};

class IStatusView {
public:
    virtual ~IStatusView() = default;
    // line 0 is the upper status line, 1 the lower one.
    virtual void SetStatusText(int line, const std::string& text) = 0;
    virtual void RepaintStatus() = 0;
};

// "HH:MM:SS.ZZZ" of the local time.
std::string LocalTimeStamp();

// The line that stands in for `dropped` lines a log no longer holds:
// "… удалено строк: N".
std::string DroppedLinesText(std::size_t dropped);

// The last `limit` lines of a log. Older lines are dropped and counted, so a
// reader can be told how many are missing (DroppedLinesText).
class TBoundedLines {
public:
    explicit TBoundedLines(std::size_t limit) : limit_(limit > 0 ? limit : 1) {}

    void Push(std::string line);
    // A new limit (at least 1); lines over it are dropped at once.
    void SetLimit(std::size_t limit);
    std::size_t Limit() const { return limit_; }
    // Forgets the lines and the count.
    void Clear();
    // Releases the memory of the lines as well.
    void Release();

    const std::deque<std::string>& Lines() const { return lines_; }
    std::size_t Dropped() const { return dropped_; }
    bool Empty() const { return lines_.empty(); }

private:
    void Trim();

    std::deque<std::string> lines_;
    std::size_t limit_;
    std::size_t dropped_ = 0;
};

class TLogSinks {
public:
    // Lines kept before the oldest is dropped; a new line then follows, so
    // the history never holds more than kMaxHistory + 1.
    static constexpr std::size_t kMaxHistory = 1000;
    // Lines kept for a window that does not exist yet; older ones are dropped
    // and the window is told how many when it attaches.
    static constexpr std::size_t kMaxBufferedLines = 100000;

    TLogSinks();

    // ---- Debug log ------------------------------------------------------------------
    void DebugLog(const std::string& text);
    void DebugLogFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void DebugLogInt(int64_t n);

    // ---- Messages log ---------------------------------------------------------------
    void MessageLog(const std::string& text);
    void ShowMessages();

    // ---- Status lines ---------------------------------------------------------------
    // Level 1 sets the upper line, level 2 the lower one; any level repaints
    // (when not batching; a batch shows the texts at its flush).
    void ShowStatus(int level, const std::string& text);
    void ShowStatusFmt(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    const std::string& StatusText(int level) const;  // level 1 or 2

    // ---- Windows --------------------------------------------------------------------
    // The debug window takes over the buffered lines (the buffer is then gone).
    void AttachDebugView(IDebugLogView* view);
    void DebugViewDestroyed();
    // The messages window takes the buffered lines, without stamps, into its
    // text and its history.
    void AttachMessagesView(IMessagesView* view);
    void MessagesViewDestroyed();
    void SetStatusView(IStatusView* view) { statusView_ = view; }

    const std::deque<std::string>& DebugBuffer() const { return debugBuffer_.Lines(); }
    const std::deque<std::string>& MessagesBuffer() const { return messagesBuffer_.Lines(); }
    std::size_t DebugLinesDropped() const { return debugBuffer_.Dropped(); }
    std::size_t MessagesDropped() const { return messagesBuffer_.Dropped(); }
    const std::deque<std::string>& MessagesHistory() const { return history_; }
    // Tests use a small limit for the two buffers.
    void SetBufferLimit(std::size_t limit);

    // ---- Frame trace ----------------------------------------------------------------
    // Off by default. When on, every frame sent or received goes to the debug
    // log as "HH:MM:SS.ZZZ: LABEL (N): xx xx ...".
    void SetTraceFrames(bool on) { traceFrames_ = on; }
    bool TraceFrames() const { return traceFrames_; }
    void TraceFrame(std::string_view label, std::string_view bytes);

    // ---- Batching -------------------------------------------------------------------
    // With a wake-up, lines for live windows and status texts wait for Flush();
    // `wake` is called when the first of them arrives after a flush (the
    // window starts its frame timer). An empty function delivers at once
    // again, after flushing what waits.
    void SetBatching(std::function<void()> wake);
    bool Batching() const { return static_cast<bool>(wake_); }
    // Hands what waits to the views: the debug and message lines in order,
    // the messages window raised once, the last text of each status line.
    void Flush();
    bool HasPending() const { return wakeCalled_; }

    // Tests fix the clock of the stamps.
    void SetTimeStamp(std::function<std::string()> stamp) { stamp_ = std::move(stamp); }

private:
    enum class ViewState { NotYet, Live, Destroyed };

    ViewState debugState_ = ViewState::NotYet;
    IDebugLogView* debugView_ = nullptr;
    TBoundedLines debugBuffer_{kMaxBufferedLines};

    ViewState messagesState_ = ViewState::NotYet;
    IMessagesView* messagesView_ = nullptr;
    TBoundedLines messagesBuffer_{kMaxBufferedLines};
    std::deque<std::string> history_;

    IStatusView* statusView_ = nullptr;
    std::string status_[2];

    bool traceFrames_ = false;
    std::function<std::string()> stamp_;

    void Wake();

    std::function<void()> wake_;
    bool wakeCalled_ = false;
    std::vector<std::string> pendingDebug_;
    std::vector<std::string> pendingMessages_;
    bool statusDirty_[2] = {false, false};
};

}  // namespace qd
