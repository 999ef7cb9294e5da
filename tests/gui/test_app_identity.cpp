// What the program tells the toolkit and the desktop about itself: the
// toolkit's own dialogs in Russian, the window icon, the desktop entry.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include "app/app_identity.h"

namespace {

QApplication& App() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

TEST(AppIdentity, TheToolkitsOwnDialogsSpeakRussian) {
    QTranslator* translator = app::InstallToolkitTranslations(App());
    ASSERT_NE(translator, nullptr) << "no Russian translation of the toolkit (package qt6-translations-l10n)";
    // Texts of the file dialog and the message box buttons that users saw in English.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Back"), QStringLiteral("Назад"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Parent Directory"), QStringLiteral("Parent Directory"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "List View"), QStringLiteral("List View"));
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Вопрос"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
        EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
    }
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Back"), QStringLiteral("Back"));
}

TEST(AppIdentity, WindowsCarryTheProgramsIconAndDesktopEntry) {
    app::SetDesktopIdentity(App());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().availableSizes().isEmpty());
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("ru.zelvar.ZelvarProg"));
    // The desktop entry of that name groups the running window with its menu entry.
    QFile entry(QStringLiteral(ZP_SOURCE_DIR "/data/ru.zelvar.ZelvarProg.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nStartupWMClass=zelvarprog\n"));
}

}  // namespace
