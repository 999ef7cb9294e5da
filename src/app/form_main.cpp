/*
 * Builds and runs the main window: a channel panel beside a tab control of pages, a status bar,
 * log windows, and the timers that drive polling and flushing. The constructor wires the engine's
 * logs, decoders and completion callback to the window, builds the widgets, reads early settings,
 * fills the port lists, starts the poller and flusher, and only then loads settings. The
 * destructor stops all of these and closes the channel before the widgets are deleted. Every
 * exchange reports through OnQueryDone, which tracks line errors and passes the answer to the page
 * matching its group. Timer1 polls with a query chosen by pageMode_, which RunShowHandler sets
 * from the tab shown. Status texts and log lines gather in sinks_ and reach the screen through a
 * 16 ms single-shot frame timer.
 */
#include "app/form_main.h"
#include "keyspage/key_dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/channel_panel.h"
#include "app/log_windows.h"
#include "app/page_about.h"
#include "events/page_events.h"
#include "app/page_inert.h"
#include "keyspage/page_keys.h"
#include "app/page_settings.h"
#include "status/page_status.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/settings_file.h"
#include "app/status_bar.h"
#include "device/qd_answer_texts.h"
#include "device/qd_firmware.h"
#include "device/qd_model.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"
#include "widgets/tab_sheets.h"
#include "widgets/fit_layout.h"

namespace app {

namespace {

// Converts the engine's std::string texts to QString, reading them as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// What identification needs of the window.
class TFormMain::TIdentifyAdapter : public qd::IIdentifyHost {
public:
    explicit TIdentifyAdapter(TFormMain& form) : form_(form) {}
    bool EncryptionOn() const override { return form_.EncryptionOn(); }
    void ShowErrorBox(const std::string& caption, const std::string& text) override {
        // The settings poll identifies every 500 ms: while one box is open the
        // ticks go on, and without this guard their boxes would stack.
        if (boxOpen_) return;
        boxOpen_ = true;
        form_.ShowErrorBox(Q(caption), Q(text));
        boxOpen_ = false;
    }
    void SearchLog(const std::string& line) override { form_.SearchLog(Q(line)); }
    void ShowMarker(bool visible) override { form_.ShowModelMarker(visible); }
    // The third flag from identification is not passed on. The door configuration and the
    // type-list flag go to the window unchanged.
    void ApplyModel(uint16_t code, int doorConfig, bool, bool fromTypeList) override {
        form_.ApplyModel(code, doorConfig, fromTypeList);
    }

private:
    TFormMain& form_;
    bool boxOpen_ = false;
};

// A null dialog service is replaced by the real Qt dialogs, modal over this window.
TFormMain::TFormMain(const TProgramFiles& files, std::unique_ptr<IDialogService> dialogs, QWidget* parent)
    : QMainWindow(parent),
      files_(files),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<TQtDialogService>(this)),
      engine_(clock_, [this](const qd::TQueryDone& done) { OnQueryDone(done); }),
      poller_(engine_),
      flusher_([this] { FlushPendingRows(); }),
      identify_(std::make_unique<TIdentifyAdapter>(*this)) {
    // FormCreate.
    loading_ = true;
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("ZelvarProg [2021/08/16]"));

    // Engine debug lines go straight to the sinks. Search-log lines and firmware-transfer lines go
    // through SearchLog.
    engine_.SetDebugLog([this](const std::string& line) { sinks_.DebugLog(line); });
    engine_.SetSearchLog([this](const std::string& line) { SearchLog(Q(line)); });
    engine_.SetAnswerDecoders(qd::ApplyAnswerDecoders);
    engine_.SetFirmwareTransfer(
        std::make_shared<qd::TFirmwareTransfer>([this](const std::string& line) { SearchLog(Q(line)); }));

    BuildWindow();

    // Our own settings that must be known before the lists are built.
    TSettingsFile early;
    // An unreadable file leaves d2xxLibrary_ unchanged. A file without the key sets it to an empty
    // string.
    if (early.Load(files_.Settings())) d2xxLibrary_ = early.Value(QStringLiteral("D2xxLibrary")).value_or(QString());

