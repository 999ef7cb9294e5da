// The outputs page: its controls and its query chains (refresh, reads,
// writes and their answers). Editing, panels and drawing are in
// page_outputs_edit.cpp.
#include "settings/page_outputs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "device/qd_model.h"
#include "protocol/qd_errors.h"
#include "settings/settings_host.h"
#include "widgets/click_label.h"
#include "widgets/string_grid.h"
#include "widgets/tab_sheets.h"

namespace app {

namespace {

// These are fixed rows of SG_Outs that act as buttons in the name column, handled in
// SG_OutsHeaderClick: read all factory values, read all current values, and write all.
constexpr int kRowReadFactory = 1;
constexpr int kRowReadAll = 2;
constexpr int kRowWriteAll = 3;
// Fixed rows of SG_UserBlinks that act as the read-all and write-all buttons in
// SG_UserBlinksHeaderClick.
constexpr int kBlinkRowRead = 1;
constexpr int kBlinkRowWrite = 2;

// Converts using the view's explicit length, so the view need not end in a null byte.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Keeps the low 16 bits of each answer item, in order. An empty answer gives an empty vector, and
// OnPortAlg treats that as a failed read.
std::vector<int> Values(const qd::TQDDataArray& answer) {
    std::vector<int> v;
    for (const auto& item : answer) v.push_back(static_cast<int>(item.Value & 0xFFFF));
    return v;
}

// The tag values of a finished query, to send them on with the next one.
std::vector<qd::TLooseValue> TagsOf(const qd::TQueryDone& done) {
    std::vector<qd::TLooseValue> tags;
    tags.reserve(done.Tags.size());
    // Each tag is cut to its low 16 bits and stored as int32_t, so a follow-up query carries the
    // same row tags as the query it follows.
    for (const auto& t : done.Tags) tags.emplace_back(std::in_place_type<int32_t>, static_cast<int32_t>(t.Value & 0xFFFF));
    return tags;
}

// Gives -1 when the query has no i-th tag. OutputOfRow(-1) is also -1, so a missing tag reads as
// "no output row".
int TagAt(const qd::TQueryDone& done, std::size_t i) {
    return i < done.Tags.size() ? static_cast<int>(done.Tags[i].Value & 0xFFFF) : -1;
}

}  // namespace

TOutputsPage::TOutputsPage(ISettingsHost& host, QWidget* parent)
    : TSettingsSubPage(host, spcOutputs, QStringLiteral("TabSheet_SettingsOuts"), QStringLiteral("Выходы"), true,
                       parent) {
    // The grid and the tab control come first. BuildPanels and BuildBlinks must create their
    // sheets before those sheets are added to the tabs, and the popup comes last. In the layout
    // below, the grid gets 3 parts of the height and the tabs get 2.
    BuildOutsGrid();
    PageControl_Outs = new QTabWidget(this);
    PageControl_Outs->setObjectName(QStringLiteral("PageControl_Outs"));
    BuildPanels();
    BuildBlinks();
    outsSheets_ = new widgets::TTabSheets(PageControl_Outs);
    outsSheets_->Add(TabSheet_OutParams, QStringLiteral("Параметры"));
    outsSheets_->Add(TabSheet_UserBlinks, QStringLiteral("Пользовательские типы управления (мигания):"));
    outsSheets_->Add(BuildLegend(), QStringLiteral("Легенда"));
    BuildPopup();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SG_Outs, 3);
    layout->addWidget(PageControl_Outs, 2);
    // Fills the rows, functions, panel visibility and store for the current model, once every
    // widget it touches exists.
    RebuildForModel();
}

