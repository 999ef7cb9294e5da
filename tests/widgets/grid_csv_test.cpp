#include "widgets/grid_csv.h"

#include "widgets/string_grid.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zp {
namespace {

TEST(Csv, QuotingFollowsTheFieldContent) {
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("FCFC"), QStringLiteral("FCFC")},
      {QString(), QString()},
      {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
      {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
      {QStringLiteral("two\nlines"), QStringLiteral("\"two\nlines\"")},
      {QStringLiteral(" padded"), QStringLiteral("\" padded\"")},
      {QStringLiteral("Реж."), QStringLiteral("Реж.")},
  };
  for (const auto& [field, quoted] : cases) EXPECT_EQ(csvQuote(field), quoted) << field.toStdString();
}

TEST(Csv, ParsesQuotedFieldsAndBothLineEnds) {
  const auto records = parseCsv(QStringLiteral("a,\"b,c\",\"d\"\"e\"\r\n\"x\ny\",,\n\nlast"));
  ASSERT_TRUE(records);
  const std::vector<QStringList> expect = {
      {"a", "b,c", "d\"e"}, {"x\ny", "", ""}, {""}, {"last"}};
  EXPECT_EQ(*records, expect);
  EXPECT_EQ(parseCsv(QStringLiteral("a\n"))->size(), 1u) << "a final line break ends the last record";
  EXPECT_TRUE(parseCsv(QString())->empty());

  QString error;
  EXPECT_FALSE(parseCsv(QStringLiteral("a,b\n\"open,c\n"), &error));
  EXPECT_TRUE(error.contains(QLatin1String("line 2"))) << error.toStdString();
}

class GridCsvTest : public ::testing::Test {
 protected:
  GridCsvTest() : grid(QStringLiteral("SG_FoundAddresses")) {
    grid.setColCount(5);
    grid.setFixedCols(0);
    grid.setTitles({"Addr", "S/N", "Реж.", "ID", "Результат установки адреса"});
    grid.setColHidden(3, true);
    grid.setColHidden(4, true);
    grid.appendRows({{"0001", "12,34", "say \"2\"", "ABCDEF", "ok"},
                     {" 0002", "line\nbreak", "", "000000", ""},
                     {"", "", "", "", ""}});
  }
  TStringGrid grid;
};

TEST_F(GridCsvTest, VisibleColumnsRoundTripWithCommasAndQuotes) {
  const QString csv = gridToCsv(grid, {});
  EXPECT_EQ(csv, QStringLiteral("0001,\"12,34\",\"say \"\"2\"\"\"\n\" 0002\",\"line\nbreak\",\n,,\n"));

  TStringGrid back(QStringLiteral("SG_Back"));
  back.setColCount(5);
  back.setFixedCols(0);
  back.setColHidden(3, true);
  back.setColHidden(4, true);
  back.appendRow({"stale"});
  ASSERT_TRUE(gridFromCsv(back, csv, {}));
  ASSERT_EQ(back.dataRowCount(), 3);
  for (int r = 1; r <= 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back.cell(c, r), grid.cell(c, r)) << c << "," << r;
  EXPECT_EQ(back.cell(3, 1), QString()) << "hidden columns are not in the file";
}

TEST_F(GridCsvTest, HeaderAndAllColumnsOptions) {
  const QString csv = gridToCsv(grid, {.header = true, .visibleColumnsOnly = false});
  EXPECT_TRUE(csv.startsWith(QStringLiteral("Addr,S/N,Реж.,ID,Результат установки адреса\n0001,")));

  TStringGrid back(QStringLiteral("SG_Back"));
  back.setColCount(5);
  back.setFixedCols(0);
  back.setTitles({"Addr"});
  ASSERT_TRUE(gridFromCsv(back, csv, {.header = true, .visibleColumnsOnly = false}));
  EXPECT_EQ(back.cell(0, 0), QStringLiteral("Addr"));
  EXPECT_EQ(back.cell(1, 0), QString()) << "the file's title line is skipped, not loaded";
  EXPECT_EQ(back.rowCells(1), grid.rowCells(1));
}

TEST_F(GridCsvTest, BadFilesLeaveTheGridAsItWas) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString good = dir.filePath(QStringLiteral("found.lst"));
  ASSERT_TRUE(saveGridCsv(grid, good, {}));

  struct Case {
    const char* name;
    QByteArray bytes;
  };
  for (const Case& c : {Case{"open quote", "0003,\"12\n"}, Case{"not utf-8", "0003,\xff\xfe\xfa\n"}}) {
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    f.close();
    TStringGrid target(QStringLiteral("SG_Target"));
    target.setColCount(5);
    ASSERT_TRUE(loadGridCsv(target, good, {}));
    QString error;
    EXPECT_FALSE(loadGridCsv(target, path, {}, &error)) << c.name;
    EXPECT_FALSE(error.isEmpty()) << c.name;
    EXPECT_EQ(target.dataRowCount(), 3) << c.name;
  }
  QString error;
  EXPECT_FALSE(loadGridCsv(grid, dir.filePath(QStringLiteral("missing.lst")), {}, &error));
  EXPECT_FALSE(saveGridCsv(grid, dir.filePath(QStringLiteral("no/such/dir/x.lst")), {}, &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace zp
