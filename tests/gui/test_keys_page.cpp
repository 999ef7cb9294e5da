// The keys tab without a controller: its controls, the columns per model, the
// duplicate count, the cell menus, in-place editing, the list operations and
// the two file formats.
#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/log_windows.h"
#include "keyspage/page_keys.h"
#include "device/qd_model.h"
#include "gui_test_util.h"
#include "keys/key_table.h"
#include "widgets/string_grid.h"

namespace {

using guitest::TWindowFixture;

// Fixture that opens the main window only on first use and reaches the keys tab through it. Its
// helpers count data rows from 0, while the grid's row 0 is the title row.
class KeysPageTest : public TWindowFixture {
protected:
    // Opening once and fixing the clock at 05-03-2021 08:00 before returning lets date menu items
    // and counts be checked against known values; later calls reuse form_.
    app::TKeysPage& Page() {
        if (!form_) {
            Open();
            form_->SetNow([] { return qd::EncodeDateTime(2021, 3, 5, 8, 0); });
        }
        return *form_->KeysPage();
    }
    widgets::TStringGrid& Grid() { return *Page().SG_Keys; }
    // The rows go straight into the table with only the code column set. RefreshList is called
    // once after all of them so the grid and the count label are rebuilt from the table.
    void AddCodes(std::initializer_list<const char*> codes) {
        for (const char* code : codes) {
            qd::TKeyRow row;
            row[qd::kcol::Code] = code;
            Page().Table().AppendRow(row);
        }
        Page().RefreshList();
    }
    // Converts from (data row, column) to the grid's (column, grid row) order. For example,
    // SetCell(0, 8, "1") writes grid cell (8, 1), just under the title row.
    void SetCell(int dataRow, int col, const QString& text) { Grid().SetCell(col, dataRow + 1, text); }
    QString Cell(int dataRow, int col) { return Grid().Cell(col, dataRow + 1); }
    // Matches the caption exactly, including the "(8)   " prefix with its spacing. If no item
    // matches, it records a non-fatal failure and returns nullptr.
    static QAction* Item(QMenu* menu, const QString& caption) {
        for (QAction* a : menu->actions())
            if (a->text() == caption) return a;
        ADD_FAILURE() << "no item " << caption.toStdString();
        return nullptr;
    }
    // Separators become "-" so an expected list can show where the menu is split.
    static QStringList Captions(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    // Reads the "hasErrors" dynamic property of the count label instead of sampling its colour.
    bool CountRed() { return Page().StaticText_KeysCount->property("hasErrors").toBool(); }
};

// Each button is checked by object name for its caption and tooltip. An empty hint means the
// tooltip must be the empty string.
TEST_F(KeysPageTest, ControlsCarryTheirCaptionsAndHints) {
    Page();
    struct TCase {
        const char* name;
        const char* caption;
        const char* hint;
    };
    const TCase buttons[] = {
        {"Btn_KeysSwab", "> <", "перевернуть байты в коде ключа"},
        {"Btn_KeysNew", "+", "Добавить 1 ключ"},
        {"Btn_KeysFromClipboard", "++", "Добавить ключи ..."},
        {"Btn_KeysFromQD", "Из памяти QD", ""},
        {"Btn_KeysToQD", "В память QD", ""},
        {"Btn_KeysQDErase", "Очистить память QD", ""},
        {"Btn_KeysFromFile", "Из файла", ""},
        {"Btn_KeysToFile", "В файл", ""},
        {"Btn_KeysClear", "Очистить", "Очистить список ключей"},
        {"Btn_KeysStop", "Стоп", "Остановить обмен ключами"},
    };
    for (const TCase& c : buttons) {
        auto* b = Control<QPushButton>(c.name);
        // ASSERT stops the test here, so a missing control is never dereferenced below.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.hint)) << c.name;
    }
    EXPECT_EQ(Text("Label20"), QStringLiteral("Ключей в памяти:"));
    EXPECT_EQ(Text("Label21"), QStringLiteral("в списке:"));
    // Until a count has been asked, the controller count shows only "?".
    EXPECT_EQ(Text("StaticText_KeysCountQD"), QStringLiteral("?"));
    EXPECT_EQ(Control<QLabel>("StaticText_KeysCountQD")->toolTip(),
              QStringLiteral("'Двойной клик для подсчёта кол-ва ключей'"));
    EXPECT_EQ(Text("Label5"), QStringLiteral("Двойной клик по серой колонке слева - редактировать, правый клик - меню."));
    EXPECT_EQ(Text("Label_KeyAPB"), QStringLiteral("Запрет двойного прохода (АПБ):"));
    EXPECT_EQ(Control<QToolButton>("Btn_FindKey")->toolTip(), QStringLiteral("Поиск ключа по номеру или части номера"));
    EXPECT_FALSE(Control<QToolButton>("Btn_FindKey")->icon().isNull());
    // Sending needs a connection; Stop needs a run.
    EXPECT_FALSE(Control<QPushButton>("Btn_KeysFromQD")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("Btn_KeysStop")->isEnabled());
    // 26 columns in all. Grid cell (3, 0) is the title of the code column, and column 1 is hidden.
    EXPECT_EQ(Grid().ColCount(), 26);
    EXPECT_EQ(Grid().Cell(3, 0), QStringLiteral("Код ключа"));
    EXPECT_FALSE(Grid().IsColShown(1));
}

TEST_F(KeysPageTest, ColumnsFollowTheModelFamily) {
    Page();
    // Collects the visible columns from 2 to 25; columns 0 and 1 are left out of every expected
    // set.
    auto shownSet = [&] {
        QList<int> shown;
        for (int c = 2; c < 26; ++c)
            if (Grid().IsColShown(c)) shown << c;
        return shown;
    };
    // Columns 10 to 13 report as shown but have width 0, so the loop below checks their width for
    // every model.
    const QList<int> classic = {2, 3, 4, 5, 6, 7, 8, 9, 14};  // 10-13 shown at width 0
    struct TCase {
        uint16_t code;
        QList<int> shown;
    };
    const TCase cases[] = {
        {qd::kCodeQD243, {2, 3, 8, 9, 24, 25}},
        {qd::kCodeAlarmOnly, {2, 3, 15}},
        {0x3320, classic},
        {0x3422, {2, 3, 4, 5, 6, 7, 8, 9, 14, 16, 17, 18, 19, 20, 21, 22, 23}},
    };
    for (const TCase& c : cases) {
        // The same grid is switched from model to model, so each case also proves that columns
        // shown for the previous model are hidden again.
        form_->ApplyModel(c.code, 0, true);
        EXPECT_EQ(shownSet(), c.shown) << std::hex << c.code;
        for (int col = 10; col <= 13; ++col) EXPECT_EQ(Grid().ColWidth(col), 0);
    }
    // Every entry of the type list gets a set that keeps number and code.
    for (const auto& item : qd::TypeList()) {
        // Only the first two visible columns are compared for the remaining type list entries:
        // whatever else a model shows, columns 2 and 3 stay first.
        form_->ApplyModel(item.code, 0, true);
        EXPECT_EQ(shownSet().mid(0, 2), (QList<int>{2, 3})) << std::hex << item.code;
    }
}

// The first two codes differ only in letter case and still count as one code plus one duplicate.
// The empty code is counted separately, so the label shows 3 rows and the box gives 1, 1 and 1.
TEST_F(KeysPageTest, DuplicatesAndRowsWithoutCodeTurnTheCountRed) {
    AddCodes({"00000000000000AB", "00000000000000ab", ""});
    EXPECT_EQ(Text("StaticText_KeysCount"), QStringLiteral("3"));
    EXPECT_TRUE(CountRed());
    EXPECT_EQ(Page().StaticText_KeysCount->toolTip(),
              QStringLiteral("Кол-во ключей в списке (есть ошибки)\nЛевый клик для просмотра информации"));
    // Clicking the count opens an information box. boxes_ records each box as a pair of title and
    // text.
    Page().StaticText_KeysCountClick();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, QStringLiteral("В списке есть ключи с повторяющимся номером или без номера"));
    EXPECT_EQ(boxes_[0].second,
              QStringLiteral("При записи в память QD ключи с одинаковым номером будут перезаписываться.\n"
                             "Ключи с разным номером добавляются в память.\n\n"
                             "Кол-во ключей с разным кодом: 1\nКол-во ключей - дублей: 1\nКол-во ключей без кода: 1"));
    // Clearing the list takes the colour and hint away as well.
    Page().Btn_KeysClearClick();
    // The cleared list shows 0 with the red marker off and the shorter tooltip.
    EXPECT_EQ(Text("StaticText_KeysCount"), QStringLiteral("0"));
    EXPECT_FALSE(CountRed());
    EXPECT_EQ(Page().StaticText_KeysCount->toolTip(), QStringLiteral("Кол-во ключей в списке"));
}

// SelectRows uses grid rows, so 3 to 5 are data rows 2 to 4. The click on grid row 4 lies inside
// that selection, which is why each caption carries "(3)".
TEST_F(KeysPageTest, RowMenuNamesTheSelection) {
    AddCodes({"01", "02", "03", "04", "05", "06"});
    Grid().SelectRows(3, 5);
    QMenu* menu = Page().BuildKeysMenu(0, 4);
    EXPECT_EQ(Captions(menu), (QStringList{"Редактировать ключи (3)", "Установить параметры по умолчанию",
                                           "Удалить ключи (3)", "Удалить ключи (3) только в QD",
                                           "Удалить ключи (3) только из списка", "-", "Сбросить АПБ",
                                           "Прочитать значение АПБ", "Найти в QD"}));
    // With one row selected the edit item drops its count and takes the singular form.
    Grid().SelectRows(2, 2);
    EXPECT_EQ(Captions(Page().BuildKeysMenu(0, 2)).at(0), QStringLiteral("Редактировать ключ"));
    // No items for the columns without a menu.
    for (int col : {1, 2, 3, 15, 24, 25}) EXPECT_TRUE(Page().BuildKeysMenu(col, 2)->isEmpty()) << col;
}

// Bit items OR their value into the cell, grouped items replace each other, and value items write
// the whole number. The same menu object is read after each trigger, so its check marks must
// follow the new cell value.
TEST_F(KeysPageTest, BitOptionAndValueItemsWriteTheCellAndReopenChecked) {
    AddCodes({"01"});
    // The cell starts at 1. Triggering "(8)" gives 1 | 8 = 9, after which both (1) and (8) are
    // checked and (16) is not.
    SetCell(0, 8, QStringLiteral("1"));
    QMenu* menu = Page().BuildKeysMenu(8, 1);
    Item(menu, QStringLiteral("(8)   Поставить блокировку двери"))->trigger();
    EXPECT_EQ(Cell(0, 8), QStringLiteral("9"));
    EXPECT_TRUE(Item(menu, QStringLiteral("(1)   Открыть дверь"))->isChecked());
    EXPECT_TRUE(Item(menu, QStringLiteral("(8)   Поставить блокировку двери"))->isChecked());
    EXPECT_FALSE(Item(menu, QStringLiteral("(16)  Снять блокировку двери"))->isChecked());

    // 37 is 32 + 4 + 1, so "(4)" starts checked. "(2)" is in the same group and replaces it: 37 -
    // 4 + 2 = 35. "(32)" has no group and toggles off: 35 - 32 = 3.
    SetCell(0, 22, QStringLiteral("37"));
    menu = Page().BuildKeysMenu(22, 1);
    EXPECT_TRUE(Item(menu, QStringLiteral("(4)  АПБ - разрешать"))->isChecked());
    Item(menu, QStringLiteral("(2)  АПБ - запрещать"))->trigger();
    EXPECT_EQ(Cell(0, 22), QStringLiteral("35"));
    EXPECT_TRUE(Item(menu, QStringLiteral("(2)  АПБ - запрещать"))->isChecked());
    Item(menu, QStringLiteral("(32) Одноразовый ключ"))->trigger();  // ungrouped: toggles
    EXPECT_EQ(Cell(0, 22), QStringLiteral("3"));

    SetCell(0, 12, QStringLiteral("x"));  // not a number: behaves as 0
    menu = Page().BuildKeysMenu(12, 1);
    EXPECT_TRUE(Item(menu, QStringLiteral("(0)   Никогда"))->isChecked());
    // A value item sets the whole number instead of adding a bit, so the cell becomes exactly 254.
    Item(menu, QStringLiteral("(254) Ключ заблокирован"))->trigger();
    EXPECT_EQ(Cell(0, 12), QStringLiteral("254"));
    // Neither the schedule-number item nor the close item alters the value; the cell still reads
    // 254 after both.
    Item(menu, QStringLiteral("№ сменного графика ..."))->trigger();
    Item(menu, QStringLiteral("<убрать меню>"))->trigger();
    EXPECT_EQ(Cell(0, 12), QStringLiteral("254"));
    // The column 14 menu starts with the close item and a separator, followed by six bit options
    // from 1 to 32.
    EXPECT_EQ(Captions(Page().BuildKeysMenu(14, 1)),
              (QStringList{"<убрать меню>", "-", "(1)  Пускать по выходным", "(2)  Использовать АПБ",
                           "(4)  Права на шлейфы", "(8)  Триггер", "(16) Мягкий АПБ", "(32) Одноразовый ключ"}));
}

TEST_F(KeysPageTest, QD243HasOnlyTheDeleteItems) {
    AddCodes({"01"});
    // For this model the row menu keeps only the three delete items, in singular form, and column
    // 8 gets no menu at all.
    form_->ApplyModel(qd::kCodeQD243, 0, true);
    EXPECT_EQ(Captions(Page().BuildKeysMenu(0, 1)),
              (QStringList{"Удалить ключ", "Удалить ключ только в QD", "Удалить ключ только из списка"}));
    EXPECT_TRUE(Page().BuildKeysMenu(8, 1)->isEmpty());
}

// Two calendar answers are queued, one for each "Выбрать дату ..." case below. The time picker is
// replaced by a lambda that checks it opens at the cell's 08:00 and then answers 13:45.
TEST_F(KeysPageTest, DateItemsWithTheClockAtTheFifthOfMarch) {
    AddCodes({"01"});
    dialogs_->AnswerDate(QDate(2022, 7, 9));
    dialogs_->AnswerDate(QDate(2022, 7, 9));
    Page().SetTimePicker([](const QString& time) -> std::optional<QString> {
        EXPECT_EQ(time, QStringLiteral("08:00"));
        return QStringLiteral("13:45");
    });
    struct TCase {
        const char* before;
        const char* item;
        const char* after;
    };
    // "23:59" is written as 24:00 on the cell's own date and keeps its year width (a two-digit
    // year stays two digits). The "Текущая дата" items take 05-03-2021 from the fixed clock.
    // Picking a date keeps the cell's time, or 00:00 when the cell does not parse.
    const TCase cases[] = {
        {"05-03-2021 08:00", "23:59", "05-03-2021 24:00"},
        {"01-01-10 00:00", "23:59", "01-01-10 24:00"},
        {"05-03-2021 08:00", "00:00", "05-03-2021 00:00"},
        {"17-11-2030 12:00", "Текущая дата и 00:00", "05-03-2021 00:00"},
        {"17-11-2030 12:00", "Текущая дата и 23:59", "05-03-2021 23:59"},
        {"17-11-2030 12:00", "Текущая дата и время", "05-03-2021 08:00"},
        {"", "01-01-10 00:00", "01-01-10 00:00"},
        {"", "31-12-38 23:59", "31-12-38 23:59"},
        {"05-03-2021 24:00", "Выбрать дату ...", "09-07-2022 24:00"},
        {"garbage", "Выбрать дату ...", "09-07-2022 00:00"},
        {"05-03-2021 08:00", "Выбрать время ...", "05-03-2021 13:45"},
    };
    // The menu is rebuilt for every case, so its state comes from the cell text just set.
    for (const TCase& c : cases) {
        SetCell(0, 5, QString::fromUtf8(c.before));
        Item(Page().BuildKeysMenu(5, 1), QString::fromUtf8(c.item))->trigger();
        EXPECT_EQ(Cell(0, 5), QString::fromUtf8(c.after)) << c.item << " on " << c.before;
    }
    // The calendar opened on the cell's date, or on 2010-01-01 for a cell that does not read.
    const auto asked = dialogs_->Asked(app::TDialogKind::Date);
    // One calendar was asked per date-picking case, in case order: first for the cell holding
    // 05-03-2021, then for "garbage".
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].date.initial, QDate(2021, 3, 5));
    EXPECT_EQ(asked[1].date.initial, QDate(2010, 1, 1));
}

