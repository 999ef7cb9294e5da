// The settings tab's file row against the in-process simulator: a backup
// through the button, a compare with the file just written, a restore with
// one group unchecked (what reaches the controller, read from its journal)
// and Stop in the middle of a backup.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>

#include "app/form_main.h"
#include "app/settings_backup_ui.h"
#include "backup/settings_file.h"
#include "settings_sim_fixture.h"

namespace {

using guitest::WaitUntil;
using qd::backup::TGroupId;
using qd::sim::TModelKind;

// Low byte of the named request's code, the form the simulator journal records; an unknown name
// fails the test and gives 0.
uint8_t Code(std::string_view name) {
    const auto row = qd::FindRequest(name);
    EXPECT_TRUE(row.has_value()) << name;
    return row ? static_cast<uint8_t>(row->code & 0xFF) : 0;
}

// Drives the settings tab's backup bar over the simulator fixture; the fixture answers file
// dialogs through dialogs_ and collects message boxes in boxes_.
class SettingsBackupTest : public guitest::TSettingsSimFixture {
protected:
    app::TSettingsBackupBar& Bar() { return Settings()->BackupBar(); }
    QString Status2() { return Text("Label_Status1"); }
    bool WaitRunEnd() {
        // A run is over only when the bar stops and the fixture is idle; either alone could leave
        // an exchange on the line.
        return WaitUntil([&] { return !Bar().Running() && Idle(); });
    }
    // Everything a run disables is enabled again.
    void ExpectUsable() {
        EXPECT_TRUE(Bar().Btn_SettingsBackup->isEnabled());
        EXPECT_TRUE(Bar().Btn_SettingsRestore->isEnabled());
        EXPECT_TRUE(Bar().Btn_SettingsCompare->isEnabled());
        EXPECT_FALSE(Bar().Btn_SettingsStop->isEnabled());
        EXPECT_TRUE(Settings()->PageControl_Settings->isEnabled());
        EXPECT_TRUE(Control<QTabWidget>("PageControl1")->tabBar()->isEnabled());
    }
    // The save dialog is answered before the click; Running must already be true right after it,
    // with the settings pages disabled.
    void Backup(const QString& path) {
        dialogs_->AnswerSaveFile(app::TFileChoice{path, 0});
        Bar().Btn_SettingsBackup->click();
        ASSERT_TRUE(Bar().Running());
        EXPECT_FALSE(Settings()->PageControl_Settings->isEnabled());
        ASSERT_TRUE(WaitRunEnd());
    }
    // Compares with `path` and returns the result dialog's tree.
    QTreeWidget* Compare(const QString& path) {
        dialogs_->AnswerOpenFile(app::TFileChoice{path, 0});
        Bar().Btn_SettingsCompare->click();
        EXPECT_TRUE(WaitUntil([&] { return Bar().CompareDialog() != nullptr; }));
        return Bar().CompareDialog() ? Bar().CompareDialog()->findChild<QTreeWidget*>(QStringLiteral("TV_Diff"))
                                     : nullptr;
    }
    // A write through the window's engine in a group nobody handles.
    void Send(std::string_view name, const std::vector<qd::TLooseValue>& args) {
        // Submitted with group 7; 0 means accepted, and waiting for idle makes sure the write
        // reached the controller before the next step.
        ASSERT_EQ(form_->Engine().SubmitQueryValues(name, 7, args), 0) << name;
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    }
    QString Path(const char* name) { return dir_.filePath(QLatin1String(name)); }
};

TEST_F(SettingsBackupTest, BackupWritesACompleteFileAndCompareFindsItEqualThenTheChange) {
    Connect(TModelKind::Vi8);
    ShowSettingsTab();
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    const QString path = Path("vi8.json");
    Backup(path);

    const auto save = dialogs_->Asked(app::TDialogKind::SaveFile);
    ASSERT_EQ(save.size(), 1u);
    EXPECT_EQ(save[0].file.caption, QStringLiteral("Сохранить настройки контроллера"));
    EXPECT_EQ(save[0].file.filters, QStringList{QStringLiteral("Настройки (*.json)")});
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Status2(), QStringLiteral("Настройки сохранены в ") + path);
    EXPECT_EQ(Bar().PB_Settings->value(), Bar().PB_Settings->maximum());
    ExpectUsable();

