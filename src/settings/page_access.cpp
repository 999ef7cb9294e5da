/*
 * Builds the access settings page from two grids. The door grid has one column per door holding
 * its loops, flags and open/close times; the priority grid orders card functions by button press
 * count. Header cells read, write or bulk-set values, door cells toggle flags, and the host's
 * shared editors edit time and loop cells. A refresh first asks for the mode, after which
 * ReadDoorsAndPriorities queries each shown door and the priority list, and HandleAnswer routes
 * those answers into the grids. doorCount_ decides how many door columns are shown and how many
 * doors bulk actions touch.
 */
#include "settings/page_access.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "device/qd_model.h"
#include "settings/access_logic.h"
#include "settings/settings_editors.h"
#include "settings/settings_host.h"
#include "widgets/string_grid.h"

namespace app {

using namespace access;

namespace {

// Door d is column d + 2 throughout the page (captions, hiding, reads and writes), so these bounds
// and that offset must agree.
constexpr int kLastDoorCol = kFirstDoorCol + kDoorCols - 1;
constexpr int kDoorColWidth = 100;
// Rows 1..3 of the priority grid hold the read-factory, read and write buttons; the five priority
// rows follow.
constexpr int kPrioFirstRow = 4;
constexpr int kPrioRows = 5;

bool IsDoorCol(int col) { return col >= kFirstDoorCol && col <= kLastDoorCol; }
bool IsTimeRow(int row) { return row >= kRowFirstTime && row <= kRowLastTime; }
bool IsActionRow(int row) { return row >= kRowReadFactory && row <= kRowWrite; }

}  // namespace

TAccessPage::TAccessPage(ISettingsHost& host, QWidget* parent)
    : TSettingsSubPage(host, spcAccess, QStringLiteral("TabSheet_SettingsAccess"), QStringLiteral("Доступ"), true,
                       parent) {
    SG_SettingsAccess = new widgets::TStringGrid(QStringLiteral("SG_SettingsAccess"), this);
    widgets::TStringGrid* sg = SG_SettingsAccess;
    // Columns 1 and 2 are set-all and clear-all columns: on flag rows they write 1 or 0 into every
    // door, and on time rows they add five or set zero.
    sg->SetColCount(kFirstDoorCol + kDoorCols);
    sg->SetRowCount(kRowCount);
    sg->SetFixedCols(3);
    sg->SetFixedRows(4);
    sg->SetColWidths({250, 20, 20, kDoorColWidth, kDoorColWidth});
    sg->SetEditable(false);
    // Flag cells are toggled by SG_SettingsAccessClick instead.
    sg->SetAutoToggleChecks(false);
    const QStringList captions = QStringLiteral(
        "Настройка\nПРОЧИТАТЬ ВСЕ ЗАВОДСКИЕ\nПРОЧИТАТЬ ВСЕ\nЗАПИСАТЬ ВСЕ\nШлейф датчика двери\n"
        "Шлейф датчика прохода\nИспользовать кнопку открывания\nВыдавать события \"взлом\"\n"
        "Использовать JP \"тип замка\"\nПоложение JP \"тип замка\"\nТип замка\n"
        "Замок управляется по таблице выходов\nВыдавать событие открывания\nБлокировать дверь на охране\n"
        "Время открывания двери --> (с)\nВремя закрывания двери --> (с)").split(QLatin1Char('\n'));
    // Captions fill column 0 in row order, so their order must match the row constants used
    // elsewhere. Rows 16 and 17 get their captions from SetDoorCountSettings.
    for (int row = 0; row < captions.size(); ++row) sg->SetCell(0, row, captions[row]);
    sg->SetCell(1, 0, QStringLiteral("1"));
    sg->SetCell(2, 0, QStringLiteral("0"));
    for (int row = kRowFirstTime; row <= kRowLastTime; ++row) {
        sg->SetCell(1, row, QStringLiteral("+5"));
        sg->SetCell(2, row, QStringLiteral("=0"));
    }
    const QStringList actions = QStringLiteral("Прочит. зав.\nПрочитать\nЗаписать").split(QLatin1Char('\n'));
    for (int col = kFirstDoorCol; col <= kLastDoorCol; ++col) {
        // The caption's number is col - 2, the door number.
        sg->SetCell(col, 0, QStringLiteral("Дверь %1").arg(col - 2));
        for (int i = 0; i < actions.size(); ++i) sg->SetCell(col, kRowReadFactory + i, actions[i]);
    }
    sg->SetCellStyleHook([this](int col, int row, const QString& text, widgets::TCellStyle& style) {
        SG_SettingsAccessPrepareCanvas(col, row, text, style);
    });

    SG_SettingsFuncsPrio = new widgets::TStringGrid(QStringLiteral("SG_SettingsFuncsPrio"), this);
    widgets::TStringGrid* prio = SG_SettingsFuncsPrio;
    prio->SetColCount(3);
    prio->SetRowCount(kPrioFirstRow + kPrioRows);
    prio->SetFixedCols(1);
    prio->SetFixedRows(kPrioFirstRow);
    // The zero width hides the function number column, which WritePriorities reads and sends.
    prio->SetColWidths({167, 300, 0});
    prio->SetEditable(false);
    // Rows can be dragged to reorder priorities; SG_SettingsFuncsPrioColRowMoved then renumbers
    // the press counts.
    prio->SetRowMoving(true);
    prio->SetTitles({QStringLiteral("Кол-во нажатий кнопки"), QStringLiteral("Функция карты"),
                     QStringLiteral("номер функции")});
    prio->SetCell(1, 1, QStringLiteral("Прочитать заводские"));
    prio->SetCell(1, 2, QStringLiteral("Прочитать"));
    prio->SetCell(1, 3, QStringLiteral("Записать"));
    // Row i starts as press count i with function i + 1 and its number.
    for (int i = 0; i < kPrioRows; ++i)
        prio->SetRowCells(kPrioFirstRow + i,
                          {QString::number(i), InitialFunctionName(i + 1), QString::number(i + 1)});
    // Draws column 1's header cells as buttons, using the door grid's action row range.
    prio->SetCellStyleHook([](int col, int row, const QString&, widgets::TCellStyle& style) {
        if (col == 1 && IsActionRow(row)) {
            style.look = widgets::TCellLook::Button;
            style.alignment = Qt::AlignCenter;
        }
    });

    auto* layout = new QVBoxLayout(this);
    // The door grid gets three parts of the height and the priority grid two.
    layout->addWidget(sg, 3);
    layout->addWidget(prio, 2);

    connect(sg, &widgets::TStringGrid::fixedCellClicked, this, &TAccessPage::SG_SettingsAccessHeaderClick);
    connect(sg, &widgets::TStringGrid::cellClicked, this, [this](int col, int row) {
        // Fixed cells are left to fixedCellClicked, so a click is never handled twice.
        if (!SG_SettingsAccess->GridModel()->IsFixed(col, row)) SG_SettingsAccessClick(col, row);
    });
    connect(sg, &widgets::TStringGrid::cellDoubleClicked, this, &TAccessPage::SG_SettingsAccessDblClick);
    connect(sg, &widgets::TStringGrid::cellContextMenuRequested, this, &TAccessPage::SG_SettingsAccessContextPopup);
    connect(sg, &widgets::TStringGrid::currentCellChanged, this, &TAccessPage::SG_SettingsAccessSelectEditor);
    connect(prio, &widgets::TStringGrid::fixedCellClicked, this, &TAccessPage::SG_SettingsFuncsPrioHeaderClick);
    connect(prio, &widgets::TStringGrid::rowMoved, this, &TAccessPage::SG_SettingsFuncsPrioColRowMoved);
    // A value chosen in the shared editors is written back as text, but only into door columns.
    host_.Editors().RegisterGrid(kGridDoors, sg, [this](int value, int col, int row) {
        if (IsDoorCol(col)) SG_SettingsAccess->SetCell(col, row, QString::number(value));
    });
    // Two doors in button mode until a model or mode says otherwise.
    SetDoorCountSettings(2, true);
}

bool TAccessPage::VisibleForModel() const { return host_.Model().Caps(qd::cap_AccessDirections) >= 1; }

void TAccessPage::RebuildForModel() {
    // When DoorCountOfModel gives no count, the current door settings stay.
    if (const auto count = DoorCountOfModel(host_.Model().Caps(qd::cap_DoorCount), host_.ModelChosenByHand()))
        SetDoorCountSettings(count->doors, count->byButton);
}

void TAccessPage::SetDoorCountSettings(int n, bool byButton) {
    // Rows 16 and 17 take their captions only from here, and the captions depend on byButton.
    SG_SettingsAccess->SetCell(0, 16, OpenBackCaption(byButton));
    SG_SettingsAccess->SetCell(0, 17, CloseBackCaption(byButton));
    // Door d's column is hidden when d > n; e.g. n = 1 hides every column from door 2 on.
    for (int d = 1; d <= kDoorCols; ++d) SG_SettingsAccess->SetColHidden(d + 2, d > n);
    doorCount_ = n;
    // The spin editor does not stay over a column that is gone.
    TSettingsEditors& editors = host_.Editors();
    const int tag = editors.SpinTag();
    // The tag holds the grid id in bits 16 and up and the column in bits 8..15. E.g. column 4 of
    // kGridDoors is door 2, which is detached when n = 1.
    if ((tag >> 16) == kGridDoors && ((tag >> 8) & 0xFF) - 2 > n) editors.DetachSpin();
}

void TAccessPage::ApplyMode(int mode) {
    if (const auto count = DoorCountOfMode(mode)) SetDoorCountSettings(count->doors, count->byButton);
}

// ---- Refresh and answers ------------------------------------------------------------

void TAccessPage::TabSheet_SettingsAccessShow() { SendRefresh(); }

void TAccessPage::HandleRefresh(const qd::TQueryDone& done) {
    if (done.ErrorCode != 0 || host_.Model().Caps(qd::cap_AccessDirections) < 1) return;
    // The mode page takes the answer: it applies the mode and comes back to ReadDoorsAndPriorities.
    host_.Submit("get_mode", {}, {int32_t{RefreshTag(done) & kRefreshFactory}});
}

void TAccessPage::ReadDoorsAndPriorities(int tag) {
    // The door number sits in the low bits next to the refresh tag bits; only doors up to
    // doorCount_ are read.
    for (int d = 1; d <= doorCount_; ++d) host_.Submit("get_door", {int32_t{tag | d}});
    host_.Submit("get_funcs_prio");
}

bool TAccessPage::OwnsCommand(std::string_view name) const {
    return name == "get_door" || name == "set_door" || name == "get_funcs_prio" || name == "get_funcs_prio1" ||
           name == "set_funcs_prio";
}

void TAccessPage::HandleAnswer(const qd::TQueryDone& done) {
    // The acknowledgements of set_door and set_funcs_prio are not processed.
    if (done.CmdName == "get_door")
        ShowDoorAnswer(done);
    else if (done.CmdName == "get_funcs_prio" || done.CmdName == "get_funcs_prio1")
        ShowPrioAnswer(done);
}

void TAccessPage::ShowDoorAnswer(const qd::TQueryDone& done) {
    if (done.ErrorCode != 0 || done.Args.empty()) return;
    // The low seven bits hold the door; bit 7 is the factory flag ReadDoor may set.
    const int d = static_cast<int>(done.Args.front().Value & 0x7F);
    if (d < 1 || d > kDoorCols) return;
    const auto cells = DoorCells(done.Answer);
    // With no cells the grid stays unchanged.
    if (!cells) return;
    // Values fill consecutive rows starting at kRowDoorLoop.
    for (int i = 0; i < cells->size(); ++i) SG_SettingsAccess->SetCell(d + 2, kRowDoorLoop + i, (*cells)[i]);
    // Refreshes the spin editor so it shows the value just written into the grid.
    host_.Editors().UpdateSGToSpinEdit();
}

void TAccessPage::ShowPrioAnswer(const qd::TQueryDone& done) {
    if (done.ErrorCode != 0) return;
    // At most five entries are read. Numbers outside 1..5 are skipped and leave that row as it
    // was.
    for (std::size_t i = 0; i < done.Answer.size() && static_cast<int>(i) < kPrioRows; ++i) {
        const int number = static_cast<int>(done.Answer[i].Value);
        if (number < 1 || number > 5) continue;
        const int row = kPrioFirstRow + static_cast<int>(i);
        SG_SettingsFuncsPrio->SetCell(1, row, AnswerFunctionName(number));
        SG_SettingsFuncsPrio->SetCell(2, row, QString::number(number));
    }
}

// Bit 7 asks for factory values.
void TAccessPage::ReadDoor(int d, bool factory) { host_.Submit("get_door", {int32_t{d | (factory ? 0x80 : 0)}}); }

void TAccessPage::WriteDoor(int d) {
    const int col = d + 2;
    QStringList cells;
    for (int row = kRowDoorLoop; row <= kRowLastTime; ++row) cells << SG_SettingsAccess->Cell(col, row);
    // Kept so that any cells DoorWriteArgs changes in the list are written back to the grid, and
    // only those.
    const QStringList before = cells;
    const std::vector<uint64_t> args = DoorWriteArgs(d, cells);
    for (int i = 0; i < cells.size(); ++i)
        if (cells[i] != before[i]) SG_SettingsAccess->SetCell(col, kRowDoorLoop + i, cells[i]);
    std::vector<qd::TLooseValue> values(args.begin(), args.end());
    host_.Submit("set_door", values);
}

void TAccessPage::WritePriorities() {
    std::vector<qd::TLooseValue> values;
    for (int i = 0; i < kPrioRows; ++i)
        values.emplace_back(int32_t{CellInt(SG_SettingsFuncsPrio->Cell(2, kPrioFirstRow + i)).value_or(0)});
    // Three zeros follow the five function numbers.
    for (int i = 0; i < 3; ++i) values.emplace_back(int32_t{0});
    host_.Submit("set_funcs_prio", values);
}

// ---- Clicks -------------------------------------------------------------------------

void TAccessPage::SG_SettingsAccessHeaderClick(int col, int row) {
    TSettingsEditors& editors = host_.Editors();
    const int doors = std::min(doorCount_, kDoorCols);
    if (col == 0 && IsActionRow(row)) {
        host_.SetPollInterval(10);
        for (int d = 1; d <= doors; ++d) {
            if (row == kRowWrite)
                WriteDoor(d);
            else
                ReadDoor(d, row == kRowReadFactory);
        }
    } else if ((col == 1 || col == 2) && IsEditableFlagRow(row)) {
        // Sets the whole row, including the columns of hidden doors.
        for (int c = kFirstDoorCol; c <= kLastDoorCol; ++c)
            SG_SettingsAccess->SetCell(c, row, col == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (col == 1 && IsTimeRow(row)) {
        // Adds five to every door column of the row, capped at kMaxDoorTime.
        editors.AddFive(kGridDoors, row, kFirstDoorCol, kLastDoorCol, kMaxDoorTime);
    } else if (col == 2 && IsTimeRow(row)) {
        editors.SetZero(kGridDoors, row, kFirstDoorCol, kLastDoorCol);
        // Refreshes the spin editor after the bulk zeroing.
        editors.UpdateSGToSpinEdit();
    } else if (IsDoorCol(col) && IsActionRow(row)) {
        if (row == kRowWrite)
            WriteDoor(col - 2);
        else
            ReadDoor(col - 2, row == kRowReadFactory);
    }
}

void TAccessPage::SG_SettingsAccessClick(int col, int row) {
    if (!IsDoorCol(col) || !IsEditableFlagRow(row)) return;
    // Any text other than "1", empty included, becomes "1".
    SG_SettingsAccess->SetCell(
        col, row, SG_SettingsAccess->Cell(col, row) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"));
}

// Each click of a double click acts: the second one arrives here.
void TAccessPage::SG_SettingsAccessDblClick(int col, int row) {
    // Fixed cells go to the header handler and others to the toggle, matching the single-click
    // routing.
    if (SG_SettingsAccess->GridModel()->IsFixed(col, row))
        SG_SettingsAccessHeaderClick(col, row);
    else
        SG_SettingsAccessClick(col, row);
}

void TAccessPage::SG_SettingsAccessContextPopup(int col, int row, const QPoint& globalPos) {
    // Only the two loop rows of door columns offer a loop choice.
    if (!IsDoorCol(col) || (row != kRowDoorLoop && row != kRowPassageLoop)) return;
    SG_SettingsAccess->SetCurrentCell(col, row);
    TChoiceItems items;
    // The host's loop count is clamped to 0..8 before the choices are built.
    for (auto& item : LoopChoices(std::clamp(host_.LoopCount(), 0, 8))) items.push_back(item);
    host_.Editors().ShowChoices(kGridDoors, col, row, items, CellInt(SG_SettingsAccess->Cell(col, row)), globalPos);
}

void TAccessPage::SG_SettingsAccessSelectEditor(int col, int row) {
    // The spin editor attaches only to the time cells of door columns.
    if (IsDoorCol(col) && IsTimeRow(row)) host_.Editors().AttachSpin(kGridDoors, col, row);
}

void TAccessPage::SG_SettingsFuncsPrioHeaderClick(int col, int row) {
    if (col != 1) return;
    // Row 1, read factory, sends 128, the same bit 7 ReadDoor sets for factory values; row 2 sends
    // 0.
    if (row == 1)
        host_.Submit("get_funcs_prio1", {int32_t{128}});
    else if (row == 2)
        host_.Submit("get_funcs_prio1", {int32_t{0}});
    else if (row == 3)
        WritePriorities();
}

// The press counts stay in place; the function name and number move with the row.
void TAccessPage::SG_SettingsFuncsPrioColRowMoved(int from, int to) {
    (void)from;
    (void)to;
    // Column 0 is reset to 0..4 in row order, undoing the move for the press counts.
    for (int i = 0; i < kPrioRows; ++i) SG_SettingsFuncsPrio->SetCell(0, kPrioFirstRow + i, QString::number(i));
}

// ---- Looks --------------------------------------------------------------------------

void TAccessPage::SG_SettingsAccessPrepareCanvas(int col, int row, const QString& text,
                                                 widgets::TCellStyle& style) const {
    using widgets::TCellLook;
    // Header rows 0..3 are centred; the other rows are left-aligned.
    style.alignment = (row <= 3 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
    const QColor face = palette().color(QPalette::Button);
    // Fixed columns and header rows take the button face colour.
    if (col <= 2 || row < 4) style.background = face;
    else style.background = QColor(Qt::white);
    if ((col == 0 || IsDoorCol(col)) && IsActionRow(row)) {
        style.look = TCellLook::Button;
        style.alignment = Qt::AlignCenter;
    }
    // Loop cells show LoopCellText of the stored value in place of the raw text.
    if (IsDoorCol(col) && (row == kRowDoorLoop || row == kRowPassageLoop)) style.drawnText = LoopCellText(text);
    if (IsFlagRow(row) && col >= 1) {
        if (col == 1 || col == 2) {
            if (row == kRowJumper) {
                // On the jumper row the set-all and clear-all cells draw nothing.
                style.showText = false;
                return;
            }
            style.look = TCellLook::CheckBox;
            // Column 1 is drawn checked and column 2 unchecked, as set-all and clear-all boxes.
            style.checked = col == 1;
            style.background = QColor(Qt::white);
        } else {
            style.look = TCellLook::CheckBox;
            // Any non-empty text other than "0" is drawn checked; the jumper row is greyed.
            style.checked = !text.isEmpty() && text != QLatin1String("0");
            style.greyed = row == kRowJumper;
        }
    }
}

}  // namespace app
