// The window on an installer's laptop: at 1280×720 and 1366×768 every control of
// every tab and settings page can be reached, the window can be made small, a saved
// geometry comes back onto a smaller screen, and no column or box cuts its widest value.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>

#include <string>
#include <vector>

#include "app/page_settings.h"
#include "app/settings_file.h"
#include "keyspage/page_keys.h"
#include "settings_sim_fixture.h"
#include "events/page_events.h"
#include "widgets/design_metrics.h"
#include "widgets/grid_test_util.h"
#include "widgets/string_grid.h"

namespace {

using qd::sim::TModelKind;
using widgets::TStringGrid;

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// The scroll area whose content `content` is, if it is one.
QScrollArea* ScrollAreaOf(QWidget* content) {
    QWidget* viewport = content->parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->widget() == content ? area : nullptr;
}

// Empty when `w` lies wholly inside every parent up to `window` and inside `screen`
// (the window's own rectangle may have grown past it), a scroll area's content
// counting as reachable as a whole; otherwise where it is cut off.
std::string WhereCut(QWidget* w, QWidget* window, const QSize& screen) {
    if (w->width() <= 0 || w->height() <= 0) return "squeezed to nothing";
    QRect rect = w->rect();
    for (QWidget* at = w; at != window; at = at->parentWidget()) {
        if (!at->rect().contains(rect)) return "cut by " + at->objectName().toStdString();
        if (QScrollArea* area = ScrollAreaOf(at)) {
            // Scrolling brings any part of the content into view: go on with the area.
            at = area;
            rect = area->rect();
        } else {
            rect.translate(at->pos());
        }
        if (at->parentWidget() == nullptr) return "not in the window";
    }
    if (!QRect(QPoint(0, 0), screen).contains(rect)) return "off the screen";
    return {};
}

// Every named, visible control of the window that cannot be brought into view.
std::vector<std::string> UnreachableControls(QWidget* window, const QSize& screen, const std::string& where) {
    std::vector<std::string> bad;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || w->isWindow() || !w->isVisible()) continue;
        if (const std::string cut = WhereCut(w, window, screen); !cut.empty())
            bad.push_back(where + ": " + name.toStdString() + " " + cut);
    }
    return bad;
}

struct TScreenCase {
    int width;
    int height;
};
void PrintTo(const TScreenCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class FitScreenTest : public guitest::TSettingsSimFixture, public ::testing::WithParamInterface<TScreenCase> {
protected:
    void TearDown() override {
        app::SetScreenAreasForTests({});
        TSettingsSimFixture::TearDown();
    }
};

TEST_P(FitScreenTest, EveryControlOfEveryTabAndSettingsPageCanBeReached) {
    const TScreenCase screen = GetParam();
    Connect(TModelKind::Vi8);
    app::TFormMain& form = *form_;
    EXPECT_LE(form.minimumSizeHint().width(), 1024);
    EXPECT_LE(form.minimumSizeHint().height(), 600);

    // Pages the model hides at design are shown too: their controls must fit as well.
    QTabWidget* sheets = Settings()->PageControl_Settings;
    for (app::TSettingsSubPage* page : Settings()->Pages()) Settings()->SetPageShown(page, true);
    form.show();
    form.setGeometry(QRect(0, 0, screen.width, screen.height));
    Settle();
    ASSERT_EQ(form.size(), QSize(screen.width, screen.height));

    const QSize size(screen.width, screen.height);
    std::vector<std::string> bad;
    auto check = [&](const QString& where) {
        // A page whose content does not fit would have grown the window past the screen.
        if (form.size() != size) bad.push_back(where.toStdString() + ": the window grew past the screen");
        for (auto& b : UnreachableControls(&form, size, where.toStdString())) bad.push_back(b);
    };
    QTabWidget* tabs = form.PageControl();
    for (int t = 0; t < tabs->count(); ++t) {
        if (!tabs->isTabVisible(t)) continue;
        tabs->setCurrentIndex(t);
        Settle();
        if (tabs->widget(t) == form.SettingsPage()) {
            for (int s = 0; s < sheets->count(); ++s) {
                sheets->setCurrentIndex(s);
                Settle();
                check(sheets->widget(s)->objectName());
            }
        } else {
            check(tabs->widget(t)->objectName());
        }
    }
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
    form.hide();
}

// What an installer missed on a laptop: shown whole without any scrolling, and the
// channel panel can be collapsed to give its width to the tabs.
TEST_P(FitScreenTest, TheFileButtonsAndTheDecodeChoiceShowWithoutScrolling) {
    const TScreenCase screen = GetParam();
    Connect(TModelKind::Vi8);
    app::TFormMain& form = *form_;
    form.show();
    form.setGeometry(QRect(0, 0, screen.width, screen.height));
    const std::pair<int, std::vector<const char*>> tabs[] = {
        {app::tabKeys, {"StaticText_KeysCountQD", "StaticText_KeysCount", "Btn_KeysFromFile", "Btn_KeysToFile", "Btn_KeysClear"}},
        {app::tabEvents, {"StaticText_EventsCount", "Btn_EventsClear", "GB_DecodeType", "RB_DescrForTurn", "CB_DescrAuto"}}};
    for (const auto& [tab, names] : tabs) {
        form.ShowTab(static_cast<app::TMainTab>(tab));
        Settle();
        for (const char* name : names) {
            auto* w = Control<QWidget>(name);
            EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect()) << name;
        }
    }

    auto* splitter = Control<QSplitter>("Splitter_Main");
    splitter->setSizes({0, screen.width});
    Settle();
    EXPECT_EQ(form.ChannelPanel()->width(), 0);
    EXPECT_GE(form.PageControl()->width(), screen.width - 2 * splitter->handleWidth() - 4);
    form.hide();
}

