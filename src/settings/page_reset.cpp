#include "settings/page_reset.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "device/qd_model.h"
#include "settings/eth_logic.h"
#include "settings/settings_host.h"

namespace app {

namespace {
// Firmware revision, taken from the low byte of the model code, from which the reset mask is a
// word and can include Ethernet; below it the Ethernet box is kept unticked and disabled.
constexpr int kWordMaskRevision = 9;
}

TResetPage::TResetPage(ISettingsHost& host, QWidget* parent)
    : TSettingsSubPage(host, spcNone, QStringLiteral("TabSheet_SettingsRst"), QStringLiteral("Заводские настройки"),
                       true, parent) {
    GB_RstSettings = new QGroupBox(QStringLiteral("Установить заводские настройки для"), this);
    GB_RstSettings->setObjectName(QStringLiteral("GB_RstSettings"));
    // Each box is a child of the group box and gets a Latin1 object name; the captions are
    // converted from UTF-8 text.
    const auto box = [this](const char* name, const char* caption) {
        auto* b = new QCheckBox(QString::fromUtf8(caption), GB_RstSettings);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    CheckBox_RstSettingsShleifs = box("CheckBox_RstSettingsShleifs", "Шлейфов");
    CheckBox_RstSettingsReaders = box("CheckBox_RstSettingsReaders", "Считывателей и картоприёмников(если поддерживается)");
    CheckBox_RstSettingsOuts = box("CheckBox_RstSettingsOuts", "Упр. выходов");
    CheckBox_RstSettingsAccess = box("CheckBox_RstSettingsAccess", "Доступа");
    CheckBox_RstSettingsAll = box("CheckBox_RstSettingsAll", "Все");
    CheckBox_RstSettingsEth = box("CheckBox_RstSettingsEth", "Ethernet");
    Btn_RstSettings = new QPushButton(QStringLiteral("Установить"), this);
    Btn_RstSettings->setObjectName(QStringLiteral("Btn_RstSettings"));
    // The button starts disabled; the RebuildForModel call at the end of the constructor runs
    // UpdateButton, which enables it once a group is ticked.
    Btn_RstSettings->setEnabled(false);

    auto* group = new QVBoxLayout(GB_RstSettings);
    for (QCheckBox* b : {CheckBox_RstSettingsShleifs, CheckBox_RstSettingsReaders, CheckBox_RstSettingsOuts,
                         CheckBox_RstSettingsAccess, CheckBox_RstSettingsAll, CheckBox_RstSettingsEth})
        group->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GB_RstSettings);
    layout->addWidget(Btn_RstSettings, 0, Qt::AlignLeft);
    layout->addStretch();

    // The group boxes use toggled, so both operator clicks and setChecked calls recompute "Все";
    // CheckBox_RstSettingsAllChange blocks these signals while it sets the boxes itself.
    for (QCheckBox* b : {CheckBox_RstSettingsShleifs, CheckBox_RstSettingsReaders, CheckBox_RstSettingsOuts,
                         CheckBox_RstSettingsAccess})
        connect(b, &QCheckBox::toggled, this, &TResetPage::CheckBox_RstSettingsChange);
    // Only the operator's click on "Все" acts; its state set by the group boxes does not.
    connect(CheckBox_RstSettingsAll, &QCheckBox::clicked, this, &TResetPage::CheckBox_RstSettingsAllChange);
    // Ethernet is not part of "Все"; it only decides whether the button is enabled.
    connect(CheckBox_RstSettingsEth, &QCheckBox::toggled, this, &TResetPage::UpdateButton);
    connect(Btn_RstSettings, &QPushButton::clicked, this, &TResetPage::Btn_RstSettingsClick);
    // Applies the current model's Ethernet rules and sets the button's first state.
    RebuildForModel();
}

bool TResetPage::EthernetUsable() const {
    const qd::TCurrentModel& model = host_.Model();
    // Both conditions must hold: a model with the Ethernet capability but a code low byte of 8
    // gives false, and so does a model with byte 9 but without the capability.
    return model.Caps(qd::cap_Ethernet) != 0 && (model.Code() & 0xFF) >= kWordMaskRevision;
}

// The Ethernet box is shown for models with Ethernet; a firmware below revision 9
// cannot reset it (its reset takes one byte), so there it is cleared and disabled.
void TResetPage::RebuildForModel() {
    const bool shown = host_.Model().Caps(qd::cap_Ethernet) != 0;
    const bool usable = EthernetUsable();
    CheckBox_RstSettingsEth->setVisible(shown);
    CheckBox_RstSettingsEth->setEnabled(usable);
    CheckBox_RstSettingsEth->setToolTip(
        shown && !usable ? QStringLiteral("Не поддерживается версией прошивки контроллера") : QString());
    // Clearing the tick keeps a tick left over from an earlier model out of the mask; UpdateButton
    // runs afterwards whether or not the tick changed.
    if (!usable) CheckBox_RstSettingsEth->setChecked(false);
    UpdateButton();
}

void TResetPage::CheckBox_RstSettingsChange() {
    int ticked = 0;
    for (QCheckBox* b : {CheckBox_RstSettingsShleifs, CheckBox_RstSettingsReaders, CheckBox_RstSettingsOuts,
                         CheckBox_RstSettingsAccess})
        ticked += b->isChecked() ? 1 : 0;
    const QSignalBlocker blocker(CheckBox_RstSettingsAll);
    // Greyed is shown, never clicked into: a click on a greyed box ticks all four.
    const Qt::CheckState state = ticked == 4 ? Qt::Checked : (ticked == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
    // Tristate is on only while the box shows the partial state; otherwise an operator click only
    // moves between checked and unchecked.
    CheckBox_RstSettingsAll->setTristate(state == Qt::PartiallyChecked);
    CheckBox_RstSettingsAll->setCheckState(state);
    UpdateButton();
}

void TResetPage::CheckBox_RstSettingsAllChange() {
    // Qt has already advanced the state when clicked fires, so from the partial state a click
    // lands on Checked; any state other than Unchecked ticks all four.
    const bool all = CheckBox_RstSettingsAll->checkState() != Qt::Unchecked;
    CheckBox_RstSettingsAll->setTristate(false);
    CheckBox_RstSettingsAll->setChecked(all);
    for (QCheckBox* b : {CheckBox_RstSettingsShleifs, CheckBox_RstSettingsReaders, CheckBox_RstSettingsOuts,
                         CheckBox_RstSettingsAccess}) {
        // Blocking each box keeps its toggled signal from recomputing "Все" after every single
        // box; UpdateButton runs once after the loop.
        const QSignalBlocker blocker(b);
        b->setChecked(all);
    }
    UpdateButton();
}

void TResetPage::UpdateButton() {
    bool any = false;
    // Ethernet counts here although "Все" ignores it, so Ethernet alone can enable the button.
    for (QCheckBox* b : {CheckBox_RstSettingsShleifs, CheckBox_RstSettingsReaders, CheckBox_RstSettingsOuts,
                         CheckBox_RstSettingsAccess, CheckBox_RstSettingsEth})
        any = any || b->isChecked();
    Btn_RstSettings->setEnabled(any);
}

void TResetPage::Btn_RstSettingsClick() {
    eth::TResetGroups groups;
    groups.loops = CheckBox_RstSettingsShleifs->isChecked();
    groups.readers = CheckBox_RstSettingsReaders->isChecked();
    groups.outputs = CheckBox_RstSettingsOuts->isChecked();
    groups.doors = CheckBox_RstSettingsAccess->isChecked();
    // EthernetUsable is checked again, so an Ethernet tick is only sent when the current model and
    // firmware can take it.
    groups.ethernet = CheckBox_RstSettingsEth->isChecked() && EthernetUsable();
    if (!host_.AskYesNo(QStringLiteral("Заводские настройки"),
                        QStringLiteral("Установить заводские настройки для выбранных групп? Текущие значения будут "
                                       "потеряны.")))
        return;
    // ResetCommand gets the same low byte of the model code that EthernetUsable tests, and chooses
    // the command name and mask from it.
    const eth::TResetCommand cmd = eth::ResetCommand(groups, host_.Model().Code() & 0xFF);
    host_.Submit(cmd.name, {cmd.mask});
}

// Only answers to these two command names reach this page's HandleAnswer.
bool TResetPage::OwnsCommand(std::string_view name) const {
    return name == "reset_settings" || name == "reset_settings2";
}

void TResetPage::HandleAnswer(const qd::TQueryDone& done) {
    // An answer that is unfinished or carries an error code leaves the status line unchanged.
    if (done.Done && done.ErrorCode == 0) host_.ShowStatus(2, QStringLiteral("Заводские настройки установлены"));
}

}  // namespace app