    // The file is the core's: complete, every group the model has, each with its records.
    std::string error;
    // The written file must load back, be complete and carry the simulator's version code with bit
    // 15 cleared.
    const auto file = qd::backup::LoadSnapshot(path.toStdString(), error);
    ASSERT_TRUE(file) << error;
    EXPECT_TRUE(file->Complete());
    EXPECT_EQ(file->controller.code, guitest::SimVersionCode(sim_) & 0x7FFF);
    for (const auto& info : qd::backup::AllGroups()) {
        const auto* g = file->Find(info.id);
        // Groups the model lacks must be absent; every other group must be present with at least
        // one record.
        if (qd::backup::GroupLack(file->controller.code, info.id)) {
            EXPECT_EQ(g, nullptr) << info.key;
        } else {
            ASSERT_NE(g, nullptr) << info.key;
            EXPECT_FALSE(g->records.empty()) << info.key;
        }
    }
    // Nothing but reads went out.
    for (const auto& e : Journal()) EXPECT_EQ(e.name.rfind("set_", 0), std::string::npos) << e.name;

    QTreeWidget* tree = Compare(path);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Bar().CompareDialog()->findChild<QLabel*>(QStringLiteral("Label_Summary"))->text(),
              QStringLiteral("Различий нет: настройки контроллера совпадают с файлом."));
    // Against the file just written, every group reports a match and has no children.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        EXPECT_TRUE(tree->topLevelItem(i)->text(0).endsWith(QStringLiteral(": совпадает")))
            << tree->topLevelItem(i)->text(0).toStdString();
        EXPECT_EQ(tree->topLevelItem(i)->childCount(), 0);
    }
    Bar().CompareDialog()->close();
    ASSERT_TRUE(WaitUntil([&] { return Bar().CompareDialog() == nullptr; }));

    // One loop changed on the controller: its group opens with the field, the others stay collapsed.
    Send("set_shleif", {1, 0x125, 0x02, 1, 2, 3});
    tree = Compare(path);
    ASSERT_NE(tree, nullptr);
    int expanded = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        if (!top->isExpanded()) continue;
        ++expanded;
        EXPECT_TRUE(top->text(0).startsWith(QStringLiteral("Шлейфы: различий: 1"))) << top->text(0).toStdString();
        ASSERT_GT(top->childCount(), 0);
        EXPECT_EQ(top->child(0)->text(0), QStringLiteral("loop1"));
        EXPECT_NE(top->child(0)->text(2), top->child(0)->text(3));
    }
    // Exactly one group opens, the one with the changed loop, whose first child is loop1 with
    // differing values.
    EXPECT_EQ(expanded, 1);
    EXPECT_EQ(Status2(), QStringLiteral("Есть различия"));
}

