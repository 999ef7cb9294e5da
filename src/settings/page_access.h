// The doors page "Доступ" (page code 3): SG_SettingsAccess with one column per
// door, read with "get_door" and written with "set_door", and the card
// function priorities SG_SettingsFuncsPrio. The door count follows the model
// and the operating mode (SetDoorCountSettings); the mode page reads the mode
// of this page's refresh and asks this page for the doors.
#pragma once

#include <QPoint>

#include <vector>

#include "settings/settings_subpage.h"

namespace widgets {
class TStringGrid;
struct TCellStyle;
}

namespace app {

class TAccessPage : public TSettingsSubPage {
    Q_OBJECT
public:
    explicit TAccessPage(ISettingsHost& host, QWidget* parent = nullptr);

    widgets::TStringGrid* SG_SettingsAccess;
    widgets::TStringGrid* SG_SettingsFuncsPrio;

    // TSettingsSubPage
    void PageShow() override { TabSheet_SettingsAccessShow(); }
    void HandleRefresh(const qd::TQueryDone& done) override;
    bool OwnsCommand(std::string_view name) const override;
    void HandleAnswer(const qd::TQueryDone& done) override;
    void RebuildForModel() override;
    bool VisibleForModel() const override;

    // Captions of rows 16-17, door columns 1..min(n, 2) shown, n kept.
    void SetDoorCountSettings(int n, bool byButton);
    int DoorCount() const { return doorCount_; }
    // A mode read: the door count of the mode (modes that set none change nothing).
    void ApplyMode(int mode);
    // The door reads of a refresh: "get_door" (tag | d) for every door, then "get_funcs_prio".
    void ReadDoorsAndPriorities(int tag);

    void ReadDoor(int d, bool factory);
    void WriteDoor(int d);

public slots:
    void TabSheet_SettingsAccessShow();
    void SG_SettingsAccessHeaderClick(int col, int row);
    void SG_SettingsAccessClick(int col, int row);
    void SG_SettingsAccessDblClick(int col, int row);
    void SG_SettingsAccessContextPopup(int col, int row, const QPoint& globalPos);
    void SG_SettingsAccessSelectEditor(int col, int row);
    void SG_SettingsFuncsPrioHeaderClick(int col, int row);
    void SG_SettingsFuncsPrioColRowMoved(int from, int to);

private:
    void ShowDoorAnswer(const qd::TQueryDone& done);
    void ShowPrioAnswer(const qd::TQueryDone& done);
    void WritePriorities();
    void SG_SettingsAccessPrepareCanvas(int col, int row, const QString& text, widgets::TCellStyle& style) const;

    int doorCount_ = 2;
};

}  // namespace app
