// Settings and list files written by someone else: huge, negative, garbled,
// oversized or endless. The window starts on each, stays sane and writes the
// corrected values back; files it could not read are left as they were.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/channel_panel.h"
#include "app/log_windows.h"
#include "events/page_events.h"
#include "app/program_files.h"
#include "gui_test_util.h"

namespace {

using guitest::TWindowFixture;

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(WindowGeometry, FitsOntoTheScreensThereAre) {
    // Two screens side by side: the primary covers x 0..1919 and y 0..1039, the second covers x
    // 1920..3199 and is 1000 high.
    const QList<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1000)};
    const QSize minimum(300, 200);
    struct TCase {
        const char* what;
        QRect wanted;
        QRect expected;
    };
    // For the unplugged case the window lands at (1920 − 800, 1040 − 600) = (1120, 440), the
    // primary's lower right corner. The tall one moves to the second screen, which holds 680 of
    // its 800 pixels; its height is cut to 1000 and its top to 0. A 1x1 request grows to the
    // 300x200 minimum and keeps its position.
    const TCase cases[] = {
        {"fits as it is", QRect(100, 50, 800, 600), QRect(100, 50, 800, 600)},
        {"on the second monitor", QRect(2000, 100, 800, 600), QRect(2000, 100, 800, 600)},
        {"second monitor unplugged: back on the primary one", QRect(5000, 3000, 800, 600),
         QRect(1120, 440, 800, 600)},
        {"larger than the screen", QRect(0, 0, 100000, 100000), QRect(0, 0, 1920, 1040)},
        {"mostly on the second monitor, too tall", QRect(1800, -50, 800, 5000), QRect(1920, 0, 800, 1000)},
        {"smaller than the window can be", QRect(10, 10, 1, 1), QRect(10, 10, 300, 200)},
        {"far to the upper left", QRect(-100000, -100000, 640, 480), QRect(0, 0, 640, 480)},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(app::FitToScreens(c.wanted, screens, minimum), c.expected) << c.what;
    // With an empty screen list there is nothing to fit into, so only the minimum size is applied
    // and the position stays.
    EXPECT_EQ(app::FitToScreens(QRect(0, 0, 10, 10), {}, minimum), QRect(0, 0, 300, 200)) << "no screen at all";
}

TEST(SettingsFile, LineEndsOfEveryKindAndBytesOfUnknownKeysKept) {
    app::TSettingsFile ini;
    // CR alone, CR LF and LF; the cp1251 value is not valid UTF-8.
    const QByteArray cp1251("\xCF\xF0\xE8\xE2\xE5\xF2", 6);
    // Three kinds of line end in one buffer: CR after WndL, CR LF after WndT, LF after the
    // non-UTF-8 value, and none after the last line.
    ini.Parse(QByteArray("WndL=1\rWndT=2\r\nName=") + cp1251 + "\nWndW=3");
    EXPECT_EQ(ini.Keys(), (QStringList{"WndL", "WndT", "Name", "WndW"}));
    // Lookup ignores case, so "wndt" finds WndT.
    EXPECT_EQ(ini.Value(QStringLiteral("wndt")), QStringLiteral("2"));
    // RawValue gives the bytes as read, so a value that is not UTF-8 comes back unchanged.
    EXPECT_EQ(ini.RawValue("NAME"), cp1251);
    // Bytes writes every line end as a single LF and also ends the last line with one.
    EXPECT_EQ(ini.Bytes(), QByteArray("WndL=1\nWndT=2\nName=") + cp1251 + "\nWndW=3\n");
    // CR CR yields an empty line between a and b, CR LF counts as one end, and the trailing end
    // adds no empty element.
    EXPECT_EQ(app::SplitLines(QStringLiteral("a\r\rb\r\n")), (QStringList{"a", "", "b"}));
}

