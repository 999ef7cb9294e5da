// What the door, priority and mode pages compute without their controls:
// door records to and from grid cells, the door count of a mode or model,
// the function names, the mode list and its labels.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "protocol/qd_data.h"

namespace app::access {

// Rows of SG_SettingsAccess.
constexpr int kRowReadFactory = 1, kRowRead = 2, kRowWrite = 3;
constexpr int kRowDoorLoop = 4, kRowPassageLoop = 5;
constexpr int kRowFirstFlag = 6, kRowJumper = 9, kRowLastFlag = 13;
constexpr int kRowFirstTime = 14, kRowLastTime = 17;
constexpr int kRowCount = 18;
constexpr int kFirstDoorCol = 3;  // door d is column d + 2
constexpr int kDoorCols = 2;

// The flag bit each of rows 6..13 shows.
uint8_t FlagOfRow(int row);
bool IsFlagRow(int row);  // 6..13, the jumper row included
bool IsEditableFlagRow(int row);  // 6..8 and 10..13

// The cells of rows 4..17 of a door column for the six values of a get_door
// answer; nothing when it does not hold six values.
std::optional<QStringList> DoorCells(const qd::TQDDataArray& answer);

// The arguments of set_door for door d from the cells of rows 4..17 (index
// 0 is row 4): d, flags (bit 7 clear), (passage << 4) | door loop, times 1..4.
// Loop and time cells that are not integers become "0" in `cells`.
std::vector<uint64_t> DoorWriteArgs(int door, QStringList& cells);

// How a door column shows a loop cell: "Шлейф v", or "Не используется" for 0.
// A text that is not a number is shown as it is.
QString LoopCellText(const QString& cell);
// The sensor-loop choices 0..loopCount with their texts.
std::vector<std::pair<int, QString>> LoopChoices(int loopCount);

// The largest time a door record holds: "+5" stops there.
constexpr int kMaxDoorTime = 255;

// Rows 16 and 17 of column 0 for the exit-by-button flag.
QString OpenBackCaption(bool byButton);
QString CloseBackCaption(bool byButton);

struct TDoorCount {
    int doors = 0;
    bool byButton = false;
    bool operator==(const TDoorCount&) const = default;
};
// The door count a mode read sets; nothing for modes that change nothing.
std::optional<TDoorCount> DoorCountOfMode(int mode);
// The door count an identification sets from capability 4; nothing when the
// mode decides (-1 and no hand choice).
std::optional<TDoorCount> DoorCountOfModel(int cap4, bool chosenByHand);

// --- card function priorities
// The names at start (rows 4..8 as created) and the names shown for a
// function number read from the controller.
QString InitialFunctionName(int number);  // 1..5
QString AnswerFunctionName(int number);   // 1..5; empty otherwise

// --- operating mode
// "1 - Одна дверь в 2х направлениях" ... for the model (capability 23: the
// four-reader VI8).
QStringList ModeRows(bool fourReaders);
// Label_QDMode for a mode read: "1 ДВЕРЬ", "2 ДВЕРИ", "ТУРНИКЕТ", else the number.
QString ModeLabel(int mode);
// The mode of a mode-list row: its first character as a number; nothing when it is not a digit.
std::optional<int> ModeOfRow(const QString& rowText);

}  // namespace app::access
