// The dialogs a page may open: message boxes, a Yes/No question, open and
// save file dialogs, and a date picked on a calendar. The main window owns
// one service and hands it to its pages through IMainHost; the pages never
// open a modal dialog themselves.
//
// TQtDialogService shows the real dialogs. TScriptedDialogs answers from a
// script that a test fills beforehand and reads afterwards: no modal loop
// runs, and every request is recorded with its caption and text.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace app {

// An open or save file dialog.
struct TFileRequest {
    QString caption;        // window title; empty for the toolkit's default
    QString directory;      // folder the dialog opens in; empty for the current one
    QString fileName;       // name proposed in the name field
    QStringList filters;    // "Файлы прошивок (*.bin)", ...; empty for all files
    int filterIndex = 0;    // filter selected at start (0-based)
    QString defaultSuffix;  // added to a typed name without one ("bin", no dot)
};

// What the operator chose in a file dialog.
struct TFileChoice {
    QString path;         // absolute path of the chosen file
    int filterIndex = 0;  // the filter selected when the dialog was accepted (0-based)
};

// A date picked on a calendar (buttons "&ОК" and "Отмена").
struct TDateRequest {
    QString caption;
    QDate initial;  // selected at start; invalid for today
    QDate minimum;  // invalid for no limit
    QDate maximum;
};

class IDialogService {
public:
    virtual ~IDialogService() = default;

    // Message boxes with an OK button.
    virtual void Information(const QString& caption, const QString& text) = 0;
    virtual void Error(const QString& caption, const QString& text) = 0;
    // A Yes/No question; true only for Yes (No, Esc and closing the box are No).
    virtual bool Question(const QString& caption, const QString& text) = 0;
    // An existing file to read; nothing when cancelled.
    virtual std::optional<TFileChoice> OpenFile(const TFileRequest& request) = 0;
    // A file to write (replacing an existing one is confirmed); nothing when cancelled.
    virtual std::optional<TFileChoice> SaveFile(const TFileRequest& request) = 0;
    // A date; nothing when cancelled.
    virtual std::optional<QDate> PickDate(const TDateRequest& request) = 0;
};

// The real dialogs, modal over `parent`.
class TQtDialogService : public IDialogService {
public:
    explicit TQtDialogService(QWidget* parent) : parent_(parent) {}

    void Information(const QString& caption, const QString& text) override;
    void Error(const QString& caption, const QString& text) override;
    bool Question(const QString& caption, const QString& text) override;
    std::optional<TFileChoice> OpenFile(const TFileRequest& request) override;
    std::optional<TFileChoice> SaveFile(const TFileRequest& request) override;
    std::optional<QDate> PickDate(const TDateRequest& request) override;

private:
    QWidget* parent_;
};

enum class TDialogKind { Information, Error, Question, OpenFile, SaveFile, Date };

// One request made to the scripted service.
struct TDialogRequest {
    TDialogKind kind = TDialogKind::Information;
    QString caption;
    QString text;       // message boxes and questions
    TFileRequest file;  // file dialogs
    TDateRequest date;  // the calendar
};

// The answers a test gives and the record of what was asked. Answers are
// queued per kind and taken in order; a request without a queued answer gets
// the answer that changes nothing (No, cancelled) and is counted.
class TDialogScript {
public:
    void AnswerQuestion(bool yes) { questions_.push_back(yes); }
    void AnswerOpenFile(std::optional<TFileChoice> choice) { openFiles_.push_back(std::move(choice)); }
    void AnswerSaveFile(std::optional<TFileChoice> choice) { saveFiles_.push_back(std::move(choice)); }
    void AnswerDate(std::optional<QDate> date) { dates_.push_back(date); }

    // Every request, in order.
    std::vector<TDialogRequest> asked;
    // Caption and text of every message box and question, in order.
    std::vector<std::pair<QString, QString>> boxes;
    // Requests that found no queued answer.
    int unanswered = 0;

    // Requests of one kind, in order.
    std::vector<TDialogRequest> Asked(TDialogKind kind) const;
    // Answers queued but not taken yet.
    std::size_t PendingAnswers() const {
        return questions_.size() + openFiles_.size() + saveFiles_.size() + dates_.size();
    }

private:
    friend class TScriptedDialogs;
    std::deque<bool> questions_;
    std::deque<std::optional<TFileChoice>> openFiles_;
    std::deque<std::optional<TFileChoice>> saveFiles_;
    std::deque<std::optional<QDate>> dates_;
};

// Answers from a script shared with the test, so that the test can fill it
// before the window exists and read it after the window is gone.
class TScriptedDialogs : public IDialogService {
public:
    explicit TScriptedDialogs(std::shared_ptr<TDialogScript> script) : script_(std::move(script)) {}

    void Information(const QString& caption, const QString& text) override;
    void Error(const QString& caption, const QString& text) override;
    bool Question(const QString& caption, const QString& text) override;
    std::optional<TFileChoice> OpenFile(const TFileRequest& request) override;
    std::optional<TFileChoice> SaveFile(const TFileRequest& request) override;
    std::optional<QDate> PickDate(const TDateRequest& request) override;

    TDialogScript& Script() const { return *script_; }

private:
    void RecordBox(TDialogKind kind, const QString& caption, const QString& text);
    std::shared_ptr<TDialogScript> script_;
};

}  // namespace app