class HostileFilesTest : public TWindowFixture {
protected:
    // Writes through the program's own atomic writer and stops the test with its error text when
    // that fails.
    void WriteBytes(const QString& path, const QByteArray& bytes) {
        QString error;
        ASSERT_TRUE(app::WriteFileAtomically(path, bytes, &error)) << error.toStdString();
    }
    // The window is up, on the screen, paints, and keeps its numbers in range.
    void ExpectSane(app::TFormMain& form, const std::string& what) {
        // The geometry is read only after the window has been shown and reported visible.
        form.show();
        EXPECT_TRUE(guitest::WaitUntil([&] { return form.isVisible(); })) << what;
        // No larger than the screen, unless the window's own minimum is.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect g = form.geometry();
        // The limit is the screen size or the window's minimum, whichever is larger in each
        // direction. For example, a 1920x1040 screen and a 2000x300 minimum give a 2000x1040
        // limit.
        const QSize limit = screen.size().expandedTo(form.minimumSizeHint());
        EXPECT_TRUE(screen.intersects(g)) << what;
        EXPECT_LE(g.width(), limit.width()) << what;
        EXPECT_LE(g.height(), limit.height()) << what;
        // A null pixmap from grab would mean the window could not be painted.
        EXPECT_FALSE(form.grab().isNull()) << what;
        EXPECT_GE(form.Engine().Retries(), 0) << what;
        // Whatever the file says, Retries must stay within 0..20, 20 being the engine's cap.
        EXPECT_LE(form.Engine().Retries(), 20) << what;
        // Each of the five event columns must be no wider than 5000.
        for (int col = 0; col < 5; ++col) EXPECT_LE(form.EventsPage()->ColumnWidth(col), 5000) << what;
        // An endless IncludeCOM list must leave at most 64 included ports.
        EXPECT_LE(form.ChannelPanel()->CollectChannelSettings().includeCom.size(), 64) << what;
    }
};

