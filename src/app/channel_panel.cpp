/*
 * A left-hand panel where the operator picks how to reach a controller: a COM port, UDP, or a D2XX
 * device. The panel owns the serial and UDP channels and creates the D2XX channel the first time
 * it is needed. PrepareChannel loads the visible controls into the channel for the current kind
 * and returns it, and ConnectProblem says why connecting cannot start yet. The port, device and
 * bind-address lists are filled only on demand, with the current choice kept when it is still
 * present. settings_ supplies the port texts and the COM include and exclude lists. The encryption
 * checkbox reports its state through encryptionChanged.
 */
#include "app/channel_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/com_ports.h"
#include "widgets/named_combo_box.h"
#include "widgets/value_label.h"

namespace app {

namespace {

// The function returns the pointer it was given, so a widget can be created and named in one
// expression.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

bool IsValidIP(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255) return false;
    return true;
}

// The text is trimmed and read as a decimal number, which must be 1 to 65535: " 80 " passes, while
// "0", "65536" and "8o" fail.
bool IsValidPort(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    return ok && port >= 1 && port <= 65535;
}

TChannelPanel::TChannelPanel(qd::TLogSinks& sinks, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Panel_Left"));
    serial_.SetLog(&sinks);
    udp_.SetLog(&sinks);

    GB_ChannelSettings = Named(new QGroupBox(QStringLiteral("Настройки канала обмена"), this), "GB_ChannelSettings");
    auto* grid = new QGridLayout(GB_ChannelSettings);

    CB_NETCOM = Named(new QComboBox(GB_ChannelSettings), "CB_NETCOM");
    // The item order must match the kKinds table in CB_NETCOMChange, and SetChannelKind maps a
    // kind back to an item with the same order.
    CB_NETCOM->addItems({QStringLiteral("1 - COM"), QStringLiteral("2 - UDP"), QStringLiteral("3 - D2XX")});

    CB_COMPort = Named(new QComboBox(GB_ChannelSettings), "CB_COMPort");
    CB_D2XX = Named(new QComboBox(GB_ChannelSettings), "CB_D2XX");
    Btn_Update_COM_D2XX_List = Named(new QToolButton(GB_ChannelSettings), "Btn_Update_COM_D2XX_List");
    Btn_Update_COM_D2XX_List->setText(QStringLiteral("↻"));
    Btn_Update_COM_D2XX_List->setToolTip(QStringLiteral("Обновить список портов"));

    CB_EditIPA = Named(new QComboBox(GB_ChannelSettings), "CB_EditIPA");
    CB_EditIPA->setEditable(true);
    CB_EditIPA->setInsertPolicy(QComboBox::NoInsert);
    CB_EditIPA->setToolTip(QStringLiteral("IP-адрес контроллера"));
    // The panel filters keys on the address field's line edit so that eventFilter can turn the
    // Russian-layout full stop into a dot.
    CB_EditIPA->lineEdit()->installEventFilter(this);
    Edit_IPP = Named(new QLineEdit(GB_ChannelSettings), "Edit_IPP");
    Edit_IPP->setToolTip(QStringLiteral("IP-порт"));
    Edit_IPP->setMinimumWidth(64);
    Edit_IPP->setMaximumWidth(90);
    CB_BindIPA = Named(new QComboBox(GB_ChannelSettings), "CB_BindIPA");
    CB_BindIPA->setToolTip(QStringLiteral("IP-адрес для привязки"));
    Btn_Update_BindIPA_List = Named(new QToolButton(GB_ChannelSettings), "Btn_Update_BindIPA_List");
    Btn_Update_BindIPA_List->setText(QStringLiteral("↻"));
    Btn_Update_BindIPA_List->setToolTip(QStringLiteral("Обновить список IP-адресов"));

    CB_COMBaud = Named(new QComboBox(GB_ChannelSettings), "CB_COMBaud");
    CB_COMBaud->setEditable(true);
    CB_COMBaud->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                          QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("230400"),
                          QStringLiteral("460800"), QStringLiteral("921600"), QStringLiteral("1000000"),
                          QStringLiteral("1500000"), QStringLiteral("3000000")});
    // Index 1 makes "19200" the baud shown at start.
    CB_COMBaud->setCurrentIndex(1);
    CB_COMBaud->setToolTip(QStringLiteral("Скорость порта"));

    Label_A485 = Named(new QLabel(QStringLiteral("Адрес QD:"), GB_ChannelSettings), "Label_A485");
    CB_A485 = Named(new QComboBox(GB_ChannelSettings), "CB_A485");
    CB_A485->setEditable(true);
    CB_A485->setInsertPolicy(QComboBox::NoInsert);

    Label_QDType = Named(new QLabel(QStringLiteral("Тип контроллера:"), GB_ChannelSettings), "Label_QDType");
    // Empty until the controller is identified: it needs a name of its own to be found then.
    CB_QDType = Named(new widgets::TNamedComboBox(GB_ChannelSettings), "CB_QDType");
    CB_QDType->setAccessibleName(QStringLiteral("Тип контроллера"));
    Label_QDType->setBuddy(CB_QDType);
    CB_QDType->setEditable(true);
    CB_QDType->setInsertPolicy(QComboBox::NoInsert);
    const QString unknownHint = QStringLiteral("Версия контроллера не известна программе");
    Label_UnknownQDType = Named(new QLabel(QStringLiteral("???"), GB_ChannelSettings), "Label_UnknownQDType");
    Label_UnknownQDType->setToolTip(unknownHint);
    Label_UnknownQDType->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    Label_UnknownQDType->setVisible(false);
    Label_QDTypeAA = Named(new QLabel(QStringLiteral("AA"), GB_ChannelSettings), "Label_QDTypeAA");
    Label_QDTypeAA->setToolTip(unknownHint);
    Label_QDTypeAA->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    Label_QDTypeAA->setVisible(false);

    Label_Mode = Named(new QLabel(QStringLiteral("Режим:"), GB_ChannelSettings), "Label_Mode");
    auto* mode = Named(new widgets::TValueLabel(QStringLiteral("?"), GB_ChannelSettings), "Label_QDMode");
    Label_QDMode = mode;
    Label_Mode->setBuddy(Label_QDMode);
    widgets::SetValueCaption(mode, Label_Mode->text());
    Label_Mode->setVisible(false);
    Label_QDMode->setVisible(false);

    CB_RC4 = Named(new QCheckBox(QStringLiteral("Шифрование"), GB_ChannelSettings), "CB_RC4");
    CB_Connected = Named(new QCheckBox(QStringLiteral("Подключить"), GB_ChannelSettings), "CB_Connected");

    // The COM port and D2XX combo boxes share one cell, as do the IP row widgets. SetChannelKind
    // shows only the widgets of the current kind.
    int r = 0;
    grid->addWidget(CB_NETCOM, r++, 0, 1, 3);
    grid->addWidget(CB_COMPort, r, 0, 1, 2);
    grid->addWidget(CB_D2XX, r, 0, 1, 2);
    grid->addWidget(Btn_Update_COM_D2XX_List, r++, 2);
    grid->addWidget(CB_EditIPA, r, 0, 1, 2);
    grid->addWidget(Edit_IPP, r++, 2);
    grid->addWidget(CB_BindIPA, r, 0, 1, 2);
    grid->addWidget(Btn_Update_BindIPA_List, r++, 2);
    grid->addWidget(CB_COMBaud, r++, 0, 1, 3);
    grid->addWidget(Label_A485, r, 0);
    grid->addWidget(CB_A485, r++, 1, 1, 2);
    grid->addWidget(Label_QDType, r, 0);
    grid->addWidget(CB_QDType, r, 1);
    auto* marks = new QHBoxLayout;
    marks->setContentsMargins(0, 0, 0, 0);
    marks->addWidget(Label_UnknownQDType);
    marks->addWidget(Label_QDTypeAA);
    grid->addLayout(marks, r++, 2);
    grid->addWidget(Label_Mode, r, 0);
    grid->addWidget(Label_QDMode, r++, 1, 1, 2);
    grid->addWidget(CB_RC4, r, 0);
    grid->addWidget(CB_Connected, r++, 1, 1, 2);

    // The group box sits at index 0 and the stretch comes last; SetSearchGroup inserts its group
    // at index 1, between them.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->addWidget(GB_ChannelSettings);
    layout_->addStretch(1);

    // Encryption starts unavailable, and this call already emits encryptionChanged(false).
    SetEncryptionAvailable(false, false);

    // activated fires only on a user's choice and not on setCurrentIndex, so SetChannelKind can
    // set the combo box without calling back into CB_NETCOMChange.
    connect(CB_NETCOM, qOverload<int>(&QComboBox::activated), this, &TChannelPanel::CB_NETCOMChange);
    connect(Btn_Update_COM_D2XX_List, &QToolButton::clicked, this, &TChannelPanel::Btn_Update_COM_D2XX_ListClick);
    connect(Btn_Update_BindIPA_List, &QToolButton::clicked, this, &TChannelPanel::Btn_Update_BindIPA_ListClick);
    connect(CB_COMPort, qOverload<int>(&QComboBox::activated), this, &TChannelPanel::CB_COMPortCloseUp);
    connect(CB_D2XX, qOverload<int>(&QComboBox::activated), this, &TChannelPanel::CB_D2XXCloseUp);
    connect(CB_EditIPA, &QComboBox::editTextChanged, this, &TChannelPanel::CB_EditIPAChange);
    connect(CB_EditIPA->lineEdit(), &QLineEdit::editingFinished, this, &TChannelPanel::CB_EditIPAEditingDone);
    connect(Edit_IPP, &QLineEdit::editingFinished, this, &TChannelPanel::Edit_IPPEditingDone);
    connect(CB_RC4, &QCheckBox::toggled, this, &TChannelPanel::CB_RC4Change);

    SetChannelKind(qd::TChannelKind::Serial);
}