void TOutputsPage::BuildOutsGrid() {
    SG_Outs = new widgets::TStringGrid(QStringLiteral("SG_Outs"), this);
    widgets::TStringGrid* sg = SG_Outs;
    // There are 13 columns: row number, output name, state and function, then nine parameter
    // columns titled 0..8.
    sg->SetColCount(13);
    sg->SetFixedRows(kFirstOutRow);
    sg->SetFixedCols(3);
    sg->SetRowCount(kFirstOutRow);
    sg->SetDefaultColWidth(64);
    sg->SetColWidths({31, 150, 64, 150});
    sg->SetEditable(true);
    sg->SetAutoToggleChecks(false);
    QStringList titles = {QString(), QStringLiteral("Выход"), QStringLiteral("Состояние"), QStringLiteral("Функция")};
    for (int i = 0; i <= 8; ++i) titles << QString::number(i);
    sg->SetTitles(titles);
    sg->SetCell(1, kRowReadFactory, QStringLiteral("ПРОЧИТ. ВСЕ ЗАВОДСКИЕ"));
    sg->SetCell(1, kRowReadAll, QStringLiteral("ПРОЧИТАТЬ ВСЕ"));
    sg->SetCell(1, kRowWriteAll, QStringLiteral("ЗАПИСАТЬ ВСЕ"));
    sg->SetColReadOnly(2, true);
    sg->SetCellStyleHook([this](int col, int row, const QString& text, widgets::TCellStyle& style) {
        SG_OutsDrawCell(col, row, text, style);
    });
    sg->SetCellHintHook([this](int col, int row) { return SG_OutsShowHint(col, row); });
    // Columns before kFirstParamCol can always be selected. A parameter cell can be selected only
    // when its kind for that row is not pkNone, so cells with no meaning for the chosen function
    // cannot be entered.
    sg->SetSelectCellHook([this](int col, int row) {
        return col < kFirstParamCol || KindOfCell(col, row) != outs::pkNone;
    });
    // Fixed rows and rows past the output list get no editor. Column 3 offers the model's function
    // names as a pick list, and a parameter cell that has a kind takes up to three digits.
    sg->SetEditorHook([this](int col, int row, widgets::TCellEditor& editor) {
        if (OutputOfRow(row) < 0) {
            editor.kind = widgets::TEditKind::None;
        } else if (col == 3) {
            editor.kind = widgets::TEditKind::PickList;
            editor.pickList.clear();
            for (const auto& f : functions_) editor.pickList << Q(f.text);
        } else if (col >= kFirstParamCol && KindOfCell(col, row) != outs::pkNone) {
            editor.kind = widgets::TEditKind::Text;
            editor.validator = QRegularExpression(QStringLiteral("[0-9]{0,3}"));
            editor.maxLength = 3;
        } else {
            editor.kind = widgets::TEditKind::None;
        }
    });
    // Returns the text the cell shows after the edit. For column 3, a name that FunctionCode knows
    // stores its code as value 0, and the typed text is shown in either case.
    sg->SetCommitHook([this](int col, int row, const QString& text) -> QString {
        const int o = OutputOfRow(row);
        if (col == 3) {
            if (const auto code = outs::FunctionCode(functions_, text.toStdString())) store_.Edit(o)[0] = *code;
            return text;
        }
        // The value index is the column minus 3, so column 4 edits value 1. A text that TypedValue
        // rejects changes nothing, and the stored value is shown again.
        const std::size_t i = static_cast<std::size_t>(col - 3);
        if (const auto v = outs::TypedValue(text.toStdString())) {
            store_.Edit(o)[i] = *v;
            return QString::number(*v);
        }
        return ValueText(store_.Edit(o)[i]);  // out of range: the stored value comes back
    });
    connect(sg, &widgets::TStringGrid::fixedCellClicked, this, &TOutputsPage::SG_OutsHeaderClick);
    connect(sg, &widgets::TStringGrid::currentCellChanged, this, &TOutputsPage::SG_OutsSelectCell);
    connect(sg, &widgets::TStringGrid::cellEdited, this, &TOutputsPage::SG_OutsEditingDone);
    connect(sg, &widgets::TStringGrid::cellContextMenuRequested, this, &TOutputsPage::SG_OutsContextPopup);
}

