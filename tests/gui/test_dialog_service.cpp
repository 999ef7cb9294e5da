// The window's dialog service: the scripted answers tests give, the window
// routing its boxes through the service it owns, and the real dialogs (driven
// through the modal dialog they open).
#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/dialog_service.h"
#include "app/page_about.h"
#include "gui_test_util.h"

namespace {

using app::TDialogKind;
using guitest::TWindowFixture;

TEST(ScriptedDialogs, AnswersInOrderPerKindAndRecordsEveryRequest) {
    auto script = std::make_shared<app::TDialogScript>();
    script->AnswerQuestion(true);
    script->AnswerQuestion(false);
    script->AnswerOpenFile(app::TFileChoice{QStringLiteral("/tmp/a.bin"), 0});
    script->AnswerSaveFile(app::TFileChoice{QStringLiteral("/tmp/keys.csv"), 1});
    script->AnswerDate(QDate(2024, 2, 29));
    app::TScriptedDialogs dialogs(script);

    // Information and Error take no answer from the script, yet they are still recorded in `asked`
    // and `boxes`.
    dialogs.Information(QStringLiteral("Информация"), QStringLiteral("Нет прошивки в буфере обмена"));
    EXPECT_TRUE(dialogs.Question(QStringLiteral("Очистка памяти ключей"), QStringLiteral("Удалить?")));
    EXPECT_FALSE(dialogs.Question(QStringLiteral("Режим"), QStringLiteral("Установить?")));
    app::TFileRequest firmware;
    firmware.filters = QStringList{QStringLiteral("Файлы прошивок (*.bin)")};
    firmware.defaultSuffix = QStringLiteral("bin");
    // Answers are queued per kind, so this takes the open-file answer. The SaveFile call below
    // takes the save-file answer even though it was queued later.
    EXPECT_EQ(dialogs.OpenFile(firmware)->path, QStringLiteral("/tmp/a.bin"));
    EXPECT_EQ(dialogs.SaveFile({})->filterIndex, 1);
    app::TDateRequest calendar;
    calendar.minimum = QDate(2010, 1, 1);
    EXPECT_EQ(dialogs.PickDate(calendar), QDate(2024, 2, 29));
    dialogs.Error(QStringLiteral("Ошибка"), QStringLiteral("Файл не существует"));
    // Every Question, file and date request found a queued answer, so none was counted as
    // unanswered.
    EXPECT_EQ(script->unanswered, 0);
    EXPECT_EQ(script->PendingAnswers(), 0u);

    // `asked` keeps every request in call order, whatever its kind: 1 Information, 2 Question,
    // OpenFile, SaveFile, Date and Error make 7.
    ASSERT_EQ(script->asked.size(), 7u);
    const TDialogKind kinds[] = {TDialogKind::Information, TDialogKind::Question, TDialogKind::Question,
                                 TDialogKind::OpenFile,    TDialogKind::SaveFile, TDialogKind::Date,
                                 TDialogKind::Error};
    for (std::size_t i = 0; i < script->asked.size(); ++i) EXPECT_EQ(script->asked[i].kind, kinds[i]) << i;
    EXPECT_EQ(script->asked[3].file.filters, firmware.filters);
    EXPECT_EQ(script->asked[5].date.minimum, QDate(2010, 1, 1));
    // Boxes and questions, with caption and text.
    ASSERT_EQ(script->boxes.size(), 4u);
    EXPECT_EQ(script->boxes[1], std::make_pair(QStringLiteral("Очистка памяти ключей"), QStringLiteral("Удалить?")));
    EXPECT_EQ(script->boxes[3].second, QStringLiteral("Файл не существует"));
    EXPECT_EQ(script->Asked(TDialogKind::Question).size(), 2u);
}

// With an empty script, each request that needs an answer gets the negative one: false, or an
// empty optional. Each such request adds one to `unanswered`, making 4 here.
TEST(ScriptedDialogs, WithoutAnAnswerNothingIsConfirmedOrChosen) {
    auto script = std::make_shared<app::TDialogScript>();
    app::TScriptedDialogs dialogs(script);
    EXPECT_FALSE(dialogs.Question(QStringLiteral("Заводские настройки"), QStringLiteral("Установить?")));
    EXPECT_FALSE(dialogs.OpenFile({}));
    EXPECT_FALSE(dialogs.SaveFile({}));
    EXPECT_FALSE(dialogs.PickDate({}));
    EXPECT_EQ(script->unanswered, 4);

    // A cancel can also be queued on purpose: it is an answer.
    script->AnswerOpenFile(std::nullopt);
    EXPECT_FALSE(dialogs.OpenFile({}));
    EXPECT_EQ(script->unanswered, 4);
}

class DialogHostTest : public TWindowFixture {};

TEST_F(DialogHostTest, TheWindowsBoxesGoThroughTheServiceItOwns) {
    // The about page's link box is expected to quote this ProductPage value in its text.
    WriteSettings(QStringLiteral("ProductPage=ftp://example.invalid/\n"));
    app::TFormMain& form = Open();
    app::IMainHost& host = form;
    host.ShowErrorBox(QStringLiteral("Ошибка"), QStringLiteral("первая"));
    form.AboutPage()->Label_WWWAboutClick();  // a page's box, through the host
    ASSERT_EQ(dialogs_->asked.size(), 2u);
    EXPECT_EQ(dialogs_->asked[0].kind, TDialogKind::Error);
    EXPECT_EQ(dialogs_->asked[0].text, QStringLiteral("первая"));
    EXPECT_TRUE(dialogs_->asked[1].text.contains(QStringLiteral("ftp://example.invalid/")));

    // A replaced service takes the next requests; the first script hears nothing more.
    auto other = std::make_shared<app::TDialogScript>();
    other->AnswerQuestion(true);
    // The window now owns the new service, so later requests reach `other` and the fixture's
    // script stays at its 2 entries.
    form.SetDialogService(std::make_unique<app::TScriptedDialogs>(other));
    EXPECT_TRUE(host.Dialogs().Question(QStringLiteral("Вопрос"), QStringLiteral("Да?")));
    host.ShowErrorBox(QStringLiteral("Ошибка"), QStringLiteral("вторая"));
    EXPECT_EQ(dialogs_->asked.size(), 2u);
    ASSERT_EQ(other->boxes.size(), 2u);
    EXPECT_EQ(other->boxes[1].second, QStringLiteral("вторая"));
}

// ---- The real dialogs ------------------------------------------------------------------

// Acts on the next modal dialog once it is up; the dialog runs its own loop
// until `act` closes it. Gives up after a bounded number of looks.
void OnNextModal(std::function<void(QWidget*)> act) {
    // The timer has no parent and deletes itself through deleteLater once it stops. It must be
    // started before the blocking dialog call, because it fires inside the dialog's own event
    // loop.
    auto* timer = new QTimer;
    // The counter is shared through a pointer because the lambda is not mutable and cannot change
    // a captured int by value.
    auto looks = std::make_shared<int>(0);
    // Looks every 5 ms; 2000 looks give up after roughly ten seconds without calling `act`.
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, looks, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        // Keeps polling while no modal widget is up and the count is below 2000. Once either
        // changes, the timer stops, and `act` runs only if a modal was found.
        if (!modal && ++*looks < 2000) return;
        timer->stop();
        timer->deleteLater();
        if (modal) act(modal);
    });
    timer->start();
}

