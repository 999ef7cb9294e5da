/*
 * Provides two dialog services behind one interface. TQtDialogService shows real Qt message boxes,
 * file dialogs and a calendar with Russian labels, each parented to parent_. TScriptedDialogs
 * shows nothing: it records every request in script_->asked and answers from per-kind queues in
 * the script. When a queue is empty it counts the request in unanswered and gives the same result
 * as a cancel: false for a question, nullopt for a file or a date.
 */
#include "app/dialog_service.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

namespace {

// A message box with Russian button texts (no translation of the toolkit is loaded).
int RunBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, text, buttons, parent);
    // button() returns null for a button not in the set, so only the buttons shown are renamed.
    if (auto* b = box.button(QMessageBox::Ok)) b->setText(QStringLiteral("OK"));
    if (auto* b = box.button(QMessageBox::Yes)) b->setText(QStringLiteral("Да"));
    if (auto* b = box.button(QMessageBox::No)) b->setText(QStringLiteral("Нет"));
    box.setDefaultButton(defaultButton);
    // Escape answers No only when a No button exists; otherwise Qt's own escape choice applies.
    if (buttons & QMessageBox::No) box.setEscapeButton(QMessageBox::No);
    return box.exec();
}

std::optional<TFileChoice> RunFileDialog(QWidget* parent, const TFileRequest& request, bool save) {
    QFileDialog dialog(parent, request.caption, request.directory);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening requires an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(request.filters);
        // An out-of-range filterIndex is ignored and the dialog keeps its default filter.
        if (request.filterIndex >= 0 && request.filterIndex < request.filters.size())
            dialog.selectNameFilter(request.filters.at(request.filterIndex));
    }
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
    dialog.setLabelText(QFileDialog::Accept, save ? QStringLiteral("Сохранить") : QStringLiteral("Открыть"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    // Cancelling, or accepting with nothing selected, gives nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    TFileChoice choice;
    choice.path = dialog.selectedFiles().constFirst();
    // Reports the chosen filter back as an index. indexOf gives -1 for an unknown filter, which is
    // clamped to 0, and 0 is also returned when no filters were given.
    choice.filterIndex = request.filters.isEmpty() ? 0 : static_cast<int>(std::max<qsizetype>(0, request.filters.indexOf(dialog.selectedNameFilter())));
    return choice;
}

}  // namespace

// ---- The real dialogs ------------------------------------------------------------------

void TQtDialogService::Information(const QString& caption, const QString& text) {
    RunBox(parent_, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void TQtDialogService::Error(const QString& caption, const QString& text) {
    RunBox(parent_, QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool TQtDialogService::Question(const QString& caption, const QString& text) {
    // No is the default: the questions guard erasing and overwriting, and a
    // stray Enter must not confirm them.
    return RunBox(parent_, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::No) == QMessageBox::Yes;
}

std::optional<TFileChoice> TQtDialogService::OpenFile(const TFileRequest& request) {
    return RunFileDialog(parent_, request, false);
}

std::optional<TFileChoice> TQtDialogService::SaveFile(const TFileRequest& request) {
    return RunFileDialog(parent_, request, true);
}

std::optional<QDate> TQtDialogService::PickDate(const TDateRequest& request) {
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("CalendarDialog"));
    dialog.setWindowTitle(request.caption);
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("Calendar"));
    calendar->setGridVisible(true);
    if (request.minimum.isValid()) calendar->setMinimumDate(request.minimum);
    if (request.maximum.isValid()) calendar->setMaximumDate(request.maximum);
    // An invalid initial date falls back to today.
    calendar->setSelectedDate(request.initial.isValid() ? request.initial : QDate::currentDate());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Double-clicking a date, or pressing Enter on it, accepts the dialog without the OK button.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The calendar is owned by the stack dialog, which is still alive here, so its date can still
    // be read.
    return calendar->selectedDate();
}

// ---- The scripted answers ----------------------------------------------------------------

std::vector<TDialogRequest> TDialogScript::Asked(TDialogKind kind) const {
    // Keeps the requests of one kind in the order they were asked.
    std::vector<TDialogRequest> out;
    for (const TDialogRequest& r : asked)
        if (r.kind == kind) out.push_back(r);
    return out;
}

namespace {

// The next queued answer into `answer`; false (and `answer` untouched) when none is queued.
template <class T>
bool Take(std::deque<T>& queue, T& answer) {
    // Leaving `answer` untouched lets each caller set its own default result beforehand.
    if (queue.empty()) return false;
    answer = std::move(queue.front());
    queue.pop_front();
    return true;
}

}  // namespace

void TScriptedDialogs::RecordBox(TDialogKind kind, const QString& caption, const QString& text) {
    TDialogRequest request;
    request.kind = kind;
    request.caption = caption;
    request.text = text;
    script_->asked.push_back(std::move(request));
    // Only message boxes also go into boxes, as caption and text pairs; file and date requests are
    // recorded in asked alone.
    script_->boxes.emplace_back(caption, text);
}

void TScriptedDialogs::Information(const QString& caption, const QString& text) {
    RecordBox(TDialogKind::Information, caption, text);
}

void TScriptedDialogs::Error(const QString& caption, const QString& text) {
    RecordBox(TDialogKind::Error, caption, text);
}

bool TScriptedDialogs::Question(const QString& caption, const QString& text) {
    RecordBox(TDialogKind::Question, caption, text);
    // An unscripted question answers No, the same as the real dialog's default button.
    bool yes = false;
    if (!Take(script_->questions_, yes)) ++script_->unanswered;
    return yes;
}

std::optional<TFileChoice> TScriptedDialogs::OpenFile(const TFileRequest& request) {
    TDialogRequest r;
    r.kind = TDialogKind::OpenFile;
    r.caption = request.caption;
    r.file = request;
    script_->asked.push_back(std::move(r));
    // A queued entry may itself be nullopt, which scripts a cancelled dialog; an empty queue gives
    // nullopt too but also counts as unanswered.
    std::optional<TFileChoice> answer;
    if (!Take(script_->openFiles_, answer)) ++script_->unanswered;
    return answer;
}

std::optional<TFileChoice> TScriptedDialogs::SaveFile(const TFileRequest& request) {
    TDialogRequest r;
    r.kind = TDialogKind::SaveFile;
    r.caption = request.caption;
    r.file = request;
    script_->asked.push_back(std::move(r));
    std::optional<TFileChoice> answer;
    if (!Take(script_->saveFiles_, answer)) ++script_->unanswered;
    return answer;
}

std::optional<QDate> TScriptedDialogs::PickDate(const TDateRequest& request) {
    TDialogRequest r;
    r.kind = TDialogKind::Date;
    r.caption = request.caption;
    r.date = request;
    script_->asked.push_back(std::move(r));
    // As with the file dialogs, a queued nullopt scripts a cancelled calendar.
    std::optional<QDate> answer;
    if (!Take(script_->dates_, answer)) ++script_->unanswered;
    return answer;
}

}  // namespace app
