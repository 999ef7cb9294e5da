/*
 * Turns the six values of a get_door answer into the 14 cells of a door column and those cells
 * back into set_door arguments, and maps modes, capability 4 and function numbers to door counts
 * and texts. Both door conversions share one layout: cell 0 is row 4 (door loop), 1 is row 5
 * (passage loop), 2..9 are the flag rows 6..13 and 10..13 the time rows 14..17.
 */
#include "settings/access_logic.h"

namespace app::access {

namespace {

// Flag bit of rows 6..13, in row order.
constexpr uint8_t kRowFlags[] = {0x04, 0x08, 0x10, 0x80, 0x20, 0x40, 0x02, 0x01};

bool ToInt(const QString& text, int& value) {
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// A loop or time cell as written: an integer, else "0".
uint8_t TakeByte(QString& cell) {
    // A cell that is not an integer is rewritten to "0" so the grid shows what is sent; an integer
    // keeps its low byte only, so 300 sends 44.
    int v = 0;
    if (!ToInt(cell, v)) {
        cell = QStringLiteral("0");
        v = 0;
    }
    return static_cast<uint8_t>(v);
}

}  // namespace

bool IsFlagRow(int row) { return row >= kRowFirstFlag && row <= kRowLastFlag; }
// Row 9 maps to bit 0x80, and because it is not editable DoorWriteArgs never sets that bit.
bool IsEditableFlagRow(int row) { return IsFlagRow(row) && row != kRowJumper; }

uint8_t FlagOfRow(int row) { return IsFlagRow(row) ? kRowFlags[row - kRowFirstFlag] : 0; }

// The loops byte holds the door loop in its low nibble and the passage loop in its high one: 0x32
// gives "2" then "3". Eight flag cells follow in row order, then the low byte of each of values
// 2..5.
std::optional<QStringList> DoorCells(const qd::TQDDataArray& answer) {
    if (answer.size() != 6) return std::nullopt;
    const auto flags = static_cast<uint8_t>(answer[0].Value);
    const auto loops = static_cast<uint8_t>(answer[1].Value);
    QStringList cells;
    cells << QString::number(loops & 0x0F) << QString::number(loops >> 4);
    for (int row = kRowFirstFlag; row <= kRowLastFlag; ++row)
        cells << ((flags & FlagOfRow(row)) ? QStringLiteral("1") : QStringLiteral("0"));
    for (std::size_t i = 2; i < 6; ++i) cells << QString::number(answer[i].Value & 0xFF);
    return cells;
}

// Short lists are padded to 14 cells so every row has a cell; padded cells then become "0". A flag
// is set only by a cell that is exactly "1". Door loop 2 and passage loop 3 give the loops byte
// 0x32, and the result always holds seven values: door, flags, loops, four times.
std::vector<uint64_t> DoorWriteArgs(int door, QStringList& cells) {
    while (cells.size() < kRowCount - kRowDoorLoop) cells << QString();
    const auto cell = [&](int row) -> QString& { return cells[row - kRowDoorLoop]; };
    const uint8_t doorLoop = TakeByte(cell(kRowDoorLoop));
    const uint8_t passageLoop = TakeByte(cell(kRowPassageLoop));
    uint8_t flags = 0;
    for (int row = kRowFirstFlag; row <= kRowLastFlag; ++row)
        if (IsEditableFlagRow(row) && cell(row) == QLatin1String("1")) flags |= FlagOfRow(row);
    std::vector<uint64_t> args = {static_cast<uint64_t>(door), flags,
                                  static_cast<uint8_t>((passageLoop << 4) | (doorLoop & 0x0F))};
    for (int row = kRowFirstTime; row <= kRowLastTime; ++row) args.push_back(TakeByte(cell(row)));
    return args;
}

QString LoopCellText(const QString& cell) {
    int v = 0;
    if (!ToInt(cell, v)) return cell;
    return v == 0 ? QStringLiteral("Не используется") : QStringLiteral("Шлейф %1").arg(v);
}

// Gives loopCount + 1 choices, none for a negative count.
std::vector<std::pair<int, QString>> LoopChoices(int loopCount) {
    std::vector<std::pair<int, QString>> items;
    for (int v = 0; v <= loopCount; ++v) items.emplace_back(v, LoopCellText(QString::number(v)));
    return items;
}

QString OpenBackCaption(bool byButton) {
    return byButton ? QStringLiteral("Время открывания двери по кнопке <-- (с)")
                    : QStringLiteral("Время открывания двери <-- (с)");
}

QString CloseBackCaption(bool byButton) {
    return byButton ? QStringLiteral("Время закрывания двери по кнопке <-- (с)")
                    : QStringLiteral("Время закрывания двери <-- (с)");
}

std::optional<TDoorCount> DoorCountOfMode(int mode) {
    switch (mode) {
    case 1: return TDoorCount{1, false};
    case 2:
    case 3: return TDoorCount{2, true};
    case 4:
    case 5: return TDoorCount{2, false};
    case 6: return TDoorCount{4, true};
    default: return std::nullopt;
    }
}

// Any capability value other than -1, 1 and 2 yields zero doors rather than nothing, so the caller
// still applies it.
std::optional<TDoorCount> DoorCountOfModel(int cap4, bool chosenByHand) {
    if (cap4 == -1) {
        if (chosenByHand) return TDoorCount{2, true};
        return std::nullopt;
    }
    if (cap4 == 1) return TDoorCount{1, false};
    if (cap4 == 2) return TDoorCount{2, true};
    return TDoorCount{0, false};
}

QString InitialFunctionName(int number) {
    switch (number) {
    case 1: return QStringLiteral("Открыть дверь");
    case 2: return QStringLiteral("Поставить на охрану");
    case 3: return QStringLiteral("Снять с охраны");
    case 4: return QStringLiteral("Установить/снять свободный проход");
    case 5: return QStringLiteral("Установить/снять \"заблокировано\"");
    default: return {};
    }
}

QString AnswerFunctionName(int number) {
    switch (number) {
    case 1: return QStringLiteral("Открыть дверь");
    case 2: return QStringLiteral("Поставить на охрану");
    case 3: return QStringLiteral("Установить \"свободный проход\"");
    case 4: return QStringLiteral("Снять \"свободный проход\"");
    case 5: return QStringLiteral("Установить \"заблокировано\"");
    default: return {};
    }
}

QStringList ModeRows(bool fourReaders) {
    if (fourReaders) return {QStringLiteral("4 - Две двери в 2х направлениях"), QStringLiteral("5 - Шлюз")};
    return {QStringLiteral("1 - Одна дверь в 2х направлениях"), QStringLiteral("2 - Две независимые двери"),
            QStringLiteral("3 - Турникет")};
}

QString ModeLabel(int mode) {
    switch (mode) {
    case 1: return QStringLiteral("1 ДВЕРЬ");
    case 2: return QStringLiteral("2 ДВЕРИ");
    case 3: return QStringLiteral("ТУРНИКЕТ");
    default: return QString::number(mode);
    }
}

// Reads only the first character: "3 - Турникет" gives 3.
std::optional<int> ModeOfRow(const QString& rowText) {
    if (rowText.isEmpty() || !rowText[0].isDigit()) return std::nullopt;
    return rowText[0].digitValue();
}

}  // namespace app::access