// Every case starts from "old", so a refused entry shows up as the unchanged text. Accepted
// entries are normalised: hex goes to upper case, spaces are trimmed, and column 10 gets a plus
// sign.
TEST_F(KeysPageTest, InPlaceEditsRefuseBadInputAndKeepTheCell) {
    AddCodes({"01"});
    struct TCase {
        int col;
        const char* typed;
        const char* stored;  // the old text "old" when refused
    };
    // 17 hex digits are one more than the code holds. 31 February is not a date. 24:00 is accepted
    // but 24:01 is not. 256 is refused in column 6 while 255 is stored in column 22.
    const TCase cases[] = {
        {3, "00ab", "00AB"},
        {3, "ZZ", "old"},
        {3, "00000000000000001", "old"},
        {5, "31-02-2021 10:00", "old"},
        {5, "05-03-2021 24:00", "05-03-2021 24:00"},
        {5, "05-03-2021 24:01", "old"},
        {6, "256", "old"},
        {6, " 12 ", "12"},
        {10, "15", "old"},
        {10, "7", "+7"},
        {22, "255", "255"},
    };
    for (const TCase& c : cases) {
        SetCell(0, c.col, QStringLiteral("old"));
        // Grid row 1 is data row 0, the only row added.
        Grid().CommitEdit(c.col, 1, QString::fromUtf8(c.typed));
        EXPECT_EQ(Cell(0, c.col), QString::fromUtf8(c.stored)) << c.col << " " << c.typed;
    }
    EXPECT_TRUE(Text("Label_Status1").contains(QStringLiteral("Нач.гр.1"))) << Text("Label_Status1").toStdString();
    // The start offset opens without its plus sign, a two-digit year opens expanded, the number is read-only.
    SetCell(0, 10, QStringLiteral("+3"));
    // The editor opens on the text it would accept: "+3" opens as 3, since a typed 7 is stored as
    // "+7".
    EXPECT_EQ(Grid().EditorFor(10, 1).text, QStringLiteral("3"));
    SetCell(0, 4, QStringLiteral("01-01-10 00:00"));
    // The stored two-digit year 10 opens as 2010, the four-digit form the date check above
    // accepts.
    EXPECT_EQ(Grid().EditorFor(4, 1).text, QStringLiteral("01-01-2010 00:00"));
    EXPECT_EQ(Grid().EditorFor(2, 1).kind, widgets::TEditKind::None);
}

