// The run path the README gives (its Run command): the demo connects and identifies, a
// screenshot run writes one PNG per visible tab, every file the program
// writes lands in --config-dir, and the settings folder is chosen portable
// or per user.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/channel_panel.h"
#include "app/demo.h"
#include "app/program_files.h"
#include "gui_test_util.h"
#include "sim/sim_model.h"
#include "zp_version.h"

namespace {

using guitest::TWindowFixture;

// Every file below `dir`, relative to it.
QStringList FilesBelow(const QString& dir) {
    QStringList files;
    // The iterator lists only files, hidden and system ones included, at any depth, so a folder
    // holding only empty subfolders still counts as empty.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(dir).relativeFilePath(it.next());
    // Sorting makes the result independent of the order the iterator walks the disk, so it can be
    // compared with an alphabetical literal list.
    files.sort();
    return files;
}

// The window fixture supplies Open() and SearchLogText(), which the demo test below relies on.
class RunPathTest : public TWindowFixture {};

TEST_F(RunPathTest, DemoConnectsAndIdentifiesTheVi8) {
    app::TDemo demo;
    QString error;
    // A demo that cannot start reports why through `error`, and the message is streamed on
    // failure.
    ASSERT_TRUE(demo.Start(error)) << error.toStdString();
    app::TFormMain& form = Open();
    // Connecting goes through the demo, so the form's channel settings afterwards reflect what the
    // demo chose.
    demo.Connect(form);
    EXPECT_TRUE(form.IsConnected());
    EXPECT_EQ(form.ChannelKind(), qd::TChannelKind::Udp);
    // The UDP port field must read back as the demo's own port number in decimal text.
    EXPECT_EQ(form.ChannelPanel()->CollectChannelSettings().udpPortText, QString::number(demo.Port()));
    // The expected code comes from the simulator's model table, so the test follows any change to
    // the simulated VI8.
    const uint16_t vi8 = qd::sim::ModelSpec(qd::sim::TModelKind::Vi8).versionCode;
    // Identification is asynchronous, so the code is polled until it matches or the 10000 limit
    // runs out; on failure the last code is printed in hexadecimal.
    EXPECT_TRUE(guitest::WaitUntil([&] { return form.VersionCode() == vi8; }, 10000))
        << "version code " << std::hex << form.VersionCode();
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Демонстрационный режим")));
}

TEST(RunPath, ScreenshotRunWritesOnePngPerVisibleTabAndEveryFileInTheConfigDir) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString work = root.filePath(QStringLiteral("work"));
    const QString config = root.filePath(QStringLiteral("config"));
    const QString shots = root.filePath(QStringLiteral("shots"));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    // config and shots are deliberately not created, so the program must make them itself.
    for (const QString& dir : {home, work, tmp, runtime}) ASSERT_TRUE(QDir().mkpath(dir));
    // XDG_RUNTIME_DIR is made owner-only because Qt warns about a runtime folder with wider
    // permissions, and that warning would land on stderr.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // HOME, the working folder and the temporary folder are the program's own
    // here: anything it wrote outside --config-dir would show up in them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The toolkit's own caches (fonts) are not the program's files.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // With these unset, the XDG defaults fall under HOME, so any per-user file the program wrote
    // would appear in `home` and fail the checks below.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work);
    // ZP_BIN_DIR is pasted into the literal at compile time, so the test runs the binary from the
    // same build.
    program.start(QStringLiteral(ZP_BIN_DIR "/zelvarprog"),
                  {QStringLiteral("--demo"), QStringLiteral("--config-dir"), config, QStringLiteral("--screenshot-dir"),
                   shots});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    // A run that hangs is killed before the assertion, so the child process does not outlive the
    // test.
    const bool finished = program.waitForFinished(90000);
    if (!finished) program.kill();
    ASSERT_TRUE(finished) << "the screenshot run did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // On a nonzero exit, the program's stderr is shown as the reason.
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    // The VI8 of the demo shows every tab but the two hidden ones, and the settings pages it has
    // (never the memory page).
    QStringList mainTabs, settingsPages;
    // Names that start with TabSheet_Settings go to settingsPages, except the settings tab's own
    // shot, which counts as a main tab. Since FilesBelow sorts, both lists come out in
    // alphabetical order.
    for (const QString& png : FilesBelow(shots))
        (png.startsWith(QLatin1String("TabSheet_Settings")) && png != QLatin1String("TabSheet_Settings.png")
             ? settingsPages : mainTabs) << png;
    // An exact comparison: one extra, missing or renamed tab shot fails the test.
    EXPECT_EQ(mainTabs, (QStringList{"TabSheet_About.png", "TabSheet_Events.png", "TabSheet_Keys.png",
                                     "TabSheet_Search.png", "TabSheet_Settings.png", "TabSheet_Status.png"}));
    // Settings pages are checked only for presence, so extra pages pass. The memory page is the
    // one exclusion, asserted separately.
    for (const char* page : {"TabSheet_SettingsShleifs.png", "TabSheet_SettingsReaders.png", "TabSheet_SettingsOuts.png",
                             "TabSheet_SettingsAccess.png", "TabSheet_SettingsMode.png"})
        EXPECT_TRUE(settingsPages.contains(QString::fromLatin1(page))) << page;
    EXPECT_FALSE(settingsPages.contains(QStringLiteral("TabSheet_SettingsMem.png")));
    // Each shot must begin with the PNG signature; only the first four of the eight read bytes are
    // compared.
    for (const QString& png : FilesBelow(shots)) {
        QFile file(QDir(shots).filePath(png));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(8).startsWith("\x89PNG")) << png.toStdString();
    }

    // The whole content of --config-dir is compared exactly: the ini and the three lists, and
    // nothing else at any depth.
    EXPECT_EQ(FilesBelow(config), (QStringList{"zelvarprog.ini", "zelvarprog_a485.lst", "zelvarprog_found.lst",
                                               "zelvarprog_ipa.lst"}));
    // Nothing may appear under HOME, the working folder or TMPDIR. The runtime and cache folders
    // are not checked.
    EXPECT_TRUE(FilesBelow(home).isEmpty()) << FilesBelow(home).join(' ').toStdString();
    EXPECT_TRUE(FilesBelow(work).isEmpty()) << FilesBelow(work).join(' ').toStdString();
    EXPECT_TRUE(FilesBelow(tmp).isEmpty()) << FilesBelow(tmp).join(' ').toStdString();

    // Closed as a user closes it: connected to the demo's VI8, identified.
    app::TSettingsFile ini;
    // The ini is read back after the program exits, so these values are what it saved at close.
    ASSERT_TRUE(ini.Load(QDir(config).filePath(QStringLiteral("zelvarprog.ini"))));
    EXPECT_EQ(ini.Value(QStringLiteral("Connected")), QStringLiteral("1"));
    EXPECT_EQ(ini.Value(QStringLiteral("NETCOM")), QStringLiteral("2"));
    // QDType is the model code as four uppercase hexadecimal digits, zero-padded: a code of 0x243
    // would be saved as "0243".
    EXPECT_EQ(ini.Value(QStringLiteral("QDType")),
              QStringLiteral("%1").arg(qd::sim::ModelSpec(qd::sim::TModelKind::Vi8).versionCode, 4, 16,
                                       QLatin1Char('0')).toUpper());
}

