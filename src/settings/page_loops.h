// The loops page "Шлейфы" (page code 1): SG_SettingsShleif with one column
// per alarm loop, read with "get_shleif" and written with "set_shleif".
#pragma once

#include <QPoint>

#include "settings/settings_subpage.h"

namespace widgets {
class TStringGrid;
struct TCellStyle;
}

namespace app {

class TLoopsPage : public TSettingsSubPage {
    Q_OBJECT
public:
    static constexpr int kFirstLoopCol = 3;
    static constexpr int kLoops = 8;
    static constexpr int kLoopColWidth = 60;

    explicit TLoopsPage(ISettingsHost& host, QWidget* parent = nullptr);
    ~TLoopsPage() override;

    widgets::TStringGrid* SG_SettingsShleif;

    // TSettingsSubPage
    void PageShow() override { TabSheet_SettingsShleifsShow(); }
    void HandleRefresh(const qd::TQueryDone& done) override;
    bool OwnsCommand(std::string_view name) const override;
    void HandleAnswer(const qd::TQueryDone& done) override;
    void RebuildForModel() override;
    bool VisibleForModel() const override;

    // The loop count of the model in use, 0..8.
    int LoopCount() const;
    // Sends "get_shleif" for loop n (factory values when asked).
    void ReadLoop(int n, bool factory);
    // Checks loop n's cells and sends "set_shleif", or shows why not on status line 2.
    void WriteLoop(int n);

public slots:
    void TabSheet_SettingsShleifsShow();
    void SG_SettingsShleifHeaderClick(int col, int row);
    void SG_SettingsShleifClick(int col, int row);
    void SG_SettingsShleifDblClick(int col, int row);
    void SG_SettingsShleifContextPopup(int col, int row, const QPoint& globalPos);
    void SG_SettingsShleifSelectEditor(int col, int row);

private:
    void SetLoopColumnWidths();
    void ShowLoopAnswer(const qd::TQueryDone& done);
    void ApplyChoice(int value, int col, int row);
    void SG_SettingsShleifPrepareCanvas(int col, int row, const QString& text, widgets::TCellStyle& style) const;
};

}  // namespace app