void TOutputsPage::BuildPanels() {
    // The group boxes are created without a parent and are taken over by the sheet's row layout
    // when added at the end.
    TabSheet_OutParams = new QWidget;
    TabSheet_OutParams->setObjectName(QStringLiteral("TabSheet_OutParams"));
    auto* row = new QHBoxLayout(TabSheet_OutParams);

    GB_OutTime = new QGroupBox(QStringLiteral("Время"));
    GB_OutTime->setObjectName(QStringLiteral("GB_OutTime"));
    FloatSpinEdit_OutTime = new QDoubleSpinBox;
    FloatSpinEdit_OutTime->setObjectName(QStringLiteral("FloatSpinEdit_OutTime"));
    Label_OutTimeSecMin = new widgets::TClickLabel(QStringLiteral("СЕКУНД (минут)"));
    Label_OutTimeSecMin->setObjectName(QStringLiteral("Label_OutTimeSecMin"));
    // Routes this label's enter and leave events to eventFilter.
    Label_OutTimeSecMin->installEventFilter(this);
    Label_OutTimeSecMin->setAccessibleName(QStringLiteral("единица времени"));
    auto* timeLayout = new QHBoxLayout(GB_OutTime);
    timeLayout->addWidget(FloatSpinEdit_OutTime);
    timeLayout->addWidget(Label_OutTimeSecMin);
    // The initial unit is set before valueChanged is connected, so this call cannot reach
    // OnOutTimeChange.
    SetTimeUnit(false);
    connect(FloatSpinEdit_OutTime, &QDoubleSpinBox::valueChanged, this, &TOutputsPage::OnOutTimeChange);
    connect(Label_OutTimeSecMin, &widgets::TClickLabel::clicked, this, &TOutputsPage::Label_OutTimeSecMinClick);

    GB_OutShMask = new QGroupBox(QStringLiteral("Маска шлейфов"));
    GB_OutShMask->setObjectName(QStringLiteral("GB_OutShMask"));
    auto* maskLayout = new QGridLayout(GB_OutShMask);
    // Eight loop boxes are laid out in two rows of four. The index passed on is 0-based while the
    // caption is 1-based, and RebuildForModel hides boxes past the model's loop count.
    for (int i = 0; i < 8; ++i) {
        auto* box = new QCheckBox(QString::number(i + 1));
        box->setObjectName(QStringLiteral("CheckBox_OutShMask%1").arg(i + 1));
        CheckBox_OutShMask.push_back(box);
        maskLayout->addWidget(box, i / 4, i % 4);
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) { CheckBox_OutMaskX(i, on); });
    }

    GB_OutN = new QGroupBox(QStringLiteral("№"));
    GB_OutN->setObjectName(QStringLiteral("GB_OutN"));
    auto* nLayout = new QGridLayout(GB_OutN);
    auto* group = new QButtonGroup(GB_OutN);
    // Buttons 1..8 fill two rows of four, and button 0 goes alone on the row below them. The
    // button group makes all nine exclusive, and only the button being turned on calls
    // RadioButton_ShXChange.
    for (int tag = 0; tag <= 8; ++tag) {
        auto* button = new QRadioButton(tag == 0 ? QStringLiteral("0 (не исп)") : QString::number(tag));
        button->setObjectName(QStringLiteral("RadioButton_N%1").arg(tag));
        RadioButton_N.push_back(button);
        group->addButton(button, tag);
        if (tag > 0) nLayout->addWidget(button, (tag - 1) / 4, (tag - 1) % 4);
        connect(button, &QRadioButton::toggled, this, [this, tag](bool on) {
            if (on) RadioButton_ShXChange(tag);
        });
    }
    nLayout->addWidget(RadioButton_N[0], 2, 0, 1, 4);

    GB_OutParams = new QGroupBox(QStringLiteral("Тип управления"));
    GB_OutParams->setObjectName(QStringLiteral("GB_OutParams"));
    ComboBox_OutAlg = new QComboBox;
    ComboBox_OutAlg->setObjectName(QStringLiteral("ComboBox_OutAlg"));
    ComboBox_OutAlg->setAccessibleName(QStringLiteral("Тип управления"));
    CheckBox_OutInverted = new QCheckBox(QStringLiteral("Инвертировать управление"));
    CheckBox_OutInverted->setObjectName(QStringLiteral("CheckBox_OutInverted"));
    CheckBox_OutInvEnd = new QCheckBox(QStringLiteral("Инвертировать конечное сост."));
    CheckBox_OutInvEnd->setObjectName(QStringLiteral("CheckBox_OutInvEnd"));
    auto* algLayout = new QVBoxLayout(GB_OutParams);
    algLayout->addWidget(ComboBox_OutAlg);
    algLayout->addWidget(CheckBox_OutInverted);
    algLayout->addWidget(CheckBox_OutInvEnd);
    // The algorithm list is filled before currentIndexChanged is connected, so filling it does not
    // run ComboBox_OutAlgChange.
    ResetAlgorithmList();
    connect(ComboBox_OutAlg, &QComboBox::currentIndexChanged, this, &TOutputsPage::ComboBox_OutAlgChange);
    connect(CheckBox_OutInverted, &QCheckBox::toggled, this, &TOutputsPage::CheckBox_OutInvertedChange);
    connect(CheckBox_OutInvEnd, &QCheckBox::toggled, this, &TOutputsPage::CheckBox_OutInvEndChange);

    for (QGroupBox* box : {GB_OutTime, GB_OutShMask, GB_OutN, GB_OutParams}) row->addWidget(box);
    row->addStretch(1);
    HidePanels();
}

void TOutputsPage::BuildPopup() {
    PopupMenu_Outs = new QMenu(this);
    PopupMenu_Outs->setObjectName(QStringLiteral("PopupMenu_Outs"));
    MenuItem_OutTitle = PopupMenu_Outs->addAction(QString());
    MenuItem_OutTitle->setObjectName(QStringLiteral("MenuItem_OutTitle"));
    MenuItem_OutTitle->setEnabled(false);
    PopupMenu_Outs->addSeparator();
    MenuItem_OutReadFactory = PopupMenu_Outs->addAction(QStringLiteral("Прочитать заводские"));
    MenuItem_OutReadFactory->setObjectName(QStringLiteral("MenuItem_OutReadFactory"));
    MenuItem_OutSetFactory = PopupMenu_Outs->addAction(QStringLiteral("Сбросить на заводские"));
    MenuItem_OutSetFactory->setObjectName(QStringLiteral("MenuItem_OutSetFactory"));
    MenuItem_OutRead = PopupMenu_Outs->addAction(QStringLiteral("Прочитать из QD"));
    MenuItem_OutRead->setObjectName(QStringLiteral("MenuItem_OutRead"));
    MenuItem_SubMenuOutsPresets = PopupMenu_Outs->addMenu(QStringLiteral("Предустановки"));
    MenuItem_SubMenuOutsPresets->setObjectName(QStringLiteral("MenuItem_SubMenuOutsPresets"));
    // Each preset gets a menu item in list order, and item k later applies preset k.
    // RebuildForModel enables only the presets whose first byte is a function code the model
    // offers.
    const auto presets = outs::OutsPresets();
    for (std::size_t k = 0; k < presets.size(); ++k) {
        QAction* item = MenuItem_SubMenuOutsPresets->addAction(Q(presets[k].name));
        item->setObjectName(QStringLiteral("MenuItem_OutsPreset%1").arg(k));
        MenuItem_OutsPreset.push_back(item);
        connect(item, &QAction::triggered, this, [this, k] { MenuItem_OutsPresetClick(static_cast<int>(k)); });
    }
    connect(MenuItem_OutReadFactory, &QAction::triggered, this, &TOutputsPage::MenuItem_OutReadFactoryClick);
    connect(MenuItem_OutSetFactory, &QAction::triggered, this, &TOutputsPage::MenuItem_OutSetFactoryClick);
    connect(MenuItem_OutRead, &QAction::triggered, this, &TOutputsPage::MenuItem_OutReadClick);
}

