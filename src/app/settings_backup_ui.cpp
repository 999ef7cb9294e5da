/*
 * Adds the interface for saving a controller's settings to a JSON file, writing them back from a
 * file, and comparing the controller with a file. It has a bar of buttons with a progress bar, a
 * restore dialog of group check boxes, and a difference tree used by both dialogs. The bar drives
 * a runner whose queries go through the host engine tagged with kRunTag, and HandleAnswer passes
 * the tagged answers back to it. The runner reports progress to the bar, and its finish callback
 * stores the report and queues OnFinished, which dispatches on job_. Restoring takes two runs: a
 * dry run over every group of the file, then a real run over the groups ticked in the dialog, both
 * using file_ and path_.
 */
#include "app/settings_backup_ui.h"

#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/main_host.h"
#include "backup/settings_file.h"

namespace app {

using namespace qd::backup;

namespace {

// Both overloads read the bytes as UTF-8; the view form passes an explicit length, so the view
// need not be null-terminated.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const QString kFilter = QStringLiteral("Настройки (*.json)");
const QString kBackupCaption = QStringLiteral("Сохранение настроек в файл");
const QString kRestoreCaption = QStringLiteral("Загрузка настроек из файла");
const QString kCompareCaption = QStringLiteral("Сравнение настроек с файлом");

// The Qt path is turned into the local file-name encoding, so the std::string that the snapshot
// functions open names the same file the dialog returned.
std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The four columns hold the group or record key, the field, the controller's value and the file's
// value; the tree can be selected but never edited.
QTreeWidget* MakeDiffTree(QWidget* parent, const QString& name) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setColumnCount(4);
    tree->setHeaderLabels({QStringLiteral("Группа / запись"), QStringLiteral("Поле"), QStringLiteral("В контроллере"),
                           QStringLiteral("В файле")});
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setAllColumnsShowFocus(true);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->setMinimumSize(560, 260);
    return tree;
}

// Returns the first report for the group, or null when the preview has none for it.
const TGroupReport* NoteOf(const std::vector<TGroupReport>& notes, TGroupId id) {
    for (const auto& n : notes)
        if (n.id == id) return &n;
    return nullptr;
}

}  // namespace

// ---- The differences tree ------------------------------------------------------------

void FillDiffTree(QTreeWidget* tree, const TDiff& diff, const std::vector<TGroupReport>& notes) {
    // The tree is cleared first, so a refill shows one comparison and never appends to an older
    // one.
    tree->clear();
    // Walking AllGroups, rather than diff.groups, fixes the order of the top items whatever order
    // the diff lists them in.
    for (const TGroupInfo& info : AllGroups()) {
        const TGroupDiff* g = nullptr;
        // Every match overwrites g, so if an id is repeated, the last entry wins.
        for (const auto& gd : diff.groups)
            if (gd.id == info.id) g = &gd;
        const TGroupReport* note = NoteOf(notes, info.id);
        // A group that is neither in the diff nor in the notes gets no item at all.
        if (!g && !note) continue;
        auto* top = new QTreeWidgetItem(tree);
        QString head = Q(info.title);
        head += QStringLiteral(": ");
        // The note's text is cut by the title's byte length plus two, dropping a leading "title: "
        // so the title is not repeated. For example, a 10-byte title drops 12 bytes.
        if (!g) {
            // Not read for this comparison: why (not in the file, the model lacks it, ...).
            head += Q(note->Text().substr(info.title.size() + 2));
        } else if (!g->leftMissing.empty() || !g->rightMissing.empty()) {
            // leftMissing is the file's side and rightMissing the controller's side; either one
            // makes the group uncomparable.
            head += QStringLiteral("не сравнить:");
            if (!g->leftMissing.empty()) head += QStringLiteral(" файл — ") + Q(g->leftMissing) + QLatin1Char(';');
            if (!g->rightMissing.empty())
                head += QStringLiteral(" контроллер — ") + Q(g->rightMissing) + QLatin1Char(';');
        } else if (g->Equal()) {
            head += QStringLiteral("совпадает");
        } else {
            // Shows the number of differing records that the group diff reports.
            head += QStringLiteral("различий: ") + QString::number(g->Differing());
        }
        top->setText(0, head);
        // Spanning all columns keeps the long header from being cut at the first column's width.
        top->setFirstColumnSpanned(true);
        // A group known only from a note has no records to list.
        if (!g) continue;
        for (const auto& r : g->records) {
            switch (r.state) {
                // Matching records are not shown; only changes appear under a group.
                case TRecordDiff::State::Same: break;
                case TRecordDiff::State::OnlyLeft:
                case TRecordDiff::State::OnlyRight: {
                    auto* row = new QTreeWidgetItem(top);
                    // Left is the file, so OnlyLeft means the record exists in the file but not in
                    // the controller, which fills columns 2 and 3 as "no" and "yes".
                    const bool inFile = r.state == TRecordDiff::State::OnlyLeft;
                    row->setText(0, Q(r.key));
                    row->setText(1, QStringLiteral("запись"));
                    row->setText(2, inFile ? QStringLiteral("нет") : QStringLiteral("есть"));
                    row->setText(3, inFile ? QStringLiteral("есть") : QStringLiteral("нет"));
                    break;
                }
                case TRecordDiff::State::Differs:
                    // Each differing field gets its own row repeating the record key. Right, the
                    // controller, goes in column 2 and left, the file, in column 3.
                    for (const auto& f : r.fields) {
                        auto* row = new QTreeWidgetItem(top);
                        row->setText(0, Q(r.key));
                        row->setText(1, Q(f.field));
                        row->setText(2, Q(f.right));
                        row->setText(3, Q(f.left));
                    }
                    break;
            }
        }
        // Only groups with rows open, so uncomparable or matching groups stay one line.
        top->setExpanded(top->childCount() > 0);
    }
    // Making the first group current gives keyboard users a starting point.
    if (tree->topLevelItemCount() > 0) tree->setCurrentItem(tree->topLevelItem(0));
}

