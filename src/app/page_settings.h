// The "Настройки" tab: PageControl_Settings with the settings pages, and the
// settings answer handler (group 4). The tab composes the pages and is their
// host (ISettingsHost) on top of the main window:
//  - showing the tab (TabSheet_SettingsShow) or a page while the tab is in
//    front runs the page's show handler, which sends its refresh;
//  - while a settings file run goes (backup, restore, compare) its answers go
//    to it and every other answer is dropped; the pages and the tab bar are
//    disabled and the poll sends nothing;
//  - a tagged "get_version" answer goes to identification, then to the page
//    of its code (failed ones too); other answers to the page that owns the
//    command; everything is dropped outside page mode 3;
//  - on every model change each page lays itself out and its sheet follows
//    the page's visibility rule; a hidden active page gives way to the first
//    visible one.
#pragma once

#include <vector>

#include "app/main_page.h"
#include "settings/settings_host.h"

class QTabWidget;

namespace widgets {
class TTabSheets;
}

namespace app {

class TSettingsBackupBar;
class TSettingsEditors;
class TSettingsSubPage;

class TSettingsPage : public TMainPage, public ISettingsHost {
    Q_OBJECT
public:
    static constexpr int kReadersSubTab = 2;

    TSettingsPage(IMainHost& host, QWidget* parent = nullptr);
    ~TSettingsPage() override;

    QTabWidget* PageControl_Settings;
    // The row above the pages: settings to a file, from a file, compared with a file.
    TSettingsBackupBar& BackupBar() const { return *backupBar_; }
    // The place of the active page among all pages (shown or not), -1 if none.
    int ActiveSubTab() const;
    widgets::TTabSheets& PageSheets() const { return *sheets_; }
    // Puts a page's sheet in the bar or takes it out, whatever the model says (until the
    // next model change).
    void SetPageShown(TSettingsSubPage* page, bool shown);
    // The pages in sheet order, and the page of a refresh code (nullptr if none).
    const std::vector<TSettingsSubPage*>& Pages() const { return pages_; }
    TSettingsSubPage* PageByCode(int code) const;
    TSettingsSubPage* ActivePage() const;
    bool IsPageShown(const TSettingsSubPage* page) const;  // its sheet is visible
    // The readers page is the active one (the poll's reader-test query).
    bool ReadersPageActive() const;

    // The outputs grid asks for a refresh that the poll timer runs when the line is idle.
    void RequestOutputsRefresh() override { outputsRefresh_ = true; }
    bool OutputsRefreshPending() const { return outputsRefresh_; }
    virtual void RunOutputsRefresh();

    // ---- TMainPage
    void PageShow() override;  // TabSheet_SettingsShow
    void HandleAnswer(const qd::TQueryDone& done) override;
    void RebuildForModel() override;
    void ConnectionChanged(bool connected) override;
    // A mode read elsewhere (the status tab): the door page follows it.
    void ApplyDoorMode(int mode);

    // ---- ISettingsHost
    int Submit(std::string_view name, const std::vector<qd::TLooseValue>& args = {},
               const std::vector<qd::TLooseValue>& tags = {}) override;
    void SubmitRefresh(int tag) override;
    bool IsBusy() const override;
    void ShowStatus(int line, const QString& text) override;
    void MessageLog(const QString& line) override;
    const qd::TCurrentModel& Model() const override;
    int LoopCount() const override;
    bool ModelChosenByHand() const override;
    void IdentifyController(const qd::TQDDataArray& answer, int error) override;
    void ShowQdMode(const QString& text) override;
    void DoorModeRead(int mode) override;
    int PollInterval() const override;
    void SetPollInterval(int ms) override;
    bool IsConnected() const override;
    bool IsLoading() const override;
    int PageMode() const override;
    qd::TDateTime Now() const override;
    void ShowErrorBox(const QString& caption, const QString& text) override;
    void ShowInformation(const QString& caption, const QString& text) override;
    bool AskYesNo(const QString& caption, const QString& text) override;
    std::optional<qd::TUdpTarget> UdpTarget() const override;
    void MoveUdpTarget(const qd::TUdpTarget& target) override;
    TSettingsEditors& Editors() override { return *editors_; }

public slots:
    // The settings tab came to the front (page mode 3, status lines cleared).
    void TabSheet_SettingsShow();
    void PageControl_SettingsChange(int index);

protected:
    bool outputsRefresh_ = false;

private:
    bool TabInFront() const;
    void ShowPage(TSettingsSubPage* page);
    void UpdateVisibility();

    TSettingsEditors* editors_;
    TSettingsBackupBar* backupBar_ = nullptr;
    std::vector<TSettingsSubPage*> pages_;
    widgets::TTabSheets* sheets_ = nullptr;  // pages_[i] is sheet i
    bool rebuilding_ = false;
};

}  // namespace app