    PageControl1->setVisible(true);
    panel_->FillComPortList();
    // The D2XX port list is filled only when the library loads.
    if (panel_->LoadD2xx(d2xxLibrary_)) panel_->FillD2xxPortList();
    ReadListFiles();
    poller_.Start();
    flusher_.Start();
    LoadSettings();
    // loading_ stays true until the saved settings are applied. Connect checks it and skips
    // reshowing the active tab during construction.
    loading_ = false;
}

TFormMain::~TFormMain() {
    destroying_ = true;
    sinks_.SetBatching({});  // what waits goes to the views while they exist
    // The poll timer, poller and flusher stop before the channel closes and is dropped. The status
    // view is detached because the status bar is deleted with the central widget below.
    Timer1->stop();
    poller_.Stop();
    flusher_.Stop();
    engine_.CloseChannel();
    engine_.SetChannel(nullptr);
    sinks_.SetStatusView(nullptr);
    // The controls go while the window is whole: focus changes on the way
    // out reach handlers that check destroying_.
    search_.reset();
    // takeCentralWidget hands over ownership, so deleting it destroys the panel, pages and status
    // bar now, while the window's other members are still valid.
    delete takeCentralWidget();
    form2_.reset();
    formErrors_.reset();
}

void TFormMain::BuildWindow() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Panel_Main"));
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The channel panel sits beside a splitter the user can drag narrower or
    // collapse to give a small screen to the tabs.
    auto* splitter = new QSplitter(Qt::Horizontal, central);
    splitter->setObjectName(QStringLiteral("Splitter_Main"));
    splitter->setChildrenCollapsible(true);
    panel_ = new TChannelPanel(sinks_, splitter);
    panel_->onErrorBox = [this](const QString& caption, const QString& text) { ShowErrorBox(caption, text); };
    panel_->CB_QDType->clear();
    // Each entry is converted with its explicit length, so it needs no terminating null.
    for (const auto& item : qd::TypeList()) panel_->CB_QDType->addItem(QString::fromUtf8(item.item.data(), static_cast<qsizetype>(item.item.size())));
    // No type is selected until identification or the operator picks one.
    panel_->CB_QDType->setCurrentIndex(-1);

    PageControl1 = new QTabWidget(splitter);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Kept hidden while being built. The constructor shows it before filling the lists.
    PageControl1->setVisible(false);
    splitter->addWidget(panel_);
    splitter->addWidget(PageControl1);
    // The panel keeps its width, and the tabs take any extra space.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    outer->addWidget(splitter, 1);

    statusBar_ = new TStatusBar(central);
    outer->addWidget(statusBar_);
    sinks_.SetStatusView(statusBar_);
    setCentralWidget(central);

    BuildSearchParts();
    statusPage_ = new TStatusPage(*this, PageControl1);
    eventsPage_ = new TEventsPage(*this, pendingEvents_, PageControl1);
    settingsPage_ = new TSettingsPage(*this, PageControl1);
    keysPage_ = new TKeysPage(*this, pendingKeys_, PageControl1);
    // The lambda returns a copy of guards_ at each call, so the keys page always sees the current
    // value.
    keysPage_->SetGuardSource([this] { return guards_; });
    engine_.SetQD243KeySentHook([this] {
        if (keysPage_) keysPage_->OnQD243KeySent();
    });
    // Checked at each call, so a model change takes effect without rewiring. Extended records
    // apply only when cap_FourReaders equals 1.
    engine_.SetExtendedKeyRecords([this] { return model_.Caps(qd::cap_FourReaders) == 1; });
    TMainPage* sch = MakeSchedulesPage(*this, PageControl1);
    TMainPage* holidays = MakeHolidaysPage(*this, PageControl1);
    aboutPage_ = new TAboutPage(*this, PageControl1);
    // A page larger than the window scrolls instead of widening the window past the
    // screen; the settings tab scrolls each of its pages itself.
    widgets::EmbedInScrollArea(panel_, Qt::Vertical);
    for (QWidget* page : {searchTab_, static_cast<QWidget*>(statusPage_), static_cast<QWidget*>(eventsPage_),
                          static_cast<QWidget*>(keysPage_), static_cast<QWidget*>(sch), static_cast<QWidget*>(holidays),
                          static_cast<QWidget*>(aboutPage_)})
        widgets::EmbedInScrollArea(page);
    eventsPage_->AttachResetMenu(statusPage_);  // Label_IsNewMessages: "Сделать все события новыми"

    tabs_ = new widgets::TTabSheets(PageControl1);
    tabs_->Add(searchTab_, QStringLiteral("Поиск"));
    tabs_->Add(statusPage_, QStringLiteral("Состояние"));
    tabs_->Add(eventsPage_, QStringLiteral("События"));
    tabs_->Add(settingsPage_, QStringLiteral("Настройки"));
    tabs_->Add(keysPage_, QStringLiteral("Ключи"));
    tabs_->Add(sch, QStringLiteral("Сменные графики"));
    tabs_->Add(holidays, QStringLiteral("Выходные"));
    tabs_->Add(aboutPage_, QStringLiteral("О программе"));
    // Once sheets are hidden, bar positions differ from TMainTab indexes. This is why
    // PageControl1Change maps through LogicalAt.
    tabs_->SetShown(tabSch, false);
    tabs_->SetShown(tabHolidays, false);
    // pages_ is indexed by TMainTab, in the order the sheets were added. The search slot is null,
    // and every loop and handler over pages_ skips nulls.
    pages_ = {nullptr, statusPage_, eventsPage_, settingsPage_, keysPage_, sch, holidays, aboutPage_};

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer_FlushSLtoSG = new QTimer(this);
    Timer_FlushSLtoSG->setObjectName(QStringLiteral("Timer_FlushSLtoSG"));
    Timer_FlushSLtoSG->setInterval(100);
    Timer_Cmd1sec = new QTimer(this);  // disabled and unused
    Timer_Cmd1sec->setObjectName(QStringLiteral("Timer_Cmd1sec"));
    // Exchanges finish thousands of times a second: their status texts and log
    // lines gather in the sinks and reach the labels and log windows once a
    // screen frame, so no exchange pays for a layout or a repaint.
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    frameTimer_->setInterval(16);
    connect(frameTimer_, &QTimer::timeout, this, &TFormMain::FlushStatusAndLogs);
    // The sinks call this when output gathers. The frame timer then runs FlushStatusAndLogs once
    // it fires.
    sinks_.SetBatching([this] { frameTimer_->start(); });

    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    connect(Timer_FlushSLtoSG, &QTimer::timeout, this, &TFormMain::FlushPendingRows);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TFormMain::PageControl1Change);
    connect(panel_->CB_Connected, &QCheckBox::toggled, this, &TFormMain::CB_ConnectedChange);
    connect(panel_->CB_QDType, qOverload<int>(&QComboBox::activated), this, &TFormMain::CB_QDTypeChange);
    // Catches type names typed into the editable box. Names picked from the list arrive through
    // activated instead.
    connect(panel_->CB_QDType->lineEdit(), &QLineEdit::editingFinished, this, &TFormMain::CB_QDTypeEditingDone);
    connect(panel_, &TChannelPanel::encryptionChanged, this, [this](bool on) { engine_.SetEncryption(on); });
    connect(statusBar_, &TStatusBar::errorsClicked, this, &TFormMain::Lbl_ErrorsClick);
    connect(statusBar_, &TStatusBar::debugViewClicked, this, &TFormMain::Btn_DbgViewClick);

    // The design size, or the screen when that is smaller (the settings file may
    // place the window later); the toolkit chooses where it opens.
    resize(FitToScreens(QRect(0, 0, 1000, 640), ScreenAreas(), minimumSizeHint()).size());
}

