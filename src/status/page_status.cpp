// The status tab's controls and their layout for the model in use.
#include "status/page_status.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/main_host.h"
#include "settings/access_logic.h"
#include "device/qd_model.h"
#include "widgets/design_metrics.h"
#include "widgets/string_grid.h"
#include "widgets/value_label.h"

namespace app {

using namespace status_cols;
using widgets::TStringGrid;

namespace {

// `widest`: the longest texts the panel shows, so a narrow window never cuts them.
widgets::TValueLabel* MakePanel(QWidget* parent, const char* name, int designWidth, const QStringList& widest = {}) {
    auto* panel = new widgets::TValueLabel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    // With no widest texts given, a single space is measured instead, so FitMinimumWidth always
    // gets at least one text and the design width decides.
    widgets::FitMinimumWidth(panel, designWidth, widest.isEmpty() ? QStringList{QStringLiteral(" ")} : widest);
    panel->setAlignment(Qt::AlignCenter);
    return panel;
}

// A caption before a panel, the panel's buddy for screen readers.
QLabel* Caption(QWidget* parent, const QString& text, QLabel* panel) {
    // Every panel captioned here is made by MakePanel.
    auto* label = new QLabel(text, parent);
    // The caption becomes the panel's buddy, and SetValueCaption gives the panel the caption's own
    // text, so the value and its caption are announced together.
    label->setBuddy(panel);
    widgets::SetValueCaption(static_cast<widgets::TValueLabel*>(panel), text);
    return label;
}

// A raised, bold, centred title above a grid; BuildGrids also takes its text as the grid's
// accessible name.
QLabel* GridCaption(QWidget* parent, const char* name, const QString& text) {
    auto* panel = new QLabel(text, parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAlignment(Qt::AlignCenter);
    QFont font = panel->font();
    font.setBold(true);
    panel->setFont(font);
    return panel;
}

// Every grid starts with only its title row (row 0, fixed), and callers add the data rows later.
// The vertical scroll bar is off because FitGridHeight gives each grid room for all its rows, and
// the fixed vertical size policy keeps that height when the window is resized.
TStringGrid* MakeGrid(QWidget* parent, const char* name, const QStringList& titles, int fixedCols,
                      const QList<int>& widths) {
    auto* grid = new TStringGrid(QString::fromLatin1(name), parent);
    grid->SetColCount(static_cast<int>(titles.size()));
    grid->SetRowCount(1);
    grid->SetFixedRows(1);
    grid->SetFixedCols(fixedCols);
    grid->SetTitles(titles);
    grid->SetColWidths(widths);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The fixed cells of data rows are the grid's buttons (names are captions only).
    const int firstButton = std::string_view(name) == "SG_AccessSt" || std::string_view(name) == "SG_ReadersSt" ? 0 : 1;
    grid->SetCellStyleHook([grid, firstButton](int col, int row, const QString&, widgets::TCellStyle& style) {
        // Row 0 is the title row and never looks like a button.
        if (row >= 1 && col >= firstButton && col < grid->FixedCols()) {
            style.look = widgets::TCellLook::Button;
            style.alignment = Qt::AlignCenter;
        }
    });
    return grid;
}

}  // namespace

// BuildControls must run first: RebuildForModel sizes and fills the grids it creates.
TStatusPage::TStatusPage(IMainHost& host, QWidget* parent)
    : TMainPage(host, QStringLiteral("TabSheet_Status"), parent) {
    BuildControls();
    RebuildForModel();
}

void TStatusPage::BuildControls() {
    auto* outer = new QVBoxLayout(this);

    GroupBox_QDInfo = new QGroupBox(QStringLiteral("Состояние"), this);
    GroupBox_QDInfo->setObjectName(QStringLiteral("GroupBox_QDInfo"));
    auto* info = new QGridLayout(GroupBox_QDInfo);

    // The widest texts are the clock's two forms, without and with a day-of-week field, so the
    // panel fits either.
    Panel_QDDateTime = MakePanel(GroupBox_QDInfo, "Panel_QDDateTime", 150,
                                 {QStringLiteral("31-12-99 23:59:59"), QStringLiteral("31-12-99 СБ 23:59:59")});
    Panel_QDa485 = MakePanel(GroupBox_QDInfo, "Panel_QDa485", 60);
    Panel_QDSerial = MakePanel(GroupBox_QDInfo, "Panel_QDSerial", 120);
    Panel_verFW = MakePanel(GroupBox_QDInfo, "Panel_verFW", 60);
    Panel_FW = MakePanel(GroupBox_QDInfo, "Panel_FW", 150);
    Panel_12V = MakePanel(GroupBox_QDInfo, "Panel_12V", 70);
    Panel_3V3 = MakePanel(GroupBox_QDInfo, "Panel_3V3", 70);
    Panel_VBAT = MakePanel(GroupBox_QDInfo, "Panel_VBAT", 70);
    Panel_FW->setToolTip(QStringLiteral("Двойной щелчок — обновить микропрограмму из файла"));
    Panel_verFW->setAccessibleDescription(QStringLiteral("Двойной щелчок — обновить микропрограмму из буфера обмена"));
    // eventFilter turns double clicks on the two firmware panels into the update actions.
    for (QLabel* panel : {Panel_FW, Panel_verFW, Panel_QDDateTime}) panel->installEventFilter(this);

    // The info grid has six columns: row 0 holds three caption and panel pairs, row 1 holds the
    // firmware panels across columns 1 to 3 and the supply readings across columns 4 and 5.
    info->addWidget(Caption(GroupBox_QDInfo, QStringLiteral("Дата и время:"), Panel_QDDateTime), 0, 0);
    info->addWidget(Panel_QDDateTime, 0, 1);
    info->addWidget(Caption(GroupBox_QDInfo, QStringLiteral("Адрес:"), Panel_QDa485), 0, 2);
    info->addWidget(Panel_QDa485, 0, 3);
    info->addWidget(Caption(GroupBox_QDInfo, QStringLiteral("S/N:"), Panel_QDSerial), 0, 4);
    info->addWidget(Panel_QDSerial, 0, 5);
    info->addWidget(Caption(GroupBox_QDInfo, QStringLiteral("Микропрограмма:"), Panel_verFW), 1, 0);
    auto* fw = new QHBoxLayout;
    fw->addWidget(Panel_verFW);
    fw->addWidget(Panel_FW, 1);
    info->addLayout(fw, 1, 1, 1, 3);
    auto* volts = new QHBoxLayout;
    volts->addWidget(Caption(GroupBox_QDInfo, QStringLiteral("12 В"), Panel_12V));
    volts->addWidget(Panel_12V);
    volts->addWidget(Caption(GroupBox_QDInfo, QStringLiteral("3.3 В"), Panel_3V3));
    volts->addWidget(Panel_3V3);
    volts->addWidget(Caption(GroupBox_QDInfo, QStringLiteral("VBAT"), Panel_VBAT));
    volts->addWidget(Panel_VBAT);
    info->addLayout(volts, 1, 4, 1, 2);

    // The same label also shows the firmware upload progress and the update's outcome
    // (HandleFirmwareAnswer, EndFirmwareUpdate).
    Label_IsNewMessages = new QLabel(QStringLiteral("Нет новых событий"), GroupBox_QDInfo);
    Label_IsNewMessages->setObjectName(QStringLiteral("Label_IsNewMessages"));
    info->addWidget(Label_IsNewMessages, 2, 0, 1, 6);
    // Hidden until BeginFirmwareUpdate shows it; EndFirmwareUpdate hides it again.
    ProgressBar_FW = new QProgressBar(GroupBox_QDInfo);
    ProgressBar_FW->setObjectName(QStringLiteral("ProgressBar_FW"));
    ProgressBar_FW->setVisible(false);
    info->addWidget(ProgressBar_FW, 3, 0, 1, 6);
    // The empty column 6 takes all spare width, so the six used columns keep their natural widths.
    info->setColumnStretch(6, 1);
    outer->addWidget(GroupBox_QDInfo);

    // The clock's menu and its in-place editor over the panel.
    PopupMenu_DateTime = new QMenu(this);
    PopupMenu_DateTime->setObjectName(QStringLiteral("PopupMenu_DateTime"));
    MenuDateTime_Sync = PopupMenu_DateTime->addAction(QStringLiteral("Синхронизировать дату/время"));
    MenuDateTime_Sync->setObjectName(QStringLiteral("MenuDateTime_Sync"));
    MenuDateTime_Set = PopupMenu_DateTime->addAction(QStringLiteral("Установить дату и время"));
    MenuDateTime_Set->setObjectName(QStringLiteral("MenuDateTime_Set"));
    MenuDateTime_Calendar = PopupMenu_DateTime->addAction(QStringLiteral("Установить дату по календарю"));
    MenuDateTime_Calendar->setObjectName(QStringLiteral("MenuDateTime_Calendar"));
    connect(MenuDateTime_Sync, &QAction::triggered, this, &TStatusPage::MenuDateTime_SyncClick);
    connect(MenuDateTime_Set, &QAction::triggered, this, &TStatusPage::MenuDateTime_SetClick);
    connect(MenuDateTime_Calendar, &QAction::triggered, this, &TStatusPage::MenuDateTime_CalendarClick);
    // A right click pops the clock menu at the click point, mapped from panel to screen
    // coordinates.
    Panel_QDDateTime->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel_QDDateTime, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu_DateTime->popup(Panel_QDDateTime->mapToGlobal(pos)); });