TChannelPanel::~TChannelPanel() = default;

// A previous group is removed and deleted later. A null group only removes it, and a new group
// takes the spare height through its stretch factor of 1.
void TChannelPanel::SetSearchGroup(QWidget* group) {
    if (searchGroup_) {
        layout_->removeWidget(searchGroup_);
        searchGroup_->deleteLater();
    }
    searchGroup_ = group;
    if (group) {
        group->setParent(this);
        layout_->insertWidget(1, group, 1);
    }
}

// ---- Channel kind -------------------------------------------------------------------

void TChannelPanel::CB_NETCOMChange(int index) {
    static constexpr qd::TChannelKind kKinds[] = {qd::TChannelKind::Serial, qd::TChannelKind::Udp,
                                                  qd::TChannelKind::D2xx};
    // Only the three items the combo box holds are mapped, and any other index is ignored.
    if (index < 0 || index > 2) return;
    SetChannelKind(kKinds[index]);
}

// TCP uses the IP controls just as UDP does. Because the combo box has no TCP item, TCP selects
// item 1. The baud box is hidden for IP, shown for D2XX and left as it is for COM. The port text
// comes from settings_ for the kind, and a saved controller address is restored for the non-IP
// kinds.
void TChannelPanel::SetChannelKind(qd::TChannelKind kind) {
    const bool com = kind == qd::TChannelKind::Serial;
    const bool ip = kind == qd::TChannelKind::Udp || kind == qd::TChannelKind::Tcp;
    const bool d2xx = kind == qd::TChannelKind::D2xx;
    CB_COMPort->setVisible(com);
    CB_D2XX->setVisible(d2xx);
    if (ip) CB_COMBaud->setVisible(false);
    else if (d2xx) CB_COMBaud->setVisible(true);
    CB_EditIPA->setVisible(ip);
    CB_BindIPA->setVisible(ip);
    Edit_IPP->setVisible(ip);
    Btn_Update_COM_D2XX_List->setVisible(!ip);
    Btn_Update_BindIPA_List->setVisible(ip);
    if (ip) {
        Edit_IPP->setText(kind == qd::TChannelKind::Tcp ? settings_.tcpPortText : settings_.udpPortText);
    } else if (!settings_.lastA485Text.isEmpty()) {
        CB_A485->setEditText(settings_.lastA485Text);
    }
    kind_ = kind;
    const int item = com ? 0 : ip ? 1 : 2;
    if (CB_NETCOM->currentIndex() != item) CB_NETCOM->setCurrentIndex(item);
}