void TFormMain::CreateLogWindows() {
    // Each window is created once. Later calls keep the existing ones.
    if (!form2_) form2_ = std::make_unique<TForm2>(sinks_);
    if (!keyDialogs_) keyDialogs_ = new TKeyDialogs(*this);
    if (!formErrors_) formErrors_ = std::make_unique<TFormErrors>(sinks_);
}

// ---- IMainHost ----------------------------------------------------------------------

void TFormMain::ShowStatus(int line, const QString& text) { sinks_.ShowStatus(line, text.toStdString()); }

void TFormMain::DebugLog(const QString& line) { sinks_.DebugLog(line.toStdString()); }

qd::TChannelKind TFormMain::ChannelKind() const { return panel_->Kind(); }

QComboBox* TFormMain::AddressBox() { return panel_->CB_A485; }

void TFormMain::SetLastAddressText(const QString& text) { panel_->SetLastA485Text(text); }

void TFormMain::ShowSearchTab() { ShowTab(tabSearch); }

void TFormMain::ShowTab(TMainTab tab) { tabs_->ShowSheet(tab); }

bool TFormMain::IsTabShown(TMainTab tab) const { return tabs_->IsShown(tab); }

int TFormMain::TabIndex(TMainTab tab) const { return tabs_->BarIndexOf(tab); }