    // The editor is a child of the group box, like Panel_QDDateTime, so MenuDateTime_SetClick can
    // lay it exactly over the panel by copying the panel's geometry. Its mask has the shape of
    // kClockPattern, with '_' for unfilled digits.
    MaskEdit_DateTime = new QLineEdit(GroupBox_QDInfo);
    MaskEdit_DateTime->setObjectName(QStringLiteral("MaskEdit_DateTime"));
    MaskEdit_DateTime->setInputMask(QStringLiteral("99-99-99 99:99:99;_"));
    MaskEdit_DateTime->setAccessibleName(QStringLiteral("Дата и время"));
    MaskEdit_DateTime->setVisible(false);
    // eventFilter handles its Enter, Escape and focus loss.
    MaskEdit_DateTime->installEventFilter(this);

    ScrollBox_Status = new QScrollArea(this);
    ScrollBox_Status->setObjectName(QStringLiteral("ScrollBox_Status"));
    // The inner box stretches to the viewport; the grids have fixed heights, so when they do not
    // all fit the area scrolls vertically.
    ScrollBox_Status->setWidgetResizable(true);
    auto* box = new QWidget(ScrollBox_Status);
    BuildGrids(box);
    ScrollBox_Status->setWidget(box);
    outer->addWidget(ScrollBox_Status, 1);
}