qd::IChannel* TChannelPanel::PrepareChannel() {
    switch (kind_) {
        case qd::TChannelKind::Serial:
            // The serial channel is always given kDefaultBaud; the CB_COMBaud text is read only
            // for D2XX.
            serial_.SetComParams(SelectedComPort().toStdString(), qd::kDefaultBaud);
            return &serial_;
        case qd::TChannelKind::Udp:
        case qd::TChannelKind::Tcp:
            udp_.SetIpParams(CB_EditIPA->currentText().trimmed().toStdString(), Edit_IPP->text().trimmed().toStdString(),
                             CB_BindIPA->currentText().toStdString());
            return &udp_;
        case qd::TChannelKind::D2xx: {
            // The D2XX channel is created only when first needed and logs to the same sinks as the
            // serial channel. FillD2xxPortList creates it the same way, whichever of the two runs
            // first.
            if (!d2xxChannel_) {
                d2xxChannel_ = std::make_unique<qd::TD2xxChannel>(d2xx_);
                d2xxChannel_->SetLog(serial_.Log());
            }
            bool ok = false;
            const int baud = CB_COMBaud->currentText().trimmed().toInt(&ok);
            // A baud text that is not a positive number, such as "abc" or "0", is passed on as 0.
            d2xxChannel_->SetD2xxParams(SelectedD2xx(), ok && baud > 0 ? baud : 0);
            return d2xxChannel_.get();
        }
    }
    return nullptr;
}

