// Shared pieces of the window tests: a main window on a fresh settings
// folder, controls by name, dialogs answered from a script instead of shown,
// and bounded waits on the event loop.
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <ostream>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qt_wait.h"

#include "app/dialog_service.h"
#include "app/form_main.h"
#include "app/settings_file.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace guitest {

using qtwait::RunEventsFor;
using qtwait::WaitUntil;

template <class T>
T* Find(QObject* root, const char* name) {
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no control " << name;
    return w;
}

// A settings folder of its own, dialogs answered from `dialogs_` (queue the
// answers before the window asks; what it asked is recorded there), and the
// main window with its two log windows as the program creates them.
class TWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        files_.dir = dir_.path();
        files_.name = QStringLiteral("zelvarprog");
    }
    void TearDown() override { form_.reset(); }

    void WriteSettings(const QString& text) {
        QString error;
        ASSERT_TRUE(app::WriteFileAtomically(files_.Settings(), text.toUtf8(), &error)) << error.toStdString();
    }
    void WriteFile(const QString& path, const QString& text) {
        QString error;
        ASSERT_TRUE(app::WriteFileAtomically(path, text.toUtf8(), &error)) << error.toStdString();
    }
    app::TFormMain& Open() {
        form_ = std::make_unique<app::TFormMain>(files_, std::make_unique<app::TScriptedDialogs>(dialogs_));
        form_->CreateLogWindows();
        return *form_;
    }
    template <class T>
    T* Control(const char* name) {
        return Find<T>(form_.get(), name);
    }
    // Status texts reach their labels once a screen frame: the window shows what waits first.
    QString Text(const char* labelName) {
        if (form_) form_->FlushStatusAndLogs();
        return Control<QLabel>(labelName)->text();
    }
    QStringList Items(const char* comboName) {
        QStringList items;
        auto* box = Control<QComboBox>(comboName);
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items;
    }
    QString SearchLogText() {
        auto* log = form_->findChild<QPlainTextEdit*>(QStringLiteral("FLog2"));
        return log ? log->toPlainText() : QString();
    }

    QTemporaryDir dir_;
    app::TProgramFiles files_;
    std::shared_ptr<app::TDialogScript> dialogs_ = std::make_shared<app::TDialogScript>();
    // Caption and text of every message box and question the window showed.
    std::vector<std::pair<QString, QString>>& boxes_ = dialogs_->boxes;
    std::unique_ptr<app::TFormMain> form_;
};

}  // namespace guitest
