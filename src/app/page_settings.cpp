/*
 * Builds the settings tab: a tab widget holding every settings sub-page, each wrapped in a scroll
 * area and registered in a sheet list that can hide it, the backup bar above it, and the editors
 * the pages share. Answers arrive through HandleAnswer and go first to the backup bar, then, in
 * settings page mode only, to identification or to the page that owns the command. RebuildForModel
 * lays each page out for the current model, re-applies visibility and keeps or replaces the active
 * page. The other ISettingsHost methods forward to the main host, with Submit fixing the query
 * group to 4.
 */
#include "app/page_settings.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/main_host.h"
#include "app/settings_backup_ui.h"
#include "app/settings_pages.h"
#include "protocol/qd_engine.h"
#include "protocol/qd_errors.h"
#include "settings/page_access.h"
#include "settings/settings_editors.h"
#include "settings/settings_subpage.h"
#include "widgets/tab_sheets.h"
#include "widgets/fit_layout.h"

namespace app {

TSettingsPage::TSettingsPage(IMainHost& host, QWidget* parent)
    : TMainPage(host, QStringLiteral("TabSheet_Settings"), parent) {
    // Set before MakeSettingsPages receives this host, since Editors dereferences editors_ without
    // a check.
    editors_ = new TSettingsEditors(this);
    PageControl_Settings = new QTabWidget(this);
    PageControl_Settings->setObjectName(QStringLiteral("PageControl_Settings"));
    pages_ = MakeSettingsPages(*this, PageControl_Settings);
    // Sheets are added in pages_ order, so sheet i is pages_[i]; ActivePage and UpdateVisibility
    // index pages_ with sheet positions on that basis.
    sheets_ = new widgets::TTabSheets(PageControl_Settings);
    for (TSettingsSubPage* page : pages_) {
        // A page taller or wider than the window scrolls within its tab.
        widgets::EmbedInScrollArea(page);
        sheets_->Add(page, page->Caption());
    }
    // Visibility is applied before index 0 is chosen, so the first selected sheet is one the model
    // shows.
    UpdateVisibility();
    PageControl_Settings->setCurrentIndex(0);
    backupBar_ = new TSettingsBackupBar(host_, this);
    // While a file run goes, both the sub-page bar and the main window's tabs are disabled; the
    // same callback re-enables them when it ends.
    backupBar_->onRunning = [this](bool running) {
        PageControl_Settings->setEnabled(!running);
        host_.SetTabsEnabled(!running);
    };
    // After a restore the active page refreshes its display, but only while the settings tab is in
    // front and the window is not loading.
    backupBar_->onRestored = [this] {
        if (TabInFront()) ShowPage(ActivePage());
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(backupBar_);
    layout->addWidget(PageControl_Settings);
    setTabOrder(backupBar_->Btn_SettingsStop, PageControl_Settings);
    // Connected last, so the index changes made while building do not run the show handler.
    connect(PageControl_Settings, &QTabWidget::currentChanged, this, &TSettingsPage::PageControl_SettingsChange);
}

TSettingsPage::~TSettingsPage() {
    // The pages go while the editors and this host are whole: their grids may
    // still signal on the way out.
    delete backupBar_;
    // Nulled so the null check in ReadersPageActive holds for the rest of the teardown.
    backupBar_ = nullptr;
    delete PageControl_Settings;
    PageControl_Settings = nullptr;
    // Clearing pages_ means nothing iterates the page pointers once the tab widget is gone.
    pages_.clear();
}

int TSettingsPage::ActiveSubTab() const { return sheets_->Current(); }

void TSettingsPage::SetPageShown(TSettingsSubPage* page, bool shown) {
    // LogicalOf gives the page's sheet position, which is also its index in pages_.
    sheets_->SetShown(sheets_->LogicalOf(page), shown);
}

TSettingsSubPage* TSettingsPage::PageByCode(int code) const {
    // spcNone never selects a page, even one that reports that code.
    if (code == spcNone) return nullptr;
    for (TSettingsSubPage* page : pages_)
        if (page->PageCode() == code) return page;
    return nullptr;
}

TSettingsSubPage* TSettingsPage::ActivePage() const {
    const int index = sheets_->Current();
    // Current can be -1 when nothing is selected; that and any position outside pages_ give
    // nullptr.
    return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

bool TSettingsPage::IsPageShown(const TSettingsSubPage* page) const {
    return sheets_->IsShown(sheets_->LogicalOf(page));
}

bool TSettingsPage::ReadersPageActive() const {
    // While a file run goes, the readers page counts as inactive, so the poll's reader-test query
    // is not sent.
    if (backupBar_ && backupBar_->Running()) return false;
    const TSettingsSubPage* page = ActivePage();
    return page && page->PageCode() == spcReaders && IsPageShown(page);
}

void TSettingsPage::RunOutputsRefresh() {
    // Cleared before the run, so a request made during the run stays pending for the next idle
    // poll; with no outputs page the request is just dropped.
    outputsRefresh_ = false;
    if (TSettingsSubPage* page = PageByCode(spcOutputs)) page->RunOutputsRefresh();
}

// In front means the window is in settings page mode and is not still loading.
bool TSettingsPage::TabInFront() const { return host_.PageMode() == pmSettings && !host_.IsLoading(); }

void TSettingsPage::ShowPage(TSettingsSubPage* page) {
    // A hidden page gets no show call and so sends no refresh.
    if (page && IsPageShown(page)) page->PageShow();
}

// TabSheet_SettingsShow: the window has set page mode 3 and cleared both
// status lines; the active page refreshes unless the window is being created.
void TSettingsPage::PageShow() { TabSheet_SettingsShow(); }

void TSettingsPage::TabSheet_SettingsShow() {
    if (host_.IsLoading()) return;
    ShowPage(ActivePage());
}

void TSettingsPage::PageControl_SettingsChange(int index) {
    (void)index;
    // Ignored during RebuildForModel, which shows the replacing page itself once, and whenever the
    // tab is not in front.
    if (rebuilding_ || !TabInFront()) return;
    ShowPage(ActivePage());
}

// ---- Group 4 ------------------------------------------------------------------------

void TSettingsPage::HandleAnswer(const qd::TQueryDone& done) {
    // A settings file run comes first, whatever the page mode.
    if (backupBar_->HandleAnswer(done)) return;
    // Outside settings mode, every answer that is not part of a file run is dropped.
    if (host_.PageMode() != pmSettings) return;
    if (done.CmdName == "get_version") {
        // An untagged get_version is not a page refresh and is ignored here.
        if (done.Tags.empty()) return;
        host_.IdentifyController(done.Answer, done.ErrorCode);
        // Identification may have rebuilt the pages: a page the model now hides sends nothing.
        TSettingsSubPage* page = PageByCode(TSettingsSubPage::RefreshTag(done) & kRefreshCodeMask);
        // The page code is the tag's bits under kRefreshCodeMask; a code with no page, or spcNone,
        // reaches no page.
        if (page && IsPageShown(page)) page->HandleRefresh(done);
        return;
    }
    // The first page in sheet order that owns the command takes the answer; a command no page owns
    // is dropped.
    for (TSettingsSubPage* page : pages_) {
        if (page->OwnsCommand(done.CmdName)) {
            page->HandleAnswer(done);
            return;
        }
    }
}

// Only a lost connection matters here; connecting leaves the backup bar alone.
void TSettingsPage::ConnectionChanged(bool connected) {
    // The exchange in progress ends with an error: the run stops there.
    if (!connected) backupBar_->Stop();
}

// ---- Model --------------------------------------------------------------------------

void TSettingsPage::RebuildForModel() {
    // Taken before the rebuild so the page can be kept if it stays shown, and so a change of
    // active page can be detected afterwards.
    TSettingsSubPage* before = ActivePage();
    // Blocks PageControl_SettingsChange while visibility changes move the current sheet, so no
    // page refreshes mid-rebuild.
    rebuilding_ = true;
    for (TSettingsSubPage* page : pages_) page->RebuildForModel();
    UpdateVisibility();
    // Hiding the current sheet lets the tab bar pick a neighbour: the first shown page takes over instead.
    if (before && IsPageShown(before)) {
        PageControl_Settings->setCurrentWidget(before);
    } else if (PageControl_Settings->count() > 0) {
        PageControl_Settings->setCurrentIndex(0);  // the bar holds shown pages only
    }
    rebuilding_ = false;
    // A page that had to give way: the one that takes its place refreshes.
    TSettingsSubPage* active = ActivePage();
    // Only a page that replaced the old one is shown; an active page that stayed sends no new
    // refresh. Example: the readers page was active and the new model hides it, so the first shown
    // page becomes active and refreshes.
    if (active != before && TabInFront()) ShowPage(active);
}

void TSettingsPage::UpdateVisibility() {
    // Applies each page's own model rule, replacing any earlier SetPageShown choice.
    for (std::size_t i = 0; i < pages_.size(); ++i) sheets_->SetShown(static_cast<int>(i), pages_[i]->VisibleForModel());
}

// ---- ISettingsHost ------------------------------------------------------------------

int TSettingsPage::Submit(std::string_view name, const std::vector<qd::TLooseValue>& args,
                          const std::vector<qd::TLooseValue>& tags) {
    const int error = host_.Engine().SubmitQueryValues(name, 4, args, tags);
    if (error == qd::qderr_CannelNotOpened) host_.ShowStatus(1, QStringLiteral("канал не открыт"));
    return error;
}

void TSettingsPage::SubmitRefresh(int tag) {
    // The tag alone carries the page code; the answer comes back through the get_version branch of
    // HandleAnswer.
    host_.Engine().SubmitQueryValues("get_version", 4, {}, {int32_t{tag}});
}

bool TSettingsPage::IsBusy() const { return host_.Engine().IsBusy(); }

void TSettingsPage::ShowStatus(int line, const QString& text) { host_.ShowStatus(line, text); }

void TSettingsPage::MessageLog(const QString& line) { host_.MessageLog(line); }

const qd::TCurrentModel& TSettingsPage::Model() const { return host_.Model(); }

// The loop count is the model's cap_Loops capability value.
int TSettingsPage::LoopCount() const { return host_.Model().Caps(qd::cap_Loops); }

bool TSettingsPage::ModelChosenByHand() const { return host_.Model().ChosenByHand(); }

void TSettingsPage::IdentifyController(const qd::TQDDataArray& answer, int error) {
    host_.IdentifyController(answer, error);
}

void TSettingsPage::ShowQdMode(const QString& text) { host_.ShowQdMode(text); }

void TSettingsPage::DoorModeRead(int mode) { host_.DoorModeRead(mode); }

std::optional<qd::TUdpTarget> TSettingsPage::UdpTarget() const { return host_.UdpTarget(); }

void TSettingsPage::MoveUdpTarget(const qd::TUdpTarget& target) { host_.MoveUdpTarget(target); }

void TSettingsPage::ApplyDoorMode(int mode) {
    // The page with code 3 receives the mode only when it is a TAccessPage; otherwise the mode is
    // ignored.
    if (auto* doors = dynamic_cast<TAccessPage*>(PageByCode(3))) doors->ApplyMode(mode);
}

int TSettingsPage::PollInterval() const { return host_.PollInterval(); }

void TSettingsPage::SetPollInterval(int ms) { host_.SetPollInterval(ms); }

bool TSettingsPage::IsConnected() const { return host_.IsConnected(); }

bool TSettingsPage::IsLoading() const { return host_.IsLoading(); }

int TSettingsPage::PageMode() const { return host_.PageMode(); }

qd::TDateTime TSettingsPage::Now() const { return host_.Now(); }

void TSettingsPage::ShowErrorBox(const QString& caption, const QString& text) { host_.ShowErrorBox(caption, text); }

void TSettingsPage::ShowInformation(const QString& caption, const QString& text) {
    host_.Dialogs().Information(caption, text);
}

bool TSettingsPage::AskYesNo(const QString& caption, const QString& text) {
    return host_.Dialogs().Question(caption, text);
}

}  // namespace app
