/*
 * Shows and edits the controller's Ethernet settings: the address, mask, gateway, MAC, group
 * address, port and four flag bits. A refresh that succeeds submits "get_ETH_settings", and
 * ShowEthAnswer fills the editors from the answer and remembers the address and port it read. The
 * Set button packs the form through eth::EthWriteArgs into "set_ETH_settings". A successful write
 * either re-reads the page or, when the controller's own address or port changed, offers to move
 * the UDP channel to the new place. The utility buttons open a diagnostic window aimed at the
 * address in the IP editor.
 */
#include "settings/page_ethernet.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/qd_model.h"
#include "settings/eth_logic.h"
#include "settings/form_net_diag.h"
#include "settings/settings_host.h"
#include "widgets/design_metrics.h"

namespace app {

namespace {

// Sets the object name and hands the same pointer back, so a widget can be created, named and
// stored in one expression.
template <class T>
T* Named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

TEthernetPage::TEthernetPage(ISettingsHost& host, QWidget* parent)
    : TSettingsSubPage(host, spcEthernet, QStringLiteral("TabSheet_SettingsETH"), QStringLiteral("Ethernet"), true,
                       parent) {
    Edit_SettingsEthIPA = Named(new QLineEdit(this), "Edit_SettingsEthIPA");
    Edit_SettingsEthMask = Named(new QLineEdit(this), "Edit_SettingsEthMask");
    Edit_SettingsEthGW = Named(new QLineEdit(this), "Edit_SettingsEthGW");
    Edit_SettingsEthMAC = Named(new QLineEdit(this), "Edit_SettingsEthMAC");
    Edit_SettingsEthMultiIPA = Named(new QLineEdit(this), "Edit_SettingsEthMultiIPA");
    Edit_SettingsEthPort = Named(new QLineEdit(this), "Edit_SettingsEthPort");
    PanelSettingsEth_MAC = Named(new QLabel(this), "PanelSettingsEth_MAC");
    // The panel shows the MAC the controller reported. Double-clicking it copies that MAC into the
    // editor, through the event filter installed below.
    PanelSettingsEth_MAC->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The minimum width is fitted to the two sample MAC texts, one with dashes and one with
    // colons, so either form stays readable.
    widgets::FitMinimumWidth(PanelSettingsEth_MAC, 140, {QStringLiteral("DD-DD-DD-DD-DD-DD"), QStringLiteral("DD:DD:DD:DD:DD:DD")});
    PanelSettingsEth_MAC->setToolTip(
        QStringLiteral("MAC-адрес, который установился\nДвойной клик - скопировать в поле редактора"));
    PanelSettingsEth_MAC->installEventFilter(this);
    Btn_EthClearMAC = Named(new QPushButton(QStringLiteral("X"), this), "Btn_EthClearMAC");
    Btn_EthClearMAC->setMaximumWidth(28);
    Btn_SettingsEthGet = Named(new QPushButton(QStringLiteral("Прочитать"), this), "Btn_SettingsEthGet");
    Btn_SettingsEthSet = Named(new QPushButton(QStringLiteral("Записать"), this), "Btn_SettingsEthSet");

    GB_EthFlags = Named(new QGroupBox(QStringLiteral("Флаги"), this), "GB_EthFlags");
    CheckBox_BroadcastFireAlarm = Named(
        new QCheckBox(QStringLiteral("Отправлять пожарную команду в пределах группы"), GB_EthFlags),
        "CheckBox_BroadcastFireAlarm");
    CheckBox_ReceivetFireAlarm = Named(new QCheckBox(QStringLiteral("Принимать пожарную команду по UDP"), GB_EthFlags),
                                       "CheckBox_ReceivetFireAlarm");
    CheckBox_NoLinkEvents = Named(new QCheckBox(QStringLiteral("Не выдавать события \"Link Up/Down\""), GB_EthFlags),
                                  "CheckBox_NoLinkEvents");
    CheckBox_EthPresent =
        Named(new QCheckBox(QStringLiteral("Ethernet-модуль установлен"), GB_EthFlags), "CheckBox_EthPresent");
    Label_EthModule = Named(new QLabel(QStringLiteral("Ethernet-модуль:"), GB_EthFlags), "Label_EthModule");
    Label_EthModuleType = Named(new QLabel(GB_EthFlags), "Label_EthModuleType");
    // Both module labels stay hidden until ShowModuleLabels finds a label to show and a model with
    // the module capability.
    Label_EthModule->setVisible(false);
    Label_EthModuleType->setVisible(false);
    auto* flags = new QVBoxLayout(GB_EthFlags);
    flags->addWidget(CheckBox_BroadcastFireAlarm);
    flags->addWidget(CheckBox_ReceivetFireAlarm);
    flags->addWidget(CheckBox_NoLinkEvents);
    flags->addWidget(CheckBox_EthPresent);
    auto* module = new QHBoxLayout;
    module->addWidget(Label_EthModule);
    module->addWidget(Label_EthModuleType);
    module->addStretch();
    flags->addLayout(module);

    GB_EthUtils = Named(new QGroupBox(QStringLiteral("Утилиты"), this), "GB_EthUtils");
    Btn_SettingsEthPing =
        Named(new QPushButton(QStringLiteral("Проверка связи (ping)"), GB_EthUtils), "Btn_SettingsEthPing");
    Btn_SettingsEthArp =
        Named(new QPushButton(QStringLiteral("Проверка IP/MAC (arp)"), GB_EthUtils), "Btn_SettingsEthArp");
    Btn_SettingsEthTracert =
        Named(new QPushButton(QStringLiteral("Проверка маршрута (tracert)"), GB_EthUtils), "Btn_SettingsEthTracert");
    auto* utils = new QVBoxLayout(GB_EthUtils);
    utils->addWidget(Btn_SettingsEthPing);
    utils->addWidget(Btn_SettingsEthArp);
    utils->addWidget(Btn_SettingsEthTracert);

    auto* form = new QGridLayout;
    int r = 0;
    const auto addRow = [&](const char* label, const char* name, QWidget* edit) {
        auto* l = Named(new QLabel(QString::fromUtf8(label), this), name);
        l->setBuddy(edit);
        form->addWidget(l, r, 0);
        form->addWidget(edit, r, 1);
        ++r;
    };
    addRow("IP:", "Label_SettingsEthIPA", Edit_SettingsEthIPA);
    addRow("Маска:", "Label_SettingsEthMask", Edit_SettingsEthMask);
    addRow("Шлюз:", "Label_SettingsEthGW", Edit_SettingsEthGW);
    addRow("MAC:", "Label_SettingsEthMAC", Edit_SettingsEthMAC);
    // addRow has already moved r past the MAC row, so r - 1 puts the clear button and the MAC
    // panel on that same row, in columns 2 and 3.
    form->addWidget(Btn_EthClearMAC, r - 1, 2);
    form->addWidget(PanelSettingsEth_MAC, r - 1, 3);
    addRow("Групповой IP", "Label_SettingsEthMultiIPA", Edit_SettingsEthMultiIPA);
    addRow("Порт:", "Label_SettingsEthPort", Edit_SettingsEthPort);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Btn_SettingsEthGet);
    buttons->addWidget(Btn_SettingsEthSet);
    buttons->addStretch();
    // The button row spans all four grid columns, including the two taken by the clear button and
    // the MAC panel.
    form->addLayout(buttons, r++, 0, 1, 4);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(form);
    auto* right = new QVBoxLayout;
    right->addWidget(GB_EthFlags);
    right->addWidget(GB_EthUtils);
    right->addStretch();
    layout->addLayout(right);

