// The two log windows: "Отладка" (TForm2, the debug log) and "Сообщения"
// (TFormErrors, the errors of failed exchanges). Both attach themselves to
// the log sinks when created, take over the lines written before, and detach
// when destroyed. Each keeps at most kMaxLogLines lines, so a program left
// running for weeks does not fill its memory with log text.
#pragma once

#include <QWidget>

#include <cstddef>
#include <string>
#include <vector>

#include "channels/qd_log.h"

class QCheckBox;
class QPlainTextEdit;
class QString;

namespace app {

// Lines a log window keeps.
constexpr std::size_t kMaxLogLines = 100000;

// Appends lines to a read-only text view and keeps at most `maxLines` of
// them: the oldest go, and the first line of the view then says how many
// went (qd::DroppedLinesText). A line with line breaks counts as several.
class TBoundedTextLog {
public:
    TBoundedTextLog(QPlainTextEdit* edit, std::size_t maxLines);

    void Append(const QString& line);
    // Several lines in one edit (one layout, one trim).
    void AppendLines(const std::vector<std::string>& lines);
    void Clear();
    void SetMaxLines(std::size_t maxLines);  // at least 1; applied at once
    std::size_t MaxLines() const { return max_; }
    std::size_t Dropped() const { return dropped_; }

private:
    void Trim();

    QPlainTextEdit* edit_;
    std::size_t max_;
    std::size_t dropped_ = 0;
};

class TForm2 : public QWidget, public qd::IDebugLogView {
    Q_OBJECT
public:
    explicit TForm2(qd::TLogSinks& sinks, QWidget* parent = nullptr);
    ~TForm2() override;

    void AppendDebugLine(const std::string& line) override;
    void AppendDebugLines(const std::vector<std::string>& lines) override;
    // The view, with the lines still waiting in the sinks' batch handed over first.
    QPlainTextEdit* Log() const {
        sinks_.Flush();
        return FLog;
    }
    TBoundedTextLog& Lines() { return lines_; }

public slots:
    void MenuClearClick();
    void CB_TraceFramesClick(bool checked);

protected:
    void closeEvent(QCloseEvent* event) override;  // only hides

private:
    qd::TLogSinks& sinks_;
    QPlainTextEdit* FLog;
    TBoundedTextLog lines_;
    QCheckBox* CB_TraceFrames;
};

class TFormErrors : public QWidget, public qd::IMessagesView {
    Q_OBJECT
public:
    explicit TFormErrors(qd::TLogSinks& sinks, QWidget* parent = nullptr);
    ~TFormErrors() override;

    void AppendMessageLine(const std::string& line) override;
    void AppendMessageLines(const std::vector<std::string>& lines) override;
    void SetMessagesText(const std::deque<std::string>& lines) override;
    void ShowAndRaise() override;
    // The view, with the lines still waiting in the sinks' batch handed over first.
    QPlainTextEdit* Log() const {
        sinks_.Flush();
        return FErrLog;
    }
    TBoundedTextLog& Lines() { return lines_; }

protected:
    void closeEvent(QCloseEvent* event) override;  // clears the text; the history stays

private:
    qd::TLogSinks& sinks_;
    QPlainTextEdit* FErrLog;
    TBoundedTextLog lines_;
};

}  // namespace app
