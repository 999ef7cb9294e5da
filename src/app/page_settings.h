// The "Настройки" tab: PageControl_Settings with the settings pages. Its
// answers are those of group 4.
#pragma once

#include "app/main_page.h"

class QTabWidget;

namespace app {

class TSettingsPage : public TMainPage {
    Q_OBJECT
public:
    static constexpr int kReadersSubTab = 2;

    TSettingsPage(IMainHost& host, QWidget* parent = nullptr);

    QTabWidget* PageControl_Settings;
    int ActiveSubTab() const;

    // The outputs grid asks for a refresh that the poll timer runs when the line is idle.
    void RequestOutputsRefresh() { outputsRefresh_ = true; }
    bool OutputsRefreshPending() const { return outputsRefresh_; }
    virtual void RunOutputsRefresh() { outputsRefresh_ = false; }

protected:
    bool outputsRefresh_ = false;
};

}  // namespace app