int TFormMain::CurrentTab() const { return tabs_->Current(); }

// Only the tab bar is disabled, so the current page stays usable while switching tabs is blocked.
void TFormMain::SetTabsEnabled(bool enabled) { PageControl1->tabBar()->setEnabled(enabled); }

void TFormMain::ReshowActiveTab() { RunShowHandler(CurrentTab()); }

void TFormMain::ClearEventList() { eventsPage_->ClearEvents(); }

void TFormMain::ShowQdMode(const QString& text) {
    panel_->Label_QDMode->setText(text);
    panel_->Label_QDMode->setVisible(true);
    panel_->Label_Mode->setVisible(true);
}

void TFormMain::DoorModeRead(int mode) {
    statusPage_->ApplyDoorMode(mode);
    settingsPage_->ApplyDoorMode(mode);
}

bool TFormMain::EncryptionOn() const { return panel_->EncryptionOn(); }

void TFormMain::SetDialogService(std::unique_ptr<IDialogService> dialogs) {
    // As in the constructor, null restores the real dialogs.
    dialogs_ = dialogs ? std::move(dialogs) : std::make_unique<TQtDialogService>(this);
}

void TFormMain::ShowErrorBox(const QString& caption, const QString& text) { dialogs_->Error(caption, text); }

void TFormMain::ShowModelMarker(bool visible) { panel_->Label_QDTypeAA->setVisible(visible); }

qd::IIdentifyHost& TFormMain::IdentifyHost() { return *identify_; }

bool TFormMain::IsConnected() const { return engine_.IsChannelOpen(); }

int TFormMain::PollInterval() const { return Timer1->interval(); }

void TFormMain::SetPollInterval(int ms) { Timer1->setInterval(ms); }

// Uses the injected clock when one is set, and the system time otherwise.
qd::TDateTime TFormMain::Now() const { return now_ ? now_() : qd::NowDateTime(); }

void TFormMain::SetNow(std::function<qd::TDateTime()> now) {
    now_ = std::move(now);
    // The engine gets the same function, so its times match the window's.
    engine_.SetNow(now_);
}

void TFormMain::MessageLog(const QString& line) { sinks_.MessageLog(line.toStdString()); }

void TFormMain::IdentifyController(const qd::TQDDataArray& answer, int error) {
    qd::IdentifyController(*identify_, answer, error);
}

// ---- Identification ---------------------------------------------------------------

void TFormMain::ApplyModel(uint16_t code, int doorConfig, bool fromTypeList) {
    qd::ApplyModelIdentity(*this, model_, code, doorConfig, fromTypeList);
}

void TFormMain::ShowUnknownType(bool visible) { panel_->Label_UnknownQDType->setVisible(visible); }

void TFormMain::SelectType(int index) {
    QComboBox* box = panel_->CB_QDType;
    // Signals are blocked so that a selection made by code does not start a model change. An index
    // of -1 also clears any typed text.
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
    if (index < 0) box->setEditText(QString());
    box->update();
}

void TFormMain::ShowMode(const std::optional<std::string>& text) {
    if (text) panel_->Label_QDMode->setText(Q(*text));
    // When there is no text, both labels are hidden and the old text is kept.
    panel_->Label_QDMode->setVisible(text.has_value());
    panel_->Label_Mode->setVisible(text.has_value());
}

void TFormMain::RebuildForModel() {
    // For QD243 models (family cap -2) the events and settings tabs are hidden before the pages
    // rebuild.
    const bool qd243 = model_.Caps(qd::cap_Family) == -2;
    UpdateEncryptionBox();
    tabs_->SetShown(tabEvents, !qd243);
    tabs_->SetShown(tabSettings, !qd243);
    for (TMainPage* page : pages_)
        if (page) page->RebuildForModel();
    // Emitted only after every page has rebuilt for the new model.
    emit modelChanged(model_.Code());
}

