// Door records to and from the door grid's cells, the door count of modes and
// models, the function names and the mode list.
#include "settings/access_logic.h"
#include "settings/settings_editors.h"

#include <gtest/gtest.h>

namespace app::access {
namespace {

qd::TQDDataArray Values(std::initializer_list<uint64_t> values) {
    qd::TQDDataArray a;
    for (uint64_t v : values) a.push_back(qd::TQDDataItem{{}, {}, {}, v});
    return a;
}

TEST(DoorRecord, AnswerFillsRowsInGridOrder) {
    const auto cells = DoorCells(Values({0x45, 0x21, 5, 6, 7, 8}));
    ASSERT_TRUE(cells);
    // loops 1 and 2; rows 6..13: 0x04 0x08 0x10 0x80 0x20 0x40 0x02 0x01; times 5..8
    EXPECT_EQ(*cells, (QStringList{"1", "2", "1", "0", "0", "0", "0", "1", "0", "1", "5", "6", "7", "8"}));
    EXPECT_EQ(DoorCells(Values({0x80, 0, 0, 0, 0, 0}))->at(kRowJumper - kRowDoorLoop), "1");
    EXPECT_FALSE(DoorCells(Values({1, 2, 3})));
}

TEST(DoorRecord, WriteArgsPackFlagsAndLoopsAndNeverTheJumper) {
    // door loop 3, passage 0, exit button and forced-door events on, times 1..4
    QStringList cells = {"3", "0", "1", "1", "0", "1", "0", "0", "0", "0", "1", "2", "3", "4"};
    EXPECT_EQ(DoorWriteArgs(2, cells), (std::vector<uint64_t>{2, 0x0C, 0x03, 1, 2, 3, 4}));

    // Every flag row "1" (jumper too): all flags but bit 7; a cell that is "2" is not "1".
    QStringList all = {"4", "7", "1", "1", "1", "1", "1", "1", "1", "1", "0", "0", "0", "0"};
    EXPECT_EQ(DoorWriteArgs(1, all), (std::vector<uint64_t>{1, 0x7F, 0x74, 0, 0, 0, 0}));
    all[kRowFirstFlag - kRowDoorLoop] = "2";
    EXPECT_EQ(DoorWriteArgs(1, all)[1], 0x7Bu);

    // Loop and time cells that are not integers are written as 0 and show "0".
    QStringList bad = {"x", "", "0", "0", "0", "0", "0", "0", "0", "0", "abc", "9", "", "1.5"};
    EXPECT_EQ(DoorWriteArgs(1, bad), (std::vector<uint64_t>{1, 0, 0, 0, 9, 0, 0}));
    EXPECT_EQ(bad[0], "0");
    EXPECT_EQ(bad[1], "0");
    EXPECT_EQ(bad[10], "0");
    EXPECT_EQ(bad[13], "0");
    EXPECT_EQ(bad[11], "9");
}

TEST(DoorRecord, CellTextsAndPlusFive) {
    EXPECT_EQ(LoopCellText("0"), "Не используется");
    EXPECT_EQ(LoopCellText("7"), "Шлейф 7");
    EXPECT_EQ(LoopChoices(2).back(), std::make_pair(2, QStringLiteral("Шлейф 2")));
    EXPECT_EQ(LoopChoices(2).front(), std::make_pair(0, QStringLiteral("Не используется")));
    // "+5" of a door time stops at the largest time a record holds.
    const std::pair<const char*, const char*> plus[] = {{"0", "5"}, {"10", "15"}, {"250", "255"},
                                                        {"253", "255"}, {"255", "255"}, {"abc", "5"}, {"", "5"}};
    for (const auto& [in, out] : plus) EXPECT_EQ(PlusFive(in, kMaxDoorTime), out) << in;
}

TEST(DoorCount, FollowsModesAndModels) {
    const struct {
        int mode;
        std::optional<TDoorCount> want;
    } modes[] = {{0, std::nullopt}, {1, TDoorCount{1, false}}, {2, TDoorCount{2, true}},
                 {3, TDoorCount{2, true}}, {4, TDoorCount{2, false}}, {5, TDoorCount{2, false}},
                 {6, TDoorCount{4, true}}, {7, std::nullopt}};
    for (const auto& m : modes) EXPECT_EQ(DoorCountOfMode(m.mode), m.want) << m.mode;

    EXPECT_EQ(DoorCountOfModel(1, false), (TDoorCount{1, false}));
    EXPECT_EQ(DoorCountOfModel(2, false), (TDoorCount{2, true}));
    EXPECT_EQ(DoorCountOfModel(0, true), (TDoorCount{0, false}));
    EXPECT_EQ(DoorCountOfModel(-1, false), std::nullopt);
    EXPECT_EQ(DoorCountOfModel(-1, true), (TDoorCount{2, true}));
    EXPECT_EQ(OpenBackCaption(true), "Время открывания двери по кнопке <-- (с)");
    EXPECT_EQ(CloseBackCaption(false), "Время закрывания двери <-- (с)");
}

TEST(ModeList, RowsLabelsAndChosenMode) {
    EXPECT_EQ(ModeRows(true), (QStringList{"4 - Две двери в 2х направлениях", "5 - Шлюз"}));
    EXPECT_EQ(ModeRows(false).size(), 3);
    EXPECT_EQ(ModeOfRow(ModeRows(false)[2]), 3);
    EXPECT_EQ(ModeOfRow(""), std::nullopt);
    EXPECT_EQ(ModeLabel(1), "1 ДВЕРЬ");
    EXPECT_EQ(ModeLabel(3), "ТУРНИКЕТ");
    EXPECT_EQ(ModeLabel(5), "5");
    EXPECT_EQ(AnswerFunctionName(3), "Установить \"свободный проход\"");
    EXPECT_EQ(InitialFunctionName(3), "Снять с охраны");
    EXPECT_EQ(AnswerFunctionName(6), "");
}

}  // namespace
}  // namespace app::access
