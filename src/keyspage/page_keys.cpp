/*
 * Builds the keys page: a flowing bar of counts and buttons, the SG_Keys grid shown through a
 * TKeyTableSource over table_, and the cell context menus that edit bitmask, value and date cells.
 * The grid is created in BuildControls and must exist before the source is attached. A change hook
 * and the pending-rows flush callback keep the list count in counter_ current, recounting fully or
 * only appended rows. menuRow_, menuCol_ and menuPos_ carry the clicked cell from the popup to the
 * item handlers. Device work goes to runs_, which reports back through the qd::IKeyRunHost methods
 * at the end.
 */
#include "keyspage/page_keys.h"

#include <QAction>
#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "keyspage/key_grid_source.h"
#include "app/main_host.h"
#include "keys/key_codes.h"
#include "keys/key_files.h"
#include "keys/key_records.h"
#include "widgets/design_metrics.h"
#include "widgets/fit_layout.h"
#include "widgets/string_grid.h"
#include "widgets/time_picker.h"
#include "widgets/value_label.h"

namespace app {

namespace {

// Short converter from std::string to QString, used for every text that comes from the qd layer.
QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* kCountHint = "Кол-во ключей в списке";
constexpr const char* kCountErrorHint = "Кол-во ключей в списке (есть ошибки)\nЛевый клик для просмотра информации";
// Uses "nn" for minutes because this is a qd::FormatDateTime pattern, not a Qt one.
constexpr const char* kDateCellPattern = "dd-mm-yyyy hh:nn";

// A bit, value or option item of the cell menus.
struct TMenuItem {
    // Bit toggles one bit of the cell, Value replaces the whole value, and Option toggles alone or
    // replaces within its group. Separator and Inert give a divider and a plain item.
    enum Kind { Bit, Value, Option, Separator, Inert } kind;
    int value;
    int group;  // option items: the mask of their group, 0 when ungrouped
    const char* caption;
};

using TItems = std::vector<TMenuItem>;

const TItems kRightsItems = {{TMenuItem::Bit, 1, 0, "(1)  Поставить зону 1"},
                             {TMenuItem::Bit, 2, 0, "(2)  Снять зону 1"},
                             {TMenuItem::Bit, 4, 0, "(4)  Поставить зону 2"},
                             {TMenuItem::Bit, 8, 0, "(8)  Снять зону 2"}};
const TItems kFuncItems = {{TMenuItem::Bit, 1, 0, "(1)   Открыть дверь"},
                           {TMenuItem::Bit, 8, 0, "(8)   Поставить блокировку двери"},
                           {TMenuItem::Bit, 16, 0, "(16)  Снять блокировку двери"},
                           {TMenuItem::Bit, 32, 0, "(32)  Поставить свободный проход"},
                           {TMenuItem::Bit, 64, 0, "(64)  Снять свободный проход"},
                           {TMenuItem::Bit, 128, 0, "(128) Только открыть в любом режиме"}};
const TItems kOffsetItems = {{TMenuItem::Value, 0, 0, "+0"}};
const TItems kSchedItems = {{TMenuItem::Value, 0, 0, "(0)   Никогда"},
                            {TMenuItem::Value, 255, 0, "(255) Всегда"},
                            {TMenuItem::Value, 254, 0, "(254) Ключ заблокирован"},
                            {TMenuItem::Separator, 0, 0, "-"},
                            {TMenuItem::Inert, 0, 0, "№ сменного графика ..."}};
// The classic options byte: its six bits as the editor offers them.
const TItems kClassicOptionItems = {{TMenuItem::Bit, 1, 0, "(1)  Пускать по выходным"},
                                    {TMenuItem::Bit, 2, 0, "(2)  Использовать АПБ"},
                                    {TMenuItem::Bit, 4, 0, "(4)  Права на шлейфы"},
                                    {TMenuItem::Bit, 8, 0, "(8)  Триггер"},
                                    {TMenuItem::Bit, 16, 0, "(16) Мягкий АПБ"},
                                    {TMenuItem::Bit, 32, 0, "(32) Одноразовый ключ"}};
// The items with group 6 cover bits 2 and 4 as three exclusive states: 0, 2 or 4.
const TItems kExtOptionItems = {{TMenuItem::Option, 1, 0, "(1)  Допуск по выходным"},
                                {TMenuItem::Separator, 0, 0, "-"},
                                {TMenuItem::Option, 0, 6, "(0)  АПБ - не использовать"},
                                {TMenuItem::Option, 2, 6, "(2)  АПБ - запрещать"},
                                {TMenuItem::Option, 4, 6, "(4)  АПБ - разрешать"},
                                {TMenuItem::Separator, 0, 0, "-"},
                                {TMenuItem::Option, 32, 0, "(32) Одноразовый ключ"}};
const TItems kReaderItems = {{TMenuItem::Bit, 1, 0, "(1)  Считыватель 1"},
                             {TMenuItem::Bit, 2, 0, "(2)  Считыватель 2"},
                             {TMenuItem::Bit, 4, 0, "(4)  Считыватель 4"},
                             {TMenuItem::Bit, 8, 0, "(8)  Считыватель 8"}};
const TItems kExtFuncItems = {{TMenuItem::Bit, 1, 0, "(1)  Открыть дверь"},
                              {TMenuItem::Bit, 2, 0, "(2)  Поставить зону на охрану"},
                              {TMenuItem::Bit, 4, 0, "(4)  Снять зону с охраны"},
                              {TMenuItem::Bit, 8, 0, "(8)  Поставить блокировку двери"},
                              {TMenuItem::Bit, 16, 0, "(16) Снять блокировку двери"},
                              {TMenuItem::Bit, 32, 0, "(32) Поставить свободный проход"},
                              {TMenuItem::Bit, 64, 0, "(64) Снять свободный проход"}};

// Maps raw grid column numbers to their menu item list. Any other column, such as 15, has no value
// menu and returns nullptr.
const TItems* ItemsForColumn(int col) {
    switch (col) {
    case 6: case 7: return &kRightsItems;
    case 8: case 9: return &kFuncItems;
    case 10: case 11: return &kOffsetItems;
    case 12: case 13: case 20: case 21: return &kSchedItems;
    case 14: return &kClassicOptionItems;
    case 22: case 23: return &kExtOptionItems;
    case 16: case 17: return &kReaderItems;
    case 18: case 19: return &kExtFuncItems;
    default: return nullptr;
    }
}

// Text that is not a number counts as 0: "" gives 0 and " 12 " gives 12.
int CellValue(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// "DD-MM-YYYY HH:MM" (or a two-digit year; "24:00" the end of the day) as a
// date and the time text after the blank.
std::optional<std::pair<QDate, QString>> ParseDateCell(const QString& cell) {
    static const QRegularExpression re(QStringLiteral("^(\\d{2})-(\\d{2})-(\\d{2}|\\d{4}) (\\d{2}):(\\d{2})$"));
    const auto m = re.match(cell.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    // A two-digit year means 20yy. For example, "05-03-24 12:30" gives 5 March 2024 with the time
    // text "12:30".
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2) year += 2000;
    const QDate date(year, m.captured(2).toInt(), m.captured(1).toInt());
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt();
    // Accepts "24:00" but rejects "24:01", "23:60" and dates that do not exist, such as
    // "31-02-2024".
    if (!date.isValid() || minute > 59 || hour > 24 || (hour == 24 && minute != 0)) return std::nullopt;
    return std::make_pair(date, m.captured(4) + QLatin1Char(':') + m.captured(5));
}

}  // namespace

// runs_ gets this page as its host and the same table_ the grid shows.
TKeysPage::TKeysPage(IMainHost& host, TPendingRows& pending, QWidget* parent)
    : TMainPage(host, QStringLiteral("TabSheet_Keys"), parent), pending_(pending), runs_(*this, table_) {
    // Held as a replaceable function, so MenuKeys_OnSelectTime only calls through this member.
    timePicker_ = [this](const QString& time) { return widgets::TTimePicker::Pick(time, this); };
    BuildControls();
    // BuildControls must run first, because SG_Keys and its model are created there.
    source_ = std::make_unique<TKeyTableSource>(table_, *SG_Keys->GridModel());
    pending_.SetGrid(SG_Keys);
    source_->SetChangeHook([this](const qd::TKeyTableChange& change) {
        using K = qd::TKeyTableChange::Kind;
        // Appended rows are counted incrementally by OnRowsFlushed or by an explicit RefreshList,
        // so they neither drop a compare nor mark the count stale.
        if (change.kind == K::RowsAppended) return;
        // The marks of a compare belong to the rows as they were; the key
        // numbers are derived from the codes and change nothing.
        if (compare_ && (change.kind != K::CellsChanged || change.firstCol != qd::kcol::Number ||
                         change.lastCol != qd::kcol::Number))
            DropCompare();
        // A cell change whose column range does not include the code column cannot affect the
        // count. Only row removals, resets and code edits mark it stale.
        if (change.kind == K::CellsChanged && (change.firstCol > qd::kcol::Code || change.lastCol < qd::kcol::Code))
            return;
        countStale_ = true;
    });
    // Every flush of read rows updates the count and the key numbers.
    pending_.SetAfterFlush([this] { OnRowsFlushed(); });
    // The start-up column set, until the first model change.
    for (int c = qd::kcol::Number; c < qd::kKeyColumnCount; ++c)
        SG_Keys->SetColHidden(c, !qd::kKeyColumns[static_cast<std::size_t>(c)].shownAtStart);
    // The record column stays in the model but gets zero width.
    SG_Keys->SetColWidth(qd::kcol::Record, 0);
    UpdateSendButtons();
    // Fills the count label before any flush or change arrives.
    Recount();
}

TKeysPage::~TKeysPage() {
    // Detaches the pending-rows store from the grid and the flush callback, so it cannot call into
    // a destroyed page.
    pending_.SetGrid(nullptr);
    pending_.SetAfterFlush({});
}

void TKeysPage::BuildControls() {
    // The counts and buttons wrap onto more lines on a narrow screen, so the file
    // buttons at the end stay in the window.
    auto* top = new widgets::TFlowLayout;
    // Every label goes into the top flow layout. value selects a TValueLabel, which the
    // static_casts below rely on.
    auto label = [&](const char* name, const QString& text, bool value = false) {
        QLabel* l = value ? new widgets::TValueLabel(text, this) : new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        top->addWidget(l);
        return l;
    };
    auto sunken = [&](const char* name, const QString& text, const QString& hint) {
        QLabel* l = label(name, text, true);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Room for the longest count ("12288 из 12288"), whatever the font.
        widgets::FitMinimumWidth(l, 60, {QStringLiteral("00000 из 00000")});
        l->setToolTip(hint);
        l->setAutoFillBackground(true);
        // QLabel has no click signal, so eventFilter turns left presses on these labels into
        // clicks.
        l->installEventFilter(this);
        return l;
    };
    auto button = [&](const char* name, const QString& caption, const QString& hint, void (TKeysPage::*slot)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // An empty hint leaves the button without a tooltip.
        if (!hint.isEmpty()) b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, slot);
        top->addWidget(b);
        return b;
    };
    Label20 = label("Label20", QStringLiteral("Ключей в памяти:"));
    StaticText_KeysCountQD = sunken("StaticText_KeysCountQD", QStringLiteral("?"),
                                    QStringLiteral("'Двойной клик для подсчёта кол-ва ключей'"));
    Label21 = label("Label21", QStringLiteral("в списке:"));
    StaticText_KeysCount = sunken("StaticText_KeysCount", QStringLiteral("0"), QLatin1String(kCountHint));
    StaticText_KeysCount->setToolTip(QString::fromUtf8(kCountHint));
    // Safe to cast because sunken always creates its label with value set to true.
    widgets::SetValueCaption(static_cast<widgets::TValueLabel*>(StaticText_KeysCountQD), Label20->text());
    widgets::SetValueCaption(static_cast<widgets::TValueLabel*>(StaticText_KeysCount), QStringLiteral("Ключей в списке"));
    Label20->setBuddy(StaticText_KeysCountQD);
    Label21->setBuddy(StaticText_KeysCount);
    Btn_KeysSwab = button("Btn_KeysSwab", QStringLiteral("> <"), QStringLiteral("перевернуть байты в коде ключа"),
                          &TKeysPage::Btn_KeysSwabClick);
    Btn_KeysNew = button("Btn_KeysNew", QStringLiteral("+"), QStringLiteral("Добавить 1 ключ"),
                         &TKeysPage::Btn_KeysNewClick);
    Btn_KeysFromClipboard = button("Btn_KeysFromClipboard", QStringLiteral("++"),
                                   QStringLiteral("Добавить ключи ..."), &TKeysPage::Btn_KeysAdd);
    Btn_FindKey = new QToolButton(this);
    Btn_FindKey->setObjectName(QStringLiteral("Btn_FindKey"));
    Btn_FindKey->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    Btn_FindKey->setToolTip(QStringLiteral("Поиск ключа по номеру или части номера"));
    Btn_FindKey->setAccessibleName(QStringLiteral("Поиск ключа по номеру или части номера"));
    connect(Btn_FindKey, &QToolButton::clicked, this, &TKeysPage::Btn_FindKeyClick);
    top->addWidget(Btn_FindKey);
    Btn_KeysFromQD = button("Btn_KeysFromQD", QStringLiteral("Из памяти QD"), {}, &TKeysPage::Btn_KeysFromQDClick);
    Btn_KeysToQD = button("Btn_KeysToQD", QStringLiteral("В память QD"), {}, &TKeysPage::Btn_KeysToQDClick);
    Btn_KeysQDErase = button("Btn_KeysQDErase", QStringLiteral("Очистить память QD"), {},
                             &TKeysPage::Btn_KeysQDEraseClick);
    Btn_KeysCompare = button("Btn_KeysCompare", QStringLiteral("Сравнить с QD"),
                             QStringLiteral("Прочитать ключи из памяти QD и сравнить их со списком, не меняя список"),
                             &TKeysPage::Btn_KeysCompareClick);
    Btn_KeysWriteDiff = button("Btn_KeysWriteDiff", QStringLiteral("Записать только различия"),
                               QStringLiteral("Записать в память QD ключи, которых там нет или которые отличаются"),
                               &TKeysPage::Btn_KeysWriteDiffClick);
    for (QPushButton* b : {Btn_KeysCompare, Btn_KeysWriteDiff}) {
        b->setAccessibleName(b->text());
        b->setAccessibleDescription(b->toolTip());
    }
    Btn_KeysStop = button("Btn_KeysStop", QStringLiteral("Стоп"), QStringLiteral("Остановить обмен ключами"),
                          &TKeysPage::Btn_KeysStopClick);
    // Stays disabled until RunningChanged reports a run.
    Btn_KeysStop->setEnabled(false);
    Btn_KeysFromFile = button("Btn_KeysFromFile", QStringLiteral("Из файла"), {}, &TKeysPage::Btn_KeysFromFileClick);
    Btn_KeysToFile = button("Btn_KeysToFile", QStringLiteral("В файл"), {}, &TKeysPage::Btn_KeysToFileClick);
    Btn_KeysClear = button("Btn_KeysClear", QStringLiteral("Очистить"), QStringLiteral("Очистить список ключей"),
                           &TKeysPage::Btn_KeysClearClick);