// An empty string means the channel can be opened. The default branch checks the address and then
// the port for UDP, TCP and any other kind.
QString TChannelPanel::ConnectProblem() const {
    switch (kind_) {
        case qd::TChannelKind::Serial:
            return SelectedComPort().isEmpty() ? QStringLiteral("Не выбран COM-порт") : QString();
        case qd::TChannelKind::D2xx:
            return SelectedD2xx() < 0 ? QStringLiteral("Не выбрано устройство D2XX") : QString();
        default:
            if (!IsValidIP(CB_EditIPA->currentText().trimmed())) return QStringLiteral("Неверный IP-адрес");
            if (!IsValidPort(Edit_IPP->text())) return QStringLiteral("Неверный IP-порт");
            return {};
    }
}

// ---- Lists --------------------------------------------------------------------------

QString TChannelPanel::SelectedComPort() const {
    // The port name comes from the item data, because the displayed text may carry a status
    // suffix.
    return CB_COMPort->currentIndex() < 0 ? QString() : CB_COMPort->currentData().toString();
}

bool TChannelPanel::SelectComPort(const QString& name) {
    for (int i = 0; i < CB_COMPort->count(); ++i)
        if (SamePort(CB_COMPort->itemData(i).toString(), name)) {
            CB_COMPort->setCurrentIndex(i);
            return true;
        }
    return false;
}

int32_t TChannelPanel::SelectedD2xx() const {
    // An empty selection gives -1; otherwise the device's location, stored as the item data, is
    // returned.
    return CB_D2XX->currentIndex() < 0 ? -1 : CB_D2XX->currentData().toInt();
}

bool TChannelPanel::SelectD2xx(int32_t location) {
    const int i = CB_D2XX->findData(location);
    if (i < 0) return false;
    CB_D2XX->setCurrentIndex(i);
    return true;
}

