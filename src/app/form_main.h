// TFormMain: the program's main window. It composes the left channel panel,
// the status bar and the tab set PageControl1 (one class per tab), owns the
// query engine with its pacing timers, dispatches every finished query to the
// tab of its answer group, polls the tab in front, connects and disconnects,
// and keeps its state in the settings file and the list files.
#pragma once

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

#include "app/dialog_service.h"
#include "app/main_host.h"
#include "app/pending_rows.h"
#include "app/program_files.h"
#include "app/qd243_guards.h"
#include "app/settings_file.h"
#include "channels/qd_log.h"
#include "channels/qd_pacing.h"
#include "device/qd_identify.h"
#include "device/qd_model.h"
#include "protocol/qd_engine.h"

class QGroupBox;
class QPlainTextEdit;
class QTabWidget;
class QTimer;

namespace widgets {
class TTabSheets;
}

namespace app {

class TAboutPage;
class TChannelPanel;
class TEventsPage;
class TForm2;
class TFormErrors;
class TKeyDialogs;
class TKeysPage;
class TMainPage;
class TSettingsPage;
class TStatusBar;
class TSearchLogic;
class TStatusPage;

// The main tabs in their order. Hidden tabs are taken out of PageControl1's bar, so these
// are not bar indexes: go through TFormMain::ShowTab / IsTabShown / CurrentTab / TabIndex.
enum TMainTab : int {
    tabSearch = 0, tabStatus, tabEvents, tabSettings, tabKeys, tabSch, tabHolidays, tabAbout, tabCount
};

class TFormMain : public QMainWindow, public IMainHost, private qd::IModelView {
    Q_OBJECT
public:
    // Creates the window as FormCreate does: lists, settings (which may connect).
    // Its dialogs go through `dialogs`; without one the real dialogs are shown.
    // Tests pass a TScriptedDialogs so that boxes raised while the window is
    // created (an unreadable settings file) are answered too.
    explicit TFormMain(const TProgramFiles& files, std::unique_ptr<IDialogService> dialogs = nullptr,
                       QWidget* parent = nullptr);
    ~TFormMain() override;

    // The debug log window, the key dialogs and the messages window, created
    // after the main window in this order.
    void CreateLogWindows();
    TForm2* Form2() const { return form2_.get(); }
    TFormErrors* FormErrors() const { return formErrors_.get(); }
    // The key editor, the key search and the desktop reader (created with the log windows).
    TKeyDialogs* KeyDialogs() const { return keyDialogs_; }

    // Replaces the dialog service (nullptr brings back the real dialogs).
    void SetDialogService(std::unique_ptr<IDialogService> dialogs);

    // The current version code of this window's model.
    uint16_t VersionCode() const { return model_.Code(); }

    // What FormClose does: stop the pacers and write the four files, each on its own.
    void SaveAll();

    // ---- IMainHost ------------------------------------------------------------------
    qd::TQDEngine& Engine() override { return engine_; }
    void ShowStatus(int line, const QString& text) override;
    void DebugLog(const QString& line) override;
    void SearchLog(const QString& line) override;
    const qd::TCurrentModel& Model() const override { return model_; }
    qd::TChannelKind ChannelKind() const override;
    bool DecimalA485() const override { return decimalA485_; }
    bool IsLoading() const override { return loading_; }
    bool IsConnected() const override;
    int PageMode() const override { return pageMode_; }
    int PollInterval() const override;
    void SetPollInterval(int ms) override;
    qd::TDateTime Now() const override;
    void MessageLog(const QString& line) override;
    void IdentifyController(const qd::TQDDataArray& answer, int error) override;
    QComboBox* AddressBox() override;
    void SetLastAddressText(const QString& text) override;
    void ShowSearchTab() override;
    void SetTabsEnabled(bool enabled) override;
    void ReshowActiveTab() override;
    void ClearEventList() override;
    void ApplyModel(uint16_t code, int doorConfig, bool fromTypeList) override;
    void ShowQdMode(const QString& text) override;
    void DoorModeRead(int mode) override;
    std::optional<qd::TUdpTarget> UdpTarget() const override;
    void MoveUdpTarget(const qd::TUdpTarget& target) override;
    bool EncryptionOn() const override;
    IDialogService& Dialogs() override { return *dialogs_; }
    void ShowErrorBox(const QString& caption, const QString& text) override;
    void ShowModelMarker(bool visible) override;