TEST(RunPath, AScreenshotRunThatCannotWriteAFileAtCloseSaysSoAndExitsOne) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString config = root.filePath(QStringLiteral("config"));
    // The found list is a folder: it cannot be written at close.
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/zelvarprog_found.lst")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    QProcess program;
    program.setProcessEnvironment(env);
    // Without --demo there is no connection; the run only opens, takes shots and closes.
    program.start(QStringLiteral(ZP_BIN_DIR "/zelvarprog"),
                  {QStringLiteral("--config-dir"), config, QStringLiteral("--screenshot-dir"),
                   root.filePath(QStringLiteral("shots"))});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    const bool finished = program.waitForFinished(90000);
    if (!finished) program.kill();
    ASSERT_TRUE(finished) << "the screenshot run waited for a click nobody can give";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // Exit code 1 and a stderr line naming the file are how the failed write must be reported,
    // instead of a dialog nobody answers.
    EXPECT_EQ(program.exitCode(), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("zelvarprog_found.lst"))) << err.toStdString();
}

// --version and --help answer without a display: no platform plugin is loaded.
TEST(RunPath, VersionAndHelpNeedNoDisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The display variables are removed, then the platform is set to a plugin that cannot exist.
    // Any attempt to start the GUI would fail, so exit 0 with the right text proves neither option
    // loads one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    const struct {
        const char* option;
        QStringList expected;
    } cases[] = {
        {"--version", {QStringLiteral("zelvarprog " ZP_VERSION " (built " ZP_BUILD_DATE ")\n")}},
        {"--help",
         {QStringLiteral("--config-dir <DIR>"), QStringLiteral("--demo"), QStringLiteral("--screenshot-dir <DIR>"),
          QStringLiteral("--version"), QStringLiteral("--help"), QStringLiteral("usermod -aG dialout")}},
    };
    for (const auto& c : cases) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZP_BIN_DIR "/zelvarprog"), {QString::fromLatin1(c.option)});
        // There is no waitForStarted; a start failure also makes waitForFinished return false and
        // fails here.
        ASSERT_TRUE(program.waitForFinished(15000)) << c.option;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.option;
        EXPECT_EQ(program.exitCode(), 0) << c.option;
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        // Each expected fragment is checked as a substring of stdout, so the help text's layout
        // may change freely.
        for (const QString& want : c.expected) EXPECT_TRUE(out.contains(want)) << c.option << ": " << out.toStdString();
    }
}

