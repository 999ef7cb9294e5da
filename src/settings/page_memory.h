// The memory page "Распределение памяти" (page code 5; its sheet stays
// hidden): how the controller's memory is split between keys and events.
#pragma once

#include "settings/settings_subpage.h"

class QLabel;
class QPushButton;
class QSlider;

namespace app {

class TMemoryPage : public TSettingsSubPage {
    Q_OBJECT
public:
    explicit TMemoryPage(ISettingsHost& host, QWidget* parent = nullptr);

    QLabel* Panel_KeysSectorsCur;
    QLabel* Panel_KeysSectorsNew;
    QSlider* TrackBar_KeysSectors;
    QPushButton* Btn_MemGet;
    QPushButton* Btn_MemSet;
    QLabel* Label_MemWarning;

    // TSettingsSubPage
    void PageShow() override { TabSheet_SettingsMemShow(); }
    void HandleRefresh(const qd::TQueryDone& done) override;
    bool OwnsCommand(std::string_view name) const override;
    void HandleAnswer(const qd::TQueryDone& done) override;

public slots:
    void TabSheet_SettingsMemShow();
    void Btn_MemGetClick();
    void Btn_MemSetClick() {}
    void TrackBar_KeysSectorsChange() {}
};

}  // namespace app