// Matches the button text exactly, including any '&' accelerator. When nothing matches, it records
// a non-fatal failure and returns nullptr, so callers check the result before clicking.
QPushButton* ButtonWithText(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

void PressKey(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

TEST(QtDialogService, QuestionsSayDaNetAndEnterMeansNo) {
    QWidget parent;
    app::TQtDialogService dialogs(&parent);
    QString caption, text;
    OnNextModal([&](QWidget* box) {
        caption = box->windowTitle();
        text = static_cast<QMessageBox*>(box)->text();
        // Called only to make the test fail if the box has no "Нет" button.
        ButtonWithText(box, QStringLiteral("Нет"));
        // Return triggers the box's default button. The expected false result shows that "Нет" is
        // the default.
        PressKey(box, Qt::Key_Return);
    });
    EXPECT_FALSE(dialogs.Question(QStringLiteral("Очистка памяти ключей"), QStringLiteral("Удалить все ключи?")));
    EXPECT_EQ(caption, QStringLiteral("Очистка памяти ключей"));
    EXPECT_EQ(text, QStringLiteral("Удалить все ключи?"));

    OnNextModal([&](QWidget* box) {
        if (QPushButton* yes = ButtonWithText(box, QStringLiteral("Да"))) yes->click();
    });
    EXPECT_TRUE(dialogs.Question(QStringLiteral("Режим"), QStringLiteral("Установить?")));

    // Escape closes the box the same way as "Нет", so the answer is again false.
    OnNextModal([&](QWidget* box) { PressKey(box, Qt::Key_Escape); });
    EXPECT_FALSE(dialogs.Question(QStringLiteral("Режим"), QStringLiteral("Установить?")));

    // An error box is expected to carry an OK button. The flag records whether it was found, since
    // the click happens inside the modal loop.
    bool hadOk = false;
    OnNextModal([&](QWidget* box) {
        QPushButton* ok = ButtonWithText(box, QStringLiteral("OK"));
        hadOk = ok != nullptr;
        if (ok) ok->click();
    });
    dialogs.Error(QStringLiteral("Ошибка"), QStringLiteral("Файл не существует"));
    EXPECT_TRUE(hadOk);
}

TEST(QtDialogService, CalendarKeepsItsRangeAndGivesThePickedDate) {
    QWidget parent;
    app::TQtDialogService dialogs(&parent);
    app::TDateRequest request;
    request.caption = QStringLiteral("Дата");
    request.initial = QDate(2021, 12, 25);
    request.minimum = QDate(2010, 1, 1);
    request.maximum = QDate(2099, 12, 31);

    QDate shown, minimum;
    OnNextModal([&](QWidget* dialog) {
        auto* calendar = dialog->findChild<QCalendarWidget*>();
        shown = calendar->selectedDate();
        minimum = calendar->minimumDate();
        calendar->setSelectedDate(QDate(2009, 5, 5));  // outside: held at the minimum
        calendar->setSelectedDate(QDate(2024, 2, 29));
        // The calendar dialog's OK caption is "&ОК" in Cyrillic letters with an accelerator, and
        // the match must be exact.
        if (QPushButton* ok = ButtonWithText(dialog, QStringLiteral("&ОК"))) ok->click();
    });
    EXPECT_EQ(dialogs.PickDate(request), QDate(2024, 2, 29));
    // The calendar opens on the request's initial date, not on today's date.
    EXPECT_EQ(shown, QDate(2021, 12, 25));
    EXPECT_EQ(minimum, QDate(2010, 1, 1));

    OnNextModal([&](QWidget* dialog) {
        if (QPushButton* cancel = ButtonWithText(dialog, QStringLiteral("Отмена"))) cancel->click();
    });
    EXPECT_EQ(dialogs.PickDate(request), std::nullopt);
}

TEST(QtDialogService, OpenFileGivesThePathAndTheChosenFilter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("keys.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QWidget parent;
    app::TQtDialogService dialogs(&parent);
    app::TFileRequest request;
    request.directory = dir.path();
    request.filters = QStringList{QStringLiteral("Текстовые файлы (*.txt)"),
                                  QStringLiteral("Ключи из Zelvar Manager (*.csv)")};

    OnNextModal([&](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        // Picking the second filter, index 1, is what `filterIndex` is expected to report.
        dialog->selectNameFilter(request.filters.at(1));
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept checks the file
    });
    const auto choice = dialogs.OpenFile(request);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->path, path);
    EXPECT_EQ(choice->filterIndex, 1);

    // Rejecting the dialog makes SaveFile return an empty optional; the same request is reused for
    // saving.
    OnNextModal([&](QWidget* widget) { static_cast<QDialog*>(widget)->reject(); });
    EXPECT_FALSE(dialogs.SaveFile(request));
}

}  // namespace