// Each candidate is probed. A port reported absent is dropped unless it was named in the include
// list. A status text turns a name into "NAME (status)", and a refused port gets a tooltip hint.
// The selection is cleared and then restored only if that port is still listed.
void TChannelPanel::FillComPortList() {
    const QString selected = SelectedComPort();
    CB_COMPort->clear();
    QStringList system;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) system << info.portName();
    for (const TComCandidate& c : ComPortCandidates(system, settings_.includeCom, settings_.excludeCom)) {
        const int status = serial_.ProbeComPort(c.name.toStdString(), false);
        if (status == qd::kComAbsent && !c.included) continue;
        const QString state = QString::fromStdString(serial_.ComPortStatusText(status));
        CB_COMPort->addItem(state.isEmpty() ? c.name : QStringLiteral("%1 (%2)").arg(c.name, state), c.name);
        const QString hint = PortRefusalHint(status, QString::fromStdString(serial_.LastStatusDescription()));
        if (status != 0 && !hint.isEmpty()) CB_COMPort->setItemData(CB_COMPort->count() - 1, hint, Qt::ToolTipRole);
    }
    CB_COMPort->setCurrentIndex(-1);
    if (!selected.isEmpty()) SelectComPort(selected);
}

bool TChannelPanel::LoadD2xx(const QString& setting) { return d2xx_.LoadD2xx(setting.toStdString()); }

bool TChannelPanel::FillD2xxPortList() {
    const int32_t selected = SelectedD2xx();
    CB_D2XX->clear();
    uint32_t count = 0;
    // If the library is not loaded or the device count query fails, the list stays empty. The
    // error box is shown only when onErrorBox is set, and the method returns false.
    if (!d2xx_.IsLoaded() || d2xx_.ListDevices(&count, nullptr, qd::TD2xxLibrary::kListNumberOnly) != 0) {
        if (onErrorBox) onErrorBox(QStringLiteral("Ошибка"), QStringLiteral("Не удалось загрузить D2XX (дравер не установлен?)"));
        return false;
    }
    if (!d2xxChannel_) {
        d2xxChannel_ = std::make_unique<qd::TD2xxChannel>(d2xx_);
        d2xxChannel_->SetLog(serial_.Log());
    }
    for (const auto& device : d2xxChannel_->ListD2xxDevices())
        CB_D2XX->addItem(QString::fromStdString(device.DisplayName), device.Location);
    CB_D2XX->setCurrentIndex(-1);
    if (selected >= 0) SelectD2xx(selected);
    return true;
}

// The automatic entry always comes first. The previous choice is kept when its text is still
// listed; otherwise the automatic entry is selected.
void TChannelPanel::FillBindAddressList() {
    const QString kept = CB_BindIPA->currentText();
    CB_BindIPA->clear();
    CB_BindIPA->addItem(QString::fromUtf8(qd::kBindAutomatic));
    for (const auto& address : qd::ListLocalAddresses()) CB_BindIPA->addItem(QString::fromStdString(address));
    const int i = CB_BindIPA->findText(kept);
    CB_BindIPA->setCurrentIndex(i >= 0 ? i : 0);
}

void TChannelPanel::SelectBindAddress(const QString& address) {
    // An invalid address, or one that is not in the list, selects the automatic entry.
    const int i = IsValidIP(address) ? CB_BindIPA->findText(address) : -1;
    CB_BindIPA->setCurrentIndex(i >= 0 ? i : 0);
}

// One refresh button serves both COM and D2XX, and the current kind decides which list it refills.
void TChannelPanel::Btn_Update_COM_D2XX_ListClick() {
    if (kind_ == qd::TChannelKind::Serial) FillComPortList();
    else if (kind_ == qd::TChannelKind::D2xx) FillD2xxPortList();
}

void TChannelPanel::Btn_Update_BindIPA_ListClick() {
    if (kind_ == qd::TChannelKind::Udp || kind_ == qd::TChannelKind::Tcp) FillBindAddressList();
}

// The connect checkbox is enabled only once a port or device has been chosen.
void TChannelPanel::CB_COMPortCloseUp() { CB_Connected->setEnabled(CB_COMPort->currentIndex() >= 0); }

void TChannelPanel::CB_D2XXCloseUp() { CB_Connected->setEnabled(CB_D2XX->currentIndex() >= 0); }