// ---- The restore change list ---------------------------------------------------------

TSettingsRestoreDialog::TSettingsRestoreDialog(const TRunReport& preview, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_SettingsRestore"));
    setWindowTitle(kRestoreCaption);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Что изменится в контроллере. Записываются только отмеченные группы и только "
                       "отличающиеся записи; каждая запись читается обратно и сверяется."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    for (const auto& w : preview.warnings) {
        auto* warning = new QLabel(QStringLiteral("Внимание: ") + Q(w), this);
        warning->setObjectName(QStringLiteral("Label_Warning"));
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }
    TV_Changes = MakeDiffTree(this, QStringLiteral("TV_Changes"));
    TV_Changes->setAccessibleName(QStringLiteral("Изменения по группам"));
    // Without a diff in the preview the tree stays empty, but the check boxes below are still
    // built.
    if (preview.diff) FillDiffTree(TV_Changes, *preview.diff, preview.groups);
    layout->addWidget(TV_Changes, 1);

    auto* choose = new QLabel(QStringLiteral("Записать группы:"), this);
    layout->addWidget(choose);
    bool explicitChanged = false;
    for (const TGroupReport& g : preview.groups) {
        // Only groups the dry run would write get a box; skipped or matching groups cannot be
        // chosen.
        if (g.outcome != TGroupOutcome::WouldWrite) continue;
        const TGroupInfo& info = GroupInfo(g.id);
        auto* box = new QCheckBox(
            Q(info.title) + QStringLiteral(" (изменений: ") + QString::number(static_cast<int>(g.records.size())) + ')',
            this);
        box->setObjectName(QStringLiteral("CB_Group_") + Q(info.key));
        box->setAccessibleName(QStringLiteral("Записать группу «") + Q(info.title) + QStringLiteral("»"));
        // Groups marked explicitOnly start unticked and must be ticked by hand; any such group
        // also makes the hint below visible.
        box->setChecked(!info.explicitOnly);
        explicitChanged = explicitChanged || info.explicitOnly;
        connect(box, &QCheckBox::toggled, this, [this] { UpdateOk(); });
        layout->addWidget(box);
        // boxes_ keeps the order of preview.groups, which is the order ChosenGroups returns.
        boxes_.emplace_back(g.id, box);
    }
    Label_Hint = new QLabel(
        QStringLiteral("Ethernet и распределение памяти не отмечены: неверный IP-адрес оборвёт связь с "
                       "контроллером, а новое распределение памяти стирает все ключи и события. Отметьте их, "
                       "только если уверены."),
        this);
    Label_Hint->setObjectName(QStringLiteral("Label_Hint"));
    Label_Hint->setWordWrap(true);
    // The warning is shown only when at least one explicitOnly group was offered.
    Label_Hint->setVisible(explicitChanged);
    layout->addWidget(Label_Hint);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Записать"));
    Buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("Записать отмеченные группы"));
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(Buttons);
    // Run once here as well, so OK starts disabled when every box starts unticked, for example
    // when only explicitOnly groups would change.
    UpdateOk();
    TV_Changes->setFocus();
}