// Two clicks create two distinct codes. The number column holds ten digits counted from 0, and
// each code made writes one parity line to the debug log.
TEST_F(KeysPageTest, NewKeysSwabAndDefaults) {
    Page().Btn_KeysNewClick();
    Page().Btn_KeysNewClick();
    EXPECT_EQ(Cell(0, 3), QStringLiteral("0001000000000002"));
    EXPECT_EQ(Cell(1, 3), QStringLiteral("0000000000000102"));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("0000000000"));
    EXPECT_EQ(Cell(1, 2), QStringLiteral("0000000001"));
    EXPECT_EQ(Text("StaticText_KeysCount"), QStringLiteral("2"));
    // The parity of every code made is in the debug log.
    EXPECT_EQ(form_->Form2()->Log()->toPlainText().count(QStringLiteral("WiegandParity:")), 2);
    // Swab reverses the byte order of the 16-digit code: 00 01 00 00 00 00 00 02 becomes 02 00 00
    // 00 00 00 01 00. A second swab restores the original.
    Page().Btn_KeysSwabClick();
    EXPECT_EQ(Cell(0, 3), QStringLiteral("0200000000000100"));
    Page().Btn_KeysSwabClick();
    EXPECT_EQ(Cell(0, 3), QStringLiteral("0001000000000002"));
    SetCell(0, 6, QStringLiteral("77"));
    SetCell(1, 6, QStringLiteral("77"));
    // Grid rows 1 and 2 are both data rows. The menu is built first, as a right click would do,
    // before the default handler runs; the handler resets column 6 in each selected row.
    Grid().SelectRows(1, 2);
    Page().BuildKeysMenu(0, 1);
    Page().MenuKeys_SetDefaultClick();
    EXPECT_EQ(Cell(0, 6), QStringLiteral("0"));
    EXPECT_EQ(Cell(1, 6), QStringLiteral("0"));
}