    SG_Keys = new widgets::TStringGrid(QStringLiteral("SG_Keys"), this);
    // The column count and captions both come from qd::kKeyColumns, so grid columns match table
    // columns by index.
    SG_Keys->SetColCount(qd::kKeyColumnCount);
    SG_Keys->SetFixedCols(qd::kKeyFixedColumns);
    SG_Keys->SetFixedRows(1);
    QStringList titles;
    for (const auto& info : qd::kKeyColumns) titles << QString::fromUtf8(info.caption);
    SG_Keys->SetTitles(titles);
    SG_Keys->SetRowNumbering(true);
    SG_Keys->SetRowSelect(true);
    SG_Keys->SetRangeSelect(true);
    SG_Keys->SetEditable(true);
    SG_Keys->SetColSizing(true);
    SG_Keys->SetTitleClickSorts(true);
    // Key numbers are derived from the codes, so the Number column cannot be edited.
    SG_Keys->SetColReadOnly(qd::kcol::Number, true);
    SG_Keys->SetColWidth(qd::kcol::Code, 130);
    SG_Keys->SetColWidth(qd::kcol::Number, 90);
    SG_Keys->SetColWidth(qd::kcol::ValidFrom, 110);
    SG_Keys->SetColWidth(qd::kcol::ValidTo, 110);
    for (const int col : {qd::kcol::ValidFrom, qd::kcol::ValidTo})
        SG_Keys->SetColContent(col, {QStringLiteral("31-12-2099 23:59")});
    SG_Keys->SetColContent(qd::kcol::Code, {QStringLiteral("DDDDDDDDDDDDDDDD"), QStringLiteral("0000000000000000")});
    // The row numbers of the fixed column are not measured one by one (the list is long).
    SG_Keys->SetColContent(0, {QStringLiteral("888888")});
    SG_Keys->setContextMenuPolicy(Qt::CustomContextMenu);
    SG_Keys->SetEditorHook([this](int col, int, widgets::TCellEditor& editor) {
        // Converts the stored cell text into the editor's form, such as a four-digit year or an
        // offset without "+".
        editor.text = EditorText(col, editor.text);
        if (col == qd::kcol::ValidFrom || col == qd::kcol::ValidTo) {
            editor.inputMask = QStringLiteral("99-99-9999 99:99;_");
        } else if ((col >= qd::kcol::Rights1 && col <= qd::kcol::Func2) ||
                   (col >= qd::kcol::Sched1 && col <= qd::kcol::Options)) {
            // Rights, functions, schedules and options take up to three digits. CommitText limits
            // them to 0 to 255.
            editor.inputMask = widgets::InputMaskFromEditMask(QStringLiteral("099"));
        } else if (col == qd::kcol::Offset1 || col == qd::kcol::Offset2) {
            editor.inputMask = widgets::InputMaskFromEditMask(QStringLiteral("09"));
        }
    });
    // Whatever CommitText returns is what the cell keeps: the normalised value, or the old text
    // when input is refused.
    SG_Keys->SetCommitHook([this](int col, int row, const QString& text) { return CommitText(col, row, text); });
    connect(SG_Keys, &widgets::TStringGrid::cellEdited, this,
            [this](int col, int row, const QString&) { SG_KeysEditingDone(col, row); });
    connect(SG_Keys, &widgets::TStringGrid::cellDoubleClicked, this, &TKeysPage::SG_KeysDblClick);
    connect(SG_Keys, &widgets::TStringGrid::cellContextMenuRequested, this, &TKeysPage::SG_KeysContextPopup);
    // Bulk removals set bulk_ so that the page recounts once afterwards instead of once per
    // removal signal.
    connect(SG_Keys->GridModel(), &QAbstractItemModel::rowsRemoved, this, [this] {
        if (!bulk_) Recount();
    });
    auto* selectAll = new QAction(SG_Keys);
    selectAll->setObjectName(QStringLiteral("SG_KeysSelectAll"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    // With WidgetShortcut, Ctrl+A selects all rows only while the grid has focus.
    selectAll->setShortcutContext(Qt::WidgetShortcut);
    connect(selectAll, &QAction::triggered, this, &TKeysPage::SG_KeysKeyDown);
    SG_Keys->addAction(selectAll);

    PopupMenu_Keys = new QMenu(this);
    PopupMenu_Keys->setObjectName(QStringLiteral("PopupMenu_Keys"));

    Label5 = new QLabel(QStringLiteral("Двойной клик по серой колонке слева - редактировать, правый клик - меню."), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label_KeyAPB = new QLabel(QStringLiteral("Запрет двойного прохода (АПБ):"), this);
    Label_KeyAPB->setObjectName(QStringLiteral("Label_KeyAPB"));
    Label_KeyAPB->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label5);
    bottom->addStretch(1);
    bottom->addWidget(Label_KeyAPB);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(SG_Keys, 1);
    layout->addLayout(bottom);
}

bool TKeysPage::eventFilter(QObject* watched, QEvent* event) {
    // Only a left press counts as a click. Right and middle presses fall through.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == StaticText_KeysCount) StaticText_KeysCountClick();
        if (watched == StaticText_KeysCountQD) StaticText_KeysCountQDClick();
    }
    // The event is always passed on, so the labels still get their normal handling.
    return TMainPage::eventFilter(watched, event);
}

// ---- Model, connection, counts ----------------------------------------------------

bool TKeysPage::IsQD243() const { return host_.Model().Caps(qd::cap_Family) == -2; }

void TKeysPage::RebuildForModel() {
    // The family and key write variant come from the model's capabilities and decide which columns
    // are shown.
    const int family = host_.Model().Caps(qd::cap_Family);
    const bool extended = host_.Model().Caps(qd::cap_KeyWriteVariant) == 1;
    auto shown = [&](int c) {
        if (c == qd::kcol::Number || c == qd::kcol::Code) return true;
        switch (family) {
        // For example, family 1 shows Number, Code and columns 8 to 14. The extended columns 16 to
        // 23 appear only for families 2, 4 and 5 with write variant 1.
        case -2: return c == 8 || c == 9 || c == 24 || c == 25;
        case 0: return c == 15;
        case 1: return c >= 8 && c <= 14;
        case 2: case 4: case 5: return (c >= 4 && c <= 14) || (extended && c >= 16 && c <= 23);
        default: return c >= 4 && c <= 14;
        }
    };
    for (int c = qd::kcol::Number; c < qd::kKeyColumnCount; ++c) {
        SG_Keys->SetColHidden(c, !shown(c));
        // Offset and schedule columns are shown but start at zero width on every rebuild.
        if (c >= qd::kcol::Offset1 && c <= qd::kcol::Sched2) SG_Keys->SetColWidth(c, 0);
    }
    UpdateSendButtons();
}

void TKeysPage::ConnectionChanged(bool) { UpdateSendButtons(); }

void TKeysPage::UpdateSendButtons() {
    const bool on = host_.IsConnected();
    // These buttons need the device, so they follow the connection state. The compare buttons are
    // updated by their own rule.
    for (QPushButton* b : {Btn_KeysFromQD, Btn_KeysToQD, Btn_KeysQDErase}) b->setEnabled(on);
    UpdateCompareButtons();
}

void TKeysPage::Recount() {
    // A full count from scratch, which also clears any stale mark left by the change hook.
    counter_.Reset(table_);
    countStale_ = false;
    ShowCount();
}

// Rows read were appended: count and number only those, unless the list
// changed otherwise since the last count.
void TKeysPage::OnRowsFlushed() {
    // If rows were removed, reset or had codes edited since the last count, the incremental count
    // would be wrong, so everything is recounted and renumbered.
    if (countStale_) {
        RefreshList();
        return;
    }
    // Remembers where counting stopped. For example, with 100 rows counted and 50 read, rows 100
    // to 149 are counted and numbered from 100.
    const std::size_t first = counter_.CountedRows();
    counter_.AddNewRows(table_);
    ShowCount();
    qd::RefreshKeyNumbers(table_, first);
}

void TKeysPage::ShowCount() {
    counts_ = counter_.Counts();
    StaticText_KeysCount->setText(QString::number(counts_.rows));
    QPalette palette = StaticText_KeysCount->palette();
    // A red background signals duplicate or bad keys. Otherwise the label takes the button colour.
    const QColor colour = counts_.HasErrors() ? QColor(Qt::red) : palette.color(QPalette::Button);
    palette.setColor(QPalette::Window, colour);
    StaticText_KeysCount->setPalette(palette);
    // Exposes the error state as a dynamic property as well as through the colour and tooltip.
    StaticText_KeysCount->setProperty("hasErrors", counts_.HasErrors());
    StaticText_KeysCount->setToolTip(QString::fromUtf8(counts_.HasErrors() ? kCountErrorHint : kCountHint));
}

void TKeysPage::RefreshList() {
    Recount();
    // Renumbers every row after the count.
    qd::RefreshKeyNumbers(table_);
}

void TKeysPage::TabSheet_KeysShow() {
    // A compare step whose run ended unseen while another page was in front.
    if (!runs_.Running()) compareStep_ = TCompareStep::None;
    // The list may have changed while the page was hidden, so it is recounted on every show.
    Recount();
    StaticText_KeysCountQD->setText(QStringLiteral("?"));
    // The device count is asked for automatically only when connected and not on IsQD243. There it
    // is started by a click on the label, because it can take minutes.
    if (!IsQD243() && host_.IsConnected()) runs_.RequestCount();
}

// Forwards the reason a queued request was dropped to runs_ as a std::string.
void TKeysPage::QueueDropped(const QString& reason) { runs_.Dropped(reason.toStdString()); }

void TKeysPage::StaticText_KeysCountClick() {
    Recount();
    // The duplicates report appears only when the fresh count found errors.
    if (counts_.HasErrors())
        host_.Dialogs().Information(QString::fromUtf8(qd::kDuplicatesCaption), Q(qd::DuplicatesText(counts_)));
}

void TKeysPage::StaticText_KeysCountDblClick() { StaticText_KeysCountClick(); }

// ---- List operations ------------------------------------------------------------------

void TKeysPage::Btn_KeysNewClick() {
    // The parity of the code made goes to the debug log, as every code the program makes.
    table_.AppendRow(qd::MakeNewKeyRow(static_cast<uint32_t>(table_.RowCount()),
                                       [this](const std::string& line) { host_.DebugLog(QString::fromStdString(line)); }));
    // The append is ignored by the change hook, so the count and numbers are refreshed explicitly.
    RefreshList();
}

void TKeysPage::Btn_KeysAdd() { emit readerDialogRequested(); }
void TKeysPage::Btn_FindKeyClick() { emit searchDialogRequested(); }

void TKeysPage::Btn_KeysClearClick() {
    table_.Clear();
    Recount();
}

// Rewrites the code cells in place. The change hook marks the count stale when code cells change.
void TKeysPage::Btn_KeysSwabClick() { qd::ReverseKeyCodes(table_); }

void TKeysPage::SG_KeysDblClick(int col, int row) {
    // Only the grey column 0 of a data row opens the editor. menuRow_ is set so later menu items
    // refer to the same row.
    if (col != 0 || row < SG_Keys->FixedRows()) return;
    menuRow_ = row;
    emit editorRequested(row);
}

void TKeysPage::SG_KeysKeyDown() {
    // Selects from the first data row to the last grid row. An empty list selects nothing.
    if (SG_Keys->DataRowCount() > 0) SG_Keys->SelectRows(SG_Keys->FixedRows(), SG_Keys->RowCount() - 1);
}

void TKeysPage::SG_KeysEditingDone(int, int) { RefreshList(); }

QString TKeysPage::EditorText(int col, const QString& cell) const {
    // Stored offsets read "+3", while the editor takes only the digits "3".
    if (col == qd::kcol::Offset1 || col == qd::kcol::Offset2)
        return cell.startsWith(QLatin1Char('+')) ? cell.mid(1) : cell;
    if (col == qd::kcol::ValidFrom || col == qd::kcol::ValidTo) {
        // The editor has a four-digit year; a two-digit one opens as 20yy.
        static const QRegularExpression shortYear(QStringLiteral("^(\\d{2}-\\d{2}-)(\\d{2})( .*)$"));
        const auto m = shortYear.match(cell);
        // For example, "01-01-10 00:00" opens as "01-01-2010 00:00".
        if (m.hasMatch()) return m.captured(1) + QStringLiteral("20") + m.captured(2) + m.captured(3);
    }
    return cell;
}

QString TKeysPage::CommitText(int col, int row, const QString& typed) {
    const QString old = SG_Keys->Cell(col, row);
    // Surrounding blanks are trimmed before checking, and a refused entry shows a status message
    // and keeps the old text.
    const QString text = typed.trimmed();
    auto refuse = [&] {
        host_.ShowStatus(2, QStringLiteral("Неверное значение в колонке \"%1\": \"%2\"")
                                .arg(QString::fromUtf8(qd::kKeyColumns[static_cast<std::size_t>(col)].caption), text));
        return old;
    };
    if (col == qd::kcol::Code) {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{0,16}$"));
        if (!hex.match(text).hasMatch()) return refuse();
        // Up to 16 hex digits, stored in upper case: "ab12" becomes "AB12". An empty code also
        // passes.
        return text.toUpper();
    }
    if (col == qd::kcol::ValidFrom || col == qd::kcol::ValidTo) {
        if (!ParseDateCell(text)) return refuse();
        // Date cells keep the typed text once it parses, whatever its year length.
        return text;
    }
    const auto form = qd::kKeyColumns[static_cast<std::size_t>(col)].form;
    if (form == qd::TKeyValueForm::StartOffset) {
        bool ok = false;
        const int v = (text.startsWith(QLatin1Char('+')) ? text.mid(1) : text).toInt(&ok);
        if (!ok || v < 0 || v > 14) return refuse();
        // For example, "7" and "+7" both store "+7", while "15" or "-1" are refused.
        return QStringLiteral("+") + QString::number(v);
    }
    if (form == qd::TKeyValueForm::Decimal) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok || v < 0 || v > 255) return refuse();
        // Normalises the number, so "007" stores "7".
        return QString::number(v);
    }
    return text;
}

