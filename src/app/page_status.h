// The "Состояние" tab: the live state of the controller. The frame polls it
// (the clock, or the version of a QD2.43) while it is in front; the answers
// of group 2 come here.
#pragma once

#include "app/main_page.h"

namespace app {

class TStatusPage : public TMainPage {
    Q_OBJECT
public:
    TStatusPage(IMainHost& host, QWidget* parent = nullptr);

    // Set while a firmware update runs: the background polling pauses.
    bool FirmwareUpdating() const { return firmwareUpdating_; }
    void SetFirmwareUpdating(bool on) { firmwareUpdating_ = on; }

    void PageHide() override { firmwareUpdating_ = false; }

private:
    bool firmwareUpdating_ = false;
};

}  // namespace app
