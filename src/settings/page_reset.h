// The page "Заводские настройки": factory settings for chosen groups, with
// "reset_settings" (a byte) below firmware revision 9 and "reset_settings2"
// (a word, Ethernet included) from revision 9.
#pragma once

#include "settings/settings_subpage.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace app {

class TResetPage : public TSettingsSubPage {
    Q_OBJECT
public:
    explicit TResetPage(ISettingsHost& host, QWidget* parent = nullptr);

    QGroupBox* GB_RstSettings;
    QCheckBox* CheckBox_RstSettingsShleifs;
    QCheckBox* CheckBox_RstSettingsReaders;
    QCheckBox* CheckBox_RstSettingsOuts;
    QCheckBox* CheckBox_RstSettingsAccess;
    QCheckBox* CheckBox_RstSettingsAll;
    QCheckBox* CheckBox_RstSettingsEth;
    QPushButton* Btn_RstSettings;

    // TSettingsSubPage
    bool OwnsCommand(std::string_view name) const override;
    void HandleAnswer(const qd::TQueryDone& done) override;
    void RebuildForModel() override;

public slots:
    void CheckBox_RstSettingsChange();
    void CheckBox_RstSettingsAllChange();
    void Btn_RstSettingsClick();

private:
    void UpdateButton();
    bool EthernetUsable() const;
};

}  // namespace app