// ---- Context menu ---------------------------------------------------------------------

QList<int> TKeysPage::MenuRows() const {
    QList<int> rows;
    // Converts grid rows to data rows by subtracting the header rows: grid row 5 becomes data row
    // 4 with one fixed row.
    for (int r : SG_Keys->SelectedRows()) rows << r - SG_Keys->FixedRows();
    // Without a selection, the row of the last click is used.
    if (rows.isEmpty() && menuRow_ >= SG_Keys->FixedRows()) rows << menuRow_ - SG_Keys->FixedRows();
    return rows;
}

QMenu* TKeysPage::BuildKeysMenu(int col, int row) {
    // The menu is rebuilt from one of its own items' handlers: the old items
    // go later, not under the running handler.
    for (QAction* old : PopupMenu_Keys->actions()) {
        PopupMenu_Keys->removeAction(old);
        old->deleteLater();
    }
    // Handlers read the clicked cell back through menuRow_ and menuCol_, not from the menu.
    menuRow_ = row;
    menuCol_ = col;
    auto add = [&](const QString& caption, const char* name, void (TKeysPage::*slot)()) {
        QAction* a = PopupMenu_Keys->addAction(caption);
        if (name) a->setObjectName(QLatin1String(name));
        if (slot) connect(a, &QAction::triggered, this, slot);
        return a;
    };
    const int n = static_cast<int>(SG_Keys->SelectedRows().size());
    // Captions name one key or the number selected, for example " ключи (3)".
    const QString suffix = n > 1 ? QStringLiteral(" ключи (%1)").arg(n) : QStringLiteral(" ключ");
    if (col == 0) {
        if (!IsQD243()) {
            add(QStringLiteral("Редактировать") + suffix, "MenuKeys_Edit", &TKeysPage::MenuKeys_EditClick);
            add(QStringLiteral("Установить параметры по умолчанию"), "MenuKeys_SetDefault",
                &TKeysPage::MenuKeys_SetDefaultClick);
        }
        QAction* del = add(QStringLiteral("Удалить") + suffix, "MenuKeys_Del", &TKeysPage::MenuKeys_DelClick);
        QAction* delQd = add(QStringLiteral("Удалить") + suffix + QStringLiteral(" только в QD"), "MenuKeys_DelFromQD",
                             &TKeysPage::MenuKeys_DelFromQDClick);
        add(QStringLiteral("Удалить") + suffix + QStringLiteral(" только из списка"), "MenuKeys_DelFromList",
            &TKeysPage::MenuKeys_DelFromListClick);
        // Deleting from the device needs a connection. Removing from the list only is always
        // enabled.
        del->setEnabled(host_.IsConnected());
        delQd->setEnabled(host_.IsConnected());
        if (!IsQD243()) {
            PopupMenu_Keys->addSeparator();
            for (QAction* a : {add(QStringLiteral("Сбросить АПБ"), "MenuKeys_ResetAPB", &TKeysPage::MenuKeys_ResetAPBClick),
                               add(QStringLiteral("Прочитать значение АПБ"), "MenuKeys_GetAPB",
                                   &TKeysPage::MenuKeys_GetAPBClick),
                               add(QStringLiteral("Найти в QD"), "MenuKeys_FindInQD", &TKeysPage::MenuKeys_FindInQDClick)})
                a->setEnabled(host_.IsConnected());
        }
        return PopupMenu_Keys;
    }
    // On IsQD243 only column 0 has a menu. The empty menu is never shown.
    if (IsQD243()) return PopupMenu_Keys;
    if (col == qd::kcol::ValidFrom || col == qd::kcol::ValidTo) {
        add(QStringLiteral("<убрать меню>"), "MenuKeys_Close", nullptr);
        PopupMenu_Keys->addSeparator();
        add(QStringLiteral("Выбрать дату ..."), "MenuKeys_OnSelectDate", &TKeysPage::MenuKeys_OnSelectDate);
        add(QStringLiteral("Выбрать время ..."), "MenuKeys_OnSelectTime", &TKeysPage::MenuKeys_OnSelectTime);
        add(QStringLiteral("Текущая дата и 00:00"), "MenuKeys_OnNow0000", &TKeysPage::MenuKeys_OnNow0000);
        add(QStringLiteral("Текущая дата и 23:59"), "MenuKeys_OnNow2359", &TKeysPage::MenuKeys_OnNow2359);
        add(QStringLiteral("Текущая дата и время"), "MenuKeys_OnNow", &TKeysPage::MenuKeys_OnNow);
        add(QStringLiteral("00:00"), "MenuKeys_On0000", &TKeysPage::MenuKeys_On0000);
        add(QStringLiteral("23:59"), "MenuKeys_On2359", &TKeysPage::MenuKeys_On2359);
        add(QStringLiteral("01-01-10 00:00"), "MenuKeys_On01012010_0000", &TKeysPage::MenuKeys_On01012010_0000);
        add(QStringLiteral("31-12-38 23:59"), "MenuKeys_On31122038_2359", &TKeysPage::MenuKeys_On31122038_2359);
        return PopupMenu_Keys;
    }
    const TItems* items = ItemsForColumn(col);
    if (!items) return PopupMenu_Keys;
    // The current cell value decides which items start checked.
    const int v = CellValue(MenuCell());
    add(QStringLiteral("<убрать меню>"), "MenuKeys_Close", nullptr);
    PopupMenu_Keys->addSeparator();
    for (const TMenuItem& item : *items) {
        const QString caption = QString::fromUtf8(item.caption);
        switch (item.kind) {
        case TMenuItem::Separator: PopupMenu_Keys->addSeparator(); break;
        case TMenuItem::Inert: add(caption, "MenuKeys_OnSchSelect", &TKeysPage::MenuKeys_OnSchSelect); break;
        case TMenuItem::Bit: {
            QAction* a = add(caption, nullptr, &TKeysPage::MenuKeys_OnMaskX);
            a->setCheckable(true);
            // For example, a rights cell of "9" checks items 1 and 8.
            a->setChecked((v & item.value) != 0);
            a->setData(item.value);
            break;
        }
        case TMenuItem::Value: {
            QAction* a = add(caption, nullptr, &TKeysPage::MenuKeys_OnValX);
            a->setCheckable(true);
            a->setChecked(v == item.value);
            a->setData(item.value);
            break;
        }
        case TMenuItem::Option: {
            QAction* a = add(caption, nullptr, &TKeysPage::MenuKeys_OnOptX);
            a->setCheckable(true);
            // With group 6 and a cell value of 3, (3 & 6) is 2, so item 2 is checked and item 0 is
            // not. Ungrouped item 1 is checked since 3 & 1 is non-zero.
            a->setChecked((item.group != 0 && (v & item.group) == item.value) || (v & item.value) != 0);
            a->setData(item.value);
            // The group mask rides on the action so MenuKeys_OnOptX can tell a grouped item from a
            // toggle.
            a->setProperty("group", item.group);
            break;
        }
        }
    }
    return PopupMenu_Keys;
}

