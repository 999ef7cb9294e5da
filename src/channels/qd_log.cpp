/*
 * Routes debug lines, message lines and two status texts to their views, with each log in one of
 * three states. Before its window attaches, lines go into a bounded buffer; while it is live they
 * go straight to the view, or into a pending list when batching; after it is destroyed they are
 * discarded. In batching mode the first pending item after a flush calls the wake-up once, and
 * Flush delivers the lists and the changed status texts. Message lines get a timestamp only once
 * the window is live, and are also kept in a history that ShowMessages uses to rebuild the view.
 */
#include "channels/qd_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace qd {

namespace {

// The length is measured on a copy because a va_list cannot be walked twice; for "%d" and 42, n is
// 2, the buffer holds 3 for the terminator, and the result is cut back to 2. A failed or empty
// format gives an empty string.
std::string VFormat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Blanks and control characters at both ends go.
std::string Trim(const std::string& s) {
    // For "  ok\r\n" b stops at 'o' and e just after 'k', giving "ok"; a string of blanks only
    // leaves b equal to e and yields an empty string.
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

}  // namespace

std::string LocalTimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The remainder keeps the milliseconds within the current second: a count ending in 1234 gives
    // 234.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

std::string DroppedLinesText(std::size_t dropped) { return "… удалено строк: " + std::to_string(dropped); }

// ---- Bounded lines -----------------------------------------------------------------

void TBoundedLines::Push(std::string line) {
    lines_.push_back(std::move(line));
    // With limit 3, a fourth push drops the oldest line and raises the dropped count to 1.
    Trim();
}

void TBoundedLines::SetLimit(std::size_t limit) {
    // A limit of 0 becomes 1, so the newest line is always kept.
    limit_ = limit > 0 ? limit : 1;
    Trim();
}

void TBoundedLines::Trim() {
    while (lines_.size() > limit_) {
        lines_.pop_front();
        ++dropped_;
    }
}

void TBoundedLines::Clear() {
    lines_.clear();
    dropped_ = 0;
}

void TBoundedLines::Release() {
    Clear();
    lines_.shrink_to_fit();
}

// ---- Sinks -------------------------------------------------------------------------

TLogSinks::TLogSinks() : stamp_(LocalTimeStamp) {}

void TLogSinks::SetBufferLimit(std::size_t limit) {
    debugBuffer_.SetLimit(limit);
    messagesBuffer_.SetLimit(limit);
}

// ---- Debug log ---------------------------------------------------------------------

void TLogSinks::DebugLog(const std::string& text) {
    switch (debugState_) {
        case ViewState::NotYet: debugBuffer_.Push(text); break;
        case ViewState::Live:
            if (wake_) {
                pendingDebug_.push_back(text);
                Wake();
            } else {
                debugView_->AppendDebugLine(text);
            }
            break;
        case ViewState::Destroyed: break;
    }
}

void TLogSinks::DebugLogFmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    DebugLog(text);
}

void TLogSinks::DebugLogInt(int64_t n) { DebugLog(std::to_string(n)); }

void TLogSinks::AttachDebugView(IDebugLogView* view) {
    // Only the first view is taken; once the log is live or destroyed, later attaches are ignored,
    // so the buffer is handed over at most once.
    if (!view || debugState_ != ViewState::NotYet) return;
    debugView_ = view;
    debugState_ = ViewState::Live;
    // The marker comes before the kept lines because the lines it counts were older.
    if (debugBuffer_.Dropped() > 0) view->AppendDebugLine(DroppedLinesText(debugBuffer_.Dropped()));
    for (const auto& line : debugBuffer_.Lines()) view->AppendDebugLine(line);
    debugBuffer_.Release();
}

void TLogSinks::DebugViewDestroyed() {
    debugView_ = nullptr;
    // Pending lines are cleared so a later Flush does not carry them to a view that is gone.
    pendingDebug_.clear();
    debugState_ = ViewState::Destroyed;
    debugBuffer_.Release();
}

// ---- Messages log ------------------------------------------------------------------

void TLogSinks::MessageLog(const std::string& text) {
    switch (messagesState_) {
        case ViewState::NotYet: messagesBuffer_.Push(text); break;
        case ViewState::Destroyed: break;
        case ViewState::Live: {
            // A live line is stamped and then trimmed, so "no answer\n" at 10:00:00.000 becomes
            // "10:00:00.000: no answer".
            const std::string line = Trim(stamp_() + ": " + text);
            while (history_.size() > kMaxHistory) history_.pop_front();
            history_.push_back(line);
            if (wake_) {
                pendingMessages_.push_back(line);
                Wake();
            } else {
                messagesView_->AppendMessageLine(line);
                messagesView_->ShowAndRaise();
            }
            break;
        }
    }
}

