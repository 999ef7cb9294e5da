// zelvarprog: the window program.
//
//   zelvarprog [--config-dir DIR] [--demo] [--screenshot-dir DIR]
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "app/demo.h"
#include "app/form_main.h"
#include "app/program_files.h"

namespace {

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every visible main tab to DIR/<tab name>.png.
bool TakeScreenshots(app::TFormMain& form, const QString& dir) {
    QDir().mkpath(dir);
    QElapsedTimer settle;
    settle.start();
    while (form.VersionCode() == 0 && settle.elapsed() < 5000) RunEventsFor(50);
    RunEventsFor(500);
    QTabWidget* tabs = form.PageControl();
    bool ok = true;
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i)) continue;
        tabs->setCurrentIndex(i);
        RunEventsFor(1200);
        const QString path = dir + QLatin1Char('/') + tabs->widget(i)->objectName() + QStringLiteral(".png");
        if (!form.grab().save(path)) {
            std::fprintf(stderr, "zelvarprog: cannot write %s\n", qPrintable(path));
            ok = false;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelvarprog"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ZelvarProg: настройка контроллеров QD"));
    parser.addHelpOption();
    const QCommandLineOption configDir(QStringLiteral("config-dir"),
                                       QStringLiteral("Folder of the settings file and the list files."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Start simulated controllers inside the program and connect to them."));
    const QCommandLineOption screenshots(
        QStringLiteral("screenshot-dir"),
        QStringLiteral("With the demo: save every visible tab as DIR/<tab>.png, then exit."), QStringLiteral("DIR"));
    parser.addOptions({configDir, demo, screenshots});
    parser.process(application);

    const bool demoMode = parser.isSet(demo) || parser.isSet(screenshots);
    // The demo keeps its settings apart from the user's unless told where.
    std::unique_ptr<QTemporaryDir> demoDir;
    QString dir = parser.value(configDir);
    if (demoMode && dir.isEmpty()) {
        demoDir = std::make_unique<QTemporaryDir>();
        if (!demoDir->isValid()) {
            std::fprintf(stderr, "zelvarprog: cannot create a temporary folder for the demo settings\n");
            return 1;
        }
        dir = demoDir->path();
    }
    const app::TProgramFiles files = app::ResolveProgramFiles(
        dir, QApplication::applicationFilePath(), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));

    if (demoDir) app::TDemo::PrepareFiles(files);
    std::unique_ptr<app::TDemo> sim;
    if (demoMode) {
        sim = std::make_unique<app::TDemo>();
        QString error;
        if (!sim->Start(error)) {
            std::fprintf(stderr, "zelvarprog: the demo controllers could not start: %s\n", qPrintable(error));
            return 1;
        }
    }

    app::TFormMain form(files);
    form.CreateLogWindows();
    form.show();
    if (sim) sim->Connect(form);

    if (parser.isSet(screenshots)) {
        const bool ok = TakeScreenshots(form, parser.value(screenshots));
        form.close();  // as a user closes it: the settings and list files are written
        return ok ? 0 : 1;
    }
    return QApplication::exec();
}