INSTANTIATE_TEST_SUITE_P(Laptops, FitScreenTest, ::testing::Values(TScreenCase{1280, 720}, TScreenCase{1366, 768}),
                         [](const ::testing::TestParamInfo<TScreenCase>& p) {
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

// ---- geometry from the settings file

struct TGeometryCase {
    const char* what;
    QRect screen;
    QString settings;
    QRect expected;  // empty: the window's minimum size at the screen's corner
};
void PrintTo(const TGeometryCase& c, std::ostream* os) { *os << c.what; }

class FitGeometryTest : public guitest::TWindowFixture, public ::testing::WithParamInterface<TGeometryCase> {
protected:
    void TearDown() override {
        app::SetScreenAreasForTests({});
        TWindowFixture::TearDown();
    }
};

TEST_P(FitGeometryTest, TheSavedGeometryOpensOnTheScreenThereIsNow) {
    const TGeometryCase& c = GetParam();
    app::SetScreenAreasForTests({c.screen});
    WriteSettings(c.settings);
    app::TFormMain& form = Open();
    const QRect expected = c.expected.isEmpty() ? QRect(c.screen.topLeft(), form.minimumSizeHint()) : c.expected;
    EXPECT_EQ(form.geometry(), expected);
    EXPECT_LE(form.minimumSizeHint().width(), 1024);
    EXPECT_LE(form.minimumSizeHint().height(), 600);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FitGeometryTest,
    ::testing::Values(
        // Narrower than the window used to allow: kept as it is.
        TGeometryCase{"narrow", QRect(0, 0, 1366, 728), QStringLiteral("WndL=20\nWndT=10\nWndW=1200\nWndH=700\n"),
                      QRect(20, 10, 1200, 700)},
        // Saved on a large monitor: shrunk to the laptop's screen and moved onto it.
        TGeometryCase{"larger than the screen", QRect(0, 0, 1280, 720),
                      QStringLiteral("WndL=1500\nWndT=900\nWndW=1900\nWndH=1100\n"), QRect(0, 0, 1280, 720)},
        // Off to the right of a smaller screen: moved back so all of it shows.
        TGeometryCase{"off the screen", QRect(0, 0, 1280, 720),
                      QStringLiteral("WndL=1000\nWndT=300\nWndW=1100\nWndH=600\n"), QRect(180, 120, 1100, 600)},
        // Below the minimum: the minimum.
        TGeometryCase{"tiny", QRect(0, 0, 1280, 720), QStringLiteral("WndL=0\nWndT=0\nWndW=50\nWndH=40\n"), QRect()}),
    [](const ::testing::TestParamInfo<TGeometryCase>& p) {
        std::string name = p.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// ---- widest values

// What a cell needs: its text in the grid's font and the cell's indent on both sides.
int CellNeeds(const TStringGrid* grid, const QString& text, bool bold = false) {
    QFont font = grid->font();
    font.setBold(bold);
    return QFontMetrics(font, grid).horizontalAdvance(text) + 2 * widgets::TCellStyle{}.indent;
}

struct TWidestCase {
    const char* grid;
    int col;
    const char* text;
};
void PrintTo(const TWidestCase& c, std::ostream* os) { *os << c.grid << " col " << c.col << " \"" << c.text << '"'; }

class FitWidestTest : public guitest::TSettingsSimFixture, public ::testing::WithParamInterface<TWidestCase> {};

TEST_P(FitWidestTest, TheWidestValueOfAColumnFitsItsWidth) {
    const TWidestCase& c = GetParam();
    Connect(TModelKind::Vi8);
    auto* grid = Control<TStringGrid>(c.grid);
    ASSERT_NE(grid, nullptr);
    const QString text = QString::fromUtf8(c.text);
    // Captions in fixed cells are measured bold (a page may embolden them), values plain.
    const bool caption = c.col < grid->FixedCols();
    EXPECT_GE(grid->ColPixelWidth(c.col), CellNeeds(grid, text, caption)) << "design width " << grid->ColWidth(c.col);
}

INSTANTIATE_TEST_SUITE_P(Grids, FitWidestTest,
                         ::testing::Values(TWidestCase{"SG_Events", 0, "15-06-21  07:39:36"},
                                           TWidestCase{"SG_Events", 0, "31-12-99  23:59:59"},
                                           TWidestCase{"SG_Events", 1, "255 FFh"},
                                           TWidestCase{"SG_Keys", qd::kcol::ValidFrom, "01-01-2010 00:00"},
                                           TWidestCase{"SG_Keys", qd::kcol::ValidTo, "31-12-2099 24:00"},
                                           TWidestCase{"SG_Keys", qd::kcol::Code, "FFFFFFFFFFFFFFFF"},
                                           TWidestCase{"SG_ReadersSt", 2, "31-12-99 23:59:59"},
                                           TWidestCase{"SG_Outs", 1, "ПРОЧИТ. ВСЕ ЗАВОДСКИЕ"},
                                           TWidestCase{"SG_SettingsShleif", 0, "ПРОЧИТАТЬ ВСЕ ЗАВОДСКИЕ"},
                                           TWidestCase{"SG_SettingsAccess", 0, "ПРОЧИТАТЬ ВСЕ ЗАВОДСКИЕ"}));

// Every title and button caption of every grid of the window (its fixed cells) fits.
TEST_F(FitWidestTest, EveryFixedCellOfEveryGridFitsItsColumn) {
    Connect(TModelKind::Vi8);
    std::vector<std::string> bad;
    for (TStringGrid* grid : form_->findChildren<TStringGrid*>()) {
        for (int col = 0; col < grid->ColCount(); ++col) {
            if (!grid->IsColShown(col)) continue;
            const int rows = col < grid->FixedCols() && grid->RowCount() <= 64 ? grid->RowCount() : grid->FixedRows();
            for (int row = 0; row < rows; ++row)
                for (const QString& line : grid->Cell(col, row).split(QLatin1Char('\n')))
                    if (CellNeeds(grid, line, true) > grid->ColPixelWidth(col))
                        bad.push_back(grid->objectName().toStdString() + " " + std::to_string(col) + "," +
                                      std::to_string(row) + " \"" + line.toStdString() + "\"");
        }
    }
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}

TEST_F(FitWidestTest, TheKeyCountBoxesHoldTheLongestCount) {
    Connect(TModelKind::Vi8);
    for (const char* name : {"StaticText_KeysCountQD", "StaticText_KeysCount"}) {
        auto* box = Control<QLabel>(name);
        const int needs = QFontMetrics(box->font(), box).horizontalAdvance(QStringLiteral("1000 из 12288")) +
                          2 * box->frameWidth();
        EXPECT_GE(box->minimumWidth(), needs) << name;
    }
    auto* clock = Control<QLabel>("Panel_QDDateTime");
    EXPECT_GE(clock->minimumWidth(),
              QFontMetrics(clock->font(), clock).horizontalAdvance(QStringLiteral("31-12-99 СБ 23:59:59")));
}

// ---- widths in the settings file

class FitDesignUnitsTest : public guitest::TWindowFixture {};

TEST_F(FitDesignUnitsTest, ColumnWidthsAreReadAndWrittenInDesignUnitsAndShownScaled) {
    WriteSettings(QStringLiteral("Col1W=60\nCol2W=40\nCol3W=333\nCol4W=444\nCol5W=55\n"));
    app::TFormMain& form = Open();
    auto* grid = Control<TStringGrid>("SG_Events");
    EXPECT_EQ(grid->ColWidth(2), 333);
    EXPECT_EQ(grid->ColPixelWidth(2), widgets::DesignToPx(grid, 333));
    // Too narrow in the file for a time: wider on screen, the file's value kept.
    EXPECT_GE(grid->ColPixelWidth(0), CellNeeds(grid, QStringLiteral("15-06-21  07:39:36")));
    EXPECT_EQ(grid->ColWidth(0), 60);

    // The user drags the description column 40 pixels wider: the file gets design units.
    form.show();
    form.resize(1280, 720);
    form.ShowTab(app::tabEvents);
    Settle();
    const int shownBefore = grid->ColPixelWidth(2);
    const QRect title = grid->CellRect(2, 0);
    ASSERT_FALSE(title.isEmpty());
    const QPoint edge(title.right() + 1, title.center().y());
    using widgets::test::SendMouse;
    SendMouse(*grid, QEvent::MouseButtonPress, edge);
    SendMouse(*grid, QEvent::MouseMove, edge + QPoint(40, 0), Qt::LeftButton);
    SendMouse(*grid, QEvent::MouseButtonRelease, edge + QPoint(40, 0));
    const int resized = widgets::PxToDesign(grid, shownBefore + 40);
    EXPECT_EQ(form.EventsPage()->ColumnWidth(2), resized);

    form.SaveAll();
    app::TSettingsFile out;
    ASSERT_TRUE(out.Load(files_.Settings()));
    const std::pair<const char*, QString> want[] = {{"Col1W", QStringLiteral("60")},
                                                    {"Col2W", QStringLiteral("40")},
                                                    {"Col3W", QString::number(resized)},
                                                    {"Col4W", QStringLiteral("444")},
                                                    {"Col5W", QStringLiteral("55")}};
    for (const auto& [key, value] : want) EXPECT_EQ(out.Value(QString::fromLatin1(key)), value) << key;
    form.hide();
}

}  // namespace