// ---- IP address and port ------------------------------------------------------------

void TChannelPanel::AddIpa(const QString& ipa, bool select) {
    int i = CB_EditIPA->findText(ipa);
    if (i < 0) {
        CB_EditIPA->addItem(ipa);
        i = CB_EditIPA->count() - 1;
    }
    if (select) CB_EditIPA->setCurrentIndex(i);
}

void TChannelPanel::CB_EditIPAChange(const QString& text) {
    // While disconnected, the connect checkbox follows whether the typed text is a valid address.
    if (!connected_) CB_Connected->setEnabled(IsValidIP(text.trimmed()));
}

void TChannelPanel::CB_EditIPAEditingDone() {
    const QString text = CB_EditIPA->currentText().trimmed();
    // Only a valid address that is not yet listed is added when editing ends, and it is selected.
    if (IsValidIP(text) && CB_EditIPA->findText(text) < 0) AddIpa(text, true);
}

void TChannelPanel::Edit_IPPEditingDone() { settings_.udpPortText = Edit_IPP->text(); }

// ---- Settings -----------------------------------------------------------------------

void TChannelPanel::ApplyChannelSettings(const TChannelSettings& settings) {
    settings_ = settings;
    // An empty include list is replaced by a one-item list holding "0", so that ComPortCandidates
    // never gets an empty include list.
    if (settings_.includeCom.isEmpty()) settings_.includeCom = QStringList{QStringLiteral("0")};
    if (kind_ == qd::TChannelKind::Udp || kind_ == qd::TChannelKind::Tcp)
        Edit_IPP->setText(kind_ == qd::TChannelKind::Tcp ? settings_.tcpPortText : settings_.udpPortText);
}

// The checkbox is unchecked first, so that checking it again is a real toggle. The panel then
// switches to UDP with the given port, the address and the automatic bind. The result is the
// checkbox state after the check has taken effect.
bool TChannelPanel::ConnectTo(const QString& address, const QString& port) {
    if (CB_Connected->isChecked()) CB_Connected->setChecked(false);
    settings_.udpPortText = port;
    SetChannelKind(qd::TChannelKind::Udp);
    AddIpa(address, true);
    CB_BindIPA->setCurrentIndex(0);
    CB_Connected->setEnabled(true);
    CB_Connected->setChecked(true);
    return CB_Connected->isChecked();
}

bool TChannelPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == CB_EditIPA->lineEdit() && event->type() == QEvent::KeyPress) {
        // The full-stop key of the Russian layout gives "ю".
        auto* key = static_cast<QKeyEvent*>(event);
        // Both cases of the letter are replaced by a dot, and returning true swallows the original
        // key press.
        if (key->text() == QStringLiteral("ю") || key->text() == QStringLiteral("Ю")) {
            CB_EditIPA->lineEdit()->insert(QStringLiteral("."));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Encryption ---------------------------------------------------------------------

void TChannelPanel::SetEncryptionAvailable(bool modelSupports, bool tableSet) {
    // The checkbox is enabled only when both conditions hold. The tooltip gives a missing table as
    // the reason before an unsupported model.
    CB_RC4->setEnabled(modelSupports && tableSet);
    if (!tableSet)
        CB_RC4->setToolTip(QStringLiteral("Шифрование недоступно: в файле настроек не задана таблица шифрования (RC4Table)"));
    else if (!modelSupports)
        CB_RC4->setToolTip(QStringLiteral("Шифрование недоступно: контроллер этого типа его не поддерживает"));
    else
        CB_RC4->setToolTip(QStringLiteral("Шифрование кадров обмена"));
    // The signal is emitted even if the checkbox did not toggle, because disabling it changes
    // EncryptionOn without a toggle.
    CB_RC4Change();
}

// A checked but disabled box counts as off, so encryption turns off without the check mark being
// cleared.
bool TChannelPanel::EncryptionOn() const { return CB_RC4->isChecked() && CB_RC4->isEnabled(); }

void TChannelPanel::CB_RC4Change() { emit encryptionChanged(EncryptionOn()); }

}  // namespace app
