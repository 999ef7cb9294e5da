// The outputs page "Выходы" (page code 4): SG_Outs with one row per output
// (function and nine parameters), the panels that edit the selected
// parameter, the output popup with its presets, the user blink patterns
// (SG_UserBlinks) and the legend. The values live in the three tables of
// TOutputsStore; the grid shows the edit table and marks what is unwritten,
// not factory or invalid.
#pragma once

#include <QPoint>

#include <optional>
#include <vector>

#include "settings/outputs_store.h"
#include "settings/settings_subpage.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QMenu;
class QRadioButton;
class QTabWidget;

namespace widgets {
class TClickLabel;
class TStringGrid;
class TTabSheets;
struct TCellStyle;
}

namespace app {

class TOutputsPage : public TSettingsSubPage {
    Q_OBJECT
public:
    static constexpr int kFirstOutRow = 4;     // SG_Outs: rows 0..3 are fixed
    static constexpr int kFirstParamCol = 4;   // columns 4..12: indices 1..9
    static constexpr int kLastParamCol = 12;
    static constexpr int kFirstBlinkRow = 3;   // SG_UserBlinks: rows 3..6 are patterns 0..3

    explicit TOutputsPage(ISettingsHost& host, QWidget* parent = nullptr);

    widgets::TStringGrid* SG_Outs;
    widgets::TStringGrid* SG_UserBlinks;
    QTabWidget* PageControl_Outs;
    widgets::TTabSheets* outsSheets_;  // the blink sheet leaves the bar on models without it
    QWidget* TabSheet_OutParams;
    QWidget* TabSheet_UserBlinks;
    QWidget* TabSheet_OutLegend;
    QGroupBox* GB_OutTime;
    QDoubleSpinBox* FloatSpinEdit_OutTime;
    widgets::TClickLabel* Label_OutTimeSecMin;  // switches the unit on a click, Space or Enter
    QGroupBox* GB_OutShMask;
    std::vector<QCheckBox*> CheckBox_OutShMask;  // 1..8 at 0..7
    QGroupBox* GB_OutN;
    std::vector<QRadioButton*> RadioButton_N;    // N0..N8 at 0..8
    QGroupBox* GB_OutParams;
    QComboBox* ComboBox_OutAlg;
    QCheckBox* CheckBox_OutInverted;
    QCheckBox* CheckBox_OutInvEnd;
    QMenu* PopupMenu_Outs;
    QAction* MenuItem_OutTitle;
    QAction* MenuItem_OutReadFactory;
    QAction* MenuItem_OutSetFactory;
    QAction* MenuItem_OutRead;
    QMenu* MenuItem_SubMenuOutsPresets;
    std::vector<QAction*> MenuItem_OutsPreset;

    // TSettingsSubPage
    void PageShow() override { TabSheet_SettingsOutsShow(); }
    void HandleRefresh(const qd::TQueryDone& done) override;
    bool OwnsCommand(std::string_view name) const override;
    void HandleAnswer(const qd::TQueryDone& done) override;
    void RebuildForModel() override;
    void RunOutputsRefresh() override;

    const outs::TOutputsStore& Store() const { return store_; }
    const outs::TBlinkStore& Blinks() const { return blinks_; }
    // The grid row of an output, -1 when no row shows it.
    int RowOfOutput(int output) const;
    int OutputOfRow(int row) const;  // -1 for a row that is not an output row

public slots:
    void TabSheet_SettingsOutsShow();
    void SG_OutsHeaderClick(int col, int row);
    void SG_OutsSelectCell(int col, int row);
    void SG_OutsEditingDone(int col, int row, const QString& text);
    void SG_OutsContextPopup(int col, int row, const QPoint& globalPos);
    void ComboBox_OutAlgChange();
    void CheckBox_OutInvertedChange();
    void CheckBox_OutInvEndChange();
    void CheckBox_OutMaskX(int bit, bool checked);
    void RadioButton_ShXChange(int tag);
    void OnOutTimeChange(double value);
    void Label_OutTimeSecMinClick();
    void Label_OutTimeSecMinMouseEnter();
    void Label_OutTimeSecMinMouseLeave();
    void MenuItem_OutReadFactoryClick();
    void MenuItem_OutSetFactoryClick();
    void MenuItem_OutReadClick();
    void MenuItem_OutsPresetClick(int preset);
    void SG_UserBlinksHeaderClick(int col, int row);
    void SG_UserBlinksSelectCell(int col, int row);
    void SG_UserBlinksEditingDone(int col, int row, const QString& text);
    void SG_UserBlinksExit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TEdited { None, Outs, Blinks };

    void BuildOutsGrid();
    void BuildPanels();
    void BuildPopup();
    void BuildBlinks();
    QWidget* BuildLegend();

    int Family() const;
    bool TimedCardReceiver() const;
    std::vector<int> ShownOutputs() const;
    std::optional<int> RowFunction(int row) const;  // from column 3's text
    int KindOfCell(int col, int row) const;

    // Chains.
    void ReadAll(int flags);
    void WriteAll();
    void OnPortAlg(const qd::TQueryDone& done);
    void OnSetPortAlg(const qd::TQueryDone& done);
    void OnUserBlink(const qd::TQueryDone& done);
    void OnSetUserBlink(const qd::TQueryDone& done);
    void MarkFailed(int output);
    void ClearFailed(int output);
    void AfterChange();

    // Showing.
    void ShowRow(int row);
    QString ValueText(int value) const;
    void SG_OutsDrawCell(int col, int row, const QString& text, widgets::TCellStyle& style) const;
    QString SG_OutsShowHint(int col, int row) const;
    void SG_UserBlinksDrawCell(int col, int row, const QString& text, widgets::TCellStyle& style) const;
    void ShowBlinkRow(int pattern);

    // Editing.
    void ForgetEdited();
    void HidePanels();
    void ShowPanel();
    void WriteEditedCell(int value);
    int EditedCellValue() const;
    void SetTimeUnit(bool minutes);
    void WriteStateFromPanel();
    void ResetAlgorithmList();

    outs::TOutputsStore store_;
    outs::TBlinkStore blinks_;
    std::vector<outs::TFunction> functions_;
    std::vector<outs::TOutputRow> rows_;
    TEdited edited_ = TEdited::None;
    int editedCol_ = -1, editedRow_ = -1;
    bool minutes_ = false;
    bool updating_ = false;  // panels are being filled in: their changes write nothing
    int popupRow_ = -1;
};

}  // namespace app