void TStatusPage::BuildGrids(QWidget* box) {
    auto* column = new QVBoxLayout(box);
    column->setSpacing(2);

    Panel_ArmSt = GridCaption(box, "Panel_ArmSt", QStringLiteral("ШЛЕЙФЫ"));
    // Four fixed columns: the row name and the reset, arm and disarm buttons; the widths list
    // gives one width per title.
    SG_ArmSt = MakeGrid(box, "SG_ArmSt",
                        {QString(), QStringLiteral("Т"), QStringLiteral("П"), QStringLiteral("С"),
                         QStringLiteral("Режим"), QStringLiteral("Лог. сост"), QStringLiteral("Физ.сост"),
                         QStringLiteral("Таймаут"), QStringLiteral("Uвх"), QStringLiteral("R шлейфа")},
                        4, {80, 20, 20, 20, 150, 150, 150, 50, 50, 80});
    // The input voltage column stays hidden.
    SG_ArmSt->SetColHidden(armVin, true);

    Panel_ZonesSt = GridCaption(box, "Panel_ZonesSt", QStringLiteral("ЗОНЫ"));
    SG_ZonesSt = MakeGrid(box, "SG_ZonesSt",
                          {QString(), QStringLiteral("Т"), QStringLiteral("П"), QStringLiteral("С"),
                           QStringLiteral("Режим"), QStringLiteral("Лог. сост"), QStringLiteral("Параметры")},
                          4, {80, 20, 20, 20, 150, 150, 150});
    // The parameters column of the zones stays hidden.
    SG_ZonesSt->SetColHidden(zoneParams, true);

    Panel_AccessSt = GridCaption(box, "Panel_AccessSt", QStringLiteral("ДОСТУП"));
    // Five fixed columns: both passages and the three door-mode buttons, all of them clickable.
    SG_AccessSt = MakeGrid(box, "SG_AccessSt",
                           {QStringLiteral("Проход ->"), QStringLiteral("Проход <-"), QStringLiteral("Н"),
                            QStringLiteral("Б"), QStringLiteral("С"), QStringLiteral("Режим"),
                            QStringLiteral("Состояние двери и замка"), QStringLiteral("Таймаут")},
                           5, {80, 80, 20, 20, 20, 150, 300, 50});

    Panel_ReadersSt = GridCaption(box, "Panel_ReadersSt", QStringLiteral("СЧИТЫВАТЕЛИ"));
    SG_ReadersSt = MakeGrid(box, "SG_ReadersSt",
                            {QString(), QStringLiteral("Последний ключ"), QStringLiteral("Время считывания"),
                             QStringLiteral("Состояние кнопки \"Key\""), QStringLiteral("Кол-во нажатий"),
                             QStringLiteral("Картоприёмник")},
                            1, {140, 150, 150, 150, 130, 150});
    // The time column is given the longest clock text as its content.
    SG_ReadersSt->SetColContent(readerTime, {QStringLiteral("31-12-99 23:59:59")});

    // Each title goes directly above its grid, and the grid is named for screen readers by that
    // title.
    for (auto [panel, grid] : {std::pair{Panel_ArmSt, SG_ArmSt}, std::pair{Panel_ZonesSt, SG_ZonesSt},
                               std::pair{Panel_AccessSt, SG_AccessSt}, std::pair{Panel_ReadersSt, SG_ReadersSt}}) {
        column->addWidget(panel);
        column->addWidget(grid);
        grid->setAccessibleName(panel->text());
    }
    // The stretch keeps the grids packed at the top when the area is taller than they are.
    column->addStretch(1);

    // Hints hold for every row of a column.
    auto loopHint = [](int col, int) -> QString {
        switch (col) {
            case armReset: return QStringLiteral("Сбросить тревогу");
            case armOn: return QStringLiteral("Поставить на охрану");
            case armOff: return QStringLiteral("Снять с охраны");
            case armMode: return QStringLiteral("Текуший режим шлейфа");
            case armLogic: return QStringLiteral("Логическое состояние шлейфа");
            case armPhys: return QStringLiteral("Физическое состояние шлейфа");
            case armResist: return QStringLiteral("Сопротивление шлейфа");
            default: return {};
        }
    };
    SG_ArmSt->SetCellHintHook(loopHint);
    SG_ZonesSt->SetCellHintHook(loopHint);
    SG_AccessSt->SetCellHintHook([](int col, int) -> QString {
        switch (col) {
            case doorIn: return QStringLiteral("Открыть дверь ->");
            case doorOut: return QStringLiteral("Открыть дверь <-");
            case doorNormal: return QStringLiteral("Установить \"нормальный режим\"");
            case doorBlocked: return QStringLiteral("Установить \"заблокировано\"");
            case doorFree: return QStringLiteral("Установить \"свободный проход\"");
            default: return {};
        }
    });
    SG_ReadersSt->SetCellHintHook([](int col, int) -> QString {
        return col == readerName ? QStringLiteral("Занести ключ с правами доступа на оба канала") : QString();
    });

    // Each click on a fixed cell goes to a slot that checks the column and row itself and ignores
    // non-button cells.
    connect(SG_ArmSt, &TStringGrid::fixedCellClicked, this, &TStatusPage::SG_ArmStHeaderClick);
    connect(SG_ZonesSt, &TStringGrid::fixedCellClicked, this, &TStatusPage::SG_ZonesStHeaderClick);
    connect(SG_AccessSt, &TStringGrid::fixedCellClicked, this, &TStatusPage::SG_AccessStHeaderClick);
    connect(SG_ReadersSt, &TStringGrid::fixedCellClicked, this, &TStatusPage::SG_ReadersStHeaderClick);
}