TEST_F(HostileFilesTest, WindowStartsSaneOnEveryHostileValueAndWritesItBackCorrected) {
    // Sizes are checked against the screen, or the window's minimum where that is larger.
    using TCheck = std::function<bool(const QString& value, const QSize& limit)>;
    // toInt gives 0 for text that is not a number, so a non-numeric or empty written value fails
    // the lower bound of 1.
    const TCheck width = [](const QString& v, const QSize& limit) { return v.toInt() >= 1 && v.toInt() <= limit.width(); };
    const TCheck height = [](const QString& v, const QSize& limit) {
        return v.toInt() >= 1 && v.toInt() <= limit.height();
    };
    // The written left edge must lie inside the primary screen's available area; right() is left +
    // width − 1.
    const TCheck onScreen = [](const QString& v, const QSize&) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        return v.toInt() >= screen.left() && v.toInt() <= screen.right();
    };
    // Builds a check that wants the written value as exactly this text.
    auto equals = [](const char* expected) -> TCheck {
        return [expected](const QString& v, const QSize&) { return v == QLatin1String(expected); };
    };
    QByteArray manyPorts;
    // 100,000 made-up port names on one line. The case expects MaxCOM to keep its default 99, and
    // ExpectSane caps the included list at 64.
    for (int i = 0; i < 100000; ++i) manyPorts += "ttyX" + QByteArray::number(i) + ' ';
    // The line is 5 + (limit − 100) + 1 bytes, 94 under the file size limit. The file is still
    // read, and the width is a run of nines far past int.
    const QByteArray megabyteLine = "WndW=" + QByteArray(app::kMaxSettingsFileBytes - 100, '9') + '\n';
    static constexpr char kGarbage[] = "\x00\xff\xfe=\x01\x02\nWndW=\x80\x81\x00\nRetry=\x1b[2J\n\xff\xff\xff";
    const QByteArray garbage(kGarbage, sizeof kGarbage - 1);  // NULs included, the final one not

    struct TCase {
        const char* what;
        QByteArray file;
        const char* key;  // checked in the file written at close
        // Predicate over the value read back for key, given the size limit computed once the
        // window is open.
        TCheck written;
    };
    // The case "retry too often" expects the huge value back unchanged, although the engine runs
    // with 20. Out-of-range Timeout, UDP port, MaxCOM and column values are instead written back
    // as 100, 10235, 99 and 500.
    const TCase cases[] = {
        {"huge height", "WndH=2147483647\n", "WndH", height},
        {"huge width", "WndW=1000000000\n", "WndW", width},
        {"past int", "WndW=99999999999999999999\nWndH=-99999999999999999999\n", "WndW", width},
        {"negative size", "WndW=-5\nWndH=0\n", "WndH", height},
        {"off every screen: back on the primary one", "WndL=30000\nWndT=20000\nWndW=640\nWndH=480\n", "WndL",
         onScreen},
        {"position past int", "WndL=-2147483648\nWndT=2147483647\n", "WndL", onScreen},
        {"non-numeric", "WndW=wide\nCol1W=x\nTimeout=soon\nMaxCOM=many\n", "Timeout", equals("100")},
        {"empty values", "WndW=\nWndH=\nRetry=\nIPPortUDP=\nMaxCOM=\n", "Retry", equals("5")},
        {"binary garbage", garbage,
         "Retry", equals("5")},
        {"a 1 MB line", megabyteLine, "WndW", width},
        {"retry too often: capped, kept", "Retry=2147483647\n", "Retry", equals("2147483647")},
        {"negative retry", "Retry=-3\n", "Retry", equals("5")},
        {"timeout out of range", "Timeout=0\n", "Timeout", equals("100")},
        {"port out of range", "IPPortUDP=70000\nIPPortTCP=-1\nNETCOM=2\n", "IPPortUDP", equals("10235")},
        {"MaxCOM out of range", "MaxCOM=-1\n", "MaxCOM", equals("99")},
        {"huge column", "Col3W=99999999\nCol1W=-7\n", "Col3W", equals("500")},
        {"endless port list", "IncludeCOM=" + manyPorts + "\n", "MaxCOM", equals("99")},
        {"endless address", "LastAddr=" + QByteArray(100000, 'F') + "\n", "LastAddr", equals("FCFC")},
    };
    // Each case writes the file, opens a window on it, checks it, saves, and reads the saved file
    // back with the same parser.
    for (const TCase& c : cases) {
        WriteBytes(files_.Settings(), c.file);
        app::TFormMain& form = Open();
        ExpectSane(form, c.what);
        form.SaveAll();
        app::TSettingsFile out;
        ASSERT_TRUE(out.Load(files_.Settings())) << c.what;
        const QString value = out.Value(QLatin1String(c.key)).value_or(QStringLiteral("<none>"));
        // Computed the same way as the limit in ExpectSane.
        const QSize limit =
            QGuiApplication::primaryScreen()->availableGeometry().size().expandedTo(form.minimumSizeHint());
        EXPECT_TRUE(c.written(value, limit)) << c.what << ": " << c.key << "=" << value.left(80).toStdString();
        // Destroying the window here means each case starts from its own window on its own file.
        form_.reset();
    }
    // Over all eighteen cases, no message box may have been recorded.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(HostileFilesTest, RetryIsCappedWhileTheFileKeepsItsValue) {
    // Retry=50 is above the engine's cap of 20. The engine runs with 20, while the saved file
    // still holds 50.
    WriteBytes(files_.Settings(), "Retry=50\n");
    app::TFormMain& form = Open();
    EXPECT_EQ(form.Engine().Retries(), 20);
    form.SaveAll();
    app::TSettingsFile out;
    ASSERT_TRUE(out.Load(files_.Settings()));
    EXPECT_EQ(out.Value(QStringLiteral("Retry")), QStringLiteral("50"));
}

