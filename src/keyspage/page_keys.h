// The "Ключи" tab: the key list (SG_Keys shows the key table itself), its
// in-place editing and per-column menus, the list and file operations, and
// every key transfer with the controller. Its answers are those of group 5;
// rows read from the controller arrive through the pending key rows.
#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/main_page.h"
#include "app/pending_rows.h"
#include "app/qd243_guards.h"
#include "keys/key_compare.h"
#include "keys/key_list_ops.h"
#include "keys/key_runs.h"
#include "keys/key_table.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace widgets {
class TStringGrid;
}

namespace app {

class TKeyTableSource;

class TKeysPage : public TMainPage, private qd::IKeyRunHost {
    Q_OBJECT
public:
    TKeysPage(IMainHost& host, TPendingRows& pending, QWidget* parent = nullptr);
    ~TKeysPage() override;

    void PageShow() override { TabSheet_KeysShow(); }
    void HandleAnswer(const qd::TQueryDone& done) override { runs_.Handle(done); }
    void RebuildForModel() override;
    void ConnectionChanged(bool connected) override;

    // The frame dropped its queue (tab switch): a key run in progress ends visibly.
    void QueueDropped(const QString& reason);

    qd::TKeyTable& Table() { return table_; }
    const qd::TKeyCounts& Counts() const { return counts_; }
    // The key counter of the QD2.43 walks and writes (-1 until a walk starts).
    int& KeyCounter() override { return keyCounter_; }
    void OnQD243KeySent() {
        if (keyCounter_ >= 0) ++keyCounter_;
    }
    void SetGuardSource(std::function<TQd243Guards()> guards) { guards_ = std::move(guards); }
    // The time picker of "Выбрать время ..." (tests answer it): takes and
    // returns "HH:MM"; nothing when cancelled.
    using TTimePicker = std::function<std::optional<QString>(const QString& time)>;
    void SetTimePicker(TTimePicker picker) { timePicker_ = std::move(picker); }

    // Fills PopupMenu_Keys for a data cell (the context menu without showing it).
    QMenu* BuildKeysMenu(int col, int row);
    QMenu* KeysMenu() const { return PopupMenu_Keys; }

    // Recount and number refresh (after loads, new keys, edits, appends).
    void RefreshList();
    // Recount only (after the desktop reader's keys are appended).
    void RecountList() { Recount(); }

signals:
    // Entry points of the key dialogs: editor for the selected rows, the
    // desktop reader, the key search.
    void editorRequested(int row);
    void readerDialogRequested();
    void searchDialogRequested();

public slots:
    void TabSheet_KeysShow();
    void Btn_KeysNewClick();
    void Btn_KeysAdd();
    void Btn_KeysClearClick();
    void Btn_KeysSwabClick();
    void Btn_FindKeyClick();
    void Btn_KeysFromQDClick();
    void Btn_KeysToQDClick();
    void Btn_KeysQDEraseClick();
    // The list against the controller's keys: a read that leaves the list
    // as it is, then the rows marked; and a write of only what differs.
    void Btn_KeysCompareClick();
    void Btn_KeysWriteDiffClick();
    void Btn_KeysFromFileClick();
    void Btn_KeysToFileClick();
    void Btn_KeysStopClick();
    void StaticText_KeysCountClick();
    void StaticText_KeysCountDblClick();
    void StaticText_KeysCountQDClick();
    void SG_KeysDblClick(int col, int row);
    void SG_KeysKeyDown();  // Ctrl+A
    void SG_KeysEditingDone(int col, int row);
    void SG_KeysContextPopup(int col, int row, const QPoint& globalPos);
    void MenuKeys_EditClick();
    void MenuKeys_SetDefaultClick();
    void MenuKeys_DelClick();
    void MenuKeys_DelFromQDClick();
    void MenuKeys_DelFromListClick();
    void MenuKeys_ResetAPBClick();
    void MenuKeys_GetAPBClick();
    void MenuKeys_FindInQDClick();
    void MenuKeys_OnSelectDate();
    void MenuKeys_OnSelectTime();
    void MenuKeys_OnNow0000();
    void MenuKeys_OnNow2359();
    void MenuKeys_OnNow();
    void MenuKeys_On0000();
    void MenuKeys_On2359();
    void MenuKeys_On01012010_0000();
    void MenuKeys_On31122038_2359();
    void MenuKeys_OnMaskX();
    void MenuKeys_OnValX();
    void MenuKeys_OnOptX();
    void MenuKeys_OnSchSelect();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // qd::IKeyRunHost
    int Submit(std::string_view name, const qd::TQDDataArray& args, const qd::TQDDataArray& tags) override;
    int SubmitKeyWrite(std::string_view name, std::shared_ptr<const qd::TKeyWriteList> list) override;
    void SearchLog(const std::string& line) override;
    void Status2(const std::string& text) override;
    void ShowCountQD(const std::string& text) override;
    void ShowApb(const std::string& text) override;
    bool KeysPageActive() const override;
    std::string NowText() const override;
    void ClearPendingRows() override;
    void AddPendingRow(const std::string& rowText) override { pending_.Add(QString::fromStdString(rowText)); }
    void RunningChanged(bool running) override;
    void KeyRecordRead(const qd::TQDDataArray& items) override;
    void RunEnded(qd::TKeyRunKind run, bool ok) override;