void TOutputsPage::BuildBlinks() {
    TabSheet_UserBlinks = new QWidget;
    TabSheet_UserBlinks->setObjectName(QStringLiteral("TabSheet_UserBlinks"));
    SG_UserBlinks = new widgets::TStringGrid(QStringLiteral("SG_UserBlinks"), TabSheet_UserBlinks);
    widgets::TStringGrid* sg = SG_UserBlinks;
    sg->SetColCount(6);
    sg->SetFixedRows(3);
    sg->SetFixedCols(1);
    // The three fixed rows are the title, read-all and write-all. The rows from kFirstBlinkRow on
    // hold the user patterns.
    sg->SetRowCount(7);
    sg->SetColWidths({150, 150, 80, 80, 80, 48});
    sg->SetRowHeight(0, 32);
    sg->SetScrollBars(false);
    sg->SetEditable(true);
    sg->SetAutoToggleChecks(false);
    sg->SetTitles({QString(), QStringLiteral("Тип индикации"), QStringLiteral("Период *25 мс"),
                   QStringLiteral("Импульс *25 мс"), QStringLiteral("Пауза *25 мс"), QStringLiteral("Кол-во импульсов")});
    sg->SetCell(0, kBlinkRowRead, QStringLiteral("ПРОЧИТАТЬ ВСЕ"));
    sg->SetCell(0, kBlinkRowWrite, QStringLiteral("ЗАПИСАТЬ ВСЕ"));
    for (int p = 0; p < outs::kBlinkCount; ++p)
        sg->SetCell(0, kFirstBlinkRow + p, QStringLiteral("%1 - Пользовательский %2").arg(28 + p).arg(p + 1));
    QStringList types;
    for (const auto& t : outs::BlinkTypes()) types << Q(t.text);
    sg->SetColPickList(1, types);
    // Columns 2..5 each take up to three digits.
    for (int col = 2; col <= 5; ++col) sg->SetColValidator(col, QRegularExpression(QStringLiteral("[0-9]{0,3}")), 3);
    sg->SetCellStyleHook([this](int col, int row, const QString& text, widgets::TCellStyle& style) {
        SG_UserBlinksDrawCell(col, row, text, style);
    });
    // Period and count mean nothing to a continuous pattern.
    sg->SetSelectCellHook([this](int col, int row) {
        // Fixed rows, the type column and the pulse and pause columns are always selectable.
        if (row < kFirstBlinkRow || (col != 2 && col != 5)) return true;
        return !outs::IsContinuousBlink(SG_UserBlinks->Cell(1, row).toStdString());
    });
    // Column 1 stores the code of the matching blink type as word 0, and columns 2..5 map to words
    // 1..4 (k = col - 1). A text that TypedValue rejects shows the stored word again, or an empty
    // cell when that word is negative.
    sg->SetCommitHook([this](int col, int row, const QString& text) -> QString {
        const int p = row - kFirstBlinkRow;
        auto& words = blinks_.Edit(p);
        if (col == 1) {
            for (const auto& t : outs::BlinkTypes())
                if (Q(t.text) == text) words[0] = t.value;
            return text;
        }
        const std::size_t k = static_cast<std::size_t>(col - 1);
        if (const auto v = outs::TypedValue(text.toStdString())) {
            words[k] = *v;
            return QString::number(*v);
        }
        return words[k] < 0 ? QString() : QString::number(words[k]);
    });
    // Lets eventFilter see focus leaving this grid.
    sg->installEventFilter(this);
    connect(sg, &widgets::TStringGrid::fixedCellClicked, this, &TOutputsPage::SG_UserBlinksHeaderClick);
    connect(sg, &widgets::TStringGrid::currentCellChanged, this, &TOutputsPage::SG_UserBlinksSelectCell);
    connect(sg, &widgets::TStringGrid::cellEdited, this, &TOutputsPage::SG_UserBlinksEditingDone);
    auto* layout = new QVBoxLayout(TabSheet_UserBlinks);
    layout->addWidget(sg);
}

