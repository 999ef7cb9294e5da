// The batch dialog against the simulator: the checked controllers only, a
// row per controller that follows the run, Stop, the CSV export, and every
// control reachable by the keyboard and named for screen readers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "app/batch_dialog.h"
#include "qt_wait.h"
#include "sim/sim_server.h"

namespace {

using namespace qd::batch;
using qtwait::WaitUntil;

// True only when the application object is a QApplication. Under a core-only application each
// dialog test skips itself.
bool Widgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Two simulated UDP servers on localhost, each with controllers at addresses 1 and 2. That makes
// four targets, ordered server by server, with indexes 0 to 3 unique across both servers.
struct BatchSite {
    explicit BatchSite(uint32_t delayMs = 0, uint32_t events = 0) {
        for (int e = 0; e < 2; ++e) {
            // The constructor's delay goes in as the third fault field. The servers built with the
            // default arguments below get no delay.
            servers.push_back(std::make_unique<qd::sim::TSimServer>(qd::sim::TFaults{0.0, 0.0, delayMs, false, 1}));
            for (int k = 0; k < 2; ++k) {
                qd::sim::TControllerConfig c;
                c.address = k + 1;
                c.index = e * 2 + k;
                c.events = events;
                servers.back()->Add(c);
            }
            std::string error;
            // Port 0 takes a free port. The targets then read it back through UdpPort.
            EXPECT_TRUE(servers.back()->StartUdp("127.0.0.1", 0, error)) << error;
            for (int k = 0; k < 2; ++k) {
                TTarget t;
                t.where = "127.0.0.1";
                t.port = servers.back()->UdpPort();
                t.addrText = k ? "0002" : "0001";
                t.address = k + 1;
                targets.push_back(t);
            }
        }
    }
    std::vector<std::unique_ptr<qd::sim::TSimServer>> servers;
    std::vector<TTarget> targets;
};

TEST(BatchDialog, RunsTheCheckedControllersAndExportsTheTable) {
    if (!Widgets()) GTEST_SKIP() << "needs a QApplication";
    BatchSite site;
    app::TBatchDialog dialog(site.targets, TLinkSettings{});
    // Unchecks the third target, the first controller on the second server. It must get no result
    // row.
    dialog.TW_Targets->item(2, 0)->setCheckState(Qt::Unchecked);
    // Inventory takes no file, so the file field is disabled.
    dialog.CB_Operation->setCurrentIndex(app::TBatchDialog::opInventory);
    EXPECT_FALSE(dialog.Edit_File->isEnabled()) << "inventory takes no file";
    // While the run goes on, Start and the target table are disabled.
    dialog.Btn_Start->click();
    EXPECT_FALSE(dialog.Btn_Start->isEnabled());
    EXPECT_FALSE(dialog.TW_Targets->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !dialog.Running(); }, 30000));
    // Three rows, one per checked target. Row 2 belongs to target 3, so its address is that
    // target's channel key followed by " 0002".
    ASSERT_EQ(dialog.TW_Results->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dialog.TW_Results->item(row, app::TBatchDialog::rcState)->text(), QStringLiteral("успешно"));
        EXPECT_TRUE(dialog.TW_Results->item(row, app::TBatchDialog::rcModel)->text().startsWith(QStringLiteral("VI8")));
        EXPECT_FALSE(dialog.TW_Results->item(row, app::TBatchDialog::rcSerial)->text().isEmpty());
    }
    EXPECT_EQ(dialog.TW_Results->item(2, app::TBatchDialog::rcAddress)->text(),
              QString::fromStdString(site.targets[3].ChannelKey()) + QStringLiteral(" 0002"));
    EXPECT_EQ(dialog.Label_Summary->text(), QStringLiteral("контроллеров: 3, успешно: 3, ошибок: 0"));
    EXPECT_TRUE(dialog.Btn_Export->isEnabled());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("inventory.csv"));
    // chooseFile is replaced so that no file dialog opens. It returns the path for a save request
    // and an empty string otherwise.
    dialog.chooseFile = [&](bool, bool save) { return save ? path : QString(); };
    dialog.Btn_Export->click();
    QFile csv(path);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Lines end in CRLF. Four lines are the header plus the three results.
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("channel,address,model,serial,state,result,")));
}

TEST(BatchDialog, StopEndsTheRunAndAMissingFileIsSaidBeforeAnythingRuns) {
    if (!Widgets()) GTEST_SKIP() << "needs a QApplication";
    // A delay of 10 per server and 60 events per controller keep the run long enough to stop it
    // part way through.
    BatchSite site(10, 60);
    app::TBatchDialog dialog(site.targets, TLinkSettings{});
    dialog.CB_Operation->setCurrentIndex(app::TBatchDialog::opRestore);
    EXPECT_TRUE(dialog.Edit_File->isEnabled());
    // Start refuses to run when no file is chosen, and also when the file is missing. The summary
    // names the missing path, and no result row is made.
    EXPECT_FALSE(dialog.Start());
    EXPECT_EQ(dialog.Label_Summary->text(), QStringLiteral("Не выбран файл"));
    dialog.Edit_File->setText(QStringLiteral("/nonexistent/settings.json"));
    EXPECT_FALSE(dialog.Start());
    EXPECT_TRUE(dialog.Label_Summary->text().contains(QStringLiteral("/nonexistent/settings.json")));
    EXPECT_EQ(dialog.TW_Results->rowCount(), 0);

    dialog.CB_Operation->setCurrentIndex(app::TBatchDialog::opEvents);
    // With one controller at a time, the others have not finished when the first target has two
    // result rows.
    dialog.SE_Parallel->setValue(1);
    ASSERT_TRUE(dialog.Start());
    ASSERT_TRUE(WaitUntil([&] { return dialog.Runner()->Results()[0].rows.size() >= 2; }, 30000));
    // Stop disables itself. Every one of the four rows, including those that never started, ends
    // in the stopped state.
    dialog.Btn_Stop->click();
    EXPECT_FALSE(dialog.Btn_Stop->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !dialog.Running(); }, 30000));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(dialog.TW_Results->item(row, app::TBatchDialog::rcState)->text(), QStringLiteral("остановлен"));
}

TEST(BatchDialog, EveryControlIsNamedAndReachableByTab) {
    if (!Widgets()) GTEST_SKIP() << "needs a QApplication";
    // An empty target list is enough to build every control.
    app::TBatchDialog dialog({}, TLinkSettings{});
    const QList<QWidget*> controls = {dialog.TW_Targets, dialog.CB_Operation, dialog.Edit_File, dialog.Btn_File,
                                      dialog.SE_Parallel, dialog.Btn_Start, dialog.Btn_Stop, dialog.Btn_Export,
                                      dialog.Btn_Close, dialog.TW_Results};
    for (QWidget* w : controls) {
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        // Each control must have the TabFocus bit in its focus policy.
        EXPECT_NE(w->focusPolicy() & Qt::TabFocus, 0) << w->objectName().toStdString();
    }
    // The tab chain goes through them in order.
    for (int i = 0; i + 1 < controls.size(); ++i) {
        // From each control, walks the focus chain past widgets that are not in the list until it
        // reaches the next listed one. It stops early if the chain comes back to the start.
        QWidget* next = controls[i]->nextInFocusChain();
        while (next && !controls.contains(next) && next != controls[i]) next = next->nextInFocusChain();
        EXPECT_EQ(next, controls[i + 1]) << controls[i]->objectName().toStdString();
    }
}

}  // namespace
