// The Ethernet page (page code 7): the controller's network parameters read
// with "get_ETH_settings" and written with "set_ETH_settings", and the
// network utilities for the controller's address.
#pragma once

#include <QPointer>

#include "settings/form_net_diag.h"
#include "settings/settings_subpage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class TEthernetPage : public TSettingsSubPage {
    Q_OBJECT
public:
    explicit TEthernetPage(ISettingsHost& host, QWidget* parent = nullptr);

    QLineEdit* Edit_SettingsEthIPA;
    QLineEdit* Edit_SettingsEthMask;
    QLineEdit* Edit_SettingsEthGW;
    QLineEdit* Edit_SettingsEthMAC;
    QLineEdit* Edit_SettingsEthMultiIPA;
    QLineEdit* Edit_SettingsEthPort;
    QLabel* PanelSettingsEth_MAC;
    QPushButton* Btn_EthClearMAC;
    QPushButton* Btn_SettingsEthGet;
    QPushButton* Btn_SettingsEthSet;
    QGroupBox* GB_EthFlags;
    QCheckBox* CheckBox_BroadcastFireAlarm;
    QCheckBox* CheckBox_ReceivetFireAlarm;
    QCheckBox* CheckBox_NoLinkEvents;
    QCheckBox* CheckBox_EthPresent;
    QLabel* Label_EthModule;
    QLabel* Label_EthModuleType;
    QGroupBox* GB_EthUtils;
    QPushButton* Btn_SettingsEthPing;
    QPushButton* Btn_SettingsEthArp;
    QPushButton* Btn_SettingsEthTracert;

    // The last utility window opened (tests).
    TFormNetDiag* LastNetDiag() const;

    // TSettingsSubPage
    void PageShow() override { TabSheet_SettingsETHShow(); }
    void HandleRefresh(const qd::TQueryDone& done) override;
    bool OwnsCommand(std::string_view name) const override;
    void HandleAnswer(const qd::TQueryDone& done) override;
    void RebuildForModel() override;
    bool VisibleForModel() const override;

public slots:
    void TabSheet_SettingsETHShow();
    void Btn_SettingsEthGetClick();
    void Btn_SettingsEthSetClick();
    void Btn_SettingsEthPingClick();
    void Btn_SettingsEthArpClick();
    void Btn_SettingsEthTracertClick();
    void Btn_EthClearMACClick();
    void PanelSettingsEth_MACDblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowEthAnswer(const qd::TQueryDone& done);
    // A write that moved the controller this channel talks to: the user is
    // told and may move the channel with it. True when it moved (nothing
    // more to send on the old address).
    bool OfferToFollowTheController(const qd::TQueryDone& done);
    void ShowModuleLabels();
    void RunUtility(int tool, QPushButton* button);

    bool moduleFlag_ = false;  // bit 3 of the last answer
    uint16_t moduleBits_ = 0;
    // The controller's own address and port as last read.
    std::optional<uint32_t> readIp_;
    std::optional<uint16_t> readPort_;
    QPointer<TFormNetDiag> lastDiag_;
};

}  // namespace app