QWidget* TOutputsPage::BuildLegend() {
    TabSheet_OutLegend = new QWidget;
    TabSheet_OutLegend->setObjectName(QStringLiteral("TabSheet_OutLegend"));
    auto* grid = new QGridLayout(TabSheet_OutLegend);
    // Builds a colour patch with a minimum width, used to show the cell colours explained by the
    // legend.
    auto swatch = [](const QColor& colour, const QString& text) {
        auto* label = new QLabel(text);
        label->setAutoFillBackground(true);
        label->setMinimumWidth(90);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, colour);
        label->setPalette(pal);
        return label;
    };
    grid->addWidget(swatch(Qt::red, QString()), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("- недопустимое значение параметра")), 0, 1);
    grid->addWidget(swatch(Qt::yellow, QString()), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("- настройки отличаются от заводских")), 1, 1);
    auto* bold = new QLabel(QStringLiteral("Жирный шрифт"));
    QFont font = bold->font();
    font.setBold(true);
    bold->setFont(font);
    grid->addWidget(bold, 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("- настройки не записаны в  QD")), 2, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(3, 1);
    return TabSheet_OutLegend;
}

// ---- Model ----------------------------------------------------------------------------

int TOutputsPage::Family() const { return host_.Model().Caps(qd::cap_Family); }

bool TOutputsPage::TimedCardReceiver() const { return host_.Model().Caps(qd::cap_OutputTimed) != 0; }

std::vector<int> TOutputsPage::ShownOutputs() const {
    std::vector<int> out;
    for (const auto& r : rows_) out.push_back(r.output);
    return out;
}

// Row kFirstOutRow + 2 gives rows_[2].output. Fixed rows and rows past the list give -1, and
// callers use that to skip non-output rows.
int TOutputsPage::OutputOfRow(int row) const {
    const int r = row - kFirstOutRow;
    return r >= 0 && r < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(r)].output : -1;
}

// A linear search; gives -1 when the output is not listed for the current model.
int TOutputsPage::RowOfOutput(int output) const {
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].output == output) return kFirstOutRow + static_cast<int>(r);
    return -1;
}

// Pending edits are dropped first because the rows and the function list are replaced. Every value
// cell is cleared, and the store is then recomputed for the outputs now shown.
void TOutputsPage::RebuildForModel() {
    ForgetEdited();
    const int family = Family();
    rows_ = outs::OutputRows(family);
    functions_ = outs::FunctionList(family, host_.Model().Caps(qd::cap_LockOutput) != 0);
    widgets::TStringGrid* sg = SG_Outs;
    sg->SetRowCount(kFirstOutRow + static_cast<int>(rows_.size()));
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const int row = kFirstOutRow + static_cast<int>(r);
        sg->SetCell(0, row, QString::number(r + 1));
        sg->SetCell(1, row, Q(rows_[r].name));
        for (int col = 2; col <= kLastParamCol; ++col) sg->SetCell(col, row, QString());
    }
    // Only the first LoopCount() mask boxes and number buttons stay visible; button 0 is always
    // shown.
    const int loops = host_.LoopCount();
    for (int i = 0; i < 8; ++i) {
        CheckBox_OutShMask[static_cast<std::size_t>(i)]->setVisible(i < loops);
        RadioButton_N[static_cast<std::size_t>(i + 1)]->setVisible(i < loops);
    }
    // The blink sheet is shown only for models with at least one access direction.
    outsSheets_->SetShown(outsSheets_->LogicalOf(TabSheet_UserBlinks),
                          host_.Model().Caps(qd::cap_AccessDirections) >= 1);
    ResetAlgorithmList();
    for (std::size_t k = 0; k < MenuItem_OutsPreset.size(); ++k) {
        const int code = outs::OutsPresets()[k].bytes[0];
        MenuItem_OutsPreset[k]->setEnabled(
            std::any_of(functions_.begin(), functions_.end(), [code](const outs::TFunction& f) { return f.code == code; }));
    }
    store_.RecomputeAll(ShownOutputs(), TimedCardReceiver());
    sg->RepaintCells();
}

// ---- Refresh --------------------------------------------------------------------------

void TOutputsPage::TabSheet_SettingsOutsShow() {
    // Unsaved blink edits are dropped when the page is shown, but unsaved output edits are kept.
    if (edited_ == TEdited::Blinks) ForgetEdited();
    SendRefresh();
}