// Before the toolkit starts: a wrong option gets one line and where to look
// (exit 2); no display at all gets one line that says so (exit 1), not the
// toolkit's abort; the toolkit's own options still pass.
TEST(RunPath, WrongOptionsAndAMissingDisplayGetOneClearLine) {
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM is removed too, so the default platform is tried with no display to connect
    // to.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) noDisplay.remove(QString::fromLatin1(name));
    // "--config-dir" with no value is a usage error (exit 2). "-style fusion" is a toolkit option:
    // it must not count as unknown, so that run gets past option parsing and stops at the display
    // check (exit 1).
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--bogus")}, 2, "Unknown option 'bogus'"},
        {{QStringLiteral("-x")}, 2, "see zelvarprog --help"},
        {{QStringLiteral("--config-dir")}, 2, "see zelvarprog --help"},
        {{}, 1, "no display"},
        {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--demo")}, 1, "no display"},
    };
    for (const auto& c : cases) {
        QProcess program;
        program.setProcessEnvironment(noDisplay);
        program.start(QStringLiteral(ZP_BIN_DIR "/zelvarprog"), c.args);
        ASSERT_TRUE(program.waitForFinished(15000)) << c.args.join(' ').toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.args.join(' ').toStdString();
        EXPECT_EQ(program.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
        // The message may take at most two lines, which rules out the toolkit's multi-line abort
        // text.
        EXPECT_LE(err.count(QLatin1Char('\n')), 2) << err.toStdString();
        // Errors go to stderr only; stdout stays empty in every case.
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    }
}

TEST(RunPath, SettingsFolderIsPortableOnlyBesideAWritableIni) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString exeDir = root.filePath(QStringLiteral("bin"));
    // The per-user folder is passed in and not created by the test, so the final check in the loop
    // proves the resolver makes it.
    const QString user = root.filePath(QStringLiteral("user/zelvarprog"));
    const QString given = root.filePath(QStringLiteral("given"));
    ASSERT_TRUE(QDir().mkpath(exeDir));
    const QString exe = exeDir + QStringLiteral("/zelvarprog");
    const QString ini = exeDir + QStringLiteral("/zelvarprog.ini");

    // Each case says how to arrange the folder beside the program, which --config-dir is given
    // (empty for none), and which folder must be chosen.
    struct TCase {
        const char* what;
        std::function<void()> arrange;
        QString configDir;
        QString expected;
    };
    // Write permission is restored first, so an ini left read-only by an earlier case can be
    // removed. The file and folder removals each cover one of the shapes an earlier case may
    // leave, and both are harmless when nothing is there.
    auto removeIni = [&] {
        QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(ini);
        QDir(ini).removeRecursively();
    };
    // Opening for writing creates an empty ini, closed when `file` goes out of scope.
    auto writableIni = [&] {
        removeIni();
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    // The cases run in this order, and each arrange step first clears what the previous case left.
    const TCase cases[] = {
        {"no ini beside the program: per user", removeIni, {}, user},
        {"a writable ini beside the program: portable", writableIni, {}, exeDir},
        {"a read-only ini: per user",
         [&] {
             writableIni();
             QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
         },
         {}, user},
        {"a folder named like the ini: per user",
         [&] {
             removeIni();
             QDir().mkpath(ini);
         },
         {}, user},
        {"--config-dir wins over a portable ini", writableIni, given, given},
    };
    for (const TCase& c : cases) {
        c.arrange();
        // An empty configDir means no --config-dir was given.
        const app::TProgramFiles files = app::ResolveProgramFiles(c.configDir, exe, user);
        EXPECT_EQ(files.dir, c.expected) << c.what;
        EXPECT_EQ(files.name, QStringLiteral("zelvarprog")) << c.what;
        EXPECT_EQ(files.Settings(), c.expected + QStringLiteral("/zelvarprog.ini")) << c.what;
        // Neither `user` nor `given` exists beforehand, so this holds only if resolving makes the
        // chosen folder.
        EXPECT_TRUE(QFileInfo(files.dir).isDir()) << c.what << ": the folder is made when it is used";
    }
    // The last case leaves a writable ini. It is removed so no ini is left in bin.
    removeIni();
}

}  // namespace