void TKeysPage::SG_KeysContextPopup(int col, int row, const QPoint& globalPos) {
    // Header rows, rows past the end and negative columns get no menu.
    if (row < SG_Keys->FixedRows() || row >= SG_Keys->RowCount() || col < 0) return;
    // A right click outside the selection selects the clicked row, so the
    // selection-wide items act on what the user sees chosen.
    if (!SG_Keys->SelectedRows().contains(row)) SG_Keys->SelectRows(row, row);
    // Kept so ReopenMenu can show the rebuilt menu at the same place.
    menuPos_ = globalPos;
    BuildKeysMenu(col, row);
    // Columns with no items leave the menu empty, so nothing pops up.
    if (!PopupMenu_Keys->isEmpty()) PopupMenu_Keys->popup(globalPos);
}

QString TKeysPage::MenuCell() const { return SG_Keys->Cell(menuCol_, menuRow_); }

void TKeysPage::SetMenuCell(const QString& text) {
    // Does nothing until a data cell has been clicked, so handlers never write into a header row.
    if (menuRow_ < SG_Keys->FixedRows() || menuCol_ < 0) return;
    SG_Keys->SetCell(menuCol_, menuRow_, text);
}

void TKeysPage::ReopenMenu() {
    BuildKeysMenu(menuCol_, menuRow_);
    // The popup waits for the next turn of the event loop, after the triggering handler returns.
    // Tying the timer to the menu drops it if the menu is gone.
    QTimer::singleShot(0, PopupMenu_Keys, [menu = PopupMenu_Keys, pos = menuPos_] {
        if (!menu->isEmpty()) menu->popup(pos);
    });
}