void TFormMain::UpdateEncryptionBox() {
    panel_->SetEncryptionAvailable(model_.Caps(qd::cap_Encryption) != 0, rc4TableSet_);
}

void TFormMain::CB_QDTypeChange(int index) {
    // Indexes without a code do nothing. A list choice always applies door configuration 2, with
    // fromTypeList set.
    if (const auto code = qd::TypeListCode(index)) ApplyModel(*code, 2, true);
}

void TFormMain::CB_QDTypeEditingDone() {
    QComboBox* box = panel_->CB_QDType;
    const QString text = box->currentText();
    // Empty text, or text already in the list, is ignored. Only new text is parsed into a code.
    if (text.isEmpty() || box->findText(text) >= 0) return;
    if (const auto code = qd::CodeFromTypedText(text.toStdString())) ApplyModel(*code, 2, true);
}

// ---- Answers ------------------------------------------------------------------------

void TFormMain::OnQueryDone(const qd::TQueryDone& done) {
    if (destroying_) return;
    // Group -1 reports line errors. A frame error raises lineErrors_ straight to 3, while length
    // and checksum errors add one each up to 3. For example, two checksum errors leave it at 2
    // with no indicator, and a third shows it. Any line error restarts the good-exchange count,
    // and other group -1 codes change nothing.
    if (done.Group == -1) {
        if (done.ErrorCode == qd::qderr_LineFrame) {
            if (lineErrors_ < 3) lineErrors_ = 3;
        } else if (done.ErrorCode == qd::qderr_RxMinLen || done.ErrorCode == qd::qderr_RxFCS) {
            if (lineErrors_ < 3) ++lineErrors_;
        } else {
            return;
        }
        if (lineErrors_ == 3) statusBar_->ShowLineErrors(true);
        goodExchanges_ = 0;
        return;
    }
    // Once the indicator is shown, ten good exchanges are counted. The eleventh clears lineErrors_
    // and hides the indicator.
    if (lineErrors_ > 2) {
        if (goodExchanges_ < 10) {
            ++goodExchanges_;
        } else {
            lineErrors_ = 0;
            statusBar_->ShowLineErrors(false);
        }
    }
    // A progress report only updates the status line and is not passed to any page.
    if (!done.Done) {
        ShowStatus(1, QStringLiteral("Обмен с контроллером ..."));
        if (done.ErrorCode != 0) ShowStatus(1, Q(qd::QueryErrorText(done.ErrorCode)));
        return;
    }
    if (done.ErrorCode != 0) {
        const QString text = Q(done.ErrorText.empty() ? qd::QueryErrorText(done.ErrorCode) : done.ErrorText);
        // Nack4 is shown as completed and is not written to the message log.
        ShowStatus(1, done.ErrorCode == qd::qderr_Nack4 ? QStringLiteral("Завершено") : text);
        if (done.ErrorCode != qd::qderr_Nack4)
            sinks_.MessageLog(done.QueryText + " : " + qd::DoneErrorText(done));
        if (done.ErrorCode == qd::qderr_CannelNotOpened && !engine_.IsChannelOpen()) {
            // The port or adapter went away: "Подключить" follows the channel.
            // Not from inside the engine's report: disconnecting closes the engine's channel.
            QTimer::singleShot(0, this, [this] {
                if (!destroying_ && !engine_.IsChannelOpen() && panel_->CB_Connected->isChecked())
                    panel_->CB_Connected->setChecked(false);
            });
        }
    } else {
        ShowStatus(1, QStringLiteral("OK"));
    }
    // Groups match the numbers given to SubmitQuery, so poll answers reach the page that asked.
    // Groups not listed go nowhere.
    switch (done.Group) {
        case 0: HandleSearchAnswer(done); break;
        case 2: statusPage_->HandleAnswer(done); break;
        case 3: eventsPage_->HandleAnswer(done); break;
        case 4: settingsPage_->HandleAnswer(done); break;
        case 5: keysPage_->HandleAnswer(done); break;
        default: break;
    }
}