// Collects the ids of the ticked boxes in the order the boxes were created.
std::vector<TGroupId> TSettingsRestoreDialog::ChosenGroups() const {
    std::vector<TGroupId> out;
    for (const auto& [id, box] : boxes_)
        if (box->isChecked()) out.push_back(id);
    return out;
}

// Returns null for a group that was not offered.
QCheckBox* TSettingsRestoreDialog::GroupBox(TGroupId id) const {
    for (const auto& [gid, box] : boxes_)
        if (gid == id) return box;
    return nullptr;
}

// Writing nothing is not allowed: OK is enabled only while at least one group is ticked.
void TSettingsRestoreDialog::UpdateOk() { Buttons->button(QDialogButtonBox::Ok)->setEnabled(!ChosenGroups().empty()); }

// ---- The bar -------------------------------------------------------------------------

TSettingsBackupBar::TSettingsBackupBar(IMainHost& host, QWidget* parent)
    : QWidget(parent),
      host_(host),
      runner_([this](const std::string& cmd, const qd::TQDDataArray& args) {
          qd::TQDDataItem tag;
          tag.Value = kRunTag;
          // Each query carries one tag whose value is kRunTag, and HandleAnswer recognizes the
          // run's answers by that first tag.
          return host_.Engine().SubmitQuery(cmd, 4, args, {tag});
      }) {
    setObjectName(QStringLiteral("Panel_SettingsBackup"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto button = [&](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setAccessibleDescription(tip);
        layout->addWidget(b);
        return b;
    };
    Btn_SettingsBackup = button("Btn_SettingsBackup", QStringLiteral("Сохранить настройки в файл…"),
                                QStringLiteral("Прочитать все настройки контроллера и сохранить их в файл"));
    Btn_SettingsRestore =
        button("Btn_SettingsRestore", QStringLiteral("Загрузить настройки из файла…"),
               QStringLiteral("Показать, что изменится, и записать выбранные группы настроек из файла в контроллер"));
    Btn_SettingsCompare = button("Btn_SettingsCompare", QStringLiteral("Сравнить с файлом…"),
                                 QStringLiteral("Сравнить настройки контроллера с файлом"));
    Btn_SettingsStop = button("Btn_SettingsStop", QStringLiteral("Стоп"),
                              QStringLiteral("Остановить сохранение, загрузку или сравнение настроек"));
    Btn_SettingsStop->setAccessibleName(QStringLiteral("Остановить работу с файлом настроек"));
    // Stop stays disabled until Begin starts a run.
    Btn_SettingsStop->setEnabled(false);
    PB_Settings = new QProgressBar(this);
    PB_Settings->setObjectName(QStringLiteral("PB_Settings"));
    PB_Settings->setAccessibleName(QStringLiteral("Ход работы с файлом настроек"));
    // A range of 0 to 1 at value 0 shows an idle, empty bar instead of a busy indicator.
    PB_Settings->setRange(0, 1);
    PB_Settings->setValue(0);
    // Capping the height keeps the bar in line with the buttons in the row.
    PB_Settings->setMaximumHeight(Btn_SettingsBackup->sizeHint().height());
    layout->addWidget(PB_Settings, 1);
    connect(Btn_SettingsBackup, &QPushButton::clicked, this, &TSettingsBackupBar::Btn_SettingsBackupClick);
    connect(Btn_SettingsRestore, &QPushButton::clicked, this, &TSettingsBackupBar::Btn_SettingsRestoreClick);
    connect(Btn_SettingsCompare, &QPushButton::clicked, this, &TSettingsBackupBar::Btn_SettingsCompareClick);
    connect(Btn_SettingsStop, &QPushButton::clicked, this, &TSettingsBackupBar::Btn_SettingsStopClick);

    runner_.SetProgress([this](const TProgress& p) { OnProgress(p); });
    // The report is handled after the engine's answer callback has returned:
    // saving and the boxes that follow must not run inside it.
    runner_.SetFinished([this](const TRunReport& r) {
        // The report is held in report_ until the queued OnFinished picks it up.
        report_ = r;
        // With this as the context object, the queued call is dropped if the bar is destroyed
        // first.
        QMetaObject::invokeMethod(this, [this] { OnFinished(); }, Qt::QueuedConnection);
    });
}

// The callbacks are cleared so the runner cannot call into a bar that is being destroyed.
TSettingsBackupBar::~TSettingsBackupBar() {
    runner_.SetFinished({});
    runner_.SetProgress({});
}

// Tagged answers are always claimed (true), even after their run has ended. Other answers are
// claimed only while a run is active.
bool TSettingsBackupBar::HandleAnswer(const qd::TQueryDone& done) {
    const bool ours = !done.Tags.empty() && done.Tags[0].Value == static_cast<uint64_t>(kRunTag);
    if (ours) {
        // An answer of an ended run (stopped, or the channel closed) is dropped.
        if (runner_.Running()) runner_.OnQueryDone(done);
        return true;
    }
    return Running();
}

// Stop disables only its own button; the other buttons stay disabled until End runs from
// OnFinished.
void TSettingsBackupBar::Stop() {
    if (!runner_.Running()) return;
    runner_.Stop();
    Btn_SettingsStop->setEnabled(false);
    ShowStatus2(QStringLiteral("Остановка после текущего обмена ..."));
}

// Every message of this bar goes to status slot 2 of the host.
void TSettingsBackupBar::ShowStatus2(const QString& text) { host_.ShowStatus(2, text); }

// report_ is reset so that a report left over from an earlier run is never handled as this job's
// result.
void TSettingsBackupBar::Begin(TJob job) {
    job_ = job;
    report_.reset();
    for (QPushButton* b : {Btn_SettingsBackup, Btn_SettingsRestore, Btn_SettingsCompare}) b->setEnabled(false);
    Btn_SettingsStop->setEnabled(true);
    PB_Settings->setRange(0, 1);
    PB_Settings->setValue(0);
    // onRunning, when set, is told at each start and end of a run.
    if (onRunning) onRunning(true);
    Btn_SettingsStop->setFocus();
}

void TSettingsBackupBar::End() {
    // Focus is checked before Stop is disabled; otherwise disabling it would drop keyboard focus,
    // and it moves to the backup button.
    const bool hadFocus = Btn_SettingsStop->hasFocus();
    job_ = TJob::None;
    for (QPushButton* b : {Btn_SettingsBackup, Btn_SettingsRestore, Btn_SettingsCompare}) b->setEnabled(true);
    Btn_SettingsStop->setEnabled(false);
    if (onRunning) onRunning(false);
    if (hadFocus) Btn_SettingsBackup->setFocus();
}

void TSettingsBackupBar::OnProgress(const TProgress& p) {
    // The titles are indexed by the job's numeric value, with an empty title at index 0 for None.
    static const QString kTitles[] = {QString(), QStringLiteral("Сохранение настроек"),
                                      QStringLiteral("Чтение настроек контроллера"),
                                      QStringLiteral("Загрузка настроек"), QStringLiteral("Сравнение настроек")};
    // A total of 0 is raised to 1 so the range never becomes 0 to 0, which Qt shows as a busy bar.
    const int total = std::max(p.total, 1);
    PB_Settings->setRange(0, total);
    // done is clamped for the bar only: done 7 of total 5 fills the bar, while the text still
    // reads "7 из 5".
    PB_Settings->setValue(std::min(p.done, total));
    ShowStatus2(kTitles[static_cast<int>(job_)] + QStringLiteral(": ") + QString::number(p.done) +
                QStringLiteral(" из ") + QString::number(total) + QStringLiteral(" — ") + Q(p.text));
}

void TSettingsBackupBar::OnFinished() {
    // A queued call with no report, or after the job was cleared, does nothing.
    if (!report_ || job_ == TJob::None) return;
    // The report is moved out and cleared before End and the finish step, so a run started from
    // within them begins with an empty report_.
    const TRunReport r = std::move(*report_);
    report_.reset();
    const TJob job = job_;
    PB_Settings->setValue(PB_Settings->maximum());
    End();
    switch (job) {
        case TJob::Backup: FinishBackup(r); break;
        case TJob::Preview: FinishPreview(r); break;
        case TJob::Restore: FinishRestore(r); break;
        case TJob::Compare: FinishCompare(r); break;
        case TJob::None: break;
    }
}

// Returns nothing on cancel or on a load failure, after showing the error box; path_ changes only
// when the load succeeds.
std::optional<TSnapshot> TSettingsBackupBar::OpenFile(const QString& caption) {
    TFileRequest request;
    request.caption = caption;
    request.filters = {kFilter, QStringLiteral("Все файлы (*)")};
    const auto choice = host_.Dialogs().OpenFile(request);
    if (!choice) return std::nullopt;
    std::string error;
    auto file = LoadSnapshot(NativePath(choice->path), error);
    if (!file) {
        host_.ShowErrorBox(caption, QStringLiteral("Файл ") + choice->path + QStringLiteral(" не загружен: ") + Q(error));
        return std::nullopt;
    }
    path_ = choice->path;
    return file;
}

// ---- Backup --------------------------------------------------------------------------

void TSettingsBackupBar::Btn_SettingsBackupClick() {
    // Clicks are ignored during a run, and a closed channel is refused before any file dialog
    // opens.
    if (Running()) return;
    if (!host_.IsConnected()) {
        host_.ShowErrorBox(kBackupCaption, QStringLiteral("Канал не открыт: сначала подключитесь к контроллеру."));
        return;
    }
    TFileRequest request;
    request.caption = QStringLiteral("Сохранить настройки контроллера");
    request.filters = {kFilter};
    request.defaultSuffix = QStringLiteral("json");
    // The suggested name carries the current date in ISO form, for example
    // settings-YYYY-MM-DD.json.
    request.fileName = QStringLiteral("settings-") + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".json");
    const auto choice = host_.Dialogs().SaveFile(request);
    if (!choice) return;
    // path_ is stored now because the save happens later, in FinishBackup.
    path_ = choice->path;
    Begin(TJob::Backup);
    runner_.StartBackup();
}

void TSettingsBackupBar::FinishBackup(const TRunReport& r) {
    if (r.stopped) {
        ShowStatus2(QStringLiteral("Сохранение остановлено: файл не записан"));
        return;
    }
    // A controller code of 0 or an empty group list means there is nothing worth writing, so no
    // file is created.
    if (r.snapshot.controller.code == 0 || r.snapshot.groups.empty()) {
        ShowStatus2(QStringLiteral("Настройки не сохранены"));
        host_.ShowErrorBox(kBackupCaption, QStringLiteral("Настройки не сохранены: ") + Q(r.error));
        return;
    }
    std::string error;
    if (!SaveSnapshot(NativePath(path_), r.snapshot, error)) {
        ShowStatus2(QStringLiteral("Настройки не сохранены"));
        host_.ShowErrorBox(kBackupCaption, QStringLiteral("Файл ") + path_ + QStringLiteral(" не записан: ") + Q(error));
        return;
    }
    // A run that is not ok but whose snapshot passed the checks above is still saved, and it is
    // reported as incomplete below.
    if (r.ok) {
        ShowStatus2(QStringLiteral("Настройки сохранены в ") + path_);
        return;
    }
    // Saved, but some groups could not be read: the file says so, and so does the box.
    ShowStatus2(QStringLiteral("Настройки сохранены не полностью: ") + path_);
    QString text = QStringLiteral("Сохранение неполное: ") + Q(r.error) + QStringLiteral(".\nФайл ") + path_ +
                   QStringLiteral(" записан без этих групп:\n");
    for (const auto& g : r.snapshot.groups)
        if (!g.error.empty()) text += Q(GroupInfo(g.id).title) + QStringLiteral(": ") + Q(g.error) + QLatin1Char('\n');
    host_.Dialogs().Error(kBackupCaption, text.trimmed());
}

// ---- Restore -------------------------------------------------------------------------

void TSettingsBackupBar::Btn_SettingsRestoreClick() {
    // An open restore dialog also blocks a second restore.
    if (Running() || restoreDialog_) return;
    if (!host_.IsConnected()) {
        host_.ShowErrorBox(kRestoreCaption, QStringLiteral("Канал не открыт: сначала подключитесь к контроллеру."));
        return;
    }
    auto file = OpenFile(QStringLiteral("Загрузить настройки из файла"));
    if (!file) return;
    file_ = std::move(*file);
    // A dry run over every group of the file: the model check and the change list.
    TRestoreOptions options;
    options.dryRun = true;
    // Every group of the file is requested, so the preview covers all of them.
    for (const auto& g : file_.groups) options.groups.push_back(g.id);
    if (options.groups.empty()) {
        // Nothing in the file: the runner's empty list would mean "the default groups".
        host_.ShowErrorBox(kRestoreCaption, QStringLiteral("В файле нет ни одной группы настроек."));
        return;
    }
    // Preview is a separate job so that its report opens the dialog instead of being reported as a
    // restore.
    Begin(TJob::Preview);
    runner_.StartRestore(file_, options);
}

void TSettingsBackupBar::FinishPreview(const TRunReport& r) {
    if (r.stopped) {
        ShowStatus2(QStringLiteral("Загрузка остановлена: ничего не записано"));
        return;
    }
    if (!r.ok) {
        ShowStatus2(QStringLiteral("Настройки не загружены"));
        host_.ShowErrorBox(kRestoreCaption, Q(r.error));
        return;
    }
    const bool anyChange = std::any_of(r.groups.begin(), r.groups.end(),
                                       [](const TGroupReport& g) { return g.outcome == TGroupOutcome::WouldWrite; });
    if (!anyChange) {
        ShowStatus2(QStringLiteral("Настройки контроллера совпадают с файлом"));
        QString text = QStringLiteral("Настройки контроллера совпадают с файлом: записывать нечего.");
        for (const auto& g : r.groups)
            if (g.outcome == TGroupOutcome::Skipped) text += QLatin1Char('\n') + Q(g.Text());
        host_.Dialogs().Information(kRestoreCaption, text);
        return;
    }
    ShowStatus2(QStringLiteral("Выберите группы для записи"));
    // End has just re-enabled these buttons; they stay off while the dialog is open and come back
    // on when it finishes.
    for (QPushButton* b : {Btn_SettingsBackup, Btn_SettingsRestore, Btn_SettingsCompare}) b->setEnabled(false);
    restoreDialog_ = new TSettingsRestoreDialog(r, window());
    // The dialog deletes itself after closing; finished is emitted first, so the lambda can still
    // read ChosenGroups.
    restoreDialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(restoreDialog_, &QDialog::finished, this, [this](int result) {
        const std::vector<TGroupId> groups = restoreDialog_->ChosenGroups();
        // The pointer is cleared at once because the dialog is about to be deleted.
        restoreDialog_ = nullptr;
        for (QPushButton* b : {Btn_SettingsBackup, Btn_SettingsRestore, Btn_SettingsCompare}) b->setEnabled(true);
        if (result == QDialog::Accepted && !groups.empty()) {
            RestoreChosen(groups);
        } else {
            ShowStatus2(QStringLiteral("Загрузка отменена: ничего не записано"));
        }
    });
    // open() is window-modal and returns immediately; the rest happens in the finished handler.
    restoreDialog_->open();
}

void TSettingsBackupBar::RestoreChosen(const std::vector<TGroupId>& groups) {
    // The channel may have closed while the dialog was open, so the check is repeated before
    // anything is written.
    if (!host_.IsConnected()) {
        host_.ShowErrorBox(kRestoreCaption, QStringLiteral("Канал не открыт: ничего не записано."));
        return;
    }
    // This time there is no dry run: the ticked groups are written from the file_ that the preview
    // loaded.
    TRestoreOptions options;
    options.groups = groups;
    Begin(TJob::Restore);
    runner_.StartRestore(file_, options);
}

void TSettingsBackupBar::FinishRestore(const TRunReport& r) {
    QString text;
    // Warnings and every group's outcome are reported whether the run succeeded, failed or was
    // stopped.
    for (const auto& w : r.warnings) text += QStringLiteral("Внимание: ") + Q(w) + QLatin1Char('\n');
    for (const auto& g : r.groups) text += Q(g.Text()) + QLatin1Char('\n');
    if (r.ok) {
        ShowStatus2(QStringLiteral("Настройки загружены из ") + path_);
        host_.Dialogs().Information(kRestoreCaption, text.trimmed());
    } else {
        ShowStatus2(r.stopped ? QStringLiteral("Загрузка остановлена") : QStringLiteral("Загрузка не завершена"));
        text += QStringLiteral("Загрузка не завершена: ") + Q(r.error);
        host_.Dialogs().Error(kRestoreCaption, text.trimmed());
    }
    // The pages show what the controller holds now.
    if (onRestored) onRestored();
}

// ---- Compare -------------------------------------------------------------------------

void TSettingsBackupBar::Btn_SettingsCompareClick() {
    if (Running()) return;
    if (!host_.IsConnected()) {
        host_.ShowErrorBox(kCompareCaption, QStringLiteral("Канал не открыт: сначала подключитесь к контроллеру."));
        return;
    }
    auto file = OpenFile(QStringLiteral("Сравнить настройки с файлом"));
    if (!file) return;
    file_ = std::move(*file);
    Begin(TJob::Compare);
    runner_.StartCompare(file_);
}

void TSettingsBackupBar::FinishCompare(const TRunReport& r) {
    if (r.stopped) {
        ShowStatus2(QStringLiteral("Сравнение остановлено"));
        return;
    }
    // Without a diff the comparison failed, and r.error explains why.
    if (!r.diff) {
        ShowStatus2(QStringLiteral("Сравнение не выполнено"));
        host_.ShowErrorBox(kCompareCaption, Q(r.error));
        return;
    }
    const TDiff& diff = *r.diff;
    int differing = 0;
    // Counts groups, not records: two groups with three differences each give 2.
    for (const auto& g : diff.groups)
        if (!g.Equal()) ++differing;
    QString summary = diff.Equal() ? QStringLiteral("Различий нет: настройки контроллера совпадают с файлом.")
                                   : QStringLiteral("Различаются групп: ") + QString::number(differing) +
                                         QStringLiteral(" (файл ") + path_ + QStringLiteral(").");
    // An error that still came with a diff is shown as a warning under the summary.
    if (!r.error.empty()) summary += QStringLiteral("\nВнимание: ") + Q(r.error) + QLatin1Char('.');
    ShowStatus2(diff.Equal() ? QStringLiteral("Различий нет") : QStringLiteral("Есть различия"));

    // Closing the old dialog runs its finished handler, which clears compareDialog_, before the
    // new one takes its place.
    if (compareDialog_) compareDialog_->close();
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("Form_SettingsCompare"));
    dialog->setWindowTitle(kCompareCaption);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(summary, dialog);
    label->setObjectName(QStringLiteral("Label_Summary"));
    label->setWordWrap(true);
    layout->addWidget(label);
    QTreeWidget* tree = MakeDiffTree(dialog, QStringLiteral("TV_Diff"));
    tree->setAccessibleName(QStringLiteral("Различия по группам"));
    tree->setAccessibleDescription(summary);
    // No group notes are passed here, unlike in the restore dialog.
    FillDiffTree(tree, diff);
    layout->addWidget(tree, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    // The Close button has the reject role, so it ends the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    compareDialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // The pointer is cleared only if it still points at this dialog, so a newer dialog's
        // pointer is kept.
        if (compareDialog_ == dialog) compareDialog_ = nullptr;
    });
    tree->setFocus();
    dialog->open();
}

// Handles the Stop button's click by calling Stop.
void TSettingsBackupBar::Btn_SettingsStopClick() { Stop(); }

}  // namespace app
