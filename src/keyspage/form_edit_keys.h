// TForm_EditKeys "Редактирование ключа": the validity window, rights,
// functions and options of one key or of several selected keys at once, with
// check boxes instead of numbers. For a QD2.43, whose key record has no
// validity, rights or options, it edits the functions alone. With several keys a box shows the grey
// (partially checked) state where the keys differ, and only the boxes the
// user sets checked or unchecked change those keys.
//
// The state and the apply rules are qd::TKeyEditState (keys/key_edit.h); this
// window loads its boxes from that state (FormShow) and stores them back when
// it closes with OK (FormClose).
#pragma once

#include <QDate>
#include <QDialog>

#include <array>

#include "keys/key_edit.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class IMainHost;

class TForm_EditKeys : public QDialog {
    Q_OBJECT
public:
    explicit TForm_EditKeys(IMainHost& host, QWidget* parent = nullptr);

    // Opens the editor modally on the rows of `range`; on OK the rows get the
    // edit (nothing is recounted). False when there was nothing to edit or
    // the editor was cancelled.
    bool EditKeys(qd::TKeyTable& table, qd::TKeyRange range);

    // The editor state: filled before showing, read back after OK.
    qd::TKeyEditState state;

    // ---- Controls -------------------------------------------------------------------
    QLabel* Label1;
    QLabel* Panel_Key;
    QCheckBox* CB_UseDT1;
    QLabel* Label2;
    QLineEdit* MaskEdit_Date1;
    QPushButton* Btn_DT_Beg;
    QLineEdit* MaskEdit_Time1;
    QCheckBox* CB_UseDT2;
    QLabel* Label3;
    QLineEdit* MaskEdit_Date2;
    QPushButton* Btn_DT_End;
    QLineEdit* MaskEdit_Time2;
    std::array<QGroupBox*, 2> GB_RZ{};   // GB_R1Z, GB_R2Z
    std::array<QGroupBox*, 2> GB_RSh{};  // GB_R1Sh, GB_R2Sh
    std::array<QGroupBox*, 2> GB_F{};    // GB_F1, GB_F2
    std::array<std::array<QCheckBox*, 4>, 2> CB_Zone{};  // CB_Rn_Z1Arm, Z1Disarm, Z2Arm, Z2Disarm
    std::array<std::array<QCheckBox*, 8>, 2> CB_Loop{};  // CB_Rn_S1 .. S8
    std::array<std::array<QCheckBox*, 6>, 2> CB_Func{};  // CB_Fn_1 .. 6
    QGroupBox* GB_Flags;
    QCheckBox* CB_FlagHolidaysOK;
    QCheckBox* CB_FlagUseAPB;
    QCheckBox* CB_FlagShleifs;
    QCheckBox* CB_FlagTrigger;
    QCheckBox* CB_FlagSoftAPB;
    QCheckBox* CB_FlagOneTime;
    QPushButton* Btn_OK;

    static constexpr std::array<int, 4> kZoneBits = {1, 2, 4, 8};
    static constexpr std::array<int, 6> kFuncBits = {1, 8, 16, 32, 64, 128};

public slots:
    void FormShow();
    void CB_UseDT1Change();
    void CB_UseDT2Change();
    void MaskEdit_Date1Change();
    void MaskEdit_Date2Change();
    void Btn_DT_BegClick();
    void Btn_DT_EndClick();
    void CB_FlagShleifsChange();
    void CB_FlagSoftAPBChange();
    void CB_F1_6Change();
    void CB_F2_6Change();
    void Btn_OKClick() {}
    void GB_F2Click() {}
    // Stores the controls into the state and closes with OK; a date or time
    // that is not complete and valid keeps the editor open with an error box.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool FormClose();
    bool LoopOnlyLayout() const;
    // A QD2.43's key record holds only the two function bytes (and time
    // zones, which are not edited here): only the function groups show.
    bool FunctionsOnlyLayout() const;
    std::array<QCheckBox*, 6> OptionBoxes() const;
    void UseLineChange(int line);
    void FuncOnlyOpenChange(int channel);
    void PickDate(int line);
    // The validity text of a line; false (with the error box) when it is not valid.
    bool ReadValidity(int line, std::string& text);

    IMainHost& host_;
    std::array<QDate, 2> remembered_{};  // start and end dates typed or picked
    Qt::CheckState rememberedApb_ = Qt::Unchecked;
};

}  // namespace app
