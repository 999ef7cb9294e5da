// The mode page "Режим" (page code 6): the operating modes the model offers in
// SG_SettingsMode, read with "get_mode" and set with "set_mode". A mode read
// also sets the door page's door count; a tagged read is the door page's
// refresh and goes on to read its doors.
#pragma once

#include "settings/settings_subpage.h"

class QCheckBox;
class QPushButton;

namespace widgets {
class TStringGrid;
}

namespace app {

class TAccessPage;

class TModePage : public TSettingsSubPage {
    Q_OBJECT
public:
    TModePage(ISettingsHost& host, TAccessPage& access, QWidget* parent = nullptr);

    widgets::TStringGrid* SG_SettingsMode;
    QPushButton* Btn_GetMode;
    QPushButton* Btn_SetMode;
    QCheckBox* CheckBox_ModeResetSettings;

    // TSettingsSubPage
    void PageShow() override { TabSheet_SettingsModeShow(); }
    void HandleRefresh(const qd::TQueryDone& done) override;
    bool OwnsCommand(std::string_view name) const override;
    void HandleAnswer(const qd::TQueryDone& done) override;
    void RebuildForModel() override;
    bool VisibleForModel() const override;

public slots:
    void TabSheet_SettingsModeShow();
    void Btn_GetModeClick();
    void Btn_SetModeClick();
    void CheckBox_ModeResetSettingsChange() {}

private:
    void ShowModeAnswer(const qd::TQueryDone& done);

    TAccessPage& access_;
};

}  // namespace app
