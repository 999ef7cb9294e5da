// The "Состояние" tab: the live state of the controller. The frame polls it
// (the clock, or the version of a QD2.43) while it is in front; the answers
// of group 2 come here and run the refresh chain: clock, version, firmware
// identity, loops, supply readings, readers, zones and doors. The tab also
// arms and disarms, resets alarms, opens doors, sets the clock, enters the
// last read key, and updates the firmware.
#pragma once

#include "app/main_page.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QScrollArea;

namespace qd {
struct TFirmwareSignature;
}

namespace widgets {
class TStringGrid;
}

namespace app {

// Data rows of the status grids and their columns.
namespace status_cols {
// SG_ArmSt: row 1 the controller, rows 2.. the loops.
enum : int { armName = 0, armReset, armOn, armOff, armMode, armLogic, armPhys, armTimeout, armVin, armResist };
enum : int { zoneName = 0, zoneReset, zoneArm, zoneDisarm, zoneMode, zoneLogic, zoneParams };
enum : int { doorIn = 0, doorOut, doorNormal, doorBlocked, doorFree, doorMode, doorState, doorTimeout };
enum : int { readerName = 0, readerKey, readerTime, readerButton, readerPresses, readerCard };
}  // namespace status_cols

class TStatusPage : public TMainPage {
    Q_OBJECT
public:
    TStatusPage(IMainHost& host, QWidget* parent = nullptr);

    // Set while a firmware update runs: the background polling pauses.
    bool FirmwareUpdating() const { return firmwareUpdating_; }
    void SetFirmwareUpdating(bool on) { firmwareUpdating_ = on; }

    void PageShow() override;
    void PageHide() override;
    void HandleAnswer(const qd::TQueryDone& done) override;
    void RebuildForModel() override;
    void ConnectionChanged(bool connected) override;

    // The controller's operating mode became known: one door row per door
    // of that mode.
    void ApplyDoorMode(int mode);

    // Begins an update from a firmware source (a file name or a firmware
    // text), after the image was checked. False when it did not start.
    bool BeginFirmwareUpdate(const QString& source);

    // Controls (names as the window's code knows them).
    QGroupBox* GroupBox_QDInfo = nullptr;
    QLabel* Panel_QDDateTime = nullptr;
    QLabel* Panel_QDa485 = nullptr;
    QLabel* Panel_QDSerial = nullptr;
    QLabel* Panel_verFW = nullptr;
    QLabel* Panel_FW = nullptr;
    QLabel* Panel_12V = nullptr;
    QLabel* Panel_3V3 = nullptr;
    QLabel* Panel_VBAT = nullptr;
    QLabel* Label_IsNewMessages = nullptr;
    QProgressBar* ProgressBar_FW = nullptr;
    QMenu* PopupMenu_DateTime = nullptr;
    QAction* MenuDateTime_Sync = nullptr;
    QAction* MenuDateTime_Set = nullptr;
    QAction* MenuDateTime_Calendar = nullptr;
    QLineEdit* MaskEdit_DateTime = nullptr;
    QScrollArea* ScrollBox_Status = nullptr;
    QLabel* Panel_ArmSt = nullptr;
    QLabel* Panel_ZonesSt = nullptr;
    QLabel* Panel_AccessSt = nullptr;
    QLabel* Panel_ReadersSt = nullptr;
    widgets::TStringGrid* SG_ArmSt = nullptr;
    widgets::TStringGrid* SG_ZonesSt = nullptr;
    widgets::TStringGrid* SG_AccessSt = nullptr;
    widgets::TStringGrid* SG_ReadersSt = nullptr;

public slots:
    void SG_ArmStHeaderClick(int col, int row);
    void SG_ZonesStHeaderClick(int col, int row);
    void SG_AccessStHeaderClick(int col, int row);
    void SG_ReadersStHeaderClick(int col, int row);
    void MenuDateTime_SyncClick();
    void MenuDateTime_SetClick();
    void MenuDateTime_CalendarClick();
    void MaskEdit_DateTimeEnter();
    void MaskEdit_DateTimeCancel();
    void Panel_FWDblClick();
    void Panel_verFWDblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearControllerValues();
    void BuildControls();
    void BuildGrids(QWidget* box);
    void FitGridHeight(widgets::TStringGrid* grid, int minimum);
    void TitleLoopRows(int loops);
    void TitleZoneRow(int row);
    void TitleDoorRow(int row);
    void TitleReaderRow(int row);
    void EnsureRows(widgets::TStringGrid* grid, int dataRows);
    void Submit(const char* name, const qd::TQDDataArray& args = {});

    // The refresh chain and the QD2.43 answers.
    void OnTime(const qd::TQueryDone& done);
    void OnVersion(const qd::TQueryDone& done);
    void OnLoops(const qd::TQueryDone& done);
    void OnAdc(const qd::TQueryDone& done);
    void OnReader(const qd::TQueryDone& done);
    void OnZones(const qd::TQueryDone& done);
    void OnDoors(const qd::TQueryDone& done);
    void OnQD243Version(const qd::TQueryDone& done);

    // The firmware update.
    void HandleFirmwareAnswer(const qd::TQueryDone& done);
    void ShowFirmwareError(int code);
    void EndFirmwareUpdate(const QString& outcome);
    bool CheckFirmwareImage(const QString& source);
    // The image's signature read without error and matching the model's family;
    // otherwise the error box says why.
    bool SignatureFits(const qd::TFirmwareSignature& signature, int family);
    void SetClock(uint32_t devTime);

    // Door rows at most: the four-door mode.
    static constexpr int kMaxDoors = 4;

    bool firmwareUpdating_ = false;
    bool valuesShown_ = false;  // a controller's answers are on screen (cleared at a model change)
    QString firmwareSource_;
    QString firmwareFolder_;  // where the file dialog opens; kept for this run only
    bool clockBoxShown_ = false;  // the box about a bad clock text is up
    int loopRows_ = 0;        // loops of the current model
    // The mode of a controller whose door count it sets was asked for since
    // the connection or the model last changed.
    bool doorModeAsked_ = false;
    int armMinHeight_ = 216, zonesMinHeight_ = 80, readersMinHeight_ = 115;
};

}  // namespace app
