// Design widths on this screen: scaled by the font, never narrower than the widest
// text a column or box is meant to hold, and converted back without drift.
#include "widgets/design_metrics.h"
#include "widgets/string_grid.h"

#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

namespace widgets {
namespace {

QFont WithPointSize(const QWidget& w, double points) {
    QFont font = w.font();
    font.setPointSizeF(points);
    return font;
}

TEST(DesignMetrics, ALargerFontScalesWidthsUpInProportion) {
    QLabel label;
    label.setFont(WithPointSize(label, 8));
    const double small = DesignScale(&label);
    label.setFont(WithPointSize(label, 16));
    const double large = DesignScale(&label);
    EXPECT_NEAR(large / small, 2.0, 0.25);
    // The DPI multiplies in: 192 DPI takes twice the pixels of 96 for the same font.
    label.setFont(WithPointSize(label, 8));
    EXPECT_NEAR(DesignScaleFor(label.font(), 192) / DesignScaleFor(label.font(), 96), 2.0, 0.01);
}

TEST(DesignMetrics, DesignWidthsSurviveTheTripToPixelsAndBack) {
    QLabel label;
    for (const double points : {7.0, 9.0, 11.0, 14.0}) {
        label.setFont(WithPointSize(label, points));
        for (const int design : {1, 20, 60, 110, 333, 500, 4999})
            EXPECT_NEAR(PxToDesign(&label, DesignToPx(&label, design)), design, 1) << points << "pt " << design;
        EXPECT_EQ(DesignToPx(&label, 0), 0) << "a zero width stays a hidden column";
    }
}

// A grid with a title row and a fixed button column, in a font much larger than
// the design font, so that design widths alone would cut the texts.
class FitGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.setFont(WithPointSize(grid, 14));
        grid.SetColCount(4);
        grid.SetRowCount(4);
        grid.SetFixedRows(1);
        grid.SetFixedCols(1);
        grid.SetTitles({QStringLiteral("Настройка"), QStringLiteral("Дата/Время"), QStringLiteral("Т"), QString()});
        grid.SetCell(0, 2, QStringLiteral("ПРОЧИТАТЬ ВСЕ ЗАВОДСКИЕ"));
        grid.SetColWidths({60, 40, 20, 30});
    }
    // Titles and captions are measured bold (a page may embolden them), values plain.
    int Needs(const QString& text, bool bold = true) const {
        QFont font = grid.font();
        font.setBold(bold);
        return QFontMetrics(font, &grid).horizontalAdvance(text) + 2 * TCellStyle{}.indent;
    }
    TStringGrid grid{QStringLiteral("SG_Test")};
};

TEST_F(FitGridTest, TitlesButtonCaptionsAndDeclaredValuesWidenTheirColumns) {
    EXPECT_GE(grid.ColPixelWidth(0), Needs(QStringLiteral("ПРОЧИТАТЬ ВСЕ ЗАВОДСКИЕ")));
    EXPECT_GE(grid.ColPixelWidth(1), Needs(QStringLiteral("Дата/Время")));
    grid.SetColContent(1, {QStringLiteral("15-06-21  07:39:36")});
    EXPECT_GE(grid.ColPixelWidth(1), Needs(QStringLiteral("15-06-21  07:39:36"), false));
    // A column with nothing wide in it is its design width, scaled.
    EXPECT_EQ(grid.ColPixelWidth(3), DesignToPx(&grid, 30));
    // The design widths are what the program (and its settings file) keeps.
    EXPECT_EQ(grid.ColWidth(0), 60);
    EXPECT_EQ(grid.ColWidth(1), 40);
}

TEST_F(FitGridTest, ACaptionSetLaterOrAFontChangeWidensTheColumnAgain) {
    const int before = grid.ColPixelWidth(3);
    grid.SetCell(3, 0, QStringLiteral("Кол-во импульсов"));
    EXPECT_GE(grid.ColPixelWidth(3), Needs(QStringLiteral("Кол-во импульсов")));
    EXPECT_GT(grid.ColPixelWidth(3), before);
    grid.setFont(WithPointSize(grid, 24));
    EXPECT_GE(grid.ColPixelWidth(3), Needs(QStringLiteral("Кол-во импульсов")));
    // The frozen panes show the same width as the grid reports.
    grid.resize(2000, 400);
    EXPECT_NEAR(grid.CellRect(0, 2).width(), grid.ColPixelWidth(0), 1);  // less the grid line
}

TEST_F(FitGridTest, HiddenAndZeroWidthColumnsStayOutOfSight) {
    grid.SetColWidth(1, 0);
    EXPECT_EQ(grid.ColPixelWidth(1), 0) << "a title does not bring a collapsed column back";
    grid.SetColWidth(1, 40);
    grid.SetColHidden(0, true);
    EXPECT_EQ(grid.ColPixelWidth(0), 0);
}

TEST(FitMinimumWidth, ABoxIsNeverNarrowerThanItsLongestText) {
    QLabel box(QStringLiteral("?"));
    box.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box.setFont(WithPointSize(box, 14));
    FitMinimumWidth(&box, 60, {QStringLiteral("1000 из 12288")});
    EXPECT_GE(box.minimumWidth(), QFontMetrics(box.font(), &box).horizontalAdvance(QStringLiteral("1000 из 12288")) +
                                      2 * box.frameWidth());
    QLabel wide(QStringLiteral("?"));
    FitMinimumWidth(&wide, 400, {QStringLiteral("1")});
    EXPECT_EQ(wide.minimumWidth(), DesignToPx(&wide, 400)) << "the design width wins when it is wider";
}

}  // namespace
}  // namespace widgets
