// The two log windows: "Отладка" (TForm2, the debug log) and "Сообщения"
// (TFormErrors, the errors of failed exchanges). Both attach themselves to
// the log sinks when created, take over the lines written before, and detach
// when destroyed.
#pragma once

#include <QWidget>

#include "channels/qd_log.h"

class QCheckBox;
class QPlainTextEdit;

namespace app {

class TForm2 : public QWidget, public qd::IDebugLogView {
    Q_OBJECT
public:
    explicit TForm2(qd::TLogSinks& sinks, QWidget* parent = nullptr);
    ~TForm2() override;

    void AppendDebugLine(const std::string& line) override;
    QPlainTextEdit* Log() const { return FLog; }

public slots:
    void MenuClearClick();
    void CB_TraceFramesClick(bool checked);

protected:
    void closeEvent(QCloseEvent* event) override;  // only hides

private:
    qd::TLogSinks& sinks_;
    QPlainTextEdit* FLog;
    QCheckBox* CB_TraceFrames;
};

class TFormErrors : public QWidget, public qd::IMessagesView {
    Q_OBJECT
public:
    explicit TFormErrors(qd::TLogSinks& sinks, QWidget* parent = nullptr);
    ~TFormErrors() override;

    void AppendMessageLine(const std::string& line) override;
    void SetMessagesText(const std::deque<std::string>& lines) override;
    void ShowAndRaise() override;
    QPlainTextEdit* Log() const { return FErrLog; }

protected:
    void closeEvent(QCloseEvent* event) override;  // clears the text; the history stays

private:
    qd::TLogSinks& sinks_;
    QPlainTextEdit* FErrLog;
};

}  // namespace app
