/*
 * A dialog that runs one chosen operation over many controllers at once and shows each
 * controller's progress as a row. The constructor builds two tables: the targets list, with one
 * checkable row per target, and the results table. Start checks the controls and loads the
 * operation's file once. It then builds a fresh TQtBatchHost and a TBatchRunner, whose factory
 * makes one operation object per target. The runner reports back through ShowRow for each change
 * and Finished at the end. UpdateButtons locks the controls while a run is going, and reject turns
 * closing into a stop followed by a close once the run has ended.
 */
#include "app/batch_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "backup/settings_file.h"
#include "device/qd_firmware.h"
#include "keys/key_files.h"
#include "keys/key_list_ops.h"

namespace app {

namespace {

using namespace qd::batch;

// The string_view overload passes an explicit length, because a view need not end in a null
// character.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Only the editable flag is cleared, so a caller can still add flags such as checkability to the
// item.
QTableWidgetItem* ReadOnly(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The channel of a target as the table shows it: "udp 127.0.0.1:10235".
QString ChannelText(const TTarget& t) { return Q(t.ChannelKey()); }

}  // namespace

TBatchDialog::TBatchDialog(std::vector<TTarget> targets, TLinkSettings settings, QWidget* parent)
    : QDialog(parent), targets_(std::move(targets)), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("BatchDialog"));
    setWindowTitle(QStringLiteral("Пакетные операции"));
    resize(900, 600);

