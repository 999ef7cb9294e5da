// The network utilities of the Ethernet page with fake tools on PATH that
// print their arguments: the argument lists, live output, "Стоп", the text
// for a missing tool, and nothing started for a bad address.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/page_settings.h"
#include "gui_test_util.h"
#include "settings/form_net_diag.h"
#include "settings/page_ethernet.h"

namespace {

using guitest::TWindowFixture;
using guitest::WaitUntil;

// Each test gets a temporary folder as its whole PATH and an emptied list of system folders. The
// utility windows can then find only the scripts that Tool writes there. Both are put back after
// the test.
class NetDiagTest : public TWindowFixture {
protected:
    void SetUp() override {
        TWindowFixture::SetUp();
        ASSERT_TRUE(tools_.isValid());
        savedPath_ = qgetenv("PATH");
        // The folder list is saved and cleared before the window opens, so a tool missing from
        // PATH is not found anywhere else either. MissingToolAndBadAddress depends on this.
        savedFolders_ = app::TFormNetDiag::SystemFolders();
        app::TFormNetDiag::SystemFolders().clear();
        qputenv("PATH", tools_.path().toLocal8Bit());
        Open();
        // The Ethernet page is picked out of the settings sub-pages by its type.
        for (app::TSettingsSubPage* p : form_->SettingsPage()->Pages())
            if (auto* e = qobject_cast<app::TEthernetPage*>(p)) eth_ = e;
        ASSERT_NE(eth_, nullptr);
    }
    void TearDown() override {
        // The window is taken down first, and then PATH and the folder list are restored.
        TWindowFixture::TearDown();
        qputenv("PATH", savedPath_);
        app::TFormNetDiag::SystemFolders() = savedFolders_;
    }
    void Tool(const char* name, const char* body) {
        QFile f(tools_.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.write(body);
        f.close();
        // setPermissions sets the whole mode, so the script is readable, writable and executable
        // by its owner only. Without the execute bit the tool could not be started.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString Memo(app::TFormNetDiag* w) { return w->Memo_NetDiag->toPlainText(); }
    QString State(app::TFormNetDiag* w) { return w->Label_NetDiagState->text(); }

    QTemporaryDir tools_;
    QByteArray savedPath_;
    QStringList savedFolders_;
    app::TEthernetPage* eth_ = nullptr;
};

TEST_F(NetDiagTest, ToolsRunWithTheirArgumentListsAndShowTheOutcome) {
    // Each script prints its own path and its arguments, writes one line to stderr and exits with
    // 3. The memo then shows the exact command, shows that stderr output arrives too, and the
    // state line shows the exit code.
    const char* echo = "echo \"$0 $*\"\necho to-stderr >&2\nexit 3\n";
    Tool("ping", echo);
    Tool("ip", echo);
    Tool("traceroute", echo);  // no tracepath: the route trace falls back to traceroute
    eth_->Edit_SettingsEthIPA->setText(QStringLiteral(" 192.168.001.10 "));
    const struct {
        QPushButton* button;
        const char* title;
        const char* line;
    } cases[] = {
        {eth_->Btn_SettingsEthPing, "Проверка связи (ping) 192.168.1.10", "/ping -c 4 192.168.1.10"},
        {eth_->Btn_SettingsEthArp, "Проверка IP/MAC (arp) 192.168.1.10", "/ip neigh show 192.168.1.10"},
        {eth_->Btn_SettingsEthTracert, "Проверка маршрута (tracert) 192.168.1.10", "/traceroute 192.168.1.10"},
    };
    for (const auto& c : cases) {
        c.button->click();
        app::TFormNetDiag* w = eth_->LastNetDiag();
        ASSERT_NE(w, nullptr) << c.title;
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
        ASSERT_TRUE(WaitUntil([&] { return State(w).startsWith(QStringLiteral("Завершено")); })) << c.title;
        EXPECT_EQ(State(w), QStringLiteral("Завершено, код 3"));
        // The expected line starts with a slash because $0 is the script's full path inside the
        // temporary folder.
        EXPECT_TRUE(Memo(w).contains(QString::fromUtf8(c.line))) << Memo(w).toStdString();
        EXPECT_TRUE(Memo(w).contains(QStringLiteral("to-stderr")));
        EXPECT_TRUE(w->isVisible()) << "the window stays open";
        EXPECT_TRUE(w->Memo_NetDiag->isReadOnly());
        w->close();
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(NetDiagTest, StopEndsALongRunAndItsOutputArrivesLive) {
    // tracepath is present here, so the route trace uses it rather than traceroute. exec replaces
    // the shell with sleep, so the started process itself runs for 30 s until Stop ends it.
    Tool("tracepath", "echo started\nexec /bin/sleep 30\n");
    eth_->Edit_SettingsEthIPA->setText(QStringLiteral("10.0.0.1"));
    eth_->Btn_SettingsEthTracertClick();
    app::TFormNetDiag* w = eth_->LastNetDiag();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Memo(w).contains(QStringLiteral("started")); }));
    EXPECT_TRUE(w->Btn_NetDiagStop->isEnabled());
    w->Btn_NetDiagStop->click();
    // Stopping can take a moment, so the state is awaited for up to 5 s.
    ASSERT_TRUE(WaitUntil([&] { return State(w) == QStringLiteral("Остановлено"); }, 5000)) << State(w).toStdString();
    EXPECT_FALSE(w->Btn_NetDiagStop->isEnabled());

    // Closing the window while a tool runs ends the tool.
    eth_->Btn_SettingsEthTracertClick();
    w = eth_->LastNetDiag();
    ASSERT_TRUE(WaitUntil([&] { return Memo(w).contains(QStringLiteral("started")); }));
    QProcess* process = w->Process();
    // The window may delete its process when it closes. The QPointer then turns null, so the check
    // passes whether the process is gone or has stopped.
    QPointer<QProcess> guard(process);
    w->close();
    EXPECT_TRUE(!guard || guard->state() == QProcess::NotRunning);
}

TEST_F(NetDiagTest, MissingToolAndBadAddress) {
    // With PATH empty and the system folders cleared in SetUp, ping cannot be found. The window
    // opens with the install hint and starts no process.
    qputenv("PATH", "");
    eth_->Edit_SettingsEthIPA->setText(QStringLiteral("10.0.0.1"));
    eth_->Btn_SettingsEthPingClick();
    app::TFormNetDiag* w = eth_->LastNetDiag();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(State(w), QStringLiteral("Программа ping не найдена. Установите пакет iputils-ping."));
    EXPECT_EQ(w->Process(), nullptr);
    w->close();

    Tool("ping", "echo should-not-run\n");
    qputenv("PATH", tools_.path().toLocal8Bit());
    // An octet above 255, only three octets, and a host name are each refused before any window
    // opens. The error box quotes the text as it was typed.
    for (const char* bad : {"192.168.1.300", "192.168.1", "host.example"}) {
        eth_->Edit_SettingsEthIPA->setText(QString::fromUtf8(bad));
        eth_->Btn_SettingsEthPingClick();
        EXPECT_EQ(eth_->LastNetDiag(), nullptr) << bad;
        ASSERT_FALSE(boxes_.empty());
        EXPECT_EQ(boxes_.back(), std::make_pair(QStringLiteral("Ошибка"),
                                                QStringLiteral("Ошибка в адресе \"%1\"").arg(QString::fromUtf8(bad))));
    }
}

}  // namespace
