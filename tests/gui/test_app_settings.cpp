// The settings file and the list files: defaults, the round trip of every
// key, failures to read and write, and the COM port rules.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <cerrno>

#include "app/channel_panel.h"
#include "app/com_ports.h"
#include "app/log_windows.h"
#include "app/page_about.h"
#include "events/page_events.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "gui_test_util.h"
#include "sim/sim_server.h"
#include "widgets/string_grid.h"

namespace {

using guitest::TWindowFixture;

// Read errors are not reported here; callers compare only the text.
QString ReadAll(const QString& path) {
    QString text;
    app::ReadTextFile(path, text, nullptr);
    return text;
}

TEST(SettingsFile, KeysIgnoreCaseKeepTheirOrderAndTheFirstWins) {
    app::TSettingsFile ini;
    // The line without '=' is dropped. includecom and IncludeCOM are one key spelled in different
    // case, and the first one wins.
    ini.Parse(QStringLiteral("WndL=10\r\nno equals sign\r\nincludecom=5 7 \r\nIncludeCOM=9 \r\nEmpty=\r\n"));
    EXPECT_EQ(ini.Keys(), (QStringList{"WndL", "includecom", "Empty"}));
    // Lookup ignores case, and the value keeps its trailing space.
    EXPECT_EQ(ini.Value(QStringLiteral("INCLUDECOM")), QStringLiteral("5 7 "));
    // An empty value is present but empty, unlike an absent key, which gives nullopt.
    EXPECT_EQ(ini.Value(QStringLiteral("empty")), QString());
    EXPECT_FALSE(ini.Value(QStringLiteral("WndT")).has_value());
    // Setting an existing key replaces its value in place under its first spelling. A new key goes
    // at the end, and Text ends every line with LF.
    ini.Set(QStringLiteral("IncludeCom"), QStringLiteral("0 "));
    ini.Set(QStringLiteral("WndT"), QStringLiteral("20"));
    EXPECT_EQ(ini.Text(), QStringLiteral("WndL=10\nincludecom=0 \nEmpty=\nWndT=20\n"));
}

TEST(ComPorts, ListRulesOnPortNamesAndPaths) {
    int maxCom = 99;
    // Numbers stand for the classic COMn (ttyS<n-1>); 99 and above are skipped.
    EXPECT_EQ(app::ParsePortList(QStringLiteral("5 150 "), &maxCom), QStringList{"ttyS4"});
    EXPECT_EQ(maxCom, 99);
    // Without maxCom, 0, names, absolute paths and even malformed entries are kept as written.
    EXPECT_EQ(app::ParsePortList(QStringLiteral("0 ttyUSB0 /dev/pts/7 junk/ "), nullptr),
              (QStringList{"0", "ttyUSB0", "/dev/pts/7", "junk/"}));
    EXPECT_TRUE(app::ParsePortList(QStringLiteral("  "), nullptr).isEmpty());
    // Each port is followed by a space, the trailing space the settings file keeps.
    EXPECT_EQ(app::PortListText({"0", "ttyUSB1"}), QStringLiteral("0 ttyUSB1 "));
    EXPECT_EQ(app::ParseLastPort(QStringLiteral("7")), QStringLiteral("ttyS6"));
    // Blank text and 0 both yield no last port.
    EXPECT_EQ(app::ParseLastPort(QStringLiteral(" ")), std::nullopt);
    EXPECT_EQ(app::ParseLastPort(QStringLiteral("0")), std::nullopt);

    struct TCase {
        QStringList include, exclude;
        QStringList expected;  // "name*" is listed even when absent
    };
    const QStringList system{"ttyS0", "ttyUSB0", "ttyUSB1"};
    // 0 stands for every port the system has, and exclude matches by name or by /dev/ path. A port
    // both included and excluded stays listed and marked. Included ports missing from the system
    // follow the system's ports.
    const TCase cases[] = {
        {{"0"}, {}, {"ttyS0", "ttyUSB0", "ttyUSB1"}},
        {{"0"}, {"/dev/ttyUSB0"}, {"ttyS0", "ttyUSB1"}},
        // Without 0 only the included ports are probed; an included port is kept when absent.
        {{"ttyS4"}, {}, {"ttyS4*"}},
        {{"0", "/dev/pts/9", "ttyUSB1"}, {"ttyUSB1"}, {"ttyS0", "ttyUSB0", "ttyUSB1*", "/dev/pts/9*"}},
    };
    for (const TCase& c : cases) {
        QStringList got;
        // Each candidate is rendered as its name, with an asterisk when it came from the include
        // list.
        for (const auto& candidate : app::ComPortCandidates(system, c.include, c.exclude))
            got << candidate.name + (candidate.included ? QStringLiteral("*") : QString());
        EXPECT_EQ(got, c.expected) << c.include.join(' ').toStdString();
    }
}

TEST(ComPorts, APermissionRefusalAddsTheDialoutAdvice) {
    const QString advice = QString::fromUtf8(app::kDialoutAdvice);
    const struct {
        int status;
        const char* reason;
        bool advised;
    } cases[] = {
        {EACCES, "Permission denied", true},
        {5, "Permission denied", true},  // a refusal the serial port reports as busy
        {EACCES, "Отказано в доступе", true},
        {5, "Device or resource busy", false},
        {2, "No such file or directory", false},
        {EIO, "Input/output error", false},
    };
    for (const auto& c : cases) {
        // In every case listed, the hint starts with the reason as given. The advice is added for
        // EACCES whatever the wording, and for status 5 only with the permission wording.
        const QString hint = app::PortRefusalHint(c.status, QString::fromUtf8(c.reason));
        EXPECT_TRUE(hint.startsWith(QString::fromUtf8(c.reason))) << c.reason;
        EXPECT_EQ(hint.contains(advice), c.advised) << c.reason;
    }
    // The advice names the usermod command that adds the user to the dialout group.
    EXPECT_TRUE(advice.contains(QStringLiteral("sudo usermod -aG dialout $USER")));
}

class SettingsTest : public TWindowFixture {};

TEST_F(SettingsTest, MissingFileIsCreatedEmptyAndEveryDefaultApplies) {
    ASSERT_FALSE(QFile::exists(files_.Settings()));
    app::TFormMain& form = Open();
    // Opening creates the settings file, and it stays empty until something is saved.
    EXPECT_TRUE(QFile::exists(files_.Settings()));
    EXPECT_TRUE(ReadAll(files_.Settings()).isEmpty());

    // With no file, every setting takes its default: a serial channel over all ports up to 99, UDP
    // 10235, TCP 10236, address FCFC, five retries, 500-pixel event columns 2 and 3, and the
    // search tab.
    app::TChannelPanel* panel = form.ChannelPanel();
    EXPECT_EQ(panel->CB_NETCOM->currentText(), QStringLiteral("1 - COM"));
    EXPECT_EQ(form.ChannelKind(), qd::TChannelKind::Serial);
    EXPECT_TRUE(panel->CB_COMPort->isVisibleTo(panel));
    EXPECT_FALSE(panel->CB_EditIPA->isVisibleTo(panel));
    EXPECT_EQ(panel->CollectChannelSettings().maxCom, 99);
    EXPECT_EQ(panel->CollectChannelSettings().includeCom, QStringList{"0"});
    EXPECT_TRUE(panel->CollectChannelSettings().excludeCom.isEmpty());
    EXPECT_EQ(panel->CollectChannelSettings().udpPortText, QStringLiteral("10235"));
    EXPECT_EQ(panel->CollectChannelSettings().tcpPortText, QStringLiteral("10236"));
    EXPECT_EQ(panel->CB_A485->currentText(), QStringLiteral("FCFC"));
    EXPECT_EQ(panel->CB_EditIPA->currentText(), QStringLiteral("192.168.235.235"));
    EXPECT_EQ(panel->CB_BindIPA->currentText(), QStringLiteral("<автоматически>"));
    EXPECT_EQ(panel->CB_COMBaud->currentText(), QStringLiteral("19200"));
    EXPECT_FALSE(panel->CB_Connected->isChecked());
    EXPECT_EQ(form.CurrentTab(), app::tabSearch);
    EXPECT_EQ(form.Engine().Retries(), 5);
    EXPECT_FALSE(form.DecimalA485());
    EXPECT_EQ(form.EventsPage()->ColumnWidth(2), 500);
    EXPECT_EQ(form.EventsPage()->ColumnWidth(3), 500);
    EXPECT_FALSE(form.EventsPage()->DescrForTurn());
    EXPECT_FALSE(panel->CB_RC4->isEnabled()) << "no encryption table is set";

    // The missing list files say so in the search log and leave their defaults.
    const QString log = SearchLogText();
    // The missing lists are reported in the search log, but the settings file is not, since it was
    // just created.
    EXPECT_TRUE(log.contains(QStringLiteral("Не удалось прочитать список адресов 485.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Не удалось прочитать список IP-адресов.")));
    EXPECT_FALSE(log.contains(QStringLiteral("Не удалось прочитать настройки.")));
    EXPECT_TRUE(Items("CB_A485").contains(QStringLiteral("FCFC")));
    // The IP list falls back to its two built-in addresses.
    EXPECT_EQ(Items("CB_EditIPA"), (QStringList{"192.168.235.235", "235.1.1.235"}));
}

TEST_F(SettingsTest, EveryKeySurvivesARoundTrip) {
    // Every known key plus an unknown one, MyOwnKey, which must be written back too; LastCOM names
    // a port that does not exist.
    const QString input = QStringLiteral(
        "WndL=40\nWndT=30\nWndW=1100\nWndH=700\nCol1W=111\nCol2W=22\nCol3W=333\nCol4W=444\nCol5W=55\n"
        "LastIPA=10.1.2.3\nLastCOM=/dev/zp-no-such-port\nLastD2xx= \nLastBaud=19200\nMaxCOM=99\n"
        "IncludeCOM=ttyS4 /dev/zp-no-such-port \nExcludeCOM=ttyS0 ttyUSB3 \nConnected=0\nActivePage=7\nRetry=3\nTimeout=250\n"
        "DescrAuto=1\nDescrFor=1\nLastAddr=0.258\nQDType=0000\nDecimalA485=1\nIPPortUDP=10300\n"
        "IPPortTCP=10301\nBindIPA=0.0.0.0\nNETCOM=2\n"
        "D2xxLibrary=/opt/none/libftd2xx.so\nQD243AddrGuard=01020304 05060708 090A0B0C 0D0E0F10\n"
        "QD243EraseGuard=11111111 22222222 33\nProductPage=https://example.org/qd\nMyOwnKey=kept as it was\n");
    WriteSettings(input);
    app::TFormMain& form = Open();
    app::TChannelPanel* panel = form.ChannelPanel();
    EXPECT_EQ(form.ChannelKind(), qd::TChannelKind::Udp);
    EXPECT_EQ(panel->Edit_IPP->text(), QStringLiteral("10300"));
    EXPECT_EQ(panel->CB_EditIPA->currentText(), QStringLiteral("10.1.2.3"));
    // ActivePage=7 selects the about tab.
    EXPECT_EQ(form.CurrentTab(), app::tabAbout);
    EXPECT_EQ(form.Engine().Retries(), 3);
    EXPECT_EQ(form.Engine().AnswerTimeoutFloorMs(), 250u) << "Timeout above 100 is every time-out's floor";
    EXPECT_TRUE(form.DecimalA485());
    EXPECT_EQ(form.EventsPage()->ColumnWidth(2), 333);
    EXPECT_TRUE(form.EventsPage()->DescrForTurn());
    EXPECT_EQ(form.AboutPage()->ProductPage(), QStringLiteral("https://example.org/qd"));
    // Index 3 is the fourth hex group of QD243AddrGuard.
    EXPECT_EQ(form.Search()->Qd243AddressGuards()[3], 0x0D0E0F10u);
    // An included port is listed and selected although absent.
    EXPECT_EQ(panel->CollectChannelSettings().includeCom, (QStringList{"ttyS4", "/dev/zp-no-such-port"}));
    // The missing LastCOM port is selected because IncludeCOM lists it.
    EXPECT_EQ(panel->SelectedComPort(), QStringLiteral("/dev/zp-no-such-port"));

    form.SaveAll();
    app::TSettingsFile out;
    ASSERT_TRUE(out.Load(files_.Settings()));
    app::TSettingsFile in;
    in.Parse(input);
    // Written in the order of the table, then our own keys, then the unknown ones.
    EXPECT_EQ(out.Keys(), in.Keys());
    for (const QString& key : in.Keys()) {
        // Apart from the geometry keys, every value must come back exactly as read.
        if (key == QLatin1String("WndL") || key == QLatin1String("WndT") || key == QLatin1String("WndW") ||
            key == QLatin1String("WndH"))
            continue;  // the window manager has a say in the geometry
        EXPECT_EQ(out.Value(key), in.Value(key)) << key.toStdString();
    }
    // The trailing space of IncludeCOM survives the save.
    EXPECT_TRUE(out.Value(QStringLiteral("IncludeCOM"))->endsWith(QLatin1Char(' ')));
}

TEST_F(SettingsTest, ValuesThatDoNotParseFallBackToTheirDefaults) {
    // Each value is bad in its own way. 150 is a COM number at or above 99, abc99x is kept as a
    // name, and ActivePage 8 names no tab. Col3W 7 is refused, LastIPA is not an address, and the
    // UDP port is text. BindIPA names an address not offered, NETCOM 9 names no channel, and Retry
    // and Connected are not numbers. The lowercase excludecom still applies.
    WriteSettings(QStringLiteral("IncludeCom=150 abc99x\nexcludecom=ttyS0\nActivePage=8\nCol3W=7\nLastIPA=300.1.1.1\n"
                                 "IPPortUDP=port\nBindIPA=10.99.99.99\nNETCOM=9\nRetry=x\nConnected=no\n"));
    // The IP list holds one valid address and one invalid line, which is dropped.
    WriteFile(files_.IpaList(), QStringLiteral("10.0.0.1\nnot an address\n"));
    app::TFormMain& form = Open();
    app::TChannelPanel* panel = form.ChannelPanel();
    EXPECT_EQ(panel->CollectChannelSettings().includeCom, (QStringList{"abc99x"}));
    EXPECT_EQ(panel->CollectChannelSettings().excludeCom, (QStringList{"ttyS0"}));
    EXPECT_EQ(form.CurrentTab(), app::tabSearch);
    EXPECT_EQ(form.EventsPage()->ColumnWidth(2), 500);
    EXPECT_EQ(Items("CB_EditIPA"), QStringList{"10.0.0.1"});
    // The unparseable LastIPA falls back to the first list entry.
    EXPECT_EQ(panel->CB_EditIPA->currentText(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(panel->CollectChannelSettings().udpPortText, QStringLiteral("10235"));
    // Index 0 is automatic binding.
    EXPECT_EQ(panel->CB_BindIPA->currentIndex(), 0);
    EXPECT_EQ(form.ChannelKind(), qd::TChannelKind::Serial);
    EXPECT_EQ(form.Engine().Retries(), 5);
    EXPECT_EQ(form.Engine().AnswerTimeoutFloorMs(), 0u) << "the default 100 keeps every command's own time-out";
    EXPECT_FALSE(panel->CB_Connected->isChecked());

    // An IncludeCOM that yields nothing means every port.
    form_.reset();
    WriteSettings(QStringLiteral("IncludeCOM=150 \n"));
    EXPECT_EQ(Open().ChannelPanel()->CollectChannelSettings().includeCom, QStringList{"0"});

    // LastCOM=7 joins IncludeCOM, so COM7 (ttyS6) is listed and selected although the system lacks it.
    form_.reset();
    WriteSettings(QStringLiteral("IncludeCOM=ttyS4 \nLastCOM=7\n"));
    app::TChannelPanel* again = Open().ChannelPanel();
    // LastCOM 7 becomes ttyS6 (7 − 1) and is appended after ttyS4.
    EXPECT_EQ(again->CollectChannelSettings().includeCom, (QStringList{"ttyS4", "ttyS6"}));
    EXPECT_EQ(again->SelectedComPort(), QStringLiteral("ttyS6"));
    // Only two entries, because without 0 the system's own ports are not listed.
    EXPECT_EQ(again->CB_COMPort->count(), 2);
}

TEST_F(SettingsTest, UnreadableSettingsLeaveTheDefaultsAndSaySo) {
    ASSERT_TRUE(QDir().mkpath(files_.Settings()));  // a folder where the file should be
    app::TFormMain& form = Open();
    // The failure is logged, and the UDP port keeps its default 10235.
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Не удалось прочитать настройки. ")));
    EXPECT_EQ(form.ChannelPanel()->CollectChannelSettings().udpPortText, QStringLiteral("10235"));
}

TEST_F(SettingsTest, EachFileIsWrittenOnItsOwnAtClose) {
    WriteFile(files_.A485List(), QStringLiteral("0001\n0102\n"));
    app::TFormMain& form = Open();
    // FCFC is added after the two addresses read from the file.
    EXPECT_EQ(Items("CB_A485"), (QStringList{"0001", "0102", "FCFC"}));
    ASSERT_TRUE(QFile::remove(files_.Settings()));
    // A folder in place of the settings file makes that write fail, while the list files stay
    // writable.
    ASSERT_TRUE(QDir().mkpath(files_.Settings()));  // the settings file cannot be written
    // The added address must still reach the IP list file although the settings write fails.
    form.ChannelPanel()->AddIpa(QStringLiteral("10.0.0.9"), true);
    form.SaveAll();
    // Exactly one error box is expected, and it names the settings path; the other files are
    // written anyway.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, QStringLiteral("Ошибка"));
    EXPECT_TRUE(boxes_[0].second.contains(files_.Settings()));
    // The list is written in its displayed order, FCFC last.
    EXPECT_EQ(ReadAll(files_.A485List()), QStringLiteral("0001\n0102\nFCFC\n"));
    EXPECT_EQ(ReadAll(files_.IpaList()), QStringLiteral("192.168.235.235\n235.1.1.235\n10.0.0.9\n"));
    // The found-controllers file is created as well.
    EXPECT_TRUE(QFile::exists(files_.FoundList()));
}

// The controllers found yesterday are still in the list today: the file written
// at close is the one read at start; the old list file counts only without it.
TEST_F(SettingsTest, TheFoundListComesBackAtTheNextStart) {
    // At first only the old file exists, holding a header row and one controller.
    WriteFile(files_.FoundRead(), QStringLiteral("Addr,S/N,Реж.\n0009,old,\n"));
    {
        Open();
        auto* grid = Control<widgets::TStringGrid>("SG_FoundAddresses");
        // DataRowCount excludes the header. As the checks show, Cell takes the column first and
        // then the row, with data rows counted from 1.
        ASSERT_EQ(grid->DataRowCount(), 1) << "the old list is read while no new one exists";
        EXPECT_EQ(grid->Cell(0, 1), QStringLiteral("0009"));
        // Adds a second controller with five cells; SaveAll writes the grid to the new file.
        grid->AppendRow({QStringLiteral("0102"), QStringLiteral("21001 / 0x5209"), QStringLiteral("2дв"), QString(),
                         QString()});
        form_->SaveAll();
        form_.reset();
    }
    Open();
    auto* grid = Control<widgets::TStringGrid>("SG_FoundAddresses");
    // Both rows come back, now from the file written at close, with the S/N and mode cells intact.
    ASSERT_EQ(grid->DataRowCount(), 2);
    EXPECT_EQ(grid->Cell(0, 1), QStringLiteral("0009"));
    EXPECT_EQ(grid->Cell(0, 2), QStringLiteral("0102"));
    EXPECT_EQ(grid->Cell(1, 2), QStringLiteral("21001 / 0x5209"));
    EXPECT_EQ(grid->Cell(2, 2), QStringLiteral("2дв"));
    // The count panel follows the rows read.
    EXPECT_EQ(Text("Panel_FoundCount").trimmed(), QStringLiteral("2"));
}

// Only controllers come back, no more than the other lists hold, and a cell
// comes back as it was written, quotes and all.
TEST_F(SettingsTest, TheFoundListKeepsControllersOnlyBoundedAndItsQuotingRoundTrips) {
    // The cell "a""b" is quoted in the file, with each of its quotes doubled.
    QString text = QStringLiteral("0001,\"\"\"a\"\"\"\"b\"\"\",\n");  // the cell "a""b" as written
    // Each pass adds a garbage line and a line that opens a quote closed on the next, so quoting
    // spans lines; none of these become controllers.
    for (int i = 0; i < 50; ++i) text += QStringLiteral("garbage %1,x,y\n\"\n").arg(i) + QStringLiteral("\"\n");
    // An empty row, a non-hex address and address 0000; the checks below show none of them becomes
    // the second row.
    text += QStringLiteral(",,\nZZZZ,1,2\n0000,1,2\n");
    // 1598 rows, 0002..063f, which together with 0001 exceed the row cap.
    for (int i = 2; i < 1600; ++i) text += QStringLiteral("%1,%2,\n").arg(i, 4, 16, QLatin1Char('0')).arg(i);
    WriteFile(files_.FoundList(), text);
    {
        Open();
        auto* grid = Control<widgets::TStringGrid>("SG_FoundAddresses");
        ASSERT_EQ(grid->DataRowCount(), app::TSearchLogic::kMaxFoundRows)
            << form_->Form2()->Log()->toPlainText().toStdString() << SearchLogText().toStdString();
        // The first row is 0001 and the second 0002, so all the junk before 0002 was dropped.
        EXPECT_EQ(grid->Cell(0, 1), QStringLiteral("0001"));
        EXPECT_EQ(grid->Cell(1, 1), QStringLiteral("\"a\"\"b\""));
        EXPECT_EQ(grid->Cell(0, 2), QStringLiteral("0002"));
        EXPECT_EQ(Text("Panel_FoundCount").trimmed(), QString::number(app::TSearchLogic::kMaxFoundRows));
        // The log reports the skipped lines.
        EXPECT_TRUE(SearchLogText().contains(QStringLiteral("пропущено строк:"))) << SearchLogText().toStdString();
        form_->SaveAll();
        form_.reset();
    }
    Open();
    auto* grid = Control<widgets::TStringGrid>("SG_FoundAddresses");
    ASSERT_EQ(grid->DataRowCount(), app::TSearchLogic::kMaxFoundRows);
    // A second save and read leave the quoted cell unchanged.
    EXPECT_EQ(grid->Cell(1, 1), QStringLiteral("\"a\"\"b\"")) << "written and read back unchanged";
}

TEST_F(SettingsTest, PseudoTerminalPortFromIncludeComIsListedAndConnects) {
    app::TSimThread sim;
    std::string path, error;
    // The simulator gets one controller at address 0x0007 with the default model and a
    // pseudo-terminal. path stays empty when the terminal cannot be started, and error then says
    // why.
    sim.Run([&](qd::sim::TSimServer& server) {
        qd::sim::TControllerConfig vi8;
        vi8.address = 0x0007;
        server.Add(vi8);
        if (server.StartPty({}, error)) path = server.PtyPath();
    });
    ASSERT_FALSE(path.empty()) << error;
    const QString port = QString::fromStdString(path);
    // The terminal path goes into both IncludeCOM and LastCOM, and Connected=1 makes the window
    // connect at start to address 0007.
    WriteSettings(QStringLiteral("IncludeCOM=%1 \nLastCOM=%1\nLastAddr=0007\nConnected=1\n").arg(port));
    app::TFormMain& form = Open();
    app::TChannelPanel* panel = form.ChannelPanel();
    EXPECT_EQ(Items("CB_COMPort"), QStringList{port}) << "without 0 only the included ports are listed";
    EXPECT_EQ(panel->SelectedComPort(), port);
    ASSERT_TRUE(form.IsConnected()) << Text("Label_Status1").toStdString();
    // While connected, the channel and port choices are locked.
    EXPECT_FALSE(panel->CB_NETCOM->isEnabled());
    EXPECT_FALSE(panel->CB_COMPort->isEnabled());
    // The version answer comes in after the connection, so the test waits for it.
    EXPECT_TRUE(guitest::WaitUntil([&] { return form.VersionCode() == 0x3322; }));

    // Unchecking disconnects at once and unlocks the channel and type controls.
    panel->CB_Connected->setChecked(false);
    EXPECT_FALSE(form.IsConnected());
    EXPECT_EQ(Text("Label_Status0"), QStringLiteral("Отключено"));
    EXPECT_TRUE(panel->CB_NETCOM->isEnabled());
    EXPECT_TRUE(panel->CB_QDType->isEnabled());
    EXPECT_EQ(panel->SelectedComPort(), port) << "the rebuilt list keeps the selection";
}

}  // namespace