void TOutputsPage::HandleRefresh(const qd::TQueryDone& done) {
    const int tag = RefreshTag(done);
    // A blinks-only refresh clears the pattern marks and reads only the patterns. If the refresh
    // failed, nothing is read.
    if (tag & kRefreshBlinksOnly) {
        if (done.ErrorCode != 0) return;
        blinks_.ClearMarks();
        for (int p = 0; p < outs::kBlinkCount; ++p) host_.Submit("get_user_blink", {int32_t{p}});
        return;
    }
    if (done.ErrorCode != 0) {
        for (std::size_t r = 0; r < rows_.size(); ++r)
            SG_Outs->SetCell(2, kFirstOutRow + static_cast<int>(r), QStringLiteral("???"));
        return;
    }
    // The factory bit of the tag is passed as flags, which ReadAll ORs into each output number.
    ReadAll(tag & kRefreshFactory);
    if (host_.Model().Caps(qd::cap_BlinkPatterns) != 0)
        for (int p = 0; p < outs::kBlinkCount; ++p) host_.Submit("get_user_blink", {int32_t{p}});
}

// Each read carries its grid row as its only tag. OnPortAlg relies on that single tag to tell a
// row read from the follow-up read, which has two tags.
void TOutputsPage::ReadAll(int flags) {
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const int row = kFirstOutRow + static_cast<int>(r);
        host_.Submit("get_port_alg", {int32_t{rows_[r].output | flags}}, {int32_t{row}});
    }
    store_.BeginRefresh();
    host_.RequestOutputsRefresh();
    for (std::size_t r = 0; r < rows_.size(); ++r) SG_Outs->SetCell(2, kFirstOutRow + static_cast<int>(r), QString());
}

void TOutputsPage::RunOutputsRefresh() { SG_Outs->RepaintCells(); }

// ---- Answers --------------------------------------------------------------------------

bool TOutputsPage::OwnsCommand(std::string_view name) const {
    return name == "get_port_alg" || name == "set_port_alg5" || name == "set_port_alg7" ||
           name == "get_user_blink" || name == "set_user_blink";
}

void TOutputsPage::HandleAnswer(const qd::TQueryDone& done) {
    if (done.CmdName == "get_port_alg") OnPortAlg(done);
    else if (done.CmdName == "set_port_alg5" || done.CmdName == "set_port_alg7") OnSetPortAlg(done);
    else if (done.CmdName == "get_user_blink") OnUserBlink(done);
    else if (done.CmdName == "set_user_blink") OnSetUserBlink(done);
}

void TOutputsPage::MarkFailed(int output) {
    const int row = RowOfOutput(output);
    if (row >= 0) SG_Outs->SetCell(2, row, QStringLiteral("!!!"));
}

void TOutputsPage::ClearFailed(int output) {
    const int row = RowOfOutput(output);
    if (row >= 0 && SG_Outs->Cell(2, row) == QLatin1String("!!!")) SG_Outs->SetCell(2, row, QString());
}

void TOutputsPage::OnPortAlg(const qd::TQueryDone& done) {
    if (done.Args.empty()) return;
    // In the argument byte, the low 7 bits are the output and bit 7 asks for factory values; for
    // example, 0x83 is a factory read of output 3.
    const int arg = static_cast<int>(done.Args[0].Value & 0xFF);
    const int o = arg & 0x7F;
    const bool factory = (arg & 0x80) != 0;
    std::vector<int> values = Values(done.Answer);
    int error = done.ErrorCode;
    // For family 0, NACK 4 is turned into a successful read of the built-in record for that
    // output.
    if (error == qd::qderr_Nack4 && Family() == 0) {
        // The alarm-only model keeps fixed records and says so with NACK 4.
        const auto builtIn = outs::BuiltInRecord(o);
        values.assign(builtIn.begin(), builtIn.end());
        error = 0;
    }
    if (error != 0 || values.empty()) {
        // A failed read changes no table: the row keeps what it showed.
        if (!factory) MarkFailed(o);
        const int row = TagAt(done, 0);
        if (OutputOfRow(row) >= 0 && !SG_Outs->Cell(3, row).endsWith(QLatin1String(" ???")))
            SG_Outs->SetCell(3, row, SG_Outs->Cell(3, row) + QStringLiteral(" ???"));
        AfterChange();
        return;
    }
    if (!factory) ClearFailed(o);
    // One tag marks the first read of a pair. That read fills the edit table and the table it was
    // read from, marks the output loaded, then reads the other table with a second tag 0; for
    // example, a current read of output 3 is followed by a read of 0x83. Two tags mark that
    // follow-up read, which fills only its own table and asks for a refresh.
    if (done.Tags.size() == 1) {
        const int row = TagAt(done, 0);
        if (OutputOfRow(row) < 0) return;
        store_.Store(outs::TTable::Edit, o, values);
        store_.SetLoaded(o, true);
        if (factory) {
            store_.Store(outs::TTable::Factory, o, values);
            host_.Submit("get_port_alg", {int32_t{o}}, {int32_t{row}, int32_t{0}});
        } else {
            store_.Store(outs::TTable::Current, o, values);
            host_.Submit("get_port_alg", {int32_t{o | 0x80}}, {int32_t{row}, int32_t{0}});
        }
        ShowRow(row);
    } else {
        store_.Store(factory ? outs::TTable::Factory : outs::TTable::Current, o, values);
        host_.RequestOutputsRefresh();
    }
    AfterChange();
}

