// What the main window offers the tabs and panels it composes. Pages talk to
// the window only through this interface: submit queries through the engine,
// write status and log lines, read the window's model and channel, open
// dialogs through the window's dialog service, and ask for the few
// window-wide actions (tab switching, identification).
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "app/dialog_service.h"
#include "device/qd_model.h"
#include "protocol/qd_channel.h"
#include "protocol/qd_data.h"

class QComboBox;

namespace qd {
class TQDEngine;
}

namespace app {

// Page modes, set by the tabs' show handlers; the poll (Timer1) asks
// what the tab of the current mode wants.
enum TPageMode : int { pmSearch = 0, pmStatus = 1, pmEvents = 2, pmSettings = 3, pmKeys = 4 };

class IMainHost {
public:
    virtual ~IMainHost() = default;

    virtual qd::TQDEngine& Engine() = 0;

    // Status lines 1 and 2 (an empty text clears the line).
    virtual void ShowStatus(int line, const QString& text) = 0;
    virtual void DebugLog(const QString& line) = 0;  // "Отладка" window
    virtual void SearchLog(const QString& line) = 0;  // FLog2 on the "Поиск" tab
    virtual void MessageLog(const QString& line) = 0;  // the "Сообщения" window

    // The model in use by this window (its version code and capabilities).
    // It changes only through ApplyModel; pages hear of a change through
    // TMainPage::RebuildForModel.
    virtual const qd::TCurrentModel& Model() const = 0;
    virtual qd::TChannelKind ChannelKind() const = 0;   // kind chosen in the channel panel
    virtual bool DecimalA485() const = 0;                // addresses shown as "h.ddd"
    virtual bool IsLoading() const = 0;                  // the window is still being created
    virtual bool IsConnected() const = 0;                // the channel is open

    // The page mode of the tab in front (TPageMode).
    virtual int PageMode() const = 0;
    // The interval of the poll timer Timer1, in milliseconds.
    virtual int PollInterval() const = 0;
    virtual void SetPollInterval(int ms) = 0;

    // Local date-time: the same source as the engine's "@now" (tests fix it).
    virtual qd::TDateTime Now() const = 0;

    // CB_A485 lives in the channel panel; the search logic drives it.
    virtual QComboBox* AddressBox() = 0;
    virtual void SetLastAddressText(const QString& text) = 0;

    // Tab set: switch to "Поиск" and enable/disable tab changes during a search.
    virtual void ShowSearchTab() = 0;
    virtual void SetTabsEnabled(bool enabled) = 0;
    // Runs the show handler of the active tab again (its first queries).
    virtual void ReshowActiveTab() = 0;
    // The current address changed: the event list starts empty.
    virtual void ClearEventList() = 0;

    // Identification: the window side of making the window match a model
    // (type list, "???"/"AA" labels, door configuration, encryption box, page rebuild).
    virtual void ApplyModel(uint16_t code, int doorConfig, bool fromTypeList) = 0;
    // Identification of a "get_version" answer (or its failure) that reached
    // a page: the same handling as on the search tab.
    virtual void IdentifyController(const qd::TQDDataArray& answer, int error) = 0;
    virtual void ShowQdMode(const QString& text) = 0;  // Label_QDMode, made visible
    // The controller's operating mode was read: every page that lays out
    // doors (the status tab's door rows, the door settings page) follows
    // the door count of that mode.
    virtual void DoorModeRead(int mode) = 0;
    // Label_QDTypeAA: the controller set the marker bit of its version code.
    virtual void ShowModelMarker(bool visible) = 0;
    virtual bool EncryptionOn() const = 0;

    // The address the open UDP channel talks to; nothing for other channels
    // or while disconnected.
    virtual std::optional<qd::TUdpTarget> UdpTarget() const = 0;
    // Reconnects the UDP channel to another address (a controller whose IP
    // address was just changed), once the current answer has been handled.
    virtual void MoveUdpTarget(const qd::TUdpTarget& target) = 0;

    // Message boxes, questions, file and date dialogs of this window.
    virtual IDialogService& Dialogs() = 0;
    // An error box through the dialog service.
    virtual void ShowErrorBox(const QString& caption, const QString& text) = 0;
};

}  // namespace app