void TKeysPage::MenuKeys_OnMaskX() {
    auto* a = qobject_cast<QAction*>(sender());
    if (!a) return;
    const int bit = a->data().toInt();
    const int v = CellValue(MenuCell());
    // Toggles the item's bit. With bit 8, a value of 9 becomes 1 and a value of 1 becomes 9.
    SetMenuCell(QString::number((v & bit) != 0 ? (v & ~bit) : (v | bit)));
    // The menu reopens with the new check marks, so several bits can be changed in a row.
    ReopenMenu();
}

void TKeysPage::MenuKeys_OnValX() {
    auto* a = qobject_cast<QAction*>(sender());
    if (!a) return;
    SetMenuCell(QString::number(a->data().toInt()));
    ReopenMenu();
}

void TKeysPage::MenuKeys_OnOptX() {
    auto* a = qobject_cast<QAction*>(sender());
    if (!a) return;
    const int x = a->data().toInt();
    const int g = a->property("group").toInt();
    const int v = CellValue(MenuCell());
    // Grouped items clear the group and set their own value: group 6, item 4 and value 3 give (3 &
    // ~6) | 4 = 5.
    if (g != 0) SetMenuCell(QString::number((v & ~g) | x));
    else SetMenuCell(QString::number((v & x) != 0 ? (v & ~x) : (v | x)));
    ReopenMenu();
}

