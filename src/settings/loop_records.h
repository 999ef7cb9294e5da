// The loop settings record of the loops grid: the twelve cells of rows 4..15
// of a loop column (type, zone, seven flags, three delays), filled from a
// "get_shleif" answer and turned back into the arguments of "set_shleif".
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "protocol/qd_data.h"

namespace app {

// Grid rows of the record.
constexpr int kLoopRowType = 4;
constexpr int kLoopRowZone = 5;
constexpr int kLoopRowFirstFlag = 6;
constexpr int kLoopRowLastFlag = 12;
constexpr int kLoopRowFirstDelay = 13;
constexpr int kLoopRowLastDelay = 15;
constexpr int kLoopRecordCells = 12;  // rows 4..15

// The flag bit of each flag row 6..12.
constexpr int kLoopFlagBits[7] = {0x20, 0x10, 0x40, 0x08, 0x04, 0x01, 0x100};

// The cells of rows 4..15 shown for an answer (flags, type and zone, restore,
// exit, entry); values the answer lacks count as 0.
QStringList LoopCellsFromAnswer(const qd::TQDDataArray& answer);

struct TLoopWrite {
    // Rows 4..15 after the write: a type, zone or delay cell that held no
    // integer reads "0" from then on.
    QStringList cells;
    // The arguments of "set_shleif" (loop, flags, (zone << 4) | type, restore,
    // exit, entry), or nothing when the record cannot be written.
    std::optional<std::vector<qd::TLooseValue>> args;
    QString error;  // for status line 2 when nothing is sent
};

// Checks and packs the cells of rows 4..15 of loop `loop` (1..8). A type
// outside 0..5, a zone outside 0..8 or a delay outside 0..255 sends nothing;
// a flag is set only by the text "1".
TLoopWrite PackLoopCells(int loop, const QStringList& cells);

}  // namespace app