TEST_F(HostileFilesTest, UnknownKeysGoBackByteForByte) {
    // The length is given explicitly: this unknown key has both a name and a value that are not
    // UTF-8.
    const QByteArray cp1251Line("\xC8\xEC\xFF=\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", 14);
    // Every line ends with a bare CR.
    WriteBytes(files_.Settings(), "Retry=3\r" + cp1251Line + "\rOther=\xff\xfe\rProductPage=\xff\xfe\r");
    Open().SaveAll();
    const QByteArray saved = ReadBytes(files_.Settings());
    // Wrapping each expected line in LF on both sides matches only whole lines, which also shows
    // that the CR ends became LF.
    EXPECT_TRUE(saved.contains("\nProductPage=\xff\xfe\n")) << "a text of ours that is not UTF-8 is kept as read";
    EXPECT_TRUE(saved.contains("\n" + cp1251Line + "\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\nOther=\xff\xfe\n"));
    EXPECT_TRUE(saved.contains("\nRetry=3\n")) << "CR-only line ends are line ends";
    // EF BF BD is U+FFFD encoded in UTF-8; its absence shows that no byte went through a lossy
    // text conversion.
    EXPECT_FALSE(saved.contains("\xEF\xBF\xBD")) << "no replacement characters";
}

TEST_F(HostileFilesTest, ASettingsFileJustUnderTheLimitIsStillReadableAfterItsSave) {
    QByteArray bytes = "Retry=7\n";
    // Unknown lines of about 1 KB fill the file to within 1100 bytes of the limit. The last line
    // can overshoot that mark by only about 1 KB, so the pad length below stays positive.
    for (int i = 0; bytes.size() < app::kMaxSettingsFileBytes - 1100; ++i)
        bytes += "Unknown" + QByteArray::number(i) + '=' + QByteArray(1000, 'x') + '\n';
    // The pad line is 4 + (limit − 10 − size) + 1 bytes, which brings the file to exactly limit −
    // 5 bytes.
    bytes += "Pad=" + QByteArray(app::kMaxSettingsFileBytes - 10 - bytes.size(), 'y') + '\n';
    ASSERT_LE(bytes.size(), app::kMaxSettingsFileBytes);
    WriteBytes(files_.Settings(), bytes);
    // With every unknown line the saved form would not fit under the limit. The save drops some of
    // them, and the error window's log carries the message checked here.
    Open().SaveAll();
    EXPECT_TRUE(form_->FormErrors()->Log()->toPlainText().contains(QStringLiteral("не сохранены неизвестные записи")));
    form_.reset();
    const QByteArray saved = ReadBytes(files_.Settings());
    EXPECT_LE(saved.size(), app::kMaxSettingsFileBytes);
    // Unknown0 came first, so it is among the lines kept.
    EXPECT_TRUE(saved.contains("\nUnknown0=")) << "what fits is kept";
    app::TFormMain& form = Open();
    // Retry=7 being applied at the next start shows the trimmed file was read rather than refused.
    EXPECT_EQ(form.Engine().Retries(), 7) << "the file was read at the next start";
    EXPECT_FALSE(SearchLogText().contains(QStringLiteral("Не удалось прочитать настройки. ")));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(HostileFilesTest, UnreadableSettingsAreRefusedQuicklyAndKeptAtClose) {
    namespace fs = std::filesystem;
    // 8 + limit bytes, which is 8 over the limit.
    const QByteArray tooBig = "Retry=3\n" + QByteArray(app::kMaxSettingsFileBytes, '#');
    struct TCase {
        const char* what;
        std::function<void()> make;
    };
    const TCase cases[] = {
        {"over 1 MB", [&] { WriteBytes(files_.Settings(), tooBig); }},
        {"a link to /dev/zero",
         [&] { fs::create_symlink("/dev/zero", files_.Settings().toStdString()); }},
    };
    for (const TCase& c : cases) {
        std::error_code ec;
        // Removes whatever the previous case left; the error_code overload keeps a missing file
        // from throwing.
        fs::remove(files_.Settings().toStdString(), ec);
        c.make();
        app::TFormMain& form = Open();
        EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Не удалось прочитать настройки. "))) << c.what;
        // 5 is the default retry count.
        EXPECT_EQ(form.Engine().Retries(), 5) << c.what << ": the defaults apply";
        ExpectSane(form, c.what);
        form.SaveAll();
        form_.reset();
    }
    // The loop's last case was the link, so after SaveAll it must still be a link to /dev/zero.
    EXPECT_TRUE(fs::is_symlink(files_.Settings().toStdString())) << "the link was not replaced";
    EXPECT_EQ(fs::read_symlink(files_.Settings().toStdString()), fs::path("/dev/zero"));
    // The throwing overload is used here because the link is known to exist.
    fs::remove(files_.Settings().toStdString());
    WriteBytes(files_.Settings(), tooBig);
    Open().SaveAll();
    // The file must come back byte for byte, so the save leaves a settings file it refused alone.
    EXPECT_EQ(ReadBytes(files_.Settings()), tooBig) << "an unread file is not replaced by the defaults";
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(HostileFilesTest, ListFilesAreCappedReadInLinearTimeAndKeptWhenUnreadable) {
    // 20,000 addresses with CR-only line ends and a few duplicates.
    QByteArray ipa, a485;
    for (int i = 0; i < 20000; ++i) ipa += "10." + QByteArray::number(i / 256) + "." + QByteArray::number(i % 256) + ".1\r";
    ipa += "10.0.0.1\rnot an address\r";
    // 1500 four-digit lowercase hex addresses, 0000..05db, with CR LF ends.
    for (int i = 0; i < 1500; ++i) a485 += QByteArray::number(i, 16).rightJustified(4, '0') + "\r\n";
    a485 += QByteArray(100, 'A') + "\n0000\n";  // too long for an address; a duplicate
    WriteBytes(files_.IpaList(), ipa);
    WriteBytes(files_.A485List(), a485);

    app::TFormMain& form = Open();
    const QStringList ips = Items("CB_EditIPA");
    ASSERT_EQ(ips.size(), app::kMaxListEntries);
    EXPECT_EQ(ips.front(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(ips.back(), QStringLiteral("10.3.231.1"));
    const QStringList addresses = Items("CB_A485");
    // 03e7 is 999, the last A485 entry kept; 03e8, which is 1000, is the first one dropped.
    EXPECT_EQ(addresses.indexOf(QStringLiteral("03e7")), app::kMaxListEntries - 1);
    EXPECT_FALSE(addresses.contains(QStringLiteral("03e8")));
    // 20,000 − 1000 = 19,000 and 1500 − 1000 = 500, so the duplicate, invalid and overlong lines
    // are not part of these counts.
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("ещё 19000 пропущено"))) << SearchLogText().toStdString();
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("ещё 500 пропущено")));
    ExpectSane(form, "long lists");
    form_.reset();

    // A list over the size limit is refused, its defaults apply, and it is kept at close;
    // the found-controllers file is refused as well, and a FIFO in its place does not block.
    const QByteArray tooBig = QByteArray(app::kMaxSettingsFileBytes + 1, '\n');
    WriteBytes(files_.IpaList(), tooBig);
    // With its header line added, the found-controllers file is over the limit too.
    WriteBytes(files_.FoundRead(), "Адрес\n" + tooBig);
    Open().SaveAll();
    // The second form's log reports the oversized list.
    EXPECT_TRUE(form_->Form2()->Log()->toPlainText().contains(QStringLiteral("слишком большой")));
    ASSERT_TRUE(QFile::remove(files_.FoundRead()));
    // mkfifo returns 0 on success. The FIFO has no writer, so a plain blocking open for reading
    // would wait forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(files_.FoundRead()).constData(), 0644), 0);
    form_.reset();
    Open();
    EXPECT_TRUE(SearchLogText().contains(QStringLiteral("Не удалось прочитать список IP-адресов.")));
    // The IP list falls back to its two built-in addresses.
    EXPECT_EQ(Items("CB_EditIPA"), (QStringList{"192.168.235.235", "235.1.1.235"}));
    // The oversized list file is unchanged after the window that refused it has saved and closed.
    EXPECT_EQ(ReadBytes(files_.IpaList()), tooBig);
}

}  // namespace