void TKeysPage::MenuKeys_OnSchSelect() {}

// ---- Date items -----------------------------------------------------------------------

namespace {
// The cell's text up to and including the blank ("DD-MM-YYYY "), whatever the year's length.
QString DatePart(const QString& cell) {
    const qsizetype blank = cell.indexOf(QLatin1Char(' '));
    // "05-03-2024 12:30" gives "05-03-2024 ", and a cell with no blank gets one appended.
    return blank < 0 ? cell + QLatin1Char(' ') : cell.left(blank + 1);
}
}  // namespace

void TKeysPage::MenuKeys_OnSelectDate() {
    const auto parsed = ParseDateCell(MenuCell());
    // An unparsable cell opens the picker at 1 January 2010, and the time falls back to 00:00.
    const QDate initial = parsed ? parsed->first : QDate(2010, 1, 1);
    const QString time = parsed ? parsed->second : QStringLiteral("00:00");
    TDateRequest request;
    request.initial = initial;
    const auto date = host_.Dialogs().PickDate(request);
    // The picked date is written with a four-digit year, and the cell's old time is kept.
    if (date) SetMenuCell(date->toString(QStringLiteral("dd-MM-yyyy")) + QLatin1Char(' ') + time);
}

void TKeysPage::MenuKeys_OnSelectTime() {
    const QString cell = MenuCell();
    const qsizetype blank = cell.indexOf(QLatin1Char(' '));
    // Everything after the first blank is offered to the picker as the time, or 00:00 when there
    // is none.
    const QString time = blank < 0 ? QStringLiteral("00:00") : cell.mid(blank + 1);
    if (!timePicker_) return;
    const auto picked = timePicker_(time);
    if (picked) SetMenuCell(DatePart(cell) + *picked);
}

