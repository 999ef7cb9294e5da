/*
 * Tests the CSV layer of the grid. CsvQuote wraps a field in quotes only when its content needs it
 * and doubles any inner quotes; ParseCsv splits text into records and names the line of an
 * unclosed quote. GridToCsv and GridFromCsv move data rows between a grid and CSV text, and their
 * options choose whether a title line is written or skipped and whether hidden columns take part.
 * SaveGridCsv and LoadGridCsv add file I/O, and a load that fails leaves the target's rows as they
 * were. The fixture holds commas, quotes, a leading space, a line break and an all-empty row, with
 * columns 3 and 4 hidden.
 */
#include "widgets/grid_csv.h"

#include "widgets/string_grid.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace widgets {
namespace {

// A field is quoted when it holds a comma, a quote, a line break or a leading space; plain text,
// Cyrillic text and empty fields stay bare.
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
    for (const auto& [field, quoted] : cases) EXPECT_EQ(CsvQuote(field), quoted) << field.toStdString();
}

TEST(Csv, ParsesQuotedFieldsAndBothLineEnds) {
    // Trace: "a,\"b,c\",\"d\"\"e\"" gives a | b,c | d"e and ends at CRLF; "x\ny" keeps its break
    // inside the quotes; ",," adds two empty fields; the blank line is one record holding one
    // empty field; "last" needs no final break.
    const auto records = ParseCsv(QStringLiteral("a,\"b,c\",\"d\"\"e\"\r\n\"x\ny\",,\n\nlast"));
    ASSERT_TRUE(records);
    const std::vector<QStringList> expect = {{"a", "b,c", "d\"e"}, {"x\ny", "", ""}, {""}, {"last"}};
    EXPECT_EQ(*records, expect);
    EXPECT_EQ(ParseCsv(QStringLiteral("a\n"))->size(), 1u) << "a final line break ends the last record";
    // Empty input is a successful parse with no records, not a failure.
    EXPECT_TRUE(ParseCsv(QString())->empty());

    QString error;
    EXPECT_FALSE(ParseCsv(QStringLiteral("a,b\n\"open,c\n"), &error));
    EXPECT_TRUE(error.contains(QLatin1String("line 2"))) << error.toStdString();
}

class GridCsvTest : public ::testing::Test {
protected:
    GridCsvTest() : grid(QStringLiteral("SG_FoundAddresses")) {
        grid.SetColCount(5);
        grid.SetFixedCols(0);
        grid.SetTitles({"Addr", "S/N", "Реж.", "ID", "Результат установки адреса"});
        grid.SetColHidden(3, true);
        grid.SetColHidden(4, true);
        grid.AppendRows({{"0001", "12,34", "say \"2\"", "ABCDEF", "ok"},
                         {" 0002", "line\nbreak", "", "000000", ""},
                         {"", "", "", "", ""}});
    }
    TStringGrid grid;
};

TEST_F(GridCsvTest, VisibleColumnsRoundTripWithCommasAndQuotes) {
    // Only the three visible columns are written; the empty third cell of row 2 leaves a trailing
    // comma, the all-empty row becomes ",,", and every record ends in "\n".
    const QString csv = GridToCsv(grid, {});
    EXPECT_EQ(csv, QStringLiteral("0001,\"12,34\",\"say \"\"2\"\"\"\n\" 0002\",\"line\nbreak\",\n,,\n"));

    TStringGrid back(QStringLiteral("SG_Back"));
    back.SetColCount(5);
    back.SetFixedCols(0);
    back.SetColHidden(3, true);
    back.SetColHidden(4, true);
    // This row must be replaced by the load, which is why the count afterwards is 3 and not 4.
    back.AppendRow({"stale"});
    ASSERT_TRUE(GridFromCsv(back, csv, {}));
    ASSERT_EQ(back.DataRowCount(), 3);
    for (int r = 1; r <= 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(back.Cell(c, r), grid.Cell(c, r)) << c << "," << r;
    // Column 3 stays empty in the copy, because the file held only the visible columns.
    EXPECT_EQ(back.Cell(3, 1), QString()) << "hidden columns are not in the file";
}

TEST_F(GridCsvTest, HeaderAndAllColumnsOptions) {
    // With the header on and all columns included, the first line lists the titles of all five
    // columns, hidden ones too.
    const QString csv = GridToCsv(grid, {.header = true, .visibleColumnsOnly = false});
    EXPECT_TRUE(csv.startsWith(QStringLiteral("Addr,S/N,Реж.,ID,Результат установки адреса\n0001,")));

    TStringGrid back(QStringLiteral("SG_Back"));
    back.SetColCount(5);
    back.SetFixedCols(0);
    back.SetTitles({"Addr"});
    // The target keeps its own title "Addr", and the file's title line is skipped rather than
    // loaded as a data row.
    ASSERT_TRUE(GridFromCsv(back, csv, {.header = true, .visibleColumnsOnly = false}));
    EXPECT_EQ(back.Cell(0, 0), QStringLiteral("Addr"));
    EXPECT_EQ(back.Cell(1, 0), QString()) << "the file's title line is skipped, not loaded";
    EXPECT_EQ(back.RowCells(1), grid.RowCells(1));
}

TEST_F(GridCsvTest, BadFilesLeaveTheGridAsItWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("found.lst"));
    ASSERT_TRUE(SaveGridCsv(grid, good, {}));

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // One file has an unclosed quote and the other bytes that are not valid UTF-8; each target
    // first loads the good file, then the bad load must fail with a message and keep those three
    // rows.
    for (const Case& c : {Case{"open quote", "0003,\"12\n"}, Case{"not utf-8", "0003,\xff\xfe\xfa\n"}}) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        TStringGrid target(QStringLiteral("SG_Target"));
        target.SetColCount(5);
        ASSERT_TRUE(LoadGridCsv(target, good, {}));
        QString error;
        EXPECT_FALSE(LoadGridCsv(target, path, {}, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(target.DataRowCount(), 3) << c.name;
    }
    QString error;
    // A missing file and a save into a directory that does not exist both fail and set the error
    // text.
    EXPECT_FALSE(LoadGridCsv(grid, dir.filePath(QStringLiteral("missing.lst")), {}, &error));
    EXPECT_FALSE(SaveGridCsv(grid, dir.filePath(QStringLiteral("no/such/dir/x.lst")), {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace widgets
