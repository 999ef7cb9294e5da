// The search group, the search log and the group-0 answers as the main window
// wires them.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/channel_panel.h"
#include "app/form_main.h"
#include "app/settings_file.h"
#include "device/qd_model.h"

namespace app {

void TFormMain::BuildSearchParts() {
    auto* group = new QGroupBox(QStringLiteral("Поиск"));
    group->setObjectName(QStringLiteral("GB_Search"));
    panel_->SetSearchGroup(group);

    searchTab_ = new QWidget(PageControl1);
    searchTab_->setObjectName(QStringLiteral("TabSheet_Search"));
    FLog2 = new QPlainTextEdit(searchTab_);
    FLog2->setObjectName(QStringLiteral("FLog2"));
    FLog2->setReadOnly(true);
    auto* layout = new QVBoxLayout(searchTab_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FLog2);

    QComboBox* box = panel_->CB_A485;
    connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this] { ApplyCurrentAddress(); });
    connect(box, qOverload<int>(&QComboBox::activated), this, [this](int) { ApplyCurrentAddress(); });
}

void TFormMain::SetSearchButtonsEnabled(bool enabled) { (void)enabled; }

void TFormMain::SearchLog(const QString& line) {
    if (FLog2) FLog2->appendPlainText(line);
}

void TFormMain::ApplyCurrentAddress() {
    if (destroying_) return;
    QComboBox* box = panel_->CB_A485;
    const QString text = box->currentText().trimmed().toUpper();
    const int previous = engine_.GetAddress();
    if (text.isEmpty() || engine_.SetAddress(text.toStdString()) != 0) {
        box->setEditText(box->currentIndex() >= 0 ? box->itemText(box->currentIndex()) : QString());
        return;
    }
    box->setEditText(text);
    if (engine_.GetAddress() != previous) ClearEventList();
    if (engine_.IsChannelOpen())
        engine_.SubmitQuery(engine_.GetAddress() < 0 ? "QD243_get_version" : "get_version", 0);
    if (box->findText(text) < 0) box->addItem(text);
    SetLastAddressText(text);
    if (!IsLoading()) ReshowActiveTab();
}

void TFormMain::LoadFoundList() {
    QString text, error;
    if (!ReadTextFile(files_.FoundRead(), text, &error))
        DebugLog(QStringLiteral("Не удалось прочитать список контроллеров. ") + error);
}

QStringList TFormMain::FoundRows() const { return {}; }

void TFormMain::HandleSearchAnswer(const qd::TQueryDone& done) {
    if (done.CmdName == "get_version") {
        qd::IdentifyController(IdentifyHost(), done.Answer, done.ErrorCode);
        if (done.ErrorCode == 0) engine_.SubmitCommandLine("set_time @now", 0);
    } else if (done.CmdName == "QD243_get_version" && done.ErrorCode == 0) {
        ApplyModel(qd::kCodeQD243, -1, false);
    }
}

}  // namespace app