    // Row n of this table stands for targets_[n]; Start maps checked rows back to targets by that
    // index, so rows must keep the order of targets_.
    TW_Targets = new QTableWidget(static_cast<int>(targets_.size()), 2, this);
    TW_Targets->setObjectName(QStringLiteral("TW_Targets"));
    TW_Targets->setAccessibleName(QStringLiteral("Контроллеры для пакетной операции"));
    TW_Targets->setHorizontalHeaderLabels({QStringLiteral("Канал"), QStringLiteral("Адрес")});
    TW_Targets->horizontalHeader()->setStretchLastSection(true);
    TW_Targets->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < TW_Targets->rowCount(); ++row) {
        const TTarget& t = targets_[static_cast<std::size_t>(row)];
        QTableWidgetItem* channel = ReadOnly(ChannelText(t));
        // Every target starts checked, so pressing Start at once runs on all of them.
        channel->setFlags(channel->flags() | Qt::ItemIsUserCheckable);
        channel->setCheckState(Qt::Checked);
        TW_Targets->setItem(row, 0, channel);
        TW_Targets->setItem(row, 1, ReadOnly(Q(t.addrText)));
    }
    TW_Targets->resizeColumnsToContents();

    CB_Operation = new QComboBox(this);
    CB_Operation->setObjectName(QStringLiteral("CB_Operation"));
    CB_Operation->setAccessibleName(QStringLiteral("Операция"));
    // The item order must follow TOperation, because the dialog compares currentIndex() directly
    // with opInventory…opFirmware; index 5 is opEvents and index 6 is opFirmware.
    CB_Operation->addItems({QStringLiteral("Инвентаризация"), QStringLiteral("Установка часов"),
                            QStringLiteral("Копия настроек в папку"), QStringLiteral("Восстановление настроек из файла"),
                            QStringLiteral("Запись ключей из файла"), QStringLiteral("Чтение новых событий"),
                            QStringLiteral("Обновление прошивки из файла")});
    Label_File = new QLabel(QStringLiteral("&Файл:"), this);
    Edit_File = new QLineEdit(this);
    Edit_File->setObjectName(QStringLiteral("Edit_File"));
    Edit_File->setAccessibleName(QStringLiteral("Файл или папка операции"));
    Label_File->setBuddy(Edit_File);
    Btn_File = new QPushButton(QStringLiteral("Обзор…"), this);
    Btn_File->setObjectName(QStringLiteral("Btn_File"));
    Btn_File->setAccessibleName(QStringLiteral("Выбрать файл или папку"));
    SE_Parallel = new QSpinBox(this);
    SE_Parallel->setObjectName(QStringLiteral("SE_Parallel"));
    SE_Parallel->setAccessibleName(QStringLiteral("Каналов одновременно"));
    SE_Parallel->setRange(1, kMaxParallel);
    SE_Parallel->setValue(kDefaultParallel);

    Btn_Start = new QPushButton(QStringLiteral("&Начать"), this);
    Btn_Start->setObjectName(QStringLiteral("Btn_Start"));
    Btn_Start->setAccessibleName(QStringLiteral("Начать пакетную операцию"));
    Btn_Stop = new QPushButton(QStringLiteral("&Остановить"), this);
    Btn_Stop->setObjectName(QStringLiteral("Btn_Stop"));
    Btn_Stop->setAccessibleName(QStringLiteral("Остановить пакетную операцию"));
    Btn_Export = new QPushButton(QStringLiteral("&Экспорт в CSV…"), this);
    Btn_Export->setObjectName(QStringLiteral("Btn_Export"));
    Btn_Export->setAccessibleName(QStringLiteral("Экспорт таблицы результатов в CSV"));
    Btn_Close = new QPushButton(QStringLiteral("&Закрыть"), this);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    Btn_Close->setAccessibleName(QStringLiteral("Закрыть окно пакетных операций"));

    // The header labels follow TResultCol, and ShowRow fills its cells in the same order.
    TW_Results = new QTableWidget(0, rcCount, this);
    TW_Results->setObjectName(QStringLiteral("TW_Results"));
    TW_Results->setAccessibleName(QStringLiteral("Результаты по контроллерам"));
    TW_Results->setHorizontalHeaderLabels({QStringLiteral("Адрес"), QStringLiteral("Модель"),
                                           QStringLiteral("Серийный №"), QStringLiteral("Состояние"),
                                           QStringLiteral("Ход"), QStringLiteral("Результат")});
    TW_Results->horizontalHeader()->setStretchLastSection(true);
    TW_Results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TW_Results->setSelectionBehavior(QAbstractItemView::SelectRows);
    Label_Summary = new QLabel(this);
    Label_Summary->setObjectName(QStringLiteral("Label_Summary"));
    Label_Summary->setAccessibleName(QStringLiteral("Итог пакетной операции"));

    auto* form = new QFormLayout;
    auto* opLabel = new QLabel(QStringLiteral("&Операция:"), this);
    opLabel->setBuddy(CB_Operation);
    form->addRow(opLabel, CB_Operation);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(Edit_File, 1);
    fileRow->addWidget(Btn_File);
    form->addRow(Label_File, fileRow);
    auto* parLabel = new QLabel(QStringLiteral("&Каналов одновременно:"), this);
    parLabel->setBuddy(SE_Parallel);
    form->addRow(parLabel, SE_Parallel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Btn_Start);
    buttons->addWidget(Btn_Stop);
    buttons->addStretch(1);
    buttons->addWidget(Btn_Export);
    buttons->addWidget(Btn_Close);
    auto* targetsLabel = new QLabel(QStringLiteral("&Контроллеры:"), this);
    targetsLabel->setBuddy(TW_Targets);
    auto* resultsLabel = new QLabel(QStringLiteral("&Результаты:"), this);
    resultsLabel->setBuddy(TW_Results);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(targetsLabel);
    layout->addWidget(TW_Targets, 1);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(resultsLabel);
    layout->addWidget(TW_Results, 2);
    layout->addWidget(Label_Summary);
    setTabOrder(TW_Targets, CB_Operation);
    setTabOrder(CB_Operation, Edit_File);
    setTabOrder(Edit_File, Btn_File);
    setTabOrder(Btn_File, SE_Parallel);
    setTabOrder(SE_Parallel, Btn_Start);
    setTabOrder(Btn_Start, Btn_Stop);
    setTabOrder(Btn_Stop, Btn_Export);
    setTabOrder(Btn_Export, Btn_Close);
    setTabOrder(Btn_Close, TW_Results);

    connect(CB_Operation, &QComboBox::currentIndexChanged, this, [this] { OperationChanged(); });
    connect(Btn_File, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(Btn_Start, &QPushButton::clicked, this, [this] { Start(); });
    connect(Btn_Stop, &QPushButton::clicked, this, [this] { Stop(); });
    connect(Btn_Export, &QPushButton::clicked, this, [this] { Export(); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { reject(); });
    // These two calls set the file controls and buttons for the first operation before any run
    // exists, so Export and Stop start disabled.
    OperationChanged();
    UpdateButtons();
}

TBatchDialog::~TBatchDialog() {
    runner_.reset();  // its links before the host
    host_.reset();
}

// Only backup, restore, key writing and firmware take a path. Backup takes a folder, hence its
// label. The path controls also stay disabled while a run is going.
void TBatchDialog::OperationChanged() {
    const int op = CB_Operation->currentIndex();
    const bool file = op == opBackup || op == opRestore || op == opKeys || op == opFirmware;
    Label_File->setText(op == opBackup ? QStringLiteral("&Папка:") : QStringLiteral("&Файл:"));
    Label_File->setEnabled(file);
    Edit_File->setEnabled(file && !Running());
    Btn_File->setEnabled(file && !Running());
}

// When the chooseFile hook is set it replaces both file dialogs and is called with save=false. An
// empty answer, for example a cancelled dialog, leaves the field as it was.
void TBatchDialog::ChooseFile() {
    const int op = CB_Operation->currentIndex();
    const bool folder = op == opBackup;
    QString path;
    if (chooseFile) {
        path = chooseFile(folder, false);
    } else if (folder) {
        path = QFileDialog::getExistingDirectory(this, QStringLiteral("Папка для копий настроек"), Edit_File->text());
    } else {
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Файл операции"), Edit_File->text());
    }
    if (!path.isEmpty()) Edit_File->setText(path);
}

// Every check comes before runner_ is replaced, so a Start that fails with a reason in the summary
// leaves the previous run's results and Export untouched.
bool TBatchDialog::Start() {
    if (Running()) return false;
    std::vector<TTarget> chosen;
    // Only checked rows go to the run, in table order; that order becomes the index the runner
    // reports in ShowRow.
    for (int row = 0; row < TW_Targets->rowCount(); ++row)
        if (TW_Targets->item(row, 0)->checkState() == Qt::Checked) chosen.push_back(targets_[static_cast<std::size_t>(row)]);
    if (chosen.empty()) {
        Label_Summary->setText(QStringLiteral("Не отмечено ни одного контроллера"));
        return false;
    }
    const int op = CB_Operation->currentIndex();
    const std::string path = Edit_File->text().trimmed().toStdString();
    if ((op == opBackup || op == opRestore || op == opKeys || op == opFirmware) && path.empty()) {
        Label_Summary->setText(op == opBackup ? QStringLiteral("Не выбрана папка") : QStringLiteral("Не выбран файл"));
        return false;
    }
    std::shared_ptr<const qd::backup::TSnapshot> snapshot;
    std::shared_ptr<const qd::TKeyTable> keys;
    std::string error;
    // A backup needs a folder that already exists; a file path or a missing folder stops here.
    if (op == opBackup && !QFileInfo(Edit_File->text()).isDir()) {
        Label_Summary->setText(QStringLiteral("Нет такой папки: ") + Edit_File->text());
        return false;
    }
    // The snapshot is loaded once and shared read-only by every target's restore operation through
    // the shared_ptr.
    if (op == opRestore) {
        auto loaded = qd::backup::LoadSnapshot(path, error);
        if (!loaded) {
            Label_Summary->setText(Q(error));
            return false;
        }
        snapshot = std::make_shared<const qd::backup::TSnapshot>(std::move(*loaded));
    }
    if (op == opKeys) {
        // The extension picks the parser without regard to case: "keys.CSV" is read as a personnel
        // file, and any other name is read as a text key list.
        const bool personnel = Edit_File->text().endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
        auto table = std::make_shared<qd::TKeyTable>();
        const qd::TKeyFileLoad load =
            qd::LoadKeyFile(personnel ? qd::TKeyFileFormat::Personnel : qd::TKeyFileFormat::Text, path, *table);
        // A file that loads but holds no keys is refused too. An empty error string then becomes
        // the "no keys in file" message.
        if (load.status != qd::TKeyFileLoad::Status::Loaded || table->Empty()) {
            Label_Summary->setText(load.error.empty() ? QStringLiteral("В файле нет ключей") : Q(load.error));
            return false;
        }
        // The duplicates question, once for the whole run.
        const qd::TKeyCounts counts = qd::CountKeys(*table);
        // The question is asked only when the counts report errors. The askDuplicates hook
        // replaces the message box when it is set, and a "no" returns false without changing the
        // summary.
        if (counts.HasErrors()) {
            const QString text = Q(qd::DuplicatesText(counts, "\n\n\nВсё равно начать запись ключей в память QD?"));
            const bool go = askDuplicates ? askDuplicates(text)
                                          : QMessageBox::question(this, QString::fromUtf8(qd::kDuplicatesCaption), text) ==
                                                QMessageBox::Yes;
            if (!go) return false;
        }
        keys = std::move(table);
    }
    std::string signature;
    if (op == opFirmware) {
        // The signature is read here once and copied into each firmware operation, so a bad file
        // stops the run before any controller is touched.
        const qd::TFirmwareSignature sig = qd::ReadFirmwareSignature(path);
        if (!sig.error.empty()) {
            Label_Summary->setText(Q(sig.error));
            return false;
        }
        signature = sig.signature;
    }
    // The hook runs only after every check has passed, so the owner gives up its own connection
    // only for a run that is really about to start.
    if (beforeStart && !beforeStart()) return false;

    // The old runner goes first because it refers to the old host, which the next assignment
    // destroys.
    runner_.reset();
    host_ = std::make_unique<TQtBatchHost>(settings_);
    const auto now = [] { return qd::NowDateTime(); };
    // The factory captures everything by value, including the shared pointers, and ignores the
    // target. Each target therefore gets its own operation object built from the same inputs, and
    // opEvents is handled by the default branch.
    runner_ = std::make_unique<TBatchRunner>(*host_, [op, path, snapshot, keys, signature, now](const TTarget&) -> std::unique_ptr<TControllerOp> {
        switch (op) {
            case opInventory: return MakeInventory(now);
            case opClock: return MakeSetClock(now);
            case opBackup: return MakeBackup(path, {});
            case opRestore: return MakeRestore(snapshot, {});
            case opKeys: return MakeWriteKeys(keys);
            case opFirmware: return MakeFirmware(path, signature);
            default: return MakeReadEvents(100000);
        }
    });
    // The operation is remembered for ExportCsv, because the combo box can be changed once the run
    // is over.
    runOperation_ = op;
    runner_->SetParallel(SE_Parallel->value());
    runner_->SetChanged([this](std::size_t i, const TControllerResult& r) { ShowRow(i, r); });
    runner_->SetFinished([this] { Finished(); });

    // Each row is filled before the runner starts with a result that holds only its target, so
    // every controller shows its address while it waits.
    TW_Results->setRowCount(static_cast<int>(chosen.size()));
    for (int row = 0; row < TW_Results->rowCount(); ++row) {
        TControllerResult waiting;
        waiting.target = chosen[static_cast<std::size_t>(row)];
        ShowRow(static_cast<std::size_t>(row), waiting);
    }
    Label_Summary->setText(QStringLiteral("Выполняется…"));
    // UpdateButtons runs after Start so that the buttons follow whatever Running() reports once
    // the runner has begun.
    const bool started = runner_->Start(std::move(chosen));
    UpdateButtons();
    return started;
}

// After Stop the runner reports StopAsked, so UpdateButtons disables Stop while the run keeps
// going until its exchanges end.
void TBatchDialog::Stop() {
    if (!Running()) return;
    runner_->Stop();
    Label_Summary->setText(QStringLiteral("Остановка после текущих обменов…"));
    UpdateButtons();
}

// Indexes past the table are ignored. Progress stays empty while total is 0, and done 3 of total
// 10 shows "3 / 10". A cell's text is set only when it differs, so a report that changes one value
// leaves the other cells as they are.
void TBatchDialog::ShowRow(std::size_t index, const TControllerResult& r) {
    const int row = static_cast<int>(index);
    if (row >= TW_Results->rowCount()) return;
    QString address = Q(r.target.ChannelKey());
    address += QLatin1Char(' ');
    address += Q(r.target.addrText);
    QString progress;
    if (r.total > 0) progress = QStringLiteral("%1 / %2").arg(r.done).arg(r.total);
    const QString cells[rcCount] = {address, Q(r.model), Q(r.serial), Q(StateText(r.state)), progress, Q(r.text)};
    for (int col = 0; col < rcCount; ++col) {
        QTableWidgetItem* item = TW_Results->item(row, col);
        if (!item) TW_Results->setItem(row, col, ReadOnly(cells[col]));
        else if (item->text() != cells[col]) item->setText(cells[col]);
    }
}

// When closing was asked during the run, the base class reject is called directly, because the
// overridden reject would check Running() again.
void TBatchDialog::Finished() {
    const TSummary s = runner_->Summary();
    Label_Summary->setText(Q(s.Text()));
    UpdateButtons();
    if (closeWhenDone_) QDialog::reject();
}

// Stop is enabled only while running and before a stop has been asked. Export is enabled only once
// a run exists and has ended. OperationChanged is called last so the path controls follow the
// running state.
void TBatchDialog::UpdateButtons() {
    const bool running = Running();
    Btn_Start->setEnabled(!running);
    Btn_Stop->setEnabled(running && !runner_->StopAsked());
    Btn_Export->setEnabled(!running && runner_ != nullptr);
    CB_Operation->setEnabled(!running);
    SE_Parallel->setEnabled(!running);
    TW_Targets->setEnabled(!running);
    OperationChanged();
}

// Event reads get their own CSV layout from EventsCsv, and every other operation uses ResultsCsv.
// QSaveFile writes to a temporary file that commit() puts in place, so a failed open, a short
// write or a failed commit leaves any existing file as it was. errorString() then gives the
// reason.
bool TBatchDialog::ExportCsv(const QString& path, QString* error) const {
    if (!runner_) {
        if (error) *error = QStringLiteral("Нет результатов");
        return false;
    }
    const std::string text =
        runOperation_ == opEvents ? EventsCsv(runner_->Results()) : ResultsCsv(runner_->Results());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) !=
                                                static_cast<qint64>(text.size()) ||
        !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

// The chooseFile hook is called with save=true in place of the save dialog; an empty path does
// nothing.
void TBatchDialog::Export() {
    const QString path = chooseFile ? chooseFile(false, true)
                                    : QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в CSV"), QString(),
                                                                   QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    QString error;
    if (!ExportCsv(path, &error)) Label_Summary->setText(QStringLiteral("Не записано: ") + error);
    else Label_Summary->setText(QStringLiteral("Таблица записана в ") + path);
}

// This override also catches the Escape key and the window's close button, so the dialog never
// closes under a running batch.
void TBatchDialog::reject() {
    if (Running()) {
        // Closing stops the run; the window closes once the exchanges in flight have ended.
        closeWhenDone_ = true;
        Stop();
        return;
    }
    QDialog::reject();
}

}  // namespace app
