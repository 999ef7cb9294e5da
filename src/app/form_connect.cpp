// Connecting and disconnecting the main window's channel.
#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include "app/channel_panel.h"
#include "app/form_main.h"
#include "events/page_events.h"

namespace app {

namespace {

// Connect disables these channel settings and Disconnect enables them again, so the address, port,
// bind address, channel type and port lists stay fixed while a channel is open.
void EnableChannelControls(TChannelPanel* p, bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{p->CB_EditIPA, p->Edit_IPP, p->CB_BindIPA, p->CB_NETCOM,
                                                       p->CB_COMPort, p->Btn_Update_COM_D2XX_List,
                                                       p->Btn_Update_BindIPA_List})
        w->setEnabled(enabled);
}

}  // namespace

void TFormMain::CB_ConnectedChange(bool checked) {
    // Toggles that arrive while the window is being destroyed are ignored, so neither Connect nor
    // Disconnect runs against parts being torn down.
    if (destroying_) return;
    if (checked) Connect();
    else Disconnect();
}

void TFormMain::Connect() {
    ShowStatus(2, QString());
    ShowStatus(1, QStringLiteral("Подключение ..."));
    const QString problem = panel_->ConnectProblem();
    if (!problem.isEmpty()) {
        // Nothing to connect to: the box does not stay checked, and the reason is shown.
        const QSignalBlocker block(panel_->CB_Connected);
        panel_->CB_Connected->setChecked(false);
        ShowStatus(1, QStringLiteral("Не удалось подключиться"));
        ShowStatus(2, problem);
        return;
    }
    eventsPage_->StopReading();
    EnableChannelControls(panel_, false);
    SetSearchButtonsEnabled(true);

    engine_.SetChannel(panel_->PrepareChannel());
    std::string error;
    // On failure the box is unchecked with its signals blocked, so this handler does not run
    // again. Disconnect then enables the controls disabled above and closes the channel. Its
    // status texts are overwritten by the failure reason.
    if (!engine_.OpenChannel(false, &error)) {
        {
            const QSignalBlocker block(panel_->CB_Connected);
            panel_->CB_Connected->setChecked(false);
        }
        Disconnect();
        ShowStatus(1, QStringLiteral("Не удалось подключиться"));
        ShowStatus(2, QString::fromStdString(error));
        return;
    }
    panel_->SetConnected(true);
    panel_->CB_QDType->setEnabled(false);
    for (TMainPage* page : pages_)
        if (page) page->ConnectionChanged(true);
    if (!loading_) ReshowActiveTab();
    // The poll starts at 100 ms. Timer1Timer then sets the interval for the current page mode on
    // each tick.
    Timer1->setInterval(100);
    Timer1->start();
}

void TFormMain::Disconnect() {
    ShowStatus(1, QStringLiteral("Отключение ..."));
    // The timer is not stopped here. Its next tick finds the channel closed and stops it.
    Timer1->setInterval(1000);
    EnableChannelControls(panel_, true);
    SetSearchButtonsEnabled(false);
    engine_.CloseChannel();
    panel_->SetConnected(false);
    for (TMainPage* page : pages_)
        if (page) page->ConnectionChanged(false);
    // The port list for the current channel type is rebuilt after the channel closes, so it shows
    // the ports present now.
    if (panel_->Kind() == qd::TChannelKind::Serial) {
        ShowStatus(1, QStringLiteral("Обновление списка COM-портов"));
        panel_->FillComPortList();
    } else if (panel_->Kind() == qd::TChannelKind::D2xx) {
        ShowStatus(1, QStringLiteral("Обновление списка D2XX-портов"));
        panel_->FillD2xxPortList();
    }
    ShowStatus(1, QStringLiteral("Отключено"));
    panel_->CB_QDType->setEnabled(true);
}

std::optional<qd::TUdpTarget> TFormMain::UdpTarget() const {
    // Nothing is returned unless a UDP channel is open, the address is IPv4 and the port parses as
    // a 16-bit unsigned number. A port of "70000", for example, fails toUShort and gives nothing.
    if (panel_->Kind() != qd::TChannelKind::Udp || !IsConnected()) return std::nullopt;
    const QHostAddress address(panel_->CB_EditIPA->currentText().trimmed());
    bool ok = false;
    const uint16_t port = panel_->Edit_IPP->text().trimmed().toUShort(&ok);
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !ok) return std::nullopt;
    return qd::TUdpTarget{address.toIPv4Address(), port};
}

// Not from inside the answer handler that asks for it: the engine is still
// reporting that answer.
void TFormMain::MoveUdpTarget(const qd::TUdpTarget& target) {
    // The queued call checks again because the window may be going away, or the channel type may
    // have changed, before it runs.
    QTimer::singleShot(0, this, [this, target] {
        if (destroying_ || panel_->Kind() != qd::TChannelKind::Udp) return;
        // Unchecking fires toggled, which runs CB_ConnectedChange and so Disconnect.
        panel_->CB_Connected->setChecked(false);  // disconnects
        panel_->ConnectTo(QHostAddress(target.ip).toString(), QString::number(target.port));
    });
}

}  // namespace app