TEST_F(KeysPageTest, DeletingFromTheList) {
    AddCodes({"01", "01", "03", "04"});
    ASSERT_TRUE(CountRed());
    // A right click outside the selection makes the clicked row the selection.
    Grid().SelectRows(1, 2);
    Page().SG_KeysContextPopup(0, 4, QPoint(10, 10));
    // The popup is hidden so the handler below runs without an open menu.
    Page().KeysMenu()->hide();
    Page().MenuKeys_DelFromListClick();
    EXPECT_EQ(Page().Table().RowCount(), 3u);
    EXPECT_EQ(Cell(2, 3), QStringLiteral("03"));
    // Ctrl+A and "только из списка" empty the list: "0" in the button-face colour.
    Page().SG_KeysKeyDown();
    Page().BuildKeysMenu(0, 1);
    Page().MenuKeys_DelFromListClick();
    EXPECT_EQ(Text("StaticText_KeysCount"), QStringLiteral("0"));
    EXPECT_FALSE(CountRed());
}

// Sorting ignores case: ascending gives 0a, 0B, 0C, although 'B' precedes 'a' in code-point order.
// Descending gives the exact reverse.
TEST_F(KeysPageTest, TitleClickSortsAndReverses) {
    AddCodes({"0B", "0a", "0C"});
    Grid().SortRows(3, Qt::AscendingOrder);
    EXPECT_EQ(Cell(0, 3) + Cell(1, 3) + Cell(2, 3), QStringLiteral("0a0B0C"));
    Grid().SortRows(3, Qt::DescendingOrder);
    EXPECT_EQ(Cell(0, 3) + Cell(1, 3) + Cell(2, 3), QStringLiteral("0C0B0a"));
}