void TLogSinks::ShowMessages() {
    if (messagesState_ != ViewState::Live) return;
    // SetMessagesText replaces the view's text with the history, which already holds these lines;
    // appending them again at Flush would show them twice.
    pendingMessages_.clear();  // the history holds them
    messagesView_->SetMessagesText(history_);
    messagesView_->ShowAndRaise();
}

void TLogSinks::AttachMessagesView(IMessagesView* view) {
    if (!view || messagesState_ != ViewState::NotYet) return;
    messagesView_ = view;
    messagesState_ = ViewState::Live;
    const auto take = [&](const std::string& line) {
        while (history_.size() > kMaxHistory) history_.pop_front();
        history_.push_back(line);
        view->AppendMessageLine(line);
    };
    if (messagesBuffer_.Dropped() > 0) take(DroppedLinesText(messagesBuffer_.Dropped()));
    for (const auto& line : messagesBuffer_.Lines()) take(line);
    messagesBuffer_.Release();
}

void TLogSinks::MessagesViewDestroyed() {
    messagesView_ = nullptr;
    pendingMessages_.clear();
    messagesState_ = ViewState::Destroyed;
    messagesBuffer_.Release();
}

// ---- Status lines ------------------------------------------------------------------

void TLogSinks::ShowStatus(int level, const std::string& text) {
    // Other levels change no text but still repaint or wake.
    if (level == 1 || level == 2) {
        status_[level - 1] = text;
        if (wake_) {
            statusDirty_[level - 1] = true;
        } else if (statusView_) {
            statusView_->SetStatusText(level - 1, text);
        }
    }
    if (wake_) {
        Wake();
    } else if (statusView_) {
        statusView_->RepaintStatus();
    }
}

void TLogSinks::ShowStatusFmt(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    ShowStatus(level, text);
}

const std::string& TLogSinks::StatusText(int level) const {
    static const std::string kNone;
    return (level == 1 || level == 2) ? status_[level - 1] : kNone;
}

// ---- Batching ----------------------------------------------------------------------

void TLogSinks::SetBatching(std::function<void()> wake) {
    // Clearing the wake-up flushes first, so waiting lines reach the views before direct delivery
    // resumes and their order is kept.
    if (!wake) Flush();
    wake_ = std::move(wake);
}

void TLogSinks::Wake() {
    // The flag limits the wake-up to one call per batch; Flush resets it.
    if (wakeCalled_) return;
    wakeCalled_ = true;
    wake_();
}

void TLogSinks::Flush() {
    wakeCalled_ = false;
    if (!pendingDebug_.empty()) {
        std::vector<std::string> lines;
        // Swapping the list out before delivery means lines a view logs while being called land in
        // a fresh list for the next batch.
        lines.swap(pendingDebug_);
        if (debugState_ == ViewState::Live) debugView_->AppendDebugLines(lines);
    }
    if (!pendingMessages_.empty()) {
        std::vector<std::string> lines;
        lines.swap(pendingMessages_);
        if (messagesState_ == ViewState::Live) {
            messagesView_->AppendMessageLines(lines);
            messagesView_->ShowAndRaise();
        }
    }
    // Only slots changed since the last flush are sent, with their latest text, so several texts
    // in one frame cost one view call.
    for (int i = 0; i < 2; ++i) {
        if (!statusDirty_[i]) continue;
        statusDirty_[i] = false;
        if (statusView_) statusView_->SetStatusText(i, status_[i]);
    }
    // The labels draw themselves at the next paint: no forced repaint in a batch.
}

// ---- Frame trace -------------------------------------------------------------------

void TLogSinks::TraceFrame(std::string_view label, std::string_view bytes) {
    if (!traceFrames_) return;
    char head[64];
    std::snprintf(head, sizeof head, " (%d): ", static_cast<int>(bytes.size()));
    std::string line = stamp_() + ": " + std::string(label) + head;
    line.reserve(line.size() + bytes.size() * 3);
    for (unsigned char b : bytes) {
        char hex[4];
        // Each byte becomes two lowercase hex digits and a space: bytes 0x01 and 0xab give "01 ab
        // ", three characters a byte as reserved.
        std::snprintf(hex, sizeof hex, "%.02x ", b);
        line += hex;
    }
    DebugLog(line);
}

}  // namespace qd