void TOutputsPage::OnSetPortAlg(const qd::TQueryDone& done) {
    if (done.Args.empty()) return;
    // The output is the low byte of the first argument. The remaining arguments are the bytes that
    // were written, and they go to Acknowledge.
    const int o = static_cast<int>(done.Args[0].Value & 0xFF);
    if (done.ErrorCode != 0) {
        MarkFailed(o);
        return;
    }
    ClearFailed(o);
    std::vector<int> sent;
    for (std::size_t i = 1; i < done.Args.size(); ++i) sent.push_back(static_cast<int>(done.Args[i].Value & 0xFF));
    store_.Acknowledge(o, sent);
    AfterChange();
    host_.RequestOutputsRefresh();
    const bool shortForm = done.CmdName == "set_port_alg5";
    // A short-form write to output 4 or 5 is not read back. Every other successful write is read
    // again with the same tags.
    if (shortForm && (o == 4 || o == 5)) return;
    host_.Submit("get_port_alg", {int32_t{o}}, TagsOf(done));
}

void TOutputsPage::OnUserBlink(const qd::TQueryDone& done) {
    if (done.ErrorCode != 0 || done.Answer.empty() || done.Args.empty()) return;
    // The pattern number is the low 7 bits of the argument. Answers for patterns that ValidPattern
    // rejects are dropped.
    const int p = static_cast<int>(done.Args[0].Value & 0x7F);
    if (!outs::TBlinkStore::ValidPattern(p)) return;
    blinks_.StoreRead(p, Values(done.Answer));
    ShowBlinkRow(p);
    SG_UserBlinks->RepaintCells();
}

void TOutputsPage::OnSetUserBlink(const qd::TQueryDone& done) {
    // The written words are taken back from the arguments, not from the answer, so the query needs
    // the pattern number plus kBlinkWords words.
    if (done.ErrorCode != 0 || done.Args.size() < 1 + outs::kBlinkWords) return;
    const int p = static_cast<int>(done.Args[0].Value & 0xFF);
    std::vector<int> words;
    for (std::size_t k = 1; k <= outs::kBlinkWords; ++k) words.push_back(static_cast<int>(done.Args[k].Value & 0xFFFF));
    blinks_.Acknowledge(p, words);
    SG_UserBlinks->RepaintCells();
    // Reads the pattern back with the write's tags, so the grid shows what the controller stored.
    host_.Submit("get_user_blink", {int32_t{p}}, TagsOf(done));
}

// ---- Header actions and writing -------------------------------------------------------

void TOutputsPage::SG_OutsHeaderClick(int col, int row) {
    // Only the three button rows in the name column act. An open editor is committed first, so its
    // text reaches the store before anything is read or written.
    if (col != 1 || row < kRowReadFactory || row > kRowWriteAll) return;
    SG_Outs->CommitOpenEditor();
    switch (row) {
    // Reads start with "get_version", tagged with this page's code plus kRefreshFactory for
    // factory values. Its answer reaches HandleRefresh, which makes the actual reads.
    case kRowReadFactory: host_.Submit("get_version", {}, {int32_t{spcOutputs | kRefreshFactory}, int32_t{1}}); break;
    case kRowReadAll: host_.Submit("get_version", {}, {int32_t{spcOutputs}, int32_t{1}}); break;
    default: WriteAll(); break;
    }
}

void TOutputsPage::WriteAll() {
    SG_Outs->CommitOpenEditor();
    // Invalid values are still written if the user answers yes.
    if (store_.AnyInvalid() &&
        !host_.AskYesNo(QStringLiteral("Ошибка"), QStringLiteral("В таблице настроек есть недопустимые параметры. Записать в QD ?")))
        return;
    host_.SetPollInterval(5);
    // Family 0 writes 8 value bytes with "set_port_alg5"; other families write 10 bytes with
    // "set_port_alg7".
    const bool shortForm = Family() == 0;
    bool skipped = false;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const int o = rows_[r].output;
        // A row never read (or whose read failed) holds no values of this controller.
        if (!store_.Loaded(o)) {
            skipped = true;
            continue;
        }
        std::vector<qd::TLooseValue> args = {int32_t{o}};
        for (uint8_t b : outs::ValuesToSend(store_.Edit(o), shortForm ? 8 : 10)) args.emplace_back(int32_t{b});
        // Each write is tagged with its grid row, and OnSetPortAlg passes that tag on to the
        // read-back.
        host_.Submit(shortForm ? "set_port_alg5" : "set_port_alg7", args, {int32_t{kFirstOutRow + static_cast<int>(r)}});
    }
    if (skipped)
        host_.ShowStatus(2, QStringLiteral("Ошибка: настройки некоторых выходов не прочитаны, они не записаны"));
}