    // ---- Parts ----------------------------------------------------------------------
    qd::TLogSinks& Sinks() { return sinks_; }
    TChannelPanel* ChannelPanel() const { return panel_; }
    TStatusBar* StatusBar() const { return statusBar_; }
    QTabWidget* PageControl() const { return PageControl1; }
    // The main tabs by their TMainTab, whichever of them the bar holds now.
    void ShowTab(TMainTab tab);  // brings it to the front when it is shown
    bool IsTabShown(TMainTab tab) const;  // in the bar
    int TabIndex(TMainTab tab) const;  // its index in the bar; -1 while hidden
    int CurrentTab() const;  // the TMainTab in front; -1 if none
    TStatusPage* StatusPage() const { return statusPage_; }
    TEventsPage* EventsPage() const { return eventsPage_; }
    TSettingsPage* SettingsPage() const { return settingsPage_; }
    TKeysPage* KeysPage() const { return keysPage_; }
    TAboutPage* AboutPage() const { return aboutPage_; }
    TSearchLogic* Search() const { return search_.get(); }
    TPendingRows& PendingEventRows() { return pendingEvents_; }
    TPendingRows& PendingKeyRows() { return pendingKeys_; }
    const TProgramFiles& Files() const { return files_; }
    const TQd243Guards& Qd243Guards() const { return guards_; }
    QTimer* PollTimer() const { return Timer1; }
    // The window's local date-time source, shared with the engine ("@now");
    // an empty function brings back the system clock.
    void SetNow(std::function<qd::TDateTime()> now);

    // What identification needs of the window (IdentifyController).
    qd::IIdentifyHost& IdentifyHost();

    // The completion of every query (the engine's callback).
    void OnQueryDone(const qd::TQueryDone& done);

signals:
    // The current version code changed and the pages were rebuilt.
    void modelChanged(uint16_t code);

public slots:
    void Timer1Timer();
    void PageControl1Change(int barIndex);  // the bar index of the tab now in front
    void CB_ConnectedChange(bool checked);
    void CB_QDTypeChange(int index);
    void CB_QDTypeEditingDone();
    void Lbl_ErrorsClick();
    void Btn_DbgViewClick();
    // Shows what waits: the decoded rows in their grids, then the status
    // lines and the log windows.
    void FlushPendingRows();
    // The status lines and the log windows as they are now (the frame timer
    // does this at most once a screen frame).
    void FlushStatusAndLogs();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // qd::IModelView
    void ShowUnknownType(bool visible) override;
    void SelectType(int index) override;
    void ShowMode(const std::optional<std::string>& text) override;
    void RebuildForModel() override;

    class TIdentifyAdapter;

    void BuildWindow();
    void BuildSearchParts();
    void ReadListFiles();
    bool ReadListInto(const QString& path, QComboBox* box, const char* failure,
                      const std::function<bool(const QString&)>& accept = {});
    void LoadSettings();
    bool ApplySettings(const TSettingsFile& ini);
    TSettingsFile CollectSettings() const;
    bool WriteListFile(const QString& path, const QStringList& lines);
    void ApplyCurrentAddress();
    void LoadFoundList();
    bool SaveFoundList();
    void HandleSearchAnswer(const qd::TQueryDone& done);
    void RunShowHandler(int index);
    void Connect();
    void SetSearchButtonsEnabled(bool enabled);
    void Disconnect();
    void UpdateEncryptionBox();

    TProgramFiles files_;
    bool loading_ = true;
    bool destroying_ = false;

    std::unique_ptr<IDialogService> dialogs_;
    std::function<qd::TDateTime()> now_;
    qd::TCurrentModel model_;  // the model in use, changed only by ApplyModel
    qd::TLogSinks sinks_;
    qd::TSteadyClock clock_;
    qd::TQDEngine engine_;
    qd::TPollerThread poller_;
    qd::TFlusherThread flusher_;
    std::unique_ptr<TIdentifyAdapter> identify_;
    std::unique_ptr<TSearchLogic> search_;

    TPendingRows pendingEvents_;
    TPendingRows pendingKeys_;

    TChannelPanel* panel_ = nullptr;
    TStatusBar* statusBar_ = nullptr;
    QTabWidget* PageControl1 = nullptr;
    widgets::TTabSheets* tabs_ = nullptr;  // PageControl1's sheets in TMainTab order
    QWidget* searchTab_ = nullptr;
    TStatusPage* statusPage_ = nullptr;
    TEventsPage* eventsPage_ = nullptr;
    TSettingsPage* settingsPage_ = nullptr;
    TKeysPage* keysPage_ = nullptr;
    TAboutPage* aboutPage_ = nullptr;
    std::array<TMainPage*, tabCount> pages_{};
    QTimer* Timer1 = nullptr;
    QTimer* Timer_FlushSLtoSG = nullptr;
    QTimer* Timer_Cmd1sec = nullptr;
    QTimer* frameTimer_ = nullptr;  // one screen frame after the first text that waits

    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TFormErrors> formErrors_;
    TKeyDialogs* keyDialogs_ = nullptr;  // a child of this window

    int pageMode_ = pmSearch;
    int shownTab_ = -1;  // a TMainTab
    int lineErrors_ = 0;
    int goodExchanges_ = 0;
    bool decimalA485_ = false;
    int timeoutSetting_ = 100;
    int retrySetting_ = 5;  // as in the file; the engine is given at most its cap
    // Settings and list files that exist but could not be read: left as they are at close.
    QStringList unreadFiles_;

    // Settings of our own (kept in the same file).
    QString rc4Table_;
    bool rc4TableSet_ = false;
    QString d2xxLibrary_;
    TQd243Guards guards_;
    TSettingsFile otherKeys_;  // keys we do not know, written back unchanged
};

}  // namespace app
