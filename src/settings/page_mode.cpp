/*
 * Lists the operating modes the model offers and reads or sets the controller's mode. Showing the
 * page goes through SendRefresh; its successful answer submits "get_mode", and each successful
 * "set_mode" submits it again. A mode answer passes its low byte to the host both as a label and
 * as the door mode. If the answer carries a tag, the access page then reads doors and priorities
 * for the tag's low byte and the grid is left alone; otherwise the row of the read mode is marked.
 * The grid is rebuilt from the model's capabilities at construction and on each RebuildForModel.
 */
#include "settings/page_mode.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/qd_model.h"
#include "settings/access_logic.h"
#include "settings/page_access.h"
#include "settings/settings_host.h"
#include "widgets/string_grid.h"

namespace app {

TModePage::TModePage(ISettingsHost& host, TAccessPage& access, QWidget* parent)
    : TSettingsSubPage(host, spcMode, QStringLiteral("TabSheet_SettingsMode"), QStringLiteral("Режим"), true, parent),
      access_(access) {
    SG_SettingsMode = new widgets::TStringGrid(QStringLiteral("SG_SettingsMode"), this);
    SG_SettingsMode->SetColCount(2);
    SG_SettingsMode->SetFixedCols(0);
    SG_SettingsMode->SetFixedRows(1);
    SG_SettingsMode->SetColWidths({384, 80});
    SG_SettingsMode->SetTitles({QStringLiteral("Режимы"), QStringLiteral("Текущий")});
    SG_SettingsMode->SetEditable(false);
    SG_SettingsMode->SetRowSelect(true);
    Btn_GetMode = new QPushButton(QStringLiteral("Прочитать"), this);
    Btn_GetMode->setObjectName(QStringLiteral("Btn_GetMode"));
    Btn_SetMode = new QPushButton(QStringLiteral("Установить"), this);
    Btn_SetMode->setObjectName(QStringLiteral("Btn_SetMode"));
    CheckBox_ModeResetSettings = new QCheckBox(
        QStringLiteral("Установить заводские настройки (для шлейфов, доступа, выходов) при изменении режима"), this);
    CheckBox_ModeResetSettings->setObjectName(QStringLiteral("CheckBox_ModeResetSettings"));
    // Reset starts checked, so a new mode comes with factory settings unless the user unchecks the
    // box. When it is unchecked, no confirmation is asked.
    CheckBox_ModeResetSettings->setChecked(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Btn_GetMode);
    buttons->addWidget(Btn_SetMode);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SG_SettingsMode);
    layout->addLayout(buttons);
    layout->addWidget(CheckBox_ModeResetSettings);

    connect(Btn_GetMode, &QPushButton::clicked, this, &TModePage::Btn_GetModeClick);
    connect(Btn_SetMode, &QPushButton::clicked, this, &TModePage::Btn_SetModeClick);
    connect(CheckBox_ModeResetSettings, &QCheckBox::toggled, this, &TModePage::CheckBox_ModeResetSettingsChange);
    // Fills the grid for the model already in use, so the page is complete before any model change
    // arrives.
    RebuildForModel();
}

// The page is offered only to models with at least one access direction.
bool TModePage::VisibleForModel() const { return host_.Model().Caps(qd::cap_AccessDirections) >= 1; }

// One row per offered mode; no row is chosen after a rebuild.
void TModePage::RebuildForModel() {
    SG_SettingsMode->ClearRows();
    std::vector<QStringList> rows;
    // The row texts depend on whether the model has four readers. Column 1 stays empty until a
    // read marks the current mode.
    for (const QString& text : access::ModeRows(host_.Model().Caps(qd::cap_FourReaders) != 0))
        rows.push_back({text, QString()});
    SG_SettingsMode->AppendRows(rows);
    // Moves the current cell to the title row, so no mode row is chosen after the rows are
    // replaced.
    SG_SettingsMode->SetCurrentCell(0, 0);
}

void TModePage::TabSheet_SettingsModeShow() { SendRefresh(); }

void TModePage::HandleRefresh(const qd::TQueryDone& done) {
    if (done.ErrorCode == 0) host_.Submit("get_mode");
}

bool TModePage::OwnsCommand(std::string_view name) const { return name == "get_mode" || name == "set_mode"; }

void TModePage::HandleAnswer(const qd::TQueryDone& done) {
    if (done.CmdName == "set_mode") {
        if (done.ErrorCode == 0) host_.Submit("get_mode");
    } else if (done.CmdName == "get_mode") {
        ShowModeAnswer(done);
    }
}

void TModePage::ShowModeAnswer(const qd::TQueryDone& done) {
    if (done.ErrorCode != 0 || done.Answer.size() != 1) return;
    // Only the low byte of the single answer value is the mode; for example, 0x0103 gives mode 3.
    const int mode = static_cast<int>(done.Answer.front().Value & 0xFF);
    host_.ShowQdMode(access::ModeLabel(mode));
    host_.DoorModeRead(mode);
    // A tagged read is part of the door page's refresh. It goes on to read doors and keeps this
    // grid's marks as they were.
    if (!done.Tags.empty()) {
        access_.ReadDoorsAndPriorities(static_cast<int>(done.Tags.front().Value & 0xFF));
        return;
    }
    // Row 0 is the title row. Every row whose text maps back to the read mode gets the marker, and
    // every other row is cleared. If no row maps to the mode, none is marked.
    for (int row = 1; row < SG_SettingsMode->RowCount(); ++row)
        SG_SettingsMode->SetCell(1, row, access::ModeOfRow(SG_SettingsMode->Cell(0, row)) == mode
                                             ? QStringLiteral("<<<<<")
                                             : QString());
}

void TModePage::Btn_GetModeClick() { host_.Submit("get_mode"); }

void TModePage::Btn_SetModeClick() {
    const QList<int> rows = SG_SettingsMode->SelectedRows();
    // With nothing selected, or only the title row selected, the text stays empty and ModeOfRow
    // gives no mode. In that case the information box is shown instead of a write.
    const int row = rows.isEmpty() ? -1 : rows.front();
    const QString text = row >= 1 ? SG_SettingsMode->Cell(0, row) : QString();
    const auto mode = access::ModeOfRow(text);
    if (!mode) {
        host_.ShowInformation(QStringLiteral("Режим"), QStringLiteral("Выберите режим для установки"));
        return;
    }
    const bool reset = CheckBox_ModeResetSettings->isChecked();
    // Setting a mode with the factory reset replaces three groups of settings: asked first.
    if (reset && !host_.AskYesNo(QStringLiteral("Режим"),
                                 QStringLiteral("Установить режим \"%1\"? Настройки шлейфов, доступа и выходов "
                                                "будут заменены заводскими.")
                                     .arg(text)))
        return;
    // The second argument is 255 to ask for the factory reset and 0 otherwise. The answer goes to
    // HandleAnswer, which reads the mode again.
    host_.Submit("set_mode", {int32_t{*mode}, int32_t{reset ? 255 : 0}});
}

}  // namespace app