// The hint under the list says "Двойной клик по серой колонке слева": the number
// column must look grey, not like the editable cells beside it, also under a
// theme whose buttons are as white as the cells.
TEST_F(KeysPageTest, TheNumberColumnIsGreyAsTheHintSays) {
    // Setting Button to the Base colour removes any theme difference between the two. The number
    // column must still be painted like the title row and unlike the code cells.
    AddCodes({"4E03001234567803", "4E03001234567903"});
    QPalette white = Grid().palette();
    white.setColor(QPalette::Button, white.color(QPalette::Base));
    Grid().setPalette(white);
    // The window is shown on the keys tab and given 50 ms of events so the grid is painted before
    // it is grabbed.
    form_->resize(1200, 700);
    form_->show();
    form_->PageControl()->setCurrentWidget(&Page());
    guitest::RunEventsFor(50);
    const QImage image = Grid().grab().toImage();
    // Samples two pixels in from the right and top edges, inside the cell rather than on its grid
    // line. An empty rectangle would mean the cell is not visible.
    auto colourAt = [&](int col, int row) {
        const QRect cell = Grid().CellRect(col, row);
        EXPECT_FALSE(cell.isEmpty()) << col << "," << row;
        return image.pixelColor(cell.right() - 2, cell.top() + 2);
    };
    const QColor number = colourAt(0, 1);
    const QColor title = colourAt(0, 0);
    const QColor code = colourAt(qd::kcol::Code, 1);
    EXPECT_EQ(number, title) << number.name().toStdString() << " " << title.name().toStdString();
    EXPECT_NE(number, code) << number.name().toStdString();
    EXPECT_EQ(code, Grid().palette().color(QPalette::Base));
}

