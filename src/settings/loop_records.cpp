/*
 * Converts one loop's record between a get_shleif answer, the twelve text cells of its grid column
 * and the six set_shleif arguments. Cells are indexed by grid row minus kLoopRowType, so row 4 is
 * cell 0 and row 15 is cell 11. Packing checks the type, then the zone, then the delays, and stops
 * at the first failure. It returns the cells normalised so far together with an error text.
 */
#include "settings/loop_records.h"

#include "settings/settings_editors.h"

namespace app {

namespace {

// Missing answer values read as 0, so a short answer still fills every cell.
uint64_t ValueAt(const qd::TQDDataArray& answer, std::size_t i) { return i < answer.size() ? answer[i].Value : 0; }

QString Cell(const QStringList& cells, int row) { return cells.value(row - kLoopRowType); }

// The integer of a cell; a cell without one becomes "0".
int TakeInt(QStringList& cells, int row) {
    const std::optional<int> value = CellInt(Cell(cells, row));
    // The assignment needs the cell to exist, which is why PackLoopCells pads the list to twelve
    // cells first.
    if (!value) cells[row - kLoopRowType] = QStringLiteral("0");
    return value.value_or(0);
}

}  // namespace

QStringList LoopCellsFromAnswer(const qd::TQDDataArray& answer) {
    const uint64_t flags = ValueAt(answer, 0);
    const uint64_t typeZone = ValueAt(answer, 1);
    QStringList cells;
    // The type is the low nibble and the zone the high one: 0x23 gives type 3 and zone 2.
    cells << QString::number(typeZone & 0x0F) << QString::number((typeZone >> 4) & 0x0F);
    for (const int bit : kLoopFlagBits) cells << ((flags & static_cast<uint64_t>(bit)) ? QStringLiteral("1") : QStringLiteral("0"));
    for (std::size_t i = 2; i <= 4; ++i) cells << QString::number(ValueAt(answer, i));
    return cells;
}

TLoopWrite PackLoopCells(int loop, const QStringList& cells) {
    TLoopWrite out;
    out.cells = cells;
    while (out.cells.size() < kLoopRecordCells) out.cells << QString();

    const int type = TakeInt(out.cells, kLoopRowType);
    if (type < 0 || type > 5) {
        out.error = QStringLiteral("Ошибка: Тип зоны > 5");
        return out;
    }
    const int zone = TakeInt(out.cells, kLoopRowZone);
    if (zone < 0 || zone > 8) {
        out.error = QStringLiteral("Ошибка: Номер зоны > 8");
        return out;
    }
    int flags = 0;
    for (int row = kLoopRowFirstFlag; row <= kLoopRowLastFlag; ++row)
        if (Cell(out.cells, row) == QLatin1String("1")) flags |= kLoopFlagBits[row - kLoopRowFirstFlag];
    int delays[3] = {};
    bool delaysFit = true;
    // All three delays are read before the check, so every delay cell is normalised even when one
    // of them is out of range.
    for (int row = kLoopRowFirstDelay; row <= kLoopRowLastDelay; ++row) {
        const int value = TakeInt(out.cells, row);
        delays[row - kLoopRowFirstDelay] = value;
        if (value < 0 || value > 255) delaysFit = false;
    }
    // The record holds a byte per delay: 258 would be written as 2.
    if (!delaysFit) {
        out.error = QStringLiteral("Ошибка: Время > 255");
        return out;
    }
    out.args = std::vector<qd::TLooseValue>{int32_t{loop}, int32_t{flags}, int32_t{(zone << 4) | type},
                                            int32_t{delays[0]}, int32_t{delays[1]}, int32_t{delays[2]}};
    return out;
}

}  // namespace app