// Heights are minimums: a grid shows all its rows without an inner scroll bar.
void TStatusPage::FitGridHeight(TStringGrid* grid, int minimum) {
    // Worked example: a title row and two data rows of 20 pixels give 60, a 1-pixel frame adds 2,
    // and a 16-pixel bar hint adds 16, for 78. With a minimum of 96, the grid gets 96.
    int rows = 0;
    for (int r = 0; r < grid->RowCount(); ++r) rows += grid->RowHeightOf(r);
    const int frame = 2 * grid->frameWidth();
    // Room for the horizontal scroll bar is always kept: a narrow window brings the
    // bar in later, and it must not then cover the last row.
    const int scroll = grid->horizontalScrollBar()->sizeHint().height();
    grid->setFixedHeight(std::max(minimum, rows + frame + scroll));
}

void TStatusPage::EnsureRows(TStringGrid* grid, int dataRows) {
    // Rows only grow here and never shrink; a grid that already has enough data rows is left as it
    // is.
    if (grid->DataRowCount() >= dataRows) return;
    // One more row than the data rows, for the title row.
    grid->SetRowCount(dataRows + 1);
    // After growing, the grid is refitted with the minimum that RebuildForModel chose for it; the
    // door grid has none.
    if (grid == SG_ZonesSt) FitGridHeight(grid, zonesMinHeight_);
    else if (grid == SG_ReadersSt) FitGridHeight(grid, readersMinHeight_);
    else if (grid == SG_AccessSt) FitGridHeight(grid, 0);
    else FitGridHeight(grid, armMinHeight_);
}

