// The "События" tab: the ring summary and the list of decoded events. While
// the tab is in front the frame polls the ring ("!get_events_info"); new
// records are read in bursts that mark them as read, and the buttons re-read
// the most recent ones without marking anything. Every answer of group 3
// comes here; the decoded rows wait in the pending event rows until the
// frame's flush moves them into SG_Events. The arithmetic lives in
// events_reading.h.
#pragma once

#include <QString>

#include <vector>

#include "app/main_page.h"
#include "app/pending_rows.h"
#include "eventlog/event_log.h"
#include "eventlog/events_reading.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;

namespace widgets {
class TStringGrid;
}

namespace app {

class TEventsPage : public TMainPage {
    Q_OBJECT
public:
    static constexpr int kDefaultDescrWidth = 500;
    // Columns of SG_Events.
    enum : int { colTime = 0, colCode, colDoorDescr, colTurnDescr, colRaw, colCount };

    TEventsPage(IMainHost& host, TPendingRows& pending, QWidget* parent = nullptr);

    // Widths kept in the settings file: the grid's columns 0, 1 and 4, and
    // DoorDescrWidth and TurnDescrWidth for columns 2 and 3 (shown at that
    // width when chosen). Column 4 stays hidden whatever its width.
    int ColumnWidth(int col) const;
    void SetColumnWidth(int col, int width);

    bool DescrAuto() const;  // CB_DescrAuto
    void SetDescrAuto(bool on);
    bool DescrForTurn() const;  // RB_DescrForTurn, else RB_DescrForDoors
    void SetDescrForTurn(bool on);

    // Connect stops a running read of the event log.
    void StopReading();
    bool Reading() const { return reading_; }
    // The current address changed: the list starts empty.
    void ClearEvents();

    // Attaches PopupMenu_ResetEventsRPos to the status tab's label
    // Label_IsNewMessages, now or, when the label is made later, the first
    // time the status tab is shown with it.
    void AttachResetMenu(QWidget* statusPage);

    void PageShow() override { TabSheet_EventsShow(); }
    void HandleAnswer(const qd::TQueryDone& done) override;

    QLabel* StaticText_EventsInfo = nullptr;
    QLabel* StaticText_EventsCount = nullptr;
    QPushButton* Btn_EventsLast10 = nullptr;
    QPushButton* Btn_EventsLast50 = nullptr;
    QPushButton* Btn_EventsLast250 = nullptr;
    QPushButton* Btn_EventsLast1000 = nullptr;
    QPushButton* Btn_EventsLastAll = nullptr;
    QPushButton* Btn_EventsDelOlder = nullptr;
    QPushButton* Btn_EventsClear = nullptr;
    QGroupBox* GB_DecodeType = nullptr;
    QRadioButton* RB_DescrForDoors = nullptr;
    QRadioButton* RB_DescrForTurn = nullptr;
    QCheckBox* CB_DescrAuto = nullptr;
    widgets::TStringGrid* SG_Events = nullptr;
    // The filter line: text, codes, door or reader, key, time range; and the export.
    QLineEdit* Edit_EventsFilterText = nullptr;
    QToolButton* Btn_EventsFilterCodes = nullptr;
    QMenu* PopupMenu_EventsFilterCodes = nullptr;
    QComboBox* CB_EventsFilterDoor = nullptr;
    QLineEdit* Edit_EventsFilterKey = nullptr;
    QLineEdit* Edit_EventsFilterFrom = nullptr;
    QLineEdit* Edit_EventsFilterTo = nullptr;
    QPushButton* Btn_EventsFilterReset = nullptr;
    QPushButton* Btn_EventsExport = nullptr;
    QCheckBox* CB_EventsExportComma = nullptr;
    QMenu* PopupMenu_Events_DelOlder = nullptr;
    QMenu* PopupMenu_ResetEventsRPos = nullptr;
    QAction* MenuItem10 = nullptr;

public slots:
    void TabSheet_EventsShow();
    void Btn_EventsLast10Click() { ReRead(10); }
    void Btn_EventsLast50Click() { ReRead(50); }
    void Btn_EventsLast250Click() { ReRead(250); }
    void Btn_EventsLast1000Click() { ReRead(1000); }
    void Btn_EventsLastAllClick() { ReRead(-1); }
    void Btn_EventsClearClick();
    void Btn_EventsDelOlderClick();
    void MenuItem_DelEventsClick();
    void Btn_EventsResetRPosClick();
    void MenuItem10Click();
    void RB_DescrForDoorsChange();
    void CB_DescrAutoChange();
    void SG_EventsHeaderSized(int col, int width);
    void SG_EventsColRowInserted() { RefreshCount(); }
    void SG_EventsColRowDeleted() { RefreshCount(); }
    // Ctrl+A, Ctrl+C, Ctrl+K on the grid; anything else, or other modifiers, does nothing.
    void SG_EventsKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void TabSheet_EventsContextPopup() {}

    // The argument of one del_events_older item (its Tag); another tag sends nothing.
    void DelEventsOlder(int tag);

    // The filter from the filter line, applied to every row of the list.
    void ApplyFilter();
    void Btn_EventsFilterResetClick();
    // The rows shown to a file chosen in the save dialog.
    void Btn_EventsExportClick();
    // Rows shown by the filter (all rows without one).
    int ShownRowCount() const;
    // The codes offered for ticking: those of the list's rows.
    void FillCodeMenu();

private:
    void BuildControls();
    void BuildFilterLine(QLayout* outer);
    void Send(const char* name, const qd::TQDDataArray& args = {}, const qd::TQDDataArray& tags = {}, int group = 3);
    void ReRead(int32_t count);
    void HandleRingInfo(const qd::TQueryDone& done);
    void HandleRecord(const qd::TQueryDone& done);
    void RefreshCount();
    void AfterFlush();
    void EndReRead(const QString& text);
    void ReportSkipped(const TEventRingState& ring);
    QString CollectKeys() const;
    bool TryAttachResetMenu();

    TPendingRows& pending_;
    int doorDescrWidth_ = kDefaultDescrWidth;
    int turnDescrWidth_ = kDefaultDescrWidth;
    bool reading_ = false;
    // Records of a burst the controller marked read without handing them out.
    TBurstAudit burstAudit_;
    // A re-read in progress: records fetched so far of how many.
    bool reReading_ = false;
    int reReadDone_ = 0;
    int reReadTotal_ = 0;
    // The view shows the last row: new rows keep it there.
    bool followLast_ = true;
    QWidget* statusPage_ = nullptr;
    // The grid's data rows as the filter sees them, index for index.
    std::vector<evlog::TEventRow> rows_;
    evlog::TEventMatcher matcher_{evlog::TEventFilter{}};
    int shown_ = 0;
    void SyncRows();
    evlog::TEventFilter FilterFromControls() const;
    bool resetMenuAttached_ = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace app