// Both saves are given the path without an extension. Filter 0 produces keys.txt and filter 1
// produces keys.csv, each in its own format.
TEST_F(KeysPageTest, BothFileFormatsThroughThePageWithTheFilterDeciding) {
    AddCodes({"4E03001234567803"});
    SetCell(0, 4, QStringLiteral("01-01-2010 00:00"));
    SetCell(0, 5, QStringLiteral("31-12-2099 23:59"));
    const QString base = dir_.path() + QStringLiteral("/keys");
    // Typed without extension: the filter's extension is added, and the filter picks the format.
    dialogs_->AnswerSaveFile(app::TFileChoice{base, 0});
    dialogs_->AnswerSaveFile(app::TFileChoice{base, 1});
    Page().Btn_KeysToFileClick();
    Page().Btn_KeysToFileClick();
    QFile txt(base + QStringLiteral(".txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    // The text format opens with the header line ";QDx_KEYS_v1" and CRLF, then one line per key
    // starting with the code and a comma.
    EXPECT_TRUE(txt.readAll().startsWith(";QDx_KEYS_v1\r\n4E03001234567803,"));
    ASSERT_TRUE(QFile::exists(base + QStringLiteral(".csv")));
    // The open dialog starts in the folder of the file last used.
    Page().Btn_KeysClearClick();
    // Loading after the saves checks that the open dialog starts in the saving folder, and records
    // the dialogs' captions and filter lists.
    dialogs_->AnswerOpenFile(app::TFileChoice{base + QStringLiteral(".csv"), 1});
    Page().Btn_KeysFromFileClick();
    EXPECT_EQ(dialogs_->Asked(app::TDialogKind::OpenFile).at(0).file.directory, dir_.path());
    EXPECT_EQ(dialogs_->Asked(app::TDialogKind::OpenFile).at(0).file.caption, QStringLiteral("Открыть файл ключей"));
    EXPECT_EQ(dialogs_->Asked(app::TDialogKind::SaveFile).at(0).file.caption, QStringLiteral("Сохранить список ключей"));
    EXPECT_EQ(dialogs_->Asked(app::TDialogKind::OpenFile).at(0).file.filters,
              (QStringList{"Текстовые файлы (*.txt)", "Ключи из Zelvar Manager (*.csv)"}));
    ASSERT_EQ(Page().Table().RowCount(), 1u);
    EXPECT_EQ(Cell(0, 3), QStringLiteral("4E03001234567803"));
    // The number column is recomputed from the code on loading; the file does not supply it.
    EXPECT_EQ(Cell(0, 2), QStringLiteral("0012345678"));  // numbers refreshed
    // Through the CSV format the end date comes back with a two-digit year and 00:00 in place of
    // 23:59.
    EXPECT_EQ(Cell(0, 5), QStringLiteral("31-12-99 00:00"));
    EXPECT_EQ(Text("StaticText_KeysCount"), QStringLiteral("1"));
    // The text file read as a personnel file gives nothing; as a text file, the key back.
    dialogs_->AnswerOpenFile(app::TFileChoice{base + QStringLiteral(".txt"), 0});
    Page().Btn_KeysFromFileClick();
    // Loading the text file with filter 0 brings back the full four-digit date and 23:59. The row
    // count stays at 1 here and after each later load, so a file load replaces the list instead of
    // appending to it.
    EXPECT_EQ(Cell(0, 5), QStringLiteral("31-12-2099 23:59"));
    // A refused header: the box, and the table stays.
    WriteFile(base + QStringLiteral("2.txt"), QStringLiteral(";qdx_keys_v1\r\n"));
    dialogs_->AnswerOpenFile(app::TFileChoice{base + QStringLiteral("2.txt"), 0});
    Page().Btn_KeysFromFileClick();
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().first, QStringLiteral("Ошибка"));
    EXPECT_EQ(boxes_.back().second,
              QStringLiteral("Файл \"%1\" не является файлом ключей").arg(base + QStringLiteral("2.txt")));
    EXPECT_EQ(Page().Table().RowCount(), 1u);
    // The text list picked with the personnel filter: refused, the list stays.
    const std::size_t boxCount = boxes_.size();
    dialogs_->AnswerOpenFile(app::TFileChoice{base + QStringLiteral(".txt"), 1});
    Page().Btn_KeysFromFileClick();
    EXPECT_EQ(boxes_.size(), boxCount + 1);
    EXPECT_EQ(Page().Table().RowCount(), 1u);
    // Lines partly skipped: the keys are taken and the messages window counts the rest.
    WriteFile(base + QStringLiteral("3.txt"), QStringLiteral(";QDx_KEYS_v1\r\njunk\r\nmore junk\r\n4E03001234567803,,,,,,,,,,\r\n"));
    dialogs_->AnswerOpenFile(app::TFileChoice{base + QStringLiteral("3.txt"), 0});
    Page().Btn_KeysFromFileClick();
    EXPECT_EQ(boxes_.size(), boxCount + 1);
    EXPECT_EQ(Page().Table().RowCount(), 1u);
    EXPECT_TRUE(form_->FormErrors()->Log()->toPlainText().contains(QStringLiteral("пропущено строк: 2")))
        << form_->FormErrors()->Log()->toPlainText().toStdString();
}

}  // namespace