void TStatusPage::TitleLoopRows(int loops) {
    // One title row, one controller row and one row per loop: 4 loops give 6 rows, with loops 1 to
    // 4 in rows 2 to 5. SG_ArmStHeaderClick maps row 1 to every loop and row k+1 to loop k.
    SG_ArmSt->SetRowCount(loops + 2);
    SG_ArmSt->SetRowCells(1, {QStringLiteral("Контроллер"), QStringLiteral("Т"), QStringLiteral("П"),
                              QStringLiteral("С")});
    for (int k = 1; k <= loops; ++k)
        SG_ArmSt->SetRowCells(k + 1, {QStringLiteral("Шлейф %1").arg(k), QStringLiteral("Т"), QStringLiteral("П"),
                                      QStringLiteral("С")});
}

void TStatusPage::TitleZoneRow(int row) {
    SG_ZonesSt->SetRowCells(row, {QStringLiteral("Зона %1").arg(row), QStringLiteral("Т"), QStringLiteral("П"),
                                  QStringLiteral("С")});
}

void TStatusPage::TitleDoorRow(int row) {
    // Both passage columns carry the door's name, and the next three cells are its mode buttons.
    const QString door = QStringLiteral("Дверь %1").arg(row);
    SG_AccessSt->SetRowCells(row, {door, door, QStringLiteral("Н"), QStringLiteral("Б"), QStringLiteral("С")});
}

void TStatusPage::TitleReaderRow(int row) {
    // Only the name cell is titled; the other reader cells are left for the answers to fill.
    SG_ReadersSt->SetCell(readerName, row, QStringLiteral("Считыватель %1").arg(row));
}

// A new or lost connection may mean another controller, so its mode counts as not asked yet.
void TStatusPage::ConnectionChanged(bool) { doorModeAsked_ = false; }

