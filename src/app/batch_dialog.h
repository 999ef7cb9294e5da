// "Пакетные операции": one operation on many controllers, opened from the
// search tab with the found controllers as its targets. The controllers to
// include are checked in a list; the operation, its file or folder and the
// channels at a time are chosen above; Start and Stop run the batch core;
// the table below shows a row per controller (address, model, serial
// number, state, progress, result) as the run goes, and can be exported as
// CSV. The work is the batch core's (batch/); this is its window face.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "batch/batch_runner.h"
#include "batch/qt/batch_links.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace app {

class TBatchDialog : public QDialog {
public:
    enum TOperation { opInventory, opClock, opBackup, opRestore, opKeys, opEvents, opFirmware };
    enum TResultCol { rcAddress, rcModel, rcSerial, rcState, rcProgress, rcResult, rcCount };

    TBatchDialog(std::vector<qd::batch::TTarget> targets, qd::batch::TLinkSettings settings,
                 QWidget* parent = nullptr);
    ~TBatchDialog() override;

    // Before a run: the owner frees the channels the run needs (its own
    // connection); false keeps the run from starting.
    std::function<bool()> beforeStart;
    // The duplicates question of a key list, once for the run: true writes anyway.
    std::function<bool(const QString& text)> askDuplicates;
    // Where the file choices and the export go (default: the file dialogs).
    std::function<QString(bool folder, bool save)> chooseFile;

    bool Running() const { return runner_ && runner_->Running(); }
    const qd::batch::TBatchRunner* Runner() const { return runner_.get(); }
    // Starts a run of what the controls say; false (with the reason shown) when it cannot.
    bool Start();
    void Stop();
    // The results table as CSV, written whole or not at all.
    bool ExportCsv(const QString& path, QString* error) const;

    QTableWidget* TW_Targets;
    QComboBox* CB_Operation;
    QLabel* Label_File;
    QLineEdit* Edit_File;
    QPushButton* Btn_File;
    QSpinBox* SE_Parallel;
    QPushButton* Btn_Start;
    QPushButton* Btn_Stop;
    QPushButton* Btn_Export;
    QPushButton* Btn_Close;
    QTableWidget* TW_Results;
    QLabel* Label_Summary;

protected:
    void reject() override;

private:
    void OperationChanged();
    void ChooseFile();
    void Export();
    void ShowRow(std::size_t index, const qd::batch::TControllerResult& r);
    void Finished();
    void UpdateButtons();

    std::vector<qd::batch::TTarget> targets_;
    std::vector<int> rowOfResult_;  // results table row of each run target
    qd::batch::TLinkSettings settings_;
    std::unique_ptr<qd::batch::TQtBatchHost> host_;
    std::unique_ptr<qd::batch::TBatchRunner> runner_;
    int runOperation_ = opInventory;
    bool closeWhenDone_ = false;
};

}  // namespace app