void TKeysPage::MenuKeys_OnNow0000() {
    // Today's date with the time fixed at 00:00. FormatDateTime uses "mm" for the month.
    SetMenuCell(Q(qd::FormatDateTime("dd-mm-yyyy", host_.Now())) + QStringLiteral(" 00:00"));
}
void TKeysPage::MenuKeys_OnNow2359() {
    SetMenuCell(Q(qd::FormatDateTime("dd-mm-yyyy", host_.Now())) + QStringLiteral(" 23:59"));
}
// The current date and time in the same "dd-mm-yyyy hh:nn" form ParseDateCell accepts.
void TKeysPage::MenuKeys_OnNow() { SetMenuCell(Q(qd::FormatDateTime(kDateCellPattern, host_.Now()))); }
// Keeps the cell's date part and replaces only the time.
void TKeysPage::MenuKeys_On0000() { SetMenuCell(DatePart(MenuCell()) + QStringLiteral("00:00")); }
// The end of that day.
void TKeysPage::MenuKeys_On2359() { SetMenuCell(DatePart(MenuCell()) + QStringLiteral("24:00")); }
// Written with a two-digit year. EditorText expands it to 2010 when the cell is edited.
void TKeysPage::MenuKeys_On01012010_0000() { SetMenuCell(QStringLiteral("01-01-10 00:00")); }
void TKeysPage::MenuKeys_On31122038_2359() { SetMenuCell(QStringLiteral("31-12-38 23:59")); }

// ---- Row items ------------------------------------------------------------------------

void TKeysPage::MenuKeys_EditClick() {
    // Asks for the editor of the clicked row, only if it is a data row.
    if (menuRow_ >= SG_Keys->FixedRows()) emit editorRequested(menuRow_);
}

void TKeysPage::MenuKeys_SetDefaultClick() {
    // update stays alive across the whole loop and ends when the method returns.
    qd::TKeyTableUpdate update(table_);
    for (int r : MenuRows()) qd::ApplyDefaultParams(table_, static_cast<std::size_t>(r));
}

void TKeysPage::MenuKeys_DelFromListClick() {
    const QList<int> rows = MenuRows();
    if (rows.isEmpty()) return;
    // Removes rows.size() rows starting at the first menu row. For example, rows 3, 4 and 5 remove
    // three rows from row 3.
    const int top = rows.front();
    // bulk_ stops the rowsRemoved handler from recounting during the removal. The single Recount
    // below follows it.
    bulk_ = true;
    table_.RemoveRows(static_cast<std::size_t>(top), static_cast<std::size_t>(rows.size()));
    bulk_ = false;
    // Moves the current cell to the code of the row that now sits at the old top, if any row is
    // left there.
    if (top < static_cast<int>(table_.RowCount())) SG_Keys->SetCurrentCell(qd::kcol::Code, top + SG_Keys->FixedRows());
    Recount();
}

std::optional<uint64_t> TKeysPage::MenuKeyCode() {
    const int row = menuRow_ - SG_Keys->FixedRows();
    // An out-of-range row returns nothing silently. Only an unparsable code shows an error box.
    if (row < 0 || row >= static_cast<int>(table_.RowCount())) return std::nullopt;
    const std::string_view cell = table_.Cell(static_cast<std::size_t>(row), qd::kcol::Code);
    const auto code = qd::ParseKeyCode(cell);
    if (!code) host_.ShowErrorBox(QStringLiteral("Ошибка"), Q(qd::BadCodeMessage(cell)));
    return code;
}

void TKeysPage::DeleteKeys(bool removeRows) {
    // Only a multi-row selection uses the whole selection. Otherwise just the clicked row is
    // deleted.
    QList<int> rows = SG_Keys->SelectedRows().size() > 1 ? MenuRows() : QList<int>{};
    if (rows.isEmpty() && menuRow_ >= SG_Keys->FixedRows()) rows << menuRow_ - SG_Keys->FixedRows();
    std::deque<qd::TKeyToDelete> keys;
    for (int r : rows) {
        const std::string_view cell = table_.Cell(static_cast<std::size_t>(r), qd::kcol::Code);
        const auto code = qd::ParseKeyCode(cell);
        if (!code) {
            host_.ShowErrorBox(QStringLiteral("Ошибка"), Q(qd::BadCodeMessage(cell)));
            // One bad code stops the whole deletion before any request is started.
            return;
        }
        // Each key keeps its data row, so runs_ can also remove the rows when removeRows is set.
        keys.push_back({*code, static_cast<std::size_t>(r)});
    }
    runs_.StartDelete(std::move(keys), removeRows, IsQD243());
}

void TKeysPage::MenuKeys_DelClick() { DeleteKeys(true); }
void TKeysPage::MenuKeys_DelFromQDClick() { DeleteKeys(false); }

void TKeysPage::MenuKeys_ResetAPBClick() {
    // Each of these acts only when the clicked row has a valid code.
    if (const auto code = MenuKeyCode()) runs_.ResetApb(*code);
}
void TKeysPage::MenuKeys_GetAPBClick() {
    if (const auto code = MenuKeyCode()) runs_.ReadApb(*code);
}
void TKeysPage::MenuKeys_FindInQDClick() {
    if (const auto code = MenuKeyCode()) runs_.FindKey(*code);
}

// ---- Transfers ------------------------------------------------------------------------

void TKeysPage::Btn_KeysFromQDClick() {
    compareStep_ = TCompareStep::None;  // this read is for the list, whatever ran before
    runs_.StartRead(IsQD243());
}