    connect(Btn_SettingsEthGet, &QPushButton::clicked, this, &TEthernetPage::Btn_SettingsEthGetClick);
    connect(Btn_SettingsEthSet, &QPushButton::clicked, this, &TEthernetPage::Btn_SettingsEthSetClick);
    connect(Btn_EthClearMAC, &QPushButton::clicked, this, &TEthernetPage::Btn_EthClearMACClick);
    connect(Btn_SettingsEthPing, &QPushButton::clicked, this, &TEthernetPage::Btn_SettingsEthPingClick);
    connect(Btn_SettingsEthArp, &QPushButton::clicked, this, &TEthernetPage::Btn_SettingsEthArpClick);
    connect(Btn_SettingsEthTracert, &QPushButton::clicked, this, &TEthernetPage::Btn_SettingsEthTracertClick);
    // Runs once at construction so the module checkbox and labels match the current model before
    // any answer arrives.
    RebuildForModel();
}

// The page is offered only to models whose Ethernet capability is non-zero.
bool TEthernetPage::VisibleForModel() const { return host_.Model().Caps(qd::cap_Ethernet) != 0; }

void TEthernetPage::RebuildForModel() {
    CheckBox_EthPresent->setVisible(host_.Model().Caps(qd::cap_EthernetModule) != 0);
    ShowModuleLabels();
}

void TEthernetPage::ShowModuleLabels() {
    // moduleBits_ holds the whole flags word of the last answer, and eth::ModuleLabel decides from
    // it the text, the colour and whether to show anything.
    const auto label = eth::ModuleLabel(moduleBits_);
    const bool shown = label.shown && host_.Model().Caps(qd::cap_EthernetModule) != 0;
    Label_EthModule->setVisible(shown);
    Label_EthModuleType->setVisible(shown);
    Label_EthModuleType->setText(label.text);
    QPalette pal = Label_EthModuleType->palette();
    // A colour is applied only when it is valid. Otherwise the label keeps the text colour its
    // palette already has.
    if (label.colour.isValid()) pal.setColor(QPalette::WindowText, label.colour);
    Label_EthModuleType->setPalette(pal);
}

void TEthernetPage::TabSheet_SettingsETHShow() { SendRefresh(); }
void TEthernetPage::Btn_SettingsEthGetClick() { SendRefresh(); }

void TEthernetPage::HandleRefresh(const qd::TQueryDone& done) {
    // The settings are read only after a refresh without an error.
    if (done.ErrorCode == 0) host_.Submit("get_ETH_settings");
}

bool TEthernetPage::OwnsCommand(std::string_view name) const {
    return name == "get_ETH_settings" || name == "set_ETH_settings";
}

void TEthernetPage::HandleAnswer(const qd::TQueryDone& done) {
    if (done.CmdName == "set_ETH_settings") {
        // After a successful write the page is read back. When OfferToFollowTheController reports
        // that the controller moved, no read is sent to the old address.
        if (done.ErrorCode == 0 && !OfferToFollowTheController(done)) host_.Submit("get_ETH_settings");
    } else if (done.CmdName == "get_ETH_settings") {
        ShowEthAnswer(done);
    }
}

bool TEthernetPage::OfferToFollowTheController(const qd::TQueryDone& done) {
    const std::optional<qd::TUdpTarget> channel = host_.UdpTarget();
    // A move can be judged only on a UDP channel, after a read has stored the controller's
    // address, and with a write that carried at least seven arguments (indices 2 and 6 are read
    // below).
    if (!channel || !readIp_ || done.Args.size() < 7) return false;
    const auto newIp = static_cast<uint32_t>(done.Args[2].Value);
    const auto newPort = static_cast<uint16_t>(done.Args[6].Value);
    // eth::MovedTarget compares the channel and the last read address and port with the address
    // and port just written. It yields a target only when the channel has to follow.
    const auto moved = eth::MovedTarget(*channel, *readIp_, readPort_, newIp, newPort);
    if (!moved) return false;
    const QString where = QStringLiteral("%1:%2").arg(eth::FormatIp(moved->ip)).arg(moved->port);
    // The stored address and port are cleared, so a later write counts as a move only after
    // another read has stored them again.
    readIp_.reset();
    readPort_.reset();
    if (!host_.AskYesNo(QStringLiteral("Настройки Ethernet"),
                        QStringLiteral("Контроллер теперь отвечает по адресу %1.\n"
                                       "Переключить канал на этот адрес?")
                            .arg(where))) {
        // When the user declines, the new address is shown in the status line. The result is still
        // true, so nothing more is sent to the old address.
        host_.ShowStatus(2, QStringLiteral("Контроллер теперь отвечает по адресу %1").arg(where));
        return true;
    }
    // Connecting shows the page again, which reads it from the new address.
    host_.MoveUdpTarget(*moved);
    return true;
}

void TEthernetPage::ShowEthAnswer(const qd::TQueryDone& done) {
    if (done.ErrorCode != 0) return;
    // The controller's own address comes from answer index 2 and its port from index 6.
    // OfferToFollowTheController later compares both with a write.
    if (done.Answer.size() > 4) readIp_ = static_cast<uint32_t>(done.Answer[2].Value);
    if (done.Answer.size() > 7) readPort_ = static_cast<uint16_t>(done.Answer[6].Value);
    const eth::TEthShown shown = eth::EthShown(done.Answer);
    // The MAC, IP, mask and gateway editors are filled only when eth::EthShown produced a MAC. The
    // panel and the MAC editor get the same text.
    if (shown.mac) {
        PanelSettingsEth_MAC->setText(*shown.mac);
        Edit_SettingsEthMAC->setText(*shown.mac);
        Edit_SettingsEthIPA->setText(*shown.ip);
        Edit_SettingsEthMask->setText(*shown.mask);
        Edit_SettingsEthGW->setText(*shown.gateway);
    }
    if (shown.flags) {
        Edit_SettingsEthMultiIPA->setText(*shown.group);
        Edit_SettingsEthPort->setText(*shown.port);
        const uint16_t f = *shown.flags;
        // Bits 0 to 3 of the flags word drive the four checkboxes in order. The whole word is kept
        // for the module label. For example, flags 0x0A checks "receive" and "present" only.
        CheckBox_BroadcastFireAlarm->setChecked(f & 0x01);
        CheckBox_ReceivetFireAlarm->setChecked(f & 0x02);
        CheckBox_NoLinkEvents->setChecked(f & 0x04);
        CheckBox_EthPresent->setChecked(f & 0x08);
        moduleBits_ = f;
        ShowModuleLabels();
    }
}

void TEthernetPage::Btn_SettingsEthSetClick() {
    eth::TEthForm form;
    form.mac = Edit_SettingsEthMAC->text();
    form.ip = Edit_SettingsEthIPA->text();
    form.mask = Edit_SettingsEthMask->text();
    form.gateway = Edit_SettingsEthGW->text();
    form.group = Edit_SettingsEthMultiIPA->text();
    form.port = Edit_SettingsEthPort->text();
    form.broadcastFire = CheckBox_BroadcastFireAlarm->isChecked();
    form.receiveFire = CheckBox_ReceivetFireAlarm->isChecked();
    form.noLinkEvents = CheckBox_NoLinkEvents->isChecked();
    form.present = CheckBox_EthPresent->isChecked();
    const auto args = eth::EthWriteArgs(form);
    // EthWriteArgs returns either an error text or the packed values. On an error a message box is
    // shown and nothing is sent.
    if (const auto* error = std::get_if<eth::TEthError>(&args)) {
        host_.ShowErrorBox(QStringLiteral("Ошибка"), error->text);
        return;
    }
    const auto& v = std::get<std::vector<uint64_t>>(args);
    // The packed 64-bit values are converted one by one into the loose values that Submit takes.
    host_.Submit("set_ETH_settings", std::vector<qd::TLooseValue>(v.begin(), v.end()));
}

void TEthernetPage::Btn_EthClearMACClick() { Edit_SettingsEthMAC->clear(); }

void TEthernetPage::PanelSettingsEth_MACDblClick() { Edit_SettingsEthMAC->setText(PanelSettingsEth_MAC->text()); }

bool TEthernetPage::eventFilter(QObject* watched, QEvent* event) {
    // Only a double click on the MAC panel is taken here, and it is consumed. Every other event
    // goes on to the base class filter.
    if (watched == PanelSettingsEth_MAC && event->type() == QEvent::MouseButtonDblClick) {
        PanelSettingsEth_MACDblClick();
        return true;
    }
    return TSettingsSubPage::eventFilter(watched, event);
}

TFormNetDiag* TEthernetPage::LastNetDiag() const { return lastDiag_; }

void TEthernetPage::RunUtility(int tool, QPushButton* button) {
    // lastDiag_ is a QPointer, so LastNetDiag returns null once the window has been destroyed. A
    // null from OpenNetDiag means no window opened, and the address error for the IP text is
    // shown.
    lastDiag_ = OpenNetDiag(static_cast<netdiag::TDiagTool>(tool), button->text(), Edit_SettingsEthIPA->text(), this);
    if (!lastDiag_) host_.ShowErrorBox(QStringLiteral("Ошибка"), eth::AddressError(Edit_SettingsEthIPA->text()));
}

void TEthernetPage::Btn_SettingsEthPingClick() { RunUtility(static_cast<int>(netdiag::TDiagTool::Ping), Btn_SettingsEthPing); }
void TEthernetPage::Btn_SettingsEthArpClick() { RunUtility(static_cast<int>(netdiag::TDiagTool::Arp), Btn_SettingsEthArp); }
void TEthernetPage::Btn_SettingsEthTracertClick() {
    RunUtility(static_cast<int>(netdiag::TDiagTool::Trace), Btn_SettingsEthTracert);
}

}  // namespace app
