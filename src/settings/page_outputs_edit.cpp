// The outputs page: showing rows, drawing and hints, the remembered edited
// cell and the panels that edit it, typed edits, and the blink sheet's edits.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

#include "device/qd_model.h"
#include "protocol/qd_data.h"
#include "settings/page_outputs.h"
#include "settings/settings_host.h"
#include "widgets/click_label.h"
#include "widgets/string_grid.h"

namespace app {

namespace {

// Converts a UTF-8 view by its pointer and length, so the view does not need a terminating null.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Fill for cells that take no value: unused output parameters and the unused columns of a
// continuous blink. Such cells also hide their text.
const QColor kGrey(0xC0, 0xC0, 0xC0);

}  // namespace

// The function is read back from the name shown in column 3, not from the store, so it follows the
// grid. FunctionCode looks that name up in functions_ and yields nothing when no entry matches.
std::optional<int> TOutputsPage::RowFunction(int row) const {
    return outs::FunctionCode(functions_, SG_Outs->Cell(3, row).toStdString());
}

// A parameter cell's index is col - 3: column 4 asks ParamOf for parameter 1, column 12 for
// parameter 9. The timed card receiver flag can change which kind a parameter has. Non-output
// rows, columns outside 4..12 and an unknown function all give pkNone.
int TOutputsPage::KindOfCell(int col, int row) const {
    if (OutputOfRow(row) < 0 || col < kFirstParamCol || col > kLastParamCol) return outs::pkNone;
    const auto code = RowFunction(row);
    if (!code) return outs::pkNone;
    return outs::ParamOf(*code, col - 3, TimedCardReceiver()).kind;
}

// Negative values are shown as "0" (-1 gives "0", 17 gives "17").
QString TOutputsPage::ValueText(int value) const { return value < 0 ? QStringLiteral("0") : QString::number(value); }

// Element 0 of the edit table is the function, shown by name in column 3. Elements 1..9 go to
// columns 4..12. Rows that map to no output stay as they are.
void TOutputsPage::ShowRow(int row) {
    const int o = OutputOfRow(row);
    if (o < 0) return;
    const auto& edit = store_.Edit(o);
    SG_Outs->SetCell(3, row, Q(outs::FunctionName(functions_, edit[0])));
    for (int col = kFirstParamCol; col <= kLastParamCol; ++col)
        SG_Outs->SetCell(col, row, ValueText(edit[static_cast<std::size_t>(col - 3)]));
}

// The marks of all shown outputs are recomputed before the repaint, so colours and bold match the
// new values. An open panel is refilled from its cell's text.
void TOutputsPage::AfterChange() {
    store_.RecomputeAll(ShownOutputs(), TimedCardReceiver());
    SG_Outs->RepaintCells();
    if (edited_ == TEdited::Outs) ShowPanel();  // the open panel follows its cell
}

// ---- Drawing and hints ------------------------------------------------------------------

void TOutputsPage::SG_OutsDrawCell(int col, int row, const QString& text, widgets::TCellStyle& style) const {
    style.alignment = Qt::AlignCenter;
    // Fixed rows 0..3: column 1 of rows 1..3 is drawn as a button. Row 3's button turns bold only
    // when some value is unwritten and none is invalid.
    if (row < kFirstOutRow) {
        if (col == 1 && row >= 1) {
            style.look = widgets::TCellLook::Button;
            if (row == 3) style.bold = store_.AnyUnwritten() && !store_.AnyInvalid();
        }
        return;
    }
    const int o = OutputOfRow(row);
    if (o < 0) return;
    if (col == 1 || col == 3) {
        style.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        style.indent = 10;
    }
    if (col == 2 && text == QLatin1String("???")) style.background = Qt::red;
    // Colour precedence for columns 4..12 is grey (no parameter), then red (invalid for its kind),
    // then yellow (differs from a known factory value), then white. Column 3 can only be yellow or
    // white. Example: a valid value 5 with factory 3 is yellow, and also bold if it is unwritten.
    // Bold needs a known factory value.
    if (col >= 3) {
        const int i = col - 3;
        const auto& edit = store_.Edit(o);
        const int value = edit[static_cast<std::size_t>(i)];
        const bool factoryKnown = store_.FactoryKnown(o, i);
        const bool notFactory =
            factoryKnown && value != store_.Table(outs::TTable::Factory, o)[static_cast<std::size_t>(i)];
        const int kind = col == 3 ? outs::pkNone : store_.KindAt(o, i, TimedCardReceiver());
        if (col > 3 && kind == outs::pkNone) {
            style.background = kGrey;
            style.showText = false;
        } else if (col > 3 && !outs::IsValidValue(kind, value)) {
            style.background = Qt::red;
        } else if (notFactory) {
            style.background = Qt::yellow;
        } else {
            style.background = Qt::white;
        }
        style.bold = factoryKnown && store_.Unwritten(o, i);
    }
    // The frame is drawn only while the remembered cell belongs to this grid, not to the blink
    // grid.
    if (edited_ == TEdited::Outs && col == editedCol_ && row == editedRow_) {
        style.frameColor = Qt::red;
        style.frameWidth = 2;
    }
}

// Column 1 hints at the popup, and columns 2 and 3 have no hint. Parameter hints take the function
// from the edit table, not from column 3's text. An empty caption reads as unused.
QString TOutputsPage::SG_OutsShowHint(int col, int row) const {
    const int o = OutputOfRow(row);
    if (o < 0) return {};
    if (col == 1) return QStringLiteral("Правый клик - меню");
    if (col < kFirstParamCol) return {};
    const auto param = outs::ParamOf(store_.Edit(o)[0], col - 3, TimedCardReceiver());
    return param.caption.empty() ? QStringLiteral("не используется") : Q(param.caption);
}

// ---- The remembered cell and the panels ---------------------------------------------------

void TOutputsPage::ForgetEdited() {
    // Both grids are repainted because the remembered cell may have been in either one.
    edited_ = TEdited::None;
    editedCol_ = editedRow_ = -1;
    HidePanels();
    SG_Outs->RepaintCells();
    SG_UserBlinks->RepaintCells();
}

void TOutputsPage::HidePanels() {
    for (QGroupBox* box : {GB_OutTime, GB_OutShMask, GB_OutN, GB_OutParams}) box->setVisible(false);
}

// The value comes from the cell's text, not from the store. " 12 " gives 12; empty or non-numeric
// text gives 0.
int TOutputsPage::EditedCellValue() const {
    bool ok = false;
    const int v = SG_Outs->Cell(editedCol_, editedRow_).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Only parameter cells of output rows become the remembered cell, and selecting one brings the
// parameters tab forward. Selecting any other cell forgets only an Outs cell, so a remembered
// blink cell survives.
void TOutputsPage::SG_OutsSelectCell(int col, int row) {
    if (OutputOfRow(row) >= 0 && col >= kFirstParamCol && col <= kLastParamCol) {
        edited_ = TEdited::Outs;
        editedCol_ = col;
        editedRow_ = row;
        ShowPanel();
        PageControl_Outs->setCurrentWidget(TabSheet_OutParams);
        SG_Outs->RepaintCells();
        SG_UserBlinks->RepaintCells();
    } else if (edited_ == TEdited::Outs) {
        ForgetEdited();
    }
}

// At most one of the four panels is shown, chosen by the parameter kind. updating_ stays set while
// the widgets are filled, so their change signals write nothing back.
void TOutputsPage::ShowPanel() {
    HidePanels();
    if (edited_ != TEdited::Outs) return;
    const auto code = RowFunction(editedRow_);
    if (!code) return;
    const outs::TParam param = outs::ParamOf(*code, editedCol_ - 3, TimedCardReceiver());
    const int value = EditedCellValue();
    updating_ = true;
    switch (param.kind) {
    // SetTimeUnit runs before setValue, so the spin box already has the new unit's decimals and
    // range. Otherwise a value such as 31.5 minutes would be rounded or clamped under the seconds
    // settings.
    case outs::pkTime: {
        const outs::TTimeView t = outs::DecodeTime(value);
        GB_OutTime->setTitle(Q(param.caption));
        SetTimeUnit(t.minutes);
        FloatSpinEdit_OutTime->setValue(t.value);
        GB_OutTime->setVisible(true);
        break;
    }
    // Bit n of the value ticks box n+1. Value 5 (binary 101) ticks boxes 1 and 3.
    case outs::pkLoopMask:
        for (int bit = 0; bit < 8; ++bit) CheckBox_OutShMask[static_cast<std::size_t>(bit)]->setChecked((value >> bit) & 1);
        GB_OutShMask->setVisible(true);
        break;
    case outs::pkDoor:
    case outs::pkZone:
    case outs::pkNumber:
    case outs::pkEndSwitch:
    // Door, zone and reader allow 1..2; number and end switch allow 1..8; only end switch allows
    // 0. Exclusivity is off while ticking, because an exclusive group cannot untick its checked
    // button. Example: door value 5 enables 1 and 2 and ticks none.
    case outs::pkReader: {
        GB_OutN->setTitle(Q(param.caption));
        const int last = (param.kind == outs::pkNumber || param.kind == outs::pkEndSwitch) ? 8 : 2;
        auto* group = RadioButton_N[1]->group();
        group->setExclusive(false);
        for (int tag = 0; tag <= 8; ++tag) {
            QRadioButton* b = RadioButton_N[static_cast<std::size_t>(tag)];
            const bool enabled = tag == 0 ? param.kind == outs::pkEndSwitch : tag <= last;
            b->setEnabled(enabled);
            b->setChecked(enabled && tag == value);  // no enabled button of that number: none ticked
        }
        group->setExclusive(true);
        GB_OutN->setVisible(true);
        break;
    }
    // The entry is matched by its exact text. When no entry matches, the entry from StateView is
    // appended and selected. A none state leaves the list with no selection.
    case outs::pkState: {
        GB_OutParams->setTitle(QStringLiteral("Тип управления, если \"%1\"").arg(Q(param.caption)));
        const outs::TStateView v = outs::StateView(value);
        if (v.none) {
            ComboBox_OutAlg->setCurrentIndex(-1);
        } else {
            int index = ComboBox_OutAlg->findText(Q(v.entry));
            if (index < 0) {  // an algorithm without an entry: its "%d - ???" entry, added once
                ComboBox_OutAlg->addItem(Q(v.entry));
                index = ComboBox_OutAlg->count() - 1;
            }
            ComboBox_OutAlg->setCurrentIndex(index);
        }
        CheckBox_OutInverted->setChecked(v.inverted);
        CheckBox_OutInvEnd->setChecked(v.invEnd);
        GB_OutParams->setVisible(true);
        break;
    }
    default: break;
    }
    updating_ = false;
}

// Does nothing while panels are being filled or when the remembered cell is not an output cell.
// The grid text is updated along with the store because RowFunction and EditedCellValue read the
// text. Unlike AfterChange, the panel is not refilled, so the widget being used is not reset under
// the user.
void TOutputsPage::WriteEditedCell(int value) {
    if (updating_ || edited_ != TEdited::Outs) return;
    const int o = OutputOfRow(editedRow_);
    if (o < 0) return;
    // Every panel change goes into the edit table at once, so that what the
    // panel shows is what "ЗАПИСАТЬ ВСЕ" writes.
    store_.Edit(o)[static_cast<std::size_t>(editedCol_ - 3)] = value;
    SG_Outs->SetCell(editedCol_, editedRow_, QString::number(value));
    store_.RecomputeAll(ShownOutputs(), TimedCardReceiver());
    SG_Outs->RepaintCells();
}

// The previous updating_ is restored rather than cleared. ShowPanel calls this with updating_
// already set, and clearing it would let the following setValue write.
void TOutputsPage::SetTimeUnit(bool minutes) {
    minutes_ = minutes;
    const bool was = updating_;
    updating_ = true;
    Label_OutTimeSecMin->setText(minutes ? QStringLiteral("МИНУТ (секунд)") : QStringLiteral("СЕКУНД (минут)"));
    FloatSpinEdit_OutTime->setDecimals(minutes ? 1 : 0);
    FloatSpinEdit_OutTime->setSingleStep(minutes ? 0.5 : 1);
    // Minutes are kept as half-minutes in six bits: 31.5 is the most there is.
    FloatSpinEdit_OutTime->setRange(0, minutes ? outs::kMaxMinutes : outs::kMaxSeconds);
    updating_ = was;
}

// The number is encoded in whichever unit the label currently shows.
void TOutputsPage::OnOutTimeChange(double value) {
    if (updating_) return;
    WriteEditedCell(outs::EncodeTime(value, minutes_));
}

// The shown number is converted to the other unit before the range and decimals change, then set
// silently. It is written only once, and only when the time panel is open.
void TOutputsPage::Label_OutTimeSecMinClick() {
    const double value = outs::ValueForUnit(FloatSpinEdit_OutTime->value(), !minutes_);
    SetTimeUnit(!minutes_);
    updating_ = true;
    FloatSpinEdit_OutTime->setValue(value);
    updating_ = false;
    if (GB_OutTime->isVisible()) WriteEditedCell(outs::EncodeTime(value, minutes_));
}

void TOutputsPage::Label_OutTimeSecMinMouseEnter() {
    QFont font = Label_OutTimeSecMin->font();
    font.setUnderline(true);
    Label_OutTimeSecMin->setFont(font);
    Label_OutTimeSecMin->setCursor(Qt::PointingHandCursor);
}

void TOutputsPage::Label_OutTimeSecMinMouseLeave() {
    QFont font = Label_OutTimeSecMin->font();
    font.setUnderline(false);
    Label_OutTimeSecMin->setFont(font);
    Label_OutTimeSecMin->unsetCursor();
}

// Only the clicked bit changes in the cell's current value. Value 5 with bit 1 ticked gives 7;
// value 7 with bit 0 cleared gives 6.
void TOutputsPage::CheckBox_OutMaskX(int bit, bool checked) {
    if (updating_) return;
    int value = EditedCellValue();
    value = checked ? (value | (1 << bit)) : (value & ~(1 << bit));
    WriteEditedCell(value);
}

// The button's tag is the stored number itself.
void TOutputsPage::RadioButton_ShXChange(int tag) {
    if (updating_) return;
    WriteEditedCell(tag);
}

// Needs a selected entry that begins with a number. PackOutByte combines that algorithm number
// with the two flags into the stored value. An entry with no leading number writes nothing.
void TOutputsPage::WriteStateFromPanel() {
    if (updating_ || ComboBox_OutAlg->currentIndex() < 0) return;
    const auto number = outs::LeadingNumber(ComboBox_OutAlg->currentText().toStdString());
    if (!number) return;
    WriteEditedCell(qd::PackOutByte(static_cast<uint8_t>(*number), CheckBox_OutInverted->isChecked(),
                                    CheckBox_OutInvEnd->isChecked()));
}

void TOutputsPage::ComboBox_OutAlgChange() { WriteStateFromPanel(); }
void TOutputsPage::CheckBox_OutInvertedChange() { WriteStateFromPanel(); }
void TOutputsPage::CheckBox_OutInvEndChange() { WriteStateFromPanel(); }

// Clearing the list also drops any entries ShowPanel appended. updating_ shields the clear and the
// reset selection from writing.
void TOutputsPage::ResetAlgorithmList() {
    const bool was = updating_;
    updating_ = true;
    ComboBox_OutAlg->clear();
    for (std::string_view text : outs::AlgorithmTexts()) ComboBox_OutAlg->addItem(Q(text));
    ComboBox_OutAlg->setCurrentIndex(-1);
    updating_ = was;
}

// The arguments are not used: any finished edit recomputes every shown output and repaints.
void TOutputsPage::SG_OutsEditingDone(int col, int row, const QString& text) {
    (void)col;
    (void)row;
    (void)text;
    AfterChange();
}

// ---- Blink sheet ------------------------------------------------------------------------

void TOutputsPage::ShowBlinkRow(int pattern) {
    const int row = kFirstBlinkRow + pattern;
    const auto& words = blinks_.Edit(pattern);
    SG_UserBlinks->SetCell(1, row, words[0] < 0 ? QString() : Q(outs::BlinkTypeText(words[0])));
    for (int col = 2; col <= 5; ++col) {
        const int w = words[static_cast<std::size_t>(col - 1)];
        SG_UserBlinks->SetCell(col, row, w < 0 ? QString() : QString::number(w));
    }
}

void TOutputsPage::SG_UserBlinksDrawCell(int col, int row, const QString& text, widgets::TCellStyle& style) const {
    (void)text;
    // Fixed part: rows 1..2 of column 0 are buttons. Row 2 is bold when some word is unwritten and
    // none is invalid.
    if (row < kFirstBlinkRow) {
        style.alignment = Qt::AlignCenter;
        if (col == 0 && row >= 1) {
            style.look = widgets::TCellLook::Button;
            if (row == 2) style.bold = blinks_.AnyUnwritten() && !blinks_.AnyInvalid();
        }
        return;
    }
    // Word index k is col - 1. Whether a pattern is continuous is judged from the type text in
    // column 1. Words of 256 or more are drawn red.
    if (col == 0) return;
    const int p = row - kFirstBlinkRow;
    const int k = col - 1;
    style.alignment = col == 1 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter;
    style.bold = blinks_.Unwritten(p, k);
    const bool continuous = outs::IsContinuousBlink(SG_UserBlinks->Cell(1, row).toStdString());
    if (continuous && (col == 2 || col == 5)) {
        style.background = kGrey;
        style.showText = false;
    } else if (col >= 2 && blinks_.Edit(p)[static_cast<std::size_t>(k)] >= 256) {
        style.background = Qt::red;
    }
    if (edited_ == TEdited::Blinks && col == editedCol_ && row == editedRow_) {
        style.frameColor = Qt::red;
        style.frameWidth = 2;
    }
}

// Only word cells (row 3 and below, column 1 and right) are remembered. Since both grids share the
// single remembered cell, the output panels are hidden.
void TOutputsPage::SG_UserBlinksSelectCell(int col, int row) {
    if (row < kFirstBlinkRow || col < 1) return;
    // One remembered cell for both grids: the output cell and its panel go.
    HidePanels();
    edited_ = TEdited::Blinks;
    editedCol_ = col;
    editedRow_ = row;
    SG_Outs->RepaintCells();
    SG_UserBlinks->RepaintCells();
}

// Only the blink marks are recomputed, and only the blink grid is repainted.
void TOutputsPage::SG_UserBlinksEditingDone(int col, int row, const QString& text) {
    (void)col;
    (void)row;
    (void)text;
    blinks_.RecomputeMarks();
    SG_UserBlinks->RepaintCells();
}

// Leaving the blink grid forgets the remembered cell only when it is a blink cell.
void TOutputsPage::SG_UserBlinksExit() {
    if (edited_ == TEdited::Blinks) ForgetEdited();
}

}  // namespace app
