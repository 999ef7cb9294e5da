#include "app/app_identity.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// The icon is compiled into the window library; a static library's resources
// are registered by hand, outside any namespace.
static void InitIconResource() { Q_INIT_RESOURCE(app); }

namespace app {

QTranslator* InstallToolkitTranslations(QApplication& application) {
    // Every text of the program is Russian, so the toolkit's dialogs follow it
    // whatever the system language is: a file dialog with English buttons in a
    // Russian window is what users complained of.
    auto* translator = new QTranslator(&application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        delete translator;
        return nullptr;
    }
    QApplication::installTranslator(translator);
    return translator;
}

void SetDesktopIdentity(QApplication& application) {
    InitIconResource();
    // The installed theme icon first, so that a theme may restyle it; the
    // built-in copy when the program runs from its build folder.
    QIcon icon = QIcon::fromTheme(QStringLiteral("zelvarprog"));
    if (icon.isNull()) {
        icon.addFile(QStringLiteral(":/zelvarprog/icon-48.png"));
        icon.addFile(QStringLiteral(":/zelvarprog/icon-256.png"));
    }
    application.setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
}

}  // namespace app