// ---- Popup ------------------------------------------------------------------------------

void TOutputsPage::SG_OutsContextPopup(int col, int row, const QPoint& globalPos) {
    if (col != 1 || OutputOfRow(row) < 0) return;
    // The row is remembered because the menu actions run after the popup has closed.
    popupRow_ = row;
    MenuItem_OutTitle->setText(QStringLiteral("Настройки \"%1\"").arg(SG_Outs->Cell(1, row)));
    PopupMenu_Outs->popup(globalPos);
}

void TOutputsPage::MenuItem_OutReadFactoryClick() {
    const int o = OutputOfRow(popupRow_);
    if (o < 0) return;
    // A factory read tagged with the row and 0 uses the two-tag form. OnPortAlg therefore stores
    // it only in the factory table and makes no follow-up read.
    host_.Submit("get_port_alg", {int32_t{o | 0x80}}, {int32_t{popupRow_}, int32_t{0}});
}

void TOutputsPage::MenuItem_OutSetFactoryClick() {
    const int o = OutputOfRow(popupRow_);
    if (o < 0) return;
    // A factory read with a single tag makes OnPortAlg load the factory values into the edit table
    // too and mark the output loaded, then read the current values.
    host_.Submit("get_port_alg", {int32_t{o | 0x80}}, {int32_t{popupRow_}});
}

void TOutputsPage::MenuItem_OutReadClick() {
    const int o = OutputOfRow(popupRow_);
    if (o < 0) return;
    // A current read with a single tag refills the edit and current tables, then reads the factory
    // values.
    host_.Submit("get_port_alg", {int32_t{o}}, {int32_t{popupRow_}});
}

void TOutputsPage::MenuItem_OutsPresetClick(int preset) {
    const int o = OutputOfRow(popupRow_);
    const auto presets = outs::OutsPresets();
    if (o < 0 || preset < 0 || preset >= static_cast<int>(presets.size())) return;
    auto& edit = store_.Edit(o);
    // Copies kValueCount preset bytes into the edit table only; nothing is sent until a write. The
    // output counts as loaded, so WriteAll will send it.
    for (std::size_t i = 0; i < outs::kValueCount; ++i) edit[i] = presets[static_cast<std::size_t>(preset)].bytes[i];
    store_.SetLoaded(o, true);
    ShowRow(popupRow_);
    AfterChange();
}

// ---- Blink patterns: header actions -----------------------------------------------------

void TOutputsPage::SG_UserBlinksHeaderClick(int col, int row) {
    if (col != 0) return;
    if (row == kBlinkRowRead) {
        SG_Outs->CommitOpenEditor();
        // Starts a refresh whose answer reads only the blink patterns.
        host_.Submit("get_version", {}, {int32_t{spcOutputs | kRefreshBlinksOnly}});
    } else if (row == kBlinkRowWrite) {
        SG_UserBlinks->CommitOpenEditor();
        std::vector<std::array<uint16_t, outs::kBlinkWords>> all;
        for (int p = 0; p < outs::kBlinkCount; ++p) {
            const int r = kFirstBlinkRow + p;
            std::vector<std::string> cells;
            for (int c = 2; c <= 5; ++c) cells.push_back(SG_UserBlinks->Cell(c, r).toStdString());
            const auto words = outs::BlinkWordsToSend(SG_UserBlinks->Cell(1, r).toStdString(), cells);
            if (!words) {
                host_.ShowStatus(2, QStringLiteral("Ошибка: пользовательские типы не прочитаны или содержат нечисловые значения"));
                return;
            }
            all.push_back(*words);
        }
        for (int p = 0; p < outs::kBlinkCount; ++p) {
            std::vector<qd::TLooseValue> args = {int32_t{p}};
            for (uint16_t w : all[static_cast<std::size_t>(p)]) args.emplace_back(int32_t{w});
            // Each write is tagged with its pattern's row, and OnSetUserBlink passes that tag on
            // to the read-back.
            host_.Submit("set_user_blink", args, {int32_t{kFirstBlinkRow + p}});
        }
    }
}

// Handles enter and leave on the time label and focus leaving the blink grid. Every event still
// goes on to the base class filter.
bool TOutputsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label_OutTimeSecMin) {
        switch (event->type()) {
        case QEvent::Enter: Label_OutTimeSecMinMouseEnter(); break;
        case QEvent::Leave: Label_OutTimeSecMinMouseLeave(); break;
        default: break;
        }
    } else if (watched == SG_UserBlinks && event->type() == QEvent::FocusOut) {
        QWidget* next = QApplication::focusWidget();
        // Focus moving to an editor inside the grid does not count as leaving it, so
        // SG_UserBlinksExit runs only when focus goes elsewhere or nowhere.
        if (!next || !SG_UserBlinks->isAncestorOf(next)) SG_UserBlinksExit();
    }
    return TSettingsSubPage::eventFilter(watched, event);
}

}  // namespace app
