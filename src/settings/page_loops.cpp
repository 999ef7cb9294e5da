/*
 * Shows one grid of per-loop settings with one column per loop: type, zone, flag rows and delay
 * rows. Loop n lives in column n + 2. Row 0 holds captions, rows 1 to 3 hold the read-factory,
 * read and write buttons, and columns 1 and 2 hold "all loops" buttons. Reads send "get_shleif"
 * with the loop number in bits 0 to 6 and bit 7 set for factory values. Each answer is spread into
 * that loop's column through LoopCellsFromAnswer. Writes pack a column through PackLoopCells into
 * "set_shleif". Only the first LoopCount columns have width. The shared editors, a spin box over
 * delay cells and a choice popup for type and zone, are registered for this grid under kGridLoops.
 */
#include "settings/page_loops.h"

#include <QVBoxLayout>

#include <algorithm>

#include "device/qd_model.h"
#include "settings/loop_records.h"
#include "settings/settings_editors.h"
#include "settings/settings_host.h"
#include "widgets/string_grid.h"

namespace app {

namespace {

// The column of the last loop. Columns from kFirstLoopCol up to this one hold the loops.
constexpr int kLastLoopCol = TLoopsPage::kFirstLoopCol + TLoopsPage::kLoops - 1;
constexpr int kRowFactory = 1;
constexpr int kRowRead = 2;
constexpr int kRowWrite = 3;

const TChoiceItems& TypeChoices() {
    static const TChoiceItems items = {{0, QStringLiteral("Не используется")}, {1, QStringLiteral("Мгновенный")},
                                       {2, QStringLiteral("Входной")},         {3, QStringLiteral("Проходной")},
                                       {4, QStringLiteral("24ч")},             {5, QStringLiteral("Пожарный")}};
    return items;
}

const TChoiceItems& ZoneChoices() {
    static const TChoiceItems items = {
        {0, QStringLiteral("Свободный шлейф")}, {1, QStringLiteral("Зона 1")}, {2, QStringLiteral("Зона 2")}};
    return items;
}

// The ranges are inclusive at both ends.
bool IsFlagRow(int row) { return row >= kLoopRowFirstFlag && row <= kLoopRowLastFlag; }
bool IsDelayRow(int row) { return row >= kLoopRowFirstDelay && row <= kLoopRowLastDelay; }
bool IsLoopCol(int col) { return col >= TLoopsPage::kFirstLoopCol && col <= kLastLoopCol; }

}  // namespace

TLoopsPage::TLoopsPage(ISettingsHost& host, QWidget* parent)
    : TSettingsSubPage(host, spcLoops, QStringLiteral("TabSheet_SettingsShleifs"), QStringLiteral("Шлейфы"), true,
                       parent) {
    SG_SettingsShleif = new widgets::TStringGrid(QStringLiteral("SG_SettingsShleif"), this);
    widgets::TStringGrid* sg = SG_SettingsShleif;
    sg->SetColCount(11);
    sg->SetRowCount(16);
    sg->SetFixedCols(3);
    // The top four rows and first three columns are fixed. Their clicks arrive through
    // fixedCellClicked and go to SG_SettingsShleifHeaderClick.
    sg->SetFixedRows(4);
    sg->SetDefaultColWidth(kLoopColWidth);
    sg->SetColWidth(0, 200);
    sg->SetColWidth(1, 20);
    sg->SetColWidth(2, 20);
    sg->SetEditable(false);
    // Checks are not toggled by the grid itself: SG_SettingsShleifClick flips the "1"/"0" text,
    // and the style hook draws it as a checkbox.
    sg->SetAutoToggleChecks(false);

    // Column 0: one caption per row.
    const QStringList captions = QStringLiteral(
        "Настройка\nПРОЧИТАТЬ ВСЕ ЗАВОДСКИЕ\nПРОЧИТАТЬ ВСЕ\nЗАПИСАТЬ ВСЕ\nТип шлейфа для охраны\nНомер зоны\n"
        "Последовательный R\nПараллельный R\nНормально-разомкнутый\nПеревзятие из тревоги\n"
        "События \"готов\"/\"не готов\"\nБайпас\nАвто-байпас\nВремя восстановления (с)\nЗадержка на выход (с)\n"
        "Задержка на вход (с)").split(QLatin1Char('\n'));
    for (int row = 0; row < captions.size(); ++row) sg->SetCell(0, row, captions[row]);
    sg->SetCell(1, 0, QStringLiteral("1"));
    sg->SetCell(2, 0, QStringLiteral("0"));
    // The "..." in column 2 of the type and zone rows opens a popup that applies to every loop
    // column.
    for (const int row : {kLoopRowType, kLoopRowZone}) sg->SetCell(2, row, QStringLiteral("..."));
    for (int row = kLoopRowFirstDelay; row <= kLoopRowLastDelay; ++row) {
        // Column 1 of each delay row adds 5 to every shown loop, and column 2 sets every shown
        // loop to 0.
        sg->SetCell(1, row, QStringLiteral("+5"));
        sg->SetCell(2, row, QStringLiteral("=0"));
    }
    const QStringList actions = QStringLiteral("Проч. зав.\nПрочитать\nЗаписать").split(QLatin1Char('\n'));
    for (int col = kFirstLoopCol; col <= kLastLoopCol; ++col) {
        sg->SetCell(col, 0, QStringLiteral("Шлейф %1").arg(col - kFirstLoopCol + 1));
        for (int i = 0; i < actions.size(); ++i) sg->SetCell(col, kRowFactory + i, actions[i]);
    }
    sg->SetCellStyleHook([this](int col, int row, const QString& text, widgets::TCellStyle& style) {
        SG_SettingsShleifPrepareCanvas(col, row, text, style);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sg);

    connect(sg, &widgets::TStringGrid::fixedCellClicked, this, &TLoopsPage::SG_SettingsShleifHeaderClick);
    connect(sg, &widgets::TStringGrid::cellClicked, this, [this](int col, int row) {
        // Clicks on fixed cells are filtered out here because the fixedCellClicked connection
        // above already handles them.
        if (!SG_SettingsShleif->GridModel()->IsFixed(col, row)) SG_SettingsShleifClick(col, row);
    });
    connect(sg, &widgets::TStringGrid::cellDoubleClicked, this, &TLoopsPage::SG_SettingsShleifDblClick);
    connect(sg, &widgets::TStringGrid::cellContextMenuRequested, this, &TLoopsPage::SG_SettingsShleifContextPopup);
    connect(sg, &widgets::TStringGrid::currentCellChanged, this, &TLoopsPage::SG_SettingsShleifSelectEditor);
    // A value chosen in the shared popup for this grid comes back through ApplyChoice.
    host_.Editors().RegisterGrid(kGridLoops, sg, [this](int value, int col, int row) { ApplyChoice(value, col, row); });
    SetLoopColumnWidths();
}

TLoopsPage::~TLoopsPage() {
    // The grid outlives this part of the page by a moment: its last signals find no handler.
    SG_SettingsShleif->disconnect(this);
    host_.Editors().DetachSpin();
}

// Limits the host's loop count to the range 0..kLoops, so a larger reported count never addresses
// a missing column.
int TLoopsPage::LoopCount() const { return std::clamp(host_.LoopCount(), 0, kLoops); }

bool TLoopsPage::VisibleForModel() const { return host_.Model().Caps(qd::cap_LoopPage) >= 1; }

void TLoopsPage::RebuildForModel() { SetLoopColumnWidths(); }

void TLoopsPage::SetLoopColumnWidths() {
    const int count = LoopCount();
    // Hidden loops get width 0 rather than being removed, so their cells and column numbers stay
    // unchanged.
    for (int n = 1; n <= kLoops; ++n) SG_SettingsShleif->SetColWidth(n + 2, n <= count ? kLoopColWidth : 0);
    // The spin editor does not stay over a column that is gone.
    TSettingsEditors& editors = host_.Editors();
    const int tag = editors.SpinTag();
    // The spin tag holds the grid id in bits 16 and up and the column in bits 8 to 15. For
    // example, with 4 loops a spin on column 7 (loop 5) is detached.
    if ((tag >> 16) == kGridLoops && ((tag >> 8) & 0xFF) - 2 > count) editors.DetachSpin();
}

// ---- Refresh and answers ------------------------------------------------------------

void TLoopsPage::TabSheet_SettingsShleifsShow() { SendRefresh(); }

void TLoopsPage::HandleRefresh(const qd::TQueryDone& done) {
    if (done.ErrorCode != 0) return;
    SetLoopColumnWidths();
    // Factory values are read only when the refresh tag carries kRefreshFactory. Each loop up to
    // LoopCount gets its own request.
    const bool factory = (RefreshTag(done) & kRefreshFactory) != 0;
    for (int n = 1; n <= LoopCount(); ++n) ReadLoop(n, factory);
}

bool TLoopsPage::OwnsCommand(std::string_view name) const { return name == "get_shleif" || name == "set_shleif"; }

void TLoopsPage::HandleAnswer(const qd::TQueryDone& done) {
    // The acknowledgement of set_shleif is not processed: the grid keeps what was written.
    if (done.CmdName == "get_shleif") ShowLoopAnswer(done);
}

void TLoopsPage::ShowLoopAnswer(const qd::TQueryDone& done) {
    if (done.ErrorCode != 0 || done.Answer.empty() || done.Args.empty()) return;
    // The low seven bits of the sent argument give the loop number, so the factory bit is dropped.
    // For example, 0x83 gives loop 3. Numbers outside 1..kLoops are ignored.
    const int n = static_cast<int>(done.Args.front().Value & 0x7F);
    if (n < 1 || n > kLoops) return;
    const QStringList cells = LoopCellsFromAnswer(done.Answer);
    // The cells fill this loop's column from the type row downward. The spin editor is then synced
    // with the new cell text.
    for (int i = 0; i < cells.size(); ++i) SG_SettingsShleif->SetCell(n + 2, kLoopRowType + i, cells[i]);
    host_.Editors().UpdateSGToSpinEdit();
}

// Bit 7 marks a factory read. The loop number stays in the low bits that ShowLoopAnswer masks out.
void TLoopsPage::ReadLoop(int n, bool factory) { host_.Submit("get_shleif", {int32_t{n | (factory ? 0x80 : 0)}}); }

void TLoopsPage::WriteLoop(int n) {
    const int col = n + 2;
    QStringList cells;
    for (int row = kLoopRowType; row <= kLoopRowLastDelay; ++row) cells << SG_SettingsShleif->Cell(col, row);
    // PackLoopCells may return corrected cell texts. Only cells that differ are written back into
    // the grid, before any request is sent.
    const TLoopWrite write = PackLoopCells(n, cells);
    for (int i = 0; i < write.cells.size(); ++i)
        if (write.cells[i] != cells[i]) SG_SettingsShleif->SetCell(col, kLoopRowType + i, write.cells[i]);
    // Without packed arguments the error goes to the status line and no write is sent.
    if (!write.args) {
        host_.ShowStatus(2, write.error);
        return;
    }
    host_.Submit("set_shleif", *write.args);
}

// ---- Clicks -------------------------------------------------------------------------

void TLoopsPage::SG_SettingsShleifHeaderClick(int col, int row) {
    const int count = LoopCount();
    const int lastShown = count + 2;
    TSettingsEditors& editors = host_.Editors();
    // The column-0 buttons act on every shown loop. The poll interval is set to 10 before the
    // batch of requests.
    if (col == 0 && row >= kRowFactory && row <= kRowWrite) {
        host_.SetPollInterval(10);
        for (int n = 1; n <= count; ++n) {
            if (row == kRowWrite)
                WriteLoop(n);
            else
                ReadLoop(n, row == kRowFactory);
        }
    } else if ((col == 1 || col == 2) && IsFlagRow(row)) {
        // The flag buttons in column 1 set a row to "1" for every shown loop, and those in column
        // 2 set it to "0". Hidden loop columns are left unchanged.
        for (int c = kFirstLoopCol; c <= lastShown; ++c)
            SG_SettingsShleif->SetCell(c, row, col == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (col == 1 && IsDelayRow(row)) {
        editors.AddFive(kGridLoops, row, kFirstLoopCol, lastShown);
    } else if (col == 2 && IsDelayRow(row)) {
        editors.SetZero(kGridLoops, row, kFirstLoopCol, lastShown);
    } else if (IsLoopCol(col) && row >= kRowFactory && row <= kRowWrite) {
        if (row == kRowWrite)
            WriteLoop(col - 2);
        else
            ReadLoop(col - 2, row == kRowFactory);
    }
}

void TLoopsPage::SG_SettingsShleifClick(int col, int row) {
    // Only flag cells of loop columns toggle. Any text other than "1" becomes "1".
    if (!IsLoopCol(col) || !IsFlagRow(row)) return;
    SG_SettingsShleif->SetCell(
        col, row, SG_SettingsShleif->Cell(col, row) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1"));
}

// Each click of a double click acts: the second one arrives here.
void TLoopsPage::SG_SettingsShleifDblClick(int col, int row) {
    // The second click of a double click is sent to the same handler as a single click, so a flag
    // toggles twice and a button acts twice.
    if (SG_SettingsShleif->GridModel()->IsFixed(col, row))
        SG_SettingsShleifHeaderClick(col, row);
    else
        SG_SettingsShleifClick(col, row);
}

void TLoopsPage::SG_SettingsShleifContextPopup(int col, int row, const QPoint& globalPos) {
    // Only the type and zone rows have choices, from column 2 up to the last loop column.
    if ((row != kLoopRowType && row != kLoopRowZone) || col < 2 || col > kLastLoopCol) return;
    if (IsLoopCol(col)) SG_SettingsShleif->SetCurrentCell(col, row);
    // A current value is passed only when a single loop cell was clicked. The "all" popup from
    // column 2 gets none.
    const std::optional<int> current = IsLoopCol(col) ? CellInt(SG_SettingsShleif->Cell(col, row)) : std::nullopt;
    host_.Editors().ShowChoices(kGridLoops, col == 2 ? kPopupAllColumns : col, row,
                                row == kLoopRowType ? TypeChoices() : ZoneChoices(), current, globalPos);
}

void TLoopsPage::ApplyChoice(int value, int col, int row) {
    const QString text = QString::number(value);
    if (col == kPopupAllColumns) {
        // The "all columns" choice fills every loop column up to kLastLoopCol, including columns
        // hidden by the loop count.
        for (int c = kFirstLoopCol; c <= kLastLoopCol; ++c) SG_SettingsShleif->SetCell(c, row, text);
    } else {
        SG_SettingsShleif->SetCell(col, row, text);
    }
}

void TLoopsPage::SG_SettingsShleifSelectEditor(int col, int row) {
    // The spin editor attaches only to delay cells of loop columns.
    if (IsLoopCol(col) && IsDelayRow(row)) host_.Editors().AttachSpin(kGridLoops, col, row);
}

// ---- Looks --------------------------------------------------------------------------

void TLoopsPage::SG_SettingsShleifPrepareCanvas(int col, int row, const QString& text,
                                                widgets::TCellStyle& style) const {
    using widgets::TCellLook;
    style.alignment = (row <= 3 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
    // Row 0, the column-0 captions from row 4 down, and the "all" cells of columns 1 and 2 on rows
    // 1 to 5 and the delay rows are drawn as buttons.
    const bool button = row == 0 || (col == 0 && row >= 4) ||
                        ((col == 1 || col == 2) && ((row >= 1 && row <= 5) || IsDelayRow(row)));
    if (button) {
        style.look = TCellLook::Button;
        // Captions from row 3 down in column 0 are left-aligned with an indent. Other buttons are
        // centred.
        if (col == 0 && row > 2) {
            style.alignment = Qt::AlignLeft | Qt::AlignVCenter;
            style.indent = 12;
        } else {
            style.alignment = Qt::AlignCenter;
        }
    }
    if (IsFlagRow(row) && col >= 1) {
        style.look = TCellLook::CheckBox;
        if (col == 1 || col == 2) {
            style.checked = col == 1;
            style.greyed = true;
        } else {
            // Loop flag cells show as checked for any non-empty text other than "0". Columns 1 and
            // 2 show fixed greyed states: checked for "set all", unchecked for "clear all".
            style.checked = !text.isEmpty() && text != QLatin1String("0");
        }
    }
}

}  // namespace app