// The rows follow the door count of the mode unless the model fixes it.
void TStatusPage::ApplyDoorMode(int mode) {
    const qd::TCurrentModel& model = host_.Model();
    // A model that fixes 1 or 2 doors keeps the rows RebuildForModel gave it, and so does a model
    // without the door grid or a mode with no known door count.
    const int fixed = model.Caps(qd::cap_DoorCount);
    const auto count = access::DoorCountOfMode(mode);
    if (!count || model.Caps(qd::cap_AccessDirections) == 0 || fixed == 1 || fixed == 2) return;
    // Worked example: a count of 6 gives 4 rows, and a count of 0 gives 1.
    const int doors = std::clamp(count->doors, 1, kMaxDoors);
    if (doors == SG_AccessSt->DataRowCount()) return;
    SG_AccessSt->SetRowCount(doors + 1);
    for (int d = 1; d <= doors; ++d)
        if (SG_AccessSt->Cell(doorIn, d).isEmpty()) TitleDoorRow(d);
    FitGridHeight(SG_AccessSt, 0);
}

// A model change resets the rows (and with them every data cell) and lays the
// grids out from the capabilities.
void TStatusPage::RebuildForModel() {
    const qd::TCurrentModel& model = host_.Model();
    doorModeAsked_ = false;
    // A family of -2 marks the QD2.43: all four grids are hidden further down, and its clock
    // cannot be set.
    const bool qd243 = model.Caps(qd::cap_Family) == -2;
    // Values are cleared before the layout changes, so nothing from the previous controller stays
    // on screen.
    ClearControllerValues();

    // A negative loop count is taken as zero.
    loopRows_ = std::max(0, model.Caps(qd::cap_Loops));
    SG_ArmSt->ClearRows();
    TitleLoopRows(loopRows_);
    // Minimum heights: 2 loops give 96, 4 loops give 134, and any other count gives 216.
    armMinHeight_ = loopRows_ == 2 ? 96 : loopRows_ == 4 ? 134 : 216;
    FitGridHeight(SG_ArmSt, armMinHeight_);
    const bool zoneCols = model.Caps(qd::cap_ZoneColumns) != 0;
    const int zoneColWidths[] = {20, 20, 20, 150};
    // Columns armReset to armMode (1 to 4) get widths 20, 20, 20 and 150 only when the model has
    // zone columns; width 0 hides them. For example, armMode reads index 4 - 1 = 3, which is 150.
    for (int c = armReset; c <= armMode; ++c) SG_ArmSt->SetColWidth(c, zoneCols ? zoneColWidths[c - armReset] : 0);

    const int zones = model.Caps(qd::cap_Zones);
    SG_ZonesSt->ClearRows();
    const bool zonesShown = !qd243 && zoneCols && zones > 0;
    // At most two zone rows; SG_ZonesStHeaderClick refuses any row above 2 too. The rows are
    // titled even when the grid stays hidden.
    if (zones > 0) {
        SG_ZonesSt->SetRowCount(std::min(zones, 2) + 1);
        for (int z = 1; z <= std::min(zones, 2); ++z) TitleZoneRow(z);
    }
    zonesMinHeight_ = zones == 1 ? 48 : 80;
    FitGridHeight(SG_ZonesSt, zonesMinHeight_);

    const bool doors = model.Caps(qd::cap_AccessDirections) != 0;
    SG_AccessSt->ClearRows();
    if (doors) {
        const int fixed = model.Caps(qd::cap_DoorCount);
        // A fixed count of 1 or 2 gives that many door rows. Any other value starts with one row,
        // and ApplyDoorMode changes it once the mode is known.
        const int rows = fixed == 1 || fixed == 2 ? fixed : 1;
        SG_AccessSt->SetRowCount(rows + 1);
        for (int d = 1; d <= rows; ++d) TitleDoorRow(d);
    }
    FitGridHeight(SG_AccessSt, 0);

    const int readers = model.Caps(qd::cap_Readers);
    SG_ReadersSt->ClearRows();
    if (readers > 0) {
        SG_ReadersSt->SetRowCount(readers + 1);
        for (int r = 1; r <= readers; ++r) TitleReaderRow(r);
    }
    // Minimum heights: 52 for one reader, 75 for two, and 115 for any other count.
    readersMinHeight_ = readers == 1 ? 52 : readers == 2 ? 75 : 115;
    FitGridHeight(SG_ReadersSt, readersMinHeight_);
    const bool wide = model.Caps(qd::cap_CardReceivers) != 0;
    const int readerWidths[] = {150, 150, 150};
    // The time, button and press-count columns (readerTime to readerPresses) are 150 wide only
    // with card receivers; otherwise width 0 hides them.
    for (int c = readerTime; c <= readerPresses; ++c) SG_ReadersSt->SetColWidth(c, wide ? readerWidths[c - readerTime] : 0);

    Panel_ArmSt->setVisible(!qd243);
    SG_ArmSt->setVisible(!qd243);
    Panel_ZonesSt->setVisible(zonesShown);
    SG_ZonesSt->setVisible(zonesShown);
    Panel_AccessSt->setVisible(!qd243 && doors);
    SG_AccessSt->setVisible(!qd243 && doors);
    Panel_ReadersSt->setVisible(!qd243 && readers > 0);
    SG_ReadersSt->setVisible(!qd243 && readers > 0);

    // The QD2.43's command set has no set_time.
    for (QAction* item : {MenuDateTime_Sync, MenuDateTime_Set, MenuDateTime_Calendar}) item->setEnabled(!qd243);
}