TEST_F(SettingsBackupTest, RestoreWritesOnlyTheCheckedGroupsAndReportsEachGroup) {
    Connect(TModelKind::Vi8);
    ShowSettingsTab();
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    const QString path = Path("factory.json");
    Backup(path);
    // The controller drifts from the file in three groups.
    Send("set_shleif", {1, 0x125, 0x02, 1, 2, 3});
    Send("set_port_alg7", {2, 4, 0xFF, 0, 0, 1, 7, 2, 0, 0, 0});
    Send("set_keys_sectors", {4});
    // Output 2 read after its change, to prove later that an unchecked group is left as the
    // controller has it.
    const auto changedOutput = WithController([](qd::sim::TSimController& c) { return c.OutputRecord(2); });
    // Cleared so the next check sees only what the restore preview sent.
    ClearJournal();

    dialogs_->AnswerOpenFile(app::TFileChoice{path, 0});
    Bar().Btn_SettingsRestore->click();
    ASSERT_TRUE(WaitUntil([&] { return Bar().RestoreDialog() != nullptr; }));
    app::TSettingsRestoreDialog* dialog = Bar().RestoreDialog();
    // The preview only read.
    for (const auto& e : Journal()) EXPECT_EQ(e.name.rfind("set_", 0), std::string::npos) << e.name;
    QCheckBox* loops = dialog->GroupBox(TGroupId::Loops);
    QCheckBox* outputs = dialog->GroupBox(TGroupId::Outputs);
    QCheckBox* memory = dialog->GroupBox(TGroupId::Memory);
    ASSERT_TRUE(loops && outputs && memory);
    // A group with no differences gets no checkbox at all.
    EXPECT_EQ(dialog->GroupBox(TGroupId::Doors), nullptr);  // nothing differs there
    EXPECT_TRUE(loops->isChecked());
    EXPECT_TRUE(outputs->isChecked());
    // Memory starts unchecked while loops and outputs start checked; the hint is shown and the box
    // has an accessible name.
    EXPECT_FALSE(memory->isChecked());  // chosen by hand only, and the hint says why
    EXPECT_FALSE(dialog->Label_Hint->isHidden());
    EXPECT_FALSE(memory->accessibleName().isEmpty());

    outputs->setChecked(false);
    ClearJournal();
    dialog->Buttons->button(QDialogButtonBox::Ok)->click();
    // The report box comes first, then the run ends.
    ASSERT_TRUE(WaitUntil([&] { return !boxes_.empty() && Idle(); }));
    ASSERT_TRUE(WaitRunEnd());

    // Only the checked group was written; the active page read the controller afterwards.
    const auto codes = WithController([](qd::sim::TSimController& c) {
        std::vector<uint8_t> out;
        for (const auto& h : c.Journal()) out.push_back(h.code);
        return out;
    });
    auto count = [&](std::string_view name) { return std::count(codes.begin(), codes.end(), Code(name)); };
    EXPECT_EQ(count("set_shleif"), 1);
    EXPECT_EQ(count("set_port_alg7"), 0);
    EXPECT_EQ(count("set_keys_sectors"), 0);
    // Searching backwards finds the last loop write; a get_version after it shows the page re-read
    // the controller once writing was done.
    const auto lastWrite = std::find(codes.rbegin(), codes.rend(), Code("set_shleif"));
    EXPECT_NE(std::find(codes.rbegin(), lastWrite, Code("get_version")), lastWrite);

    // Loops are back as in the file, output 2 keeps its change and key sectors stay at 4 because
    // memory was skipped.
    WithController([&](qd::sim::TSimController& c) {
        EXPECT_EQ(c.LoopRecord(1, false), c.LoopRecord(1, true));
        EXPECT_EQ(c.OutputRecord(2), changedOutput);
        EXPECT_EQ(c.KeySectors(), 4);
        return 0;
    });
    // One report box lists each group: written and checked, skipped as not chosen, or skipped.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, QStringLiteral("Загрузка настроек из файла"));
    const QString report = boxes_[0].second;
    EXPECT_TRUE(report.contains(QStringLiteral("Шлейфы: записано и проверено записей: 1"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Выходы и пользовательские мигания: пропущено: не выбрано")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Распределение памяти: пропущено"))) << report.toStdString();
    ExpectUsable();
}

TEST_F(SettingsBackupTest, StopDuringBackupLeavesNoFileAndTheWindowUsable) {
    Connect(TModelKind::Vi8);
    ShowSettingsTab();
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    const QString path = Path("stopped.json");
    dialogs_->AnswerSaveFile(app::TFileChoice{path, 0});
    Bar().Btn_SettingsBackup->click();
    // Stopped while its first exchange is on the line: it ends when that one does.
    EXPECT_FALSE(Control<QTabWidget>("PageControl1")->tabBar()->isEnabled());
    Bar().Btn_SettingsStop->click();
    ASSERT_TRUE(WaitRunEnd());
    // A stopped backup writes no file and shows no box.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(Status2(), QStringLiteral("Сохранение остановлено: файл не записан"));
    EXPECT_TRUE(boxes_.empty());
    ExpectUsable();

    // The next backup runs whole.
    Backup(path);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(Status2(), QStringLiteral("Настройки сохранены в ") + path);
}

TEST_F(SettingsBackupTest, AGroupThatCannotBeReadIsSavedAsIncompleteAndSaidInABox) {
    Connect(TModelKind::Vi8);
    // The simulator refuses get_shleif; the backup still writes a file, marked incomplete, with an
    // error on the loops group and one box naming it.
    ASSERT_TRUE(WithController([](qd::sim::TSimController& c) { return c.SetNack("get_shleif", 2); }));
    const QString path = Path("partial.json");
    Backup(path);
    std::string error;
    const auto file = qd::backup::LoadSnapshot(path.toStdString(), error);
    ASSERT_TRUE(file) << error;
    EXPECT_FALSE(file->Complete());
    ASSERT_NE(file->Find(TGroupId::Loops), nullptr);
    EXPECT_FALSE(file->Find(TGroupId::Loops)->error.empty());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, QStringLiteral("Сохранение настроек в файл"));
    EXPECT_TRUE(boxes_[0].second.startsWith(QStringLiteral("Сохранение неполное"))) << boxes_[0].second.toStdString();
    EXPECT_TRUE(boxes_[0].second.contains(QStringLiteral("Шлейфы: "))) << boxes_[0].second.toStdString();
    ExpectUsable();
}

}  // namespace