// ---- Polling ------------------------------------------------------------------------

void TFormMain::Timer1Timer() {
    // The timer stops itself once the channel is closed. Connect starts it again.
    if (!engine_.IsChannelOpen()) {
        Timer1->stop();
        return;
    }
    switch (pageMode_) {
        case pmStatus:
            // The status poll is skipped during a firmware update or while the engine is busy.
            // QD243 models are asked for their version instead of the time.
            if (!statusPage_->FirmwareUpdating() && !engine_.IsBusy())
                engine_.SubmitQuery(model_.IsQD243() ? "!QD243_get_version" : "!get_time", 2);
            Timer1->setInterval(1000);
            break;
        case pmEvents:
            // The events poll is submitted even when the engine is busy.
            engine_.SubmitQuery("!get_events_info", 3);
            Timer1->setInterval(500);
            break;
        case pmSettings:
            Timer1->setInterval(500);
            if (settingsPage_->ReadersPageActive())
                engine_.SubmitQueryValues("!get_version", 4, {}, {int32_t{2}, int32_t{0}});
            // A pending outputs refresh runs only when the engine is idle, so it waits for a later
            // tick otherwise.
            if (settingsPage_->OutputsRefreshPending() && !engine_.IsBusy()) settingsPage_->RunOutputsRefresh();
            break;
        default:
            Timer1->setInterval(1000);
            break;
    }
}

// ---- Tabs ---------------------------------------------------------------------------

void TFormMain::PageControl1Change(int barIndex) {
    if (destroying_ || !tabs_) return;
    const int index = tabs_->LogicalAt(barIndex);
    // A shownTab_ outside the tab range hides nothing.
    if (shownTab_ >= 0 && shownTab_ < tabCount && pages_[static_cast<std::size_t>(shownTab_)])
        pages_[static_cast<std::size_t>(shownTab_)]->PageHide();
    shownTab_ = index;
    RunShowHandler(index);
}

// `index` is a TMainTab.
void TFormMain::RunShowHandler(int index) {
    // Maps each TMainTab to a page mode. Schedules and holidays have -1, which keeps the previous
    // pageMode_, so polling continues as for the last tab shown. For example, index 5 leaves the
    // mode unchanged, while the about tab polls like search.
    static constexpr int kModes[tabCount] = {pmSearch, pmStatus, pmEvents, pmSettings, pmKeys, -1, -1, pmSearch};
    if (index < 0 || index >= tabCount) return;
    if (kModes[index] >= 0) pageMode_ = kModes[index];
    engine_.WaitIdle(100);
    // The keys page is told its queue was dropped, with the tab change as the reason.
    if (keysPage_) keysPage_->QueueDropped(QStringLiteral("смена вкладки"));
    ShowStatus(1, QString());
    ShowStatus(2, QString());
    if (TMainPage* page = pages_[static_cast<std::size_t>(index)]) page->PageShow();
}

// ---- Log windows and pending rows ---------------------------------------------------

void TFormMain::Lbl_ErrorsClick() { sinks_.ShowMessages(); }

void TFormMain::Btn_DbgViewClick() {
    // The debug window exists only after CreateLogWindows.
    if (!form2_) return;
    form2_->show();
    form2_->raise();
}

void TFormMain::FlushPendingRows() {
    pendingEvents_.Flush();
    pendingKeys_.Flush();
    FlushStatusAndLogs();
}

void TFormMain::FlushStatusAndLogs() {
    // Runs from the frame timer and from FlushPendingRows. It stops the frame timer because this
    // flush covers what that timer was waiting to show.
    frameTimer_->stop();
    // A read that has just ended shows its last rows at once rather than at
    // the next flush period; while exchanges run, rows keep their period.
    if (!engine_.IsBusy() && engine_.QueueSize() == 0) {
        pendingEvents_.Flush();
        pendingKeys_.Flush();
    }
    sinks_.Flush();
}

// ---- Closing ------------------------------------------------------------------------

void TFormMain::closeEvent(QCloseEvent* event) {
    // Settings are saved before the log windows are hidden. The close is always accepted.
    SaveAll();
    if (form2_) form2_->hide();
    if (formErrors_) formErrors_->hide();
    event->accept();
}

}  // namespace app