// Another model is another controller: nothing of the last one may stay on
// screen (a QD2.43 reports no voltages, build time or new-events flag at all).
// The refresh chain fills in what the new one reports.
void TStatusPage::ClearControllerValues() {
    // Nothing to clear before a controller answered (the captions of a fresh
    // window stay); the update's progress stays in view.
    if (!valuesShown_ || firmwareUpdating_) return;
    // HandleAnswer sets the flag again once a controller's answers are shown.
    valuesShown_ = false;
    for (QLabel* panel : {Panel_QDDateTime, Panel_QDa485, Panel_QDSerial, Panel_verFW, Panel_FW, Panel_12V, Panel_3V3,
                          Panel_VBAT, Label_IsNewMessages})
        panel->clear();
    // The firmware version's tool tip belongs to the last controller too.
    Panel_verFW->setToolTip(QString());
}

void TStatusPage::PageShow() {
    // A flag left from an update that ended unseen would stop the polling for good.
    if (firmwareUpdating_) EndFirmwareUpdate(QString());
    host_.SetPollInterval(100);  // the first refresh at once
}

void TStatusPage::PageHide() {
    // The clock editor is hidden, so it is not left open over the panel when the tab comes back.
    MaskEdit_DateTime->setVisible(false);
    if (!firmwareUpdating_) return;
    // An empty outcome only clears the flag and the progress bar; the label keeps its text.
    EndFirmwareUpdate(QString());
    // Stopped now: while the frame waits for the running exchange, every
    // block answer would have the engine send the next block.
    host_.Engine().WaitIdle(0);
    // The log records why the update stopped; no status line is shown.
    host_.MessageLog(QStringLiteral("Обновление микропрограммы прервано (переход на другую вкладку)"));
}

bool TStatusPage::eventFilter(QObject* watched, QEvent* event) {
    // Double clicks on the two firmware panels are taken here and go no further.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == Panel_FW) {
            Panel_FWDblClick();
            return true;
        }
        if (watched == Panel_verFW) {
            Panel_verFWDblClick();
            return true;
        }
    }
    if (watched == MaskEdit_DateTime) {
        // Enter is taken here, not from returnPressed: a half-filled mask
        // never emits that, and the operator must hear why nothing was sent.
        if (event->type() == QEvent::KeyPress) {
            // Escape closes the editor without sending anything; Enter checks the text and sends
            // it.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                MaskEdit_DateTimeCancel();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                MaskEdit_DateTimeEnter();
                return true;
            }
        }
        // The error box over a bad text takes the focus; the editor stays for the mending.
        if (event->type() == QEvent::FocusOut && !MaskEdit_DateTime->isHidden() && !clockBoxShown_)
            MaskEdit_DateTimeCancel();
    }
    // Every other event goes to the base page's filter.
    return TMainPage::eventFilter(watched, event);
}

}  // namespace app