void TKeysPage::Btn_KeysToQDClick() {
    // Refreshes first so the duplicate check below uses a current count.
    RefreshList();
    if (counts_.HasErrors() &&
        !host_.Dialogs().Question(QString::fromUtf8(qd::kDuplicatesCaption),
                                  Q(qd::DuplicatesText(counts_, "\n\n\nВсё равно начать запись ключей в память QD?"))))
        return;
    // An empty list starts no write, even after the user agrees to write despite duplicates.
    if (table_.Empty()) return;
    const qd::TCurrentModel& model = host_.Model();
    // The record layout is chosen from the model's capabilities. None means this controller cannot
    // take keys.
    const qd::TKeyRecordKind kind = qd::KeyRecordKindFor([&model](int sel) { return model.Caps(sel); });
    if (kind == qd::TKeyRecordKind::None) {
        host_.ShowStatus(2, QStringLiteral("Запись ключей в этот контроллер не поддерживается"));
        return;
    }
    qd::TKeyWriteListResult list = qd::BuildKeyWriteList(table_, kind);
    // A row that cannot be turned into a record stops the write with its error before anything is
    // sent.
    if (!list.ok) {
        host_.ShowErrorBox(QStringLiteral("Ошибка"), Q(list.error));
        return;
    }
    // The QD243 write restarts keyCounter_ from zero.
    if (kind == qd::TKeyRecordKind::QD243) keyCounter_ = 0;
    runs_.StartWrite(kind, std::move(list.list));
}

void TKeysPage::Btn_KeysQDEraseClick() {
    if (!host_.Dialogs().Question(QStringLiteral("Очистка памяти ключей"),
                                  QStringLiteral("Вы уверены, что хотите удалить все ключи из памяти QD?")))
        return;
    if (IsQD243()) {
        // Without a guards_ callback, the erase gets value-initialised guards.
        const TQd243Guards g = guards_ ? guards_() : TQd243Guards{};
        runs_.StartErase243(g.erase0, g.erase1, g.eraseByte);
    } else {
        runs_.StartErase();
    }
}

void TKeysPage::StaticText_KeysCountQDClick() {
    // Only IsQD243 counts on a click, and only after a confirmation, because the count is slow.
    if (!IsQD243()) return;
    if (!host_.Dialogs().Question(QStringLiteral("Подсчёт кол-ва ключей в QD"),
                                  QStringLiteral("Начать подсчёт кол-ва ключей (это может занять несколько минут)?")))
        return;
    runs_.StartCount243();
}

void TKeysPage::Btn_KeysStopClick() {
    // Calls WaitIdle on the engine with 0 before dropping the run with the reason "остановлено".
    host_.Engine().WaitIdle(0);
    runs_.Dropped("остановлено");
}

// ---- Files ----------------------------------------------------------------------------

QString TKeysPage::KeyFileDir() const {
    // Empty until a key file has been opened or saved, which lets the file dialog choose its own
    // start directory.
    return lastKeyFile_.isEmpty() ? QString() : QFileInfo(lastKeyFile_).absolutePath();
}

namespace {
// The order matters: filterIndex 1 selects the personnel format, and any other index selects text.
const QStringList kKeyFileFilters = {QStringLiteral("Текстовые файлы (*.txt)"),
                                     QStringLiteral("Ключи из Zelvar Manager (*.csv)")};
}

void TKeysPage::Btn_KeysFromFileClick() {
    TFileRequest request;
    request.caption = QStringLiteral("Открыть файл ключей");
    request.directory = KeyFileDir();
    request.filters = kKeyFileFilters;
    const auto choice = host_.Dialogs().OpenFile(request);
    if (!choice) return;
    lastKeyFile_ = choice->path;
    const auto format = choice->filterIndex == 1 ? qd::TKeyFileFormat::Personnel : qd::TKeyFileFormat::Text;
    // bulk_ is set while loading so the rows removed by the load do not trigger a recount one by
    // one.
    bulk_ = true;
    const qd::TKeyFileLoad load = qd::LoadKeyFile(format, choice->path.toStdString(), table_);
    bulk_ = false;
    if (load.status == qd::TKeyFileLoad::Status::Failed)
        host_.ShowErrorBox(QStringLiteral("Ошибка"), Q(load.error));
    else if (load.badLines > 0)
        host_.MessageLog(QStringLiteral("Файл \"%1\": пропущено строк: %2 (первая: строка %3 \"%4\")")
                             .arg(choice->path)
                             .arg(load.badLines)
                             .arg(load.firstBadLine)
                             .arg(Q(load.firstBadText)));
    // Runs after a failure too, since loaded rows are appended and the change hook ignores
    // appends.
    RefreshList();
}

void TKeysPage::Btn_KeysToFileClick() {
    TFileRequest request;
    request.caption = QStringLiteral("Сохранить список ключей");
    request.directory = KeyFileDir();
    request.filters = kKeyFileFilters;
    const auto choice = host_.Dialogs().SaveFile(request);
    if (!choice) return;
    const bool personnel = choice->filterIndex == 1;
    QString path = choice->path;
    // A missing extension is added from the chosen filter: ".csv" for personnel and ".txt"
    // otherwise.
    if (QFileInfo(path).suffix().isEmpty()) path += personnel ? QStringLiteral(".csv") : QStringLiteral(".txt");
    // Remembered before saving, so a failed save still sets the next dialog's directory.
    lastKeyFile_ = path;
    std::string error;
    if (!qd::SaveKeyFile(table_, personnel ? qd::TKeyFileFormat::Personnel : qd::TKeyFileFormat::Text,
                         path.toStdString(), error))
        host_.ShowErrorBox(QStringLiteral("Ошибка"), Q(error));
}

// ---- qd::IKeyRunHost ------------------------------------------------------------------

int TKeysPage::Submit(std::string_view name, const qd::TQDDataArray& args, const qd::TQDDataArray& tags) {
    // Every query from the runs is submitted in qd::kKeysGroup. The returned value comes straight
    // from the engine.
    return host_.Engine().SubmitQuery(name, qd::kKeysGroup, args, tags);
}

int TKeysPage::SubmitKeyWrite(std::string_view name, std::shared_ptr<const qd::TKeyWriteList> list) {
    return host_.Engine().SubmitKeyWrite(name, std::move(list), qd::kKeysGroup);
}

void TKeysPage::SearchLog(const std::string& line) { host_.SearchLog(Q(line)); }
void TKeysPage::Status2(const std::string& text) { host_.ShowStatus(2, Q(text)); }
void TKeysPage::ShowCountQD(const std::string& text) { StaticText_KeysCountQD->setText(Q(text)); }
void TKeysPage::ShowApb(const std::string& text) { Label_KeyAPB->setText(Q(text)); }
// Tells runs_ whether the keys page is the one in front.
bool TKeysPage::KeysPageActive() const { return host_.PageMode() == pmKeys; }
// Two-digit year with seconds, in the qd::FormatDateTime pattern language.
std::string TKeysPage::NowText() const { return qd::FormatDateTime("dd-mm-yy hh:nn:ss", host_.Now()); }
void TKeysPage::RunningChanged(bool running) {
    // Stop is enabled only while a run is going.
    Btn_KeysStop->setEnabled(running);
    UpdateCompareButtons();
}

}  // namespace app
