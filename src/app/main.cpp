// zelvarprog: the window program.
//
//   zelvarprog [--config-dir DIR] [--demo] [--screenshot-dir DIR]
//   zelvarprog --version | --help
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "app/app_identity.h"
#include "app/demo.h"
#include "app/form_main.h"
#include "app/page_settings.h"
#include "keyspage/page_keys.h"
#include "app/program_files.h"
#include "settings/page_readers.h"
#include "widgets/string_grid.h"
#include "zp_version.h"

namespace {

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool SaveShot(app::TFormMain& form, const QString& path) {
    if (!form.grab().save(path)) {
        std::fprintf(stderr, "zelvarprog: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Runs events until `done` holds or `ms` milliseconds have passed.
template <class F>
bool RunEventsUntil(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) RunEventsFor(50);
    return done();
}

// The keys tab after a read of the demo VI8's keys.
bool ReadDemoKeys(app::TFormMain& form) {
    app::TKeysPage& page = *form.KeysPage();
    bool read = RunEventsUntil([&] { return page.Btn_KeysFromQD->isEnabled(); }, 5000);
    if (read) {
        page.Btn_KeysFromQD->click();
        read = RunEventsUntil(
            [&] { return page.Table().RowCount() >= static_cast<std::size_t>(app::TDemo::kVi8Keys); }, 10000);
    }
    if (!read) std::fprintf(stderr, "zelvarprog: the keys of the demo were not read in time\n");
    return read;
}

// The readers page with the demo card the reader test has read at reader 1.
bool RunReaderTest(app::TReadersPage& page) {
    page.Btn_ReadersTestStart->click();
    const bool shown = RunEventsUntil([&] { return !page.SG_ReadersTest->Cell(3, 1).isEmpty(); }, 5000);
    if (!shown) std::fprintf(stderr, "zelvarprog: the reader test showed no card in time\n");
    return shown;
}

// Every visible main tab to DIR/<tab name>.png, and every visible settings
// page to DIR/<sheet name>.png. The keys tab is taken after a read of the
// controller's keys, the readers page after a reader test.
bool TakeScreenshots(app::TFormMain& form, const QString& dir) {
    QDir().mkpath(dir);
    // The screen of the laptops installers carry, whatever screen this run has.
    form.resize(1366, 768);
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
        if (tabs->widget(i) == form.KeysPage()) {
            ok = ReadDemoKeys(form) && ok;
            RunEventsFor(1200);
        }
        const QString path = dir + QLatin1Char('/') + tabs->widget(i)->objectName() + QStringLiteral(".png");
        ok = SaveShot(form, path) && ok;
        // The settings tab: every visible settings page as well.
        if (tabs->widget(i) == form.SettingsPage()) {
            QTabWidget* sheets = form.SettingsPage()->PageControl_Settings;
            for (int s = 0; s < sheets->count(); ++s) {
                if (!sheets->isTabVisible(s)) continue;
                sheets->setCurrentIndex(s);
                RunEventsFor(1200);
                if (auto* readers = dynamic_cast<app::TReadersPage*>(sheets->widget(s))) {
                    ok = RunReaderTest(*readers) && ok;
                    RunEventsFor(600);
                }
                ok = SaveShot(form, dir + QLatin1Char('/') + sheets->widget(s)->objectName() + QStringLiteral(".png")) && ok;
            }
        }
    }
    return ok;
}

// The dialogs of a run nobody watches (the screenshot run): a message goes
// to standard error instead of waiting for a click, an error marks the run
// as failed, questions are answered "No" and file choices cancelled.
class TUnattendedDialogs : public app::IDialogService {
public:
    explicit TUnattendedDialogs(std::shared_ptr<bool> failed) : failed_(std::move(failed)) {}
    void Information(const QString& caption, const QString& text) override { Print(caption, text); }
    void Error(const QString& caption, const QString& text) override {
        Print(caption, text);
        *failed_ = true;
    }
    bool Question(const QString& caption, const QString& text) override {
        Print(caption, text);
        return false;
    }
    std::optional<app::TFileChoice> OpenFile(const app::TFileRequest&) override { return std::nullopt; }
    std::optional<app::TFileChoice> SaveFile(const app::TFileRequest&) override { return std::nullopt; }
    std::optional<QDate> PickDate(const app::TDateRequest&) override { return std::nullopt; }

private:
    static void Print(const QString& caption, const QString& text) {
        std::fprintf(stderr, "zelvarprog: %s: %s\n", qPrintable(caption), qPrintable(text));
    }
    std::shared_ptr<bool> failed_;
};

// The options of the window program.
struct TOptions {
    QCommandLineOption configDir{QStringLiteral("config-dir"),
                                 QStringLiteral("Folder of the settings file and the list files."),
                                 QStringLiteral("DIR")};
    QCommandLineOption demo{QStringLiteral("demo"),
                            QStringLiteral("Start simulated controllers inside the program and connect to them.")};
    QCommandLineOption screenshots{
        QStringLiteral("screenshot-dir"),
        QStringLiteral("With the demo: save every visible tab as DIR/<tab>.png, then exit."), QStringLiteral("DIR")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Show the version and the build date, then exit.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help, then exit.")};

    void AddTo(QCommandLineParser& parser) const {
        // "-platform xcb" is the toolkit's option, not seven short ones of ours.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral("ZelvarProg: настройка контроллеров QD"));
        parser.addOptions({configDir, demo, screenshots, version, help});
    }
};

// The toolkit's own options, which it takes from the command line itself.
bool IsToolkitOption(const QString& name) {
    static const QStringList kToolkit = {
        QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),   QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("reverse"),        QStringLiteral("session"),
        QStringLiteral("style"),    QStringLiteral("stylesheet"),         QStringLiteral("widgetcount"),
        QStringLiteral("display"),  QStringLiteral("geometry"),           QStringLiteral("name"),
        QStringLiteral("title"),    QStringLiteral("visual"),             QStringLiteral("ncols"),
        QStringLiteral("cmap"),     QStringLiteral("nograb"),             QStringLiteral("dograb"),
        QStringLiteral("fontengine"), QStringLiteral("dialogs")};
    return kToolkit.contains(name);
}

// Whether the toolkit will find a screen: without one it aborts with a message
// about platform plugins that tells a user nothing.
bool HasDisplay(const QStringList& args) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || args.contains(QStringLiteral("-platform"))) return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    const TOptions options;
    // --version and --help are answered before any window or display is needed.
    {
        QStringList args;
        for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        QCommandLineParser early;
        options.AddTo(early);
        if (!early.parse(args)) {
            QStringList ours = early.unknownOptionNames();
            ours.removeIf(IsToolkitOption);
            if (!ours.isEmpty() || early.unknownOptionNames().isEmpty()) {
                // One line and where to look, not the whole help.
                std::fprintf(stderr, "zelvarprog: %s\nsee zelvarprog --help\n", qPrintable(early.errorText()));
                return 2;
            }
        }
        if (early.isSet(options.version) || early.isSet(options.help)) {
            if (early.isSet(options.help)) {
                QCoreApplication core(argc, argv);
                QCoreApplication::setApplicationName(QStringLiteral("zelvarprog"));
                std::fputs(qPrintable(early.helpText()), stdout);
                std::fputs(
                    "\nFiles: the settings file zelvarprog.ini and the list files, beside the program when a\n"
                    "writable zelvarprog.ini is there (portable), else in ~/.config/zelvarprog/;\n"
                    "--config-dir wins over both.\n"
                    "Environment: ZELVARPROG_D2XX_LIBRARY, the FTDI D2XX library to load;\n"
                    "QT_QPA_PLATFORM=offscreen runs without a display (screenshots).\n"
                    "Serial ports need membership in the dialout group:\n"
                    "sudo usermod -aG dialout $USER, then log in again.\n"
                    "Exit status: 0 on a normal close, 1 when there is no display or the demo or a screenshot\n"
                    "fails, 2 when an option is wrong.\n",
                    stdout);
            } else {
                std::printf("zelvarprog %s (built %s)\n", ZP_VERSION, ZP_BUILD_DATE);
            }
            return 0;
        }
        if (!HasDisplay(args)) {
            std::fputs("zelvarprog: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set);"
                       " start it in a desktop session, or set QT_QPA_PLATFORM=offscreen for --screenshot-dir\n",
                       stderr);
            return 1;
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelvarprog"));
    app::InstallToolkitTranslations(application);
    app::SetDesktopIdentity(application);

    QCommandLineParser parser;
    options.AddTo(parser);
    parser.process(application);
    const QCommandLineOption& configDir = options.configDir;
    const QCommandLineOption& demo = options.demo;
    const QCommandLineOption& screenshots = options.screenshots;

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

    const bool unattended = parser.isSet(screenshots);
    auto failed = std::make_shared<bool>(false);
    app::TFormMain form(files, unattended ? std::make_unique<TUnattendedDialogs>(failed) : nullptr);
    form.CreateLogWindows();
    form.show();
    if (sim) sim->Connect(form);

    if (parser.isSet(screenshots)) {
        const bool ok = TakeScreenshots(form, parser.value(screenshots));
        form.close();  // as a user closes it: the settings and list files are written
        return ok && !*failed ? 0 : 1;
    }
    return QApplication::exec();
}
