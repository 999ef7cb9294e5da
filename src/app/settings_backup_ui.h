// The row above the settings pages that copies a controller's settings to a
// file, writes a file's settings back and compares the two: three buttons, a
// Stop button and a progress bar, with the progress text on status line 2.
//
// The work is the settings core's runner, driven through the window's engine
// in the settings answer group. Its queries carry a tag of their own
// (kRunTag), so the settings tab hands their answers here and not to the
// pages; while a run goes the tab drops every other answer of the group, its
// pages and the tab bar are disabled and the poll sends nothing.
//
// A restore is done in two runs: a dry run reads the controller and lists
// what would change; the user picks the groups in a dialog; the real run
// writes only those and reports each group in a box.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "backup/settings_runner.h"
#include "protocol/qd_engine.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace app {

class IMainHost;

// The differences of a file and a controller as a read-only tree: a top row
// per group (equal groups collapsed, with nothing under them), a row per
// differing field with the controller's and the file's value.
// `left` of the diff is the file, `right` the controller.
void FillDiffTree(QTreeWidget* tree, const qd::backup::TDiff& diff,
                  const std::vector<qd::backup::TGroupReport>& notes = {});

// The change list of a restore with a check box per group that has changes.
// Ethernet and the memory split start unchecked, with a hint why.
class TSettingsRestoreDialog : public QDialog {
public:
    TSettingsRestoreDialog(const qd::backup::TRunReport& preview, QWidget* parent);

    // The groups checked, in writing order.
    std::vector<qd::backup::TGroupId> ChosenGroups() const;
    QCheckBox* GroupBox(qd::backup::TGroupId id) const;

    QTreeWidget* TV_Changes;
    QLabel* Label_Hint;
    QDialogButtonBox* Buttons;

private:
    void UpdateOk();
    std::vector<std::pair<qd::backup::TGroupId, QCheckBox*>> boxes_;
};

class TSettingsBackupBar : public QWidget {
    Q_OBJECT
public:
    // The first tag of every query a run sends.
    static constexpr int kRunTag = 0x5E7B;

    TSettingsBackupBar(IMainHost& host, QWidget* parent = nullptr);
    ~TSettingsBackupBar() override;

    // Told when a run starts (true) and after it has ended (false).
    std::function<void(bool)> onRunning;
    // Told after a restore that reached the controller.
    std::function<void()> onRestored;

    // A run is going.
    bool Running() const { return job_ != TJob::None; }
    // An answer of the settings group: true when it is the run's (or must
    // be dropped because a run is going), false when the pages may have it.
    bool HandleAnswer(const qd::TQueryDone& done);
    // Ends the run at its next answer.
    void Stop();

    QPushButton* Btn_SettingsBackup;
    QPushButton* Btn_SettingsRestore;
    QPushButton* Btn_SettingsCompare;
    QPushButton* Btn_SettingsStop;
    QProgressBar* PB_Settings;
    // The restore change list while it is open.
    TSettingsRestoreDialog* RestoreDialog() const { return restoreDialog_; }
    // The last compare result while it is open.
    QDialog* CompareDialog() const { return compareDialog_; }

public slots:
    void Btn_SettingsBackupClick();
    void Btn_SettingsRestoreClick();
    void Btn_SettingsCompareClick();
    void Btn_SettingsStopClick();

private:
    enum class TJob { None, Backup, Preview, Restore, Compare };

    void Begin(TJob job);
    void End();
    void OnProgress(const qd::backup::TProgress& p);
    void OnFinished();
    void FinishBackup(const qd::backup::TRunReport& r);
    void FinishPreview(const qd::backup::TRunReport& r);
    void FinishRestore(const qd::backup::TRunReport& r);
    void FinishCompare(const qd::backup::TRunReport& r);
    void RestoreChosen(const std::vector<qd::backup::TGroupId>& groups);
    std::optional<qd::backup::TSnapshot> OpenFile(const QString& caption);
    void ShowStatus2(const QString& text);

    IMainHost& host_;
    qd::backup::TSettingsRunner runner_;
    TJob job_ = TJob::None;
    QString path_;
    qd::backup::TSnapshot file_;
    std::optional<qd::backup::TRunReport> report_;
    TSettingsRestoreDialog* restoreDialog_ = nullptr;
    QDialog* compareDialog_ = nullptr;
};

}  // namespace app