    // The compare and its write of differences (page_keys_compare.cpp).
    enum class TCompareStep { None, Reading, Deleting, Writing };
    void ShowCompare();
    void DropCompare();
    void CompareRead(bool ok);
    void StartDiffWrite();
    void DiffRunEnded(qd::TKeyRunKind run, bool ok);
    void UpdateCompareButtons();

    void BuildControls();
    void Recount();
    void ShowCount();
    void OnRowsFlushed();
    bool IsQD243() const;
    void UpdateSendButtons();
    QList<int> MenuRows() const;  // data rows (0-based) the selection-wide items act on
    // The key of the single-key commands: the right-clicked row's code, or a box naming the bad text.
    std::optional<uint64_t> MenuKeyCode();
    void DeleteKeys(bool removeRows);
    void SetMenuCell(const QString& text);
    QString MenuCell() const;
    void ReopenMenu();
    QString EditorText(int col, const QString& cell) const;
    QString CommitText(int col, int row, const QString& text);
    QString KeyFileDir() const;

    TPendingRows& pending_;
    qd::TKeyTable table_;
    std::unique_ptr<TKeyTableSource> source_;
    qd::TKeyRuns runs_;
    qd::TKeyCounts counts_;
    qd::TKeyCounter counter_;
    bool countStale_ = true;  // the table changed other than by appends since the last count
    int keyCounter_ = -1;
    std::function<TQd243Guards()> guards_;
    TTimePicker timePicker_;
    QString lastKeyFile_;
    int menuRow_ = -1;  // grid row of the last right click or double click on column 0
    int menuCol_ = -1;
    QPoint menuPos_;
    bool bulk_ = false;
    TCompareStep compareStep_ = TCompareStep::None;
    qd::TKeyRecordKind compareKind_ = qd::TKeyRecordKind::None;
    std::vector<qd::TKeyValues> compareValues_;  // the controller's keys, as read
    std::optional<qd::TKeyCompareResult> compare_;  // dropped when the list changes
    qd::TQDDataArray diffWrite_;  // written once the keys only in the controller are gone
    std::size_t diffDeleted_ = 0;
    std::size_t diffWritten_ = 0;

public:
    QLabel* Label20 = nullptr;
    QLabel* StaticText_KeysCountQD = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* StaticText_KeysCount = nullptr;
    QPushButton* Btn_KeysSwab = nullptr;
    QPushButton* Btn_KeysNew = nullptr;
    QPushButton* Btn_KeysFromClipboard = nullptr;
    QToolButton* Btn_FindKey = nullptr;
    QPushButton* Btn_KeysFromQD = nullptr;
    QPushButton* Btn_KeysToQD = nullptr;
    QPushButton* Btn_KeysQDErase = nullptr;
    QPushButton* Btn_KeysCompare = nullptr;
    QPushButton* Btn_KeysWriteDiff = nullptr;
    QPushButton* Btn_KeysFromFile = nullptr;
    QPushButton* Btn_KeysToFile = nullptr;
    QPushButton* Btn_KeysClear = nullptr;
    QPushButton* Btn_KeysStop = nullptr;
    widgets::TStringGrid* SG_Keys = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label_KeyAPB = nullptr;
    QMenu* PopupMenu_Keys = nullptr;
};

}  // namespace app
