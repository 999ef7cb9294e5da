// What a settings page sees of the window: group-4 queries, the status
// lines, the model in use, the poll timer, the connection and the loading
// flag, boxes through the window's dialog service, and the shared editors.
// The settings tab (TSettingsPage) implements it on top of the main window.
#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

#include "device/qd_model.h"
#include "protocol/qd_channel.h"
#include "protocol/qd_data.h"

namespace app {

class TSettingsEditors;

class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;

    // Submits a query in answer group 4. While the channel is closed nothing is
    // sent and status line 1 reads "канал не открыт". Returns the engine's code.
    virtual int Submit(std::string_view name, const std::vector<qd::TLooseValue>& args = {},
                       const std::vector<qd::TLooseValue>& tags = {}) = 0;
    // The page refresh: "get_version" in group 4 with the one tag value `tag`
    // (the page code with its flag bits), sent quietly while disconnected.
    virtual void SubmitRefresh(int tag) = 0;
    // True while an exchange runs.
    virtual bool IsBusy() const = 0;

    // Status lines 1 and 2 (an empty text clears the line), the messages window.
    virtual void ShowStatus(int line, const QString& text) = 0;
    virtual void MessageLog(const QString& line) = 0;

    // The model in use; LoopCount is its capability 1.
    virtual const qd::TCurrentModel& Model() const = 0;
    virtual int LoopCount() const = 0;
    // The last model change was a hand choice in CB_QDType.
    virtual bool ModelChosenByHand() const = 0;
    // Identification of a "get_version" answer (or its failure).
    virtual void IdentifyController(const qd::TQDDataArray& answer, int error) = 0;
    // Label_QDMode, made visible.
    virtual void ShowQdMode(const QString& text) = 0;
    // The controller's operating mode was read: the door page and the status
    // tab follow its door count.
    virtual void DoorModeRead(int mode) = 0;

    // The poll timer Timer1 (milliseconds).
    virtual int PollInterval() const = 0;
    virtual void SetPollInterval(int ms) = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsLoading() const = 0;  // the window is still being created
    virtual int PageMode() const = 0;    // TPageMode of the tab in front
    virtual qd::TDateTime Now() const = 0;

    // Boxes through the window's dialog service (tests answer them from a script).
    virtual void ShowErrorBox(const QString& caption, const QString& text) = 0;
    virtual void ShowInformation(const QString& caption, const QString& text) = 0;
    virtual bool AskYesNo(const QString& caption, const QString& text) = 0;

    // The address the open UDP channel talks to (nothing for other channels),
    // and moving it to another address (the window reconnects once the
    // current answer has been handled).
    virtual std::optional<qd::TUdpTarget> UdpTarget() const = 0;
    virtual void MoveUdpTarget(const qd::TUdpTarget& target) = 0;

    // The outputs grid asks for a repaint that the poll runs when the line is idle.
    virtual void RequestOutputsRefresh() = 0;

    // SpinEdit_Sec and PopupMenu_Settings.
    virtual TSettingsEditors& Editors() = 0;
};

}  // namespace app
