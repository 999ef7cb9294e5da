// The loop record: the cells shown for an answer, and the checks and bytes of a write.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "protocol/qd_cmd.h"
#include "protocol/qd_data.h"
#include "settings/loop_records.h"
#include "settings/settings_editors.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using app::PackLoopCells;
using app::TLoopWrite;

// Rows 4..15: type, zone, the seven flags in row order, three delays.
QStringList Cells(const char* type, const char* zone, const QStringList& flags, const char* restore,
                  const char* exitDelay, const char* entry) {
    return QStringList{QString::fromUtf8(type), QString::fromUtf8(zone)} + flags +
           QStringList{QString::fromUtf8(restore), QString::fromUtf8(exitDelay), QString::fromUtf8(entry)};
}

const QStringList kNoFlags{"0", "0", "0", "0", "0", "0", "0"};

// The payload set_shleif puts on the wire, as hex pairs.
std::string Wire(const TLoopWrite& write) {
    if (!write.args) return "nothing";
    const auto request = qd::FindRequest("set_shleif");
    EXPECT_TRUE(request.has_value());
    const std::string payload = qd::EncodeData(request->format, qd::MakeData(*write.args));
    std::string hex;
    for (const unsigned char byte : payload) {
        char pair[4];
        std::snprintf(pair, sizeof pair, hex.empty() ? "%02X" : " %02X", byte);
        hex += pair;
    }
    return hex;
}

TEST(LoopRecordTest, SeriesRAndBypassWithDelaysGoOutAsTheRecordBytes) {
    // Type 2 in zone 1, series R (row 6) and bypass (row 11), delays 10/30/15.
    const TLoopWrite write = PackLoopCells(3, Cells("2", "1", {"1", "0", "0", "0", "0", "1", "0"}, "10", "30", "15"));
    EXPECT_EQ(Wire(write), "03 21 00 12 0A 1E 0F");
    EXPECT_TRUE(write.error.isEmpty());

    // Every flag row and auto-bypass in the high byte; only the text "1" sets a flag.
    EXPECT_EQ(Wire(PackLoopCells(8, Cells("5", "8", {"1", "1", "1", "1", "1", "1", "1"}, "0", "255", "0"))),
              "08 7D 01 85 00 FF 00");
    EXPECT_EQ(Wire(PackLoopCells(1, Cells("0", "0", {"2", "x", " 1", "", "01", "1", "0"}, "0", "0", "0"))),
              "01 01 00 00 00 00 00");
}

TEST(LoopRecordTest, CellsWithoutAnIntegerAreWrittenAsZeroAndShowZero) {
    const TLoopWrite write = PackLoopCells(2, Cells("x", "", kNoFlags, "abc", "7", ""));
    EXPECT_EQ(Wire(write), "02 00 00 00 00 07 00");
    EXPECT_EQ(write.cells, Cells("0", "0", kNoFlags, "0", "7", "0"));
}

struct TRefusedCase {
    const char* type;
    const char* zone;
    const char* delay;
    const char* message;
};
void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.type << "/" << c.zone << "/" << c.delay; }

class LoopRefusedTest : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(LoopRefusedTest, AValueOutsideItsRangeSendsNothingAndSaysWhy) {
    const TRefusedCase& c = GetParam();
    const TLoopWrite write = PackLoopCells(4, Cells(c.type, c.zone, kNoFlags, "5", c.delay, "5"));
    EXPECT_EQ(Wire(write), "nothing");
    EXPECT_EQ(write.error, QString::fromUtf8(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, LoopRefusedTest,
    ::testing::Values(TRefusedCase{"6", "0", "5", "Ошибка: Тип зоны > 5"},
                      TRefusedCase{"-1", "0", "5", "Ошибка: Тип зоны > 5"},
                      TRefusedCase{"1", "9", "5", "Ошибка: Номер зоны > 8"},
                      TRefusedCase{"1", "-1", "5", "Ошибка: Номер зоны > 8"},
                      // "+5" on 253 shows 258; a byte would carry it as 2.
                      TRefusedCase{"1", "0", "258", "Ошибка: Время > 255"},
                      TRefusedCase{"1", "0", "-3", "Ошибка: Время > 255"}));

TEST(LoopRecordTest, AnAnswerFillsTypeZoneFlagsAndDelays) {
    // 01 01 | 24 | 05 06 07: bypass and auto-bypass, zone 2, type 4.
    const qd::TQDDataArray answer = qd::DecodeData(std::string("\x01\x01\x24\x05\x06\x07", 6), "wbbbb");
    EXPECT_EQ(app::LoopCellsFromAnswer(answer), Cells("4", "2", {"0", "0", "0", "0", "0", "1", "1"}, "5", "6", "7"));
    // A short answer: what it lacks reads 0.
    EXPECT_EQ(app::LoopCellsFromAnswer(qd::MakeData({uint32_t{0x20}})),
              Cells("0", "0", {"1", "0", "0", "0", "0", "0", "0"}, "0", "0", "0"));
}

TEST(SettingsEditorsTest, PlusFiveCountsANonIntegerAsZeroAndStopsAtItsCap) {
    EXPECT_EQ(app::PlusFive(QStringLiteral("253")), QStringLiteral("258"));
    EXPECT_EQ(app::PlusFive(QStringLiteral("abc")), QStringLiteral("5"));
    EXPECT_EQ(app::PlusFive(QString()), QStringLiteral("5"));
    EXPECT_EQ(app::PlusFive(QStringLiteral("253"), 255), QStringLiteral("255"));
}

}  // namespace
