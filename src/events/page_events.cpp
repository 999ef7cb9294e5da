#include "events/page_events.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QToolButton>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <string_view>
#include <vector>

#include "eventlog/events_reading.h"
#include "app/dialog_service.h"
#include "app/main_host.h"
#include "base/atomic_file.h"
#include "widgets/fit_layout.h"
#include "widgets/string_grid.h"
#include "widgets/value_label.h"

namespace app {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

qd::TQDDataArray Ints(std::initializer_list<int32_t> values) {
    std::vector<qd::TLooseValue> loose;
    for (int32_t v : values) loose.emplace_back(v);
    return qd::MakeData(loose);
}

bool IsRawEventCommand(const std::string& name) {
    return name == "get_event_raw" || name == "del_event_get_raw" || name == "get_event_raw_idx";
}

bool IsBurstCommand(const std::string& name) {
    return name == "get_event_raw" || name == "del_event_get_raw" || name == "del_event";
}

// Commands that move the controller's read position on the operator's word.
bool MovesReadPosition(std::string_view name) { return name == "del_events_older" || name == "reset_events_rpos"; }

// Design widths of the five columns; 0 hides a column.
constexpr int kDesignWidths[TEventsPage::colCount] = {100, 75, 300, 0, 0};

}  // namespace

TEventsPage::TEventsPage(IMainHost& host, TPendingRows& pending, QWidget* parent)
    : TMainPage(host, QStringLiteral("TabSheet_Events"), parent), pending_(pending) {
    BuildControls();
    pending_.SetGrid(SG_Events);
    pending_.SetAfterFlush([this] { AfterFlush(); });
}

void TEventsPage::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);

    auto* info = new QGroupBox(QStringLiteral("Информация"), this);
    info->setObjectName(QStringLiteral("GB_EventsInfo"));
    auto* infoLayout = new QVBoxLayout(info);
    auto* texts = new QHBoxLayout;
    auto* eventsInfo = new widgets::TValueLabel(info);
    StaticText_EventsInfo = eventsInfo;
    StaticText_EventsInfo->setObjectName(QStringLiteral("StaticText_EventsInfo"));
    widgets::SetValueCaption(eventsInfo, QStringLiteral("Состояние памяти событий"));
    auto* eventsCount = new widgets::TValueLabel(QStringLiteral("0"), info);
    StaticText_EventsCount = eventsCount;
    StaticText_EventsCount->setObjectName(QStringLiteral("StaticText_EventsCount"));
    widgets::SetValueCaption(eventsCount, QStringLiteral("Событий в списке"));
    texts->addWidget(StaticText_EventsInfo, 1);
    texts->addWidget(StaticText_EventsCount);
    infoLayout->addLayout(texts);

    // The re-read buttons wrap onto a second line on a narrow screen rather than
    // pushing the description group out of the window.
    auto* buttons = new widgets::TFlowLayout;
    auto button = [&](QPushButton*& b, const char* name, const QString& caption, const QString& hint) {
        b = new QPushButton(caption, info);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        buttons->addWidget(b);
    };
    const QString again = QStringLiteral("Считать ещё раз %1 последних событий");
    button(Btn_EventsLast10, "Btn_EventsLast10", QStringLiteral("10 последних"), again.arg(10));
    button(Btn_EventsLast50, "Btn_EventsLast50", QStringLiteral("50"), again.arg(50));
    button(Btn_EventsLast250, "Btn_EventsLast250", QStringLiteral("250"), again.arg(250));
    button(Btn_EventsLast1000, "Btn_EventsLast1000", QStringLiteral("1000"), again.arg(1000));
    button(Btn_EventsLastAll, "Btn_EventsLastAll", QStringLiteral("Все"), QStringLiteral("Считать ещё раз все события"));
    button(Btn_EventsDelOlder, "Btn_EventsDelOlder", QStringLiteral("Не считывать ..."),
           QStringLiteral("Пометить в QD события, как уже считанные"));
    button(Btn_EventsClear, "Btn_EventsClear", QStringLiteral("Очистить"), QStringLiteral("Очистить список событий"));
    infoLayout->addLayout(buttons);
    top->addWidget(info, 1);

    GB_DecodeType = new QGroupBox(QStringLiteral("Расшифровка для"), this);
    GB_DecodeType->setObjectName(QStringLiteral("GB_DecodeType"));
    auto* decode = new QVBoxLayout(GB_DecodeType);
    RB_DescrForDoors = new QRadioButton(QStringLiteral("Дверей"), GB_DecodeType);
    RB_DescrForDoors->setObjectName(QStringLiteral("RB_DescrForDoors"));
    RB_DescrForDoors->setChecked(true);
    RB_DescrForTurn = new QRadioButton(QStringLiteral("Турникета"), GB_DecodeType);
    RB_DescrForTurn->setObjectName(QStringLiteral("RB_DescrForTurn"));
    CB_DescrAuto = new QCheckBox(QStringLiteral("Авто-определение"), GB_DecodeType);
    CB_DescrAuto->setObjectName(QStringLiteral("CB_DescrAuto"));
    decode->addWidget(RB_DescrForDoors);
    decode->addWidget(RB_DescrForTurn);
    decode->addWidget(CB_DescrAuto);
    top->addWidget(GB_DecodeType);

    SG_Events = new widgets::TStringGrid(QStringLiteral("SG_Events"), this);
    SG_Events->setAccessibleName(QStringLiteral("События"));
    SG_Events->SetColCount(colCount);
    SG_Events->SetFixedRows(1);
    SG_Events->SetFixedCols(0);
    SG_Events->SetRowSelect(true);
    SG_Events->SetRangeSelect(true);
    SG_Events->SetColSizing(true);
    SG_Events->SetEditable(false);
    SG_Events->SetTitles({QStringLiteral("Дата/Время"), QStringLiteral("Код"), QStringLiteral("Расшифровка (для двери)"),
                          QStringLiteral("Расшифровка (для турникета)"), QStringLiteral("Raw (hex)")});
    for (int c = 0; c < colCount; ++c) SG_Events->SetColWidth(c, kDesignWidths[c]);
    // The longest time the pattern "dd-mm-yy  hh:mm:ss" gives, and the widest code.
    SG_Events->SetColContent(colTime, {QStringLiteral("31-12-99  23:59:59")});
    SG_Events->SetColContent(colCode, {QStringLiteral("255 FFh"), QStringLiteral("188 BCh")});
    SG_Events->SetColAlignment(colTime, Qt::AlignCenter);
    SG_Events->SetColAlignment(colCode, Qt::AlignCenter);
    SG_Events->SetColHidden(colTurnDescr, true);
    SG_Events->SetColHidden(colRaw, true);
    BuildFilterLine(outer);
    outer->addWidget(SG_Events, 1);

    PopupMenu_Events_DelOlder = new QMenu(this);
    PopupMenu_Events_DelOlder->setObjectName(QStringLiteral("PopupMenu_Events_DelOlder"));
    const char* const items[] = {"события старше часа", "события до сегодня", "события старше суток",
                                 "события старше недели", "все события"};
    for (int tag = 0; tag < 5; ++tag) {
        QAction* item = PopupMenu_Events_DelOlder->addAction(QString::fromUtf8(items[tag]));
        item->setObjectName(QStringLiteral("MenuItem_DelEvents%1").arg(tag));
        item->setData(tag);
        connect(item, &QAction::triggered, this, &TEventsPage::MenuItem_DelEventsClick);
    }

    PopupMenu_ResetEventsRPos = new QMenu(this);
    PopupMenu_ResetEventsRPos->setObjectName(QStringLiteral("PopupMenu_ResetEventsRPos"));
    MenuItem10 = PopupMenu_ResetEventsRPos->addAction(QStringLiteral("Сделать все события новыми"));
    MenuItem10->setObjectName(QStringLiteral("MenuItem10"));
    connect(MenuItem10, &QAction::triggered, this, &TEventsPage::MenuItem10Click);

    // Keyboard commands of the grid; they replace the view's own one-cell copy.
    const std::pair<const char*, int> keys[] = {
        {"Action_EventsSelectAll", Qt::Key_A}, {"Action_EventsCopyRow", Qt::Key_C}, {"Action_EventsCopyKeys", Qt::Key_K}};
    for (const auto& [name, key] : keys) {
        auto* action = new QAction(SG_Events);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(key)));
        action->setShortcutContext(Qt::WidgetShortcut);
        SG_Events->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, k = key] { SG_EventsKeyDown(k, Qt::ControlModifier); });
    }

    connect(Btn_EventsLast10, &QPushButton::clicked, this, &TEventsPage::Btn_EventsLast10Click);
    connect(Btn_EventsLast50, &QPushButton::clicked, this, &TEventsPage::Btn_EventsLast50Click);
    connect(Btn_EventsLast250, &QPushButton::clicked, this, &TEventsPage::Btn_EventsLast250Click);
    connect(Btn_EventsLast1000, &QPushButton::clicked, this, &TEventsPage::Btn_EventsLast1000Click);
    connect(Btn_EventsLastAll, &QPushButton::clicked, this, &TEventsPage::Btn_EventsLastAllClick);
    connect(Btn_EventsDelOlder, &QPushButton::clicked, this, &TEventsPage::Btn_EventsDelOlderClick);
    connect(Btn_EventsClear, &QPushButton::clicked, this, &TEventsPage::Btn_EventsClearClick);
    connect(RB_DescrForDoors, &QRadioButton::toggled, this, [this](bool) { RB_DescrForDoorsChange(); });
    connect(CB_DescrAuto, &QCheckBox::toggled, this, [this](bool) { CB_DescrAutoChange(); });
    connect(SG_Events, &widgets::TStringGrid::colResized, this, &TEventsPage::SG_EventsHeaderSized);
    connect(SG_Events, &widgets::TStringGrid::rowCountChanged, this, [this] {
        SyncRows();
        RefreshCount();
    });

    SG_Events->installEventFilter(this);

    QScrollBar* bar = SG_Events->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { followLast_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (followLast_) bar->setValue(max);
    });
}

// ---- Settings -------------------------------------------------------------------------

int TEventsPage::ColumnWidth(int col) const {
    if (col == colDoorDescr) return doorDescrWidth_;
    if (col == colTurnDescr) return turnDescrWidth_;
    return SG_Events->ColWidth(col);
}

void TEventsPage::SetColumnWidth(int col, int width) {
    if (width < 0) return;
    if (col == colDoorDescr) {
        doorDescrWidth_ = width;
        if (!DescrForTurn()) SG_Events->SetColWidth(colDoorDescr, width);
    } else if (col == colTurnDescr) {
        turnDescrWidth_ = width;
        if (DescrForTurn()) SG_Events->SetColWidth(colTurnDescr, width);
    } else if (col >= 0 && col < colCount) {
        SG_Events->SetColWidth(col, width);
    }
}

bool TEventsPage::DescrAuto() const { return CB_DescrAuto->isChecked(); }

void TEventsPage::SetDescrAuto(bool on) {
    if (CB_DescrAuto->isChecked() != on) CB_DescrAuto->setChecked(on);
    else CB_DescrAutoChange();
}

bool TEventsPage::DescrForTurn() const { return RB_DescrForTurn->isChecked(); }

void TEventsPage::SetDescrForTurn(bool on) {
    (on ? RB_DescrForTurn : RB_DescrForDoors)->setChecked(true);
    RB_DescrForDoorsChange();
}

// ---- Handlers -------------------------------------------------------------------------

void TEventsPage::TabSheet_EventsShow() {
    RefreshCount();
    // The frame has just dropped every queued and running query: no chain is
    // left to clear the flag, and a flag left set would stop all reading.
    reading_ = false;
    reReading_ = false;
    burstAudit_.Forget();
    if (CB_DescrAuto->isChecked() && host_.IsConnected()) Send("get_mode");
}

void TEventsPage::ReRead(int32_t count) { Send("get_events_info", {}, Ints({count})); }

void TEventsPage::Btn_EventsClearClick() {
    // Rows decoded before the click do not come back after it.
    pending_.Clear();
    SG_Events->ClearRows();
    SG_Events->SetCurrentCell(0, 0);
    followLast_ = true;
    RefreshCount();
}

void TEventsPage::Btn_EventsDelOlderClick() { PopupMenu_Events_DelOlder->popup(QCursor::pos()); }

void TEventsPage::MenuItem_DelEventsClick() {
    if (auto* item = qobject_cast<QAction*>(sender())) DelEventsOlder(item->data().toInt());
}

void TEventsPage::DelEventsOlder(int tag) {
    const auto argument = DelOlderArgument(tag, host_.Now());
    if (!argument) {
        if (tag == 1) host_.ShowStatus(2, QStringLiteral("Дата компьютера не позже 01-01-2010: события не помечены"));
        return;
    }
    Send("del_events_older", Ints({*argument}));
}

void TEventsPage::Btn_EventsResetRPosClick() { Send("reset_events_rpos"); }

void TEventsPage::MenuItem10Click() { Send("reset_events_rpos", {}, {}, 2); }

void TEventsPage::RB_DescrForDoorsChange() {
    const bool doors = RB_DescrForDoors->isChecked();
    SG_Events->SetColWidth(doors ? colDoorDescr : colTurnDescr, doors ? doorDescrWidth_ : turnDescrWidth_);
    SG_Events->SetColHidden(colDoorDescr, !doors);
    SG_Events->SetColHidden(colTurnDescr, doors);
}

void TEventsPage::CB_DescrAutoChange() {
    const bool manual = !CB_DescrAuto->isChecked();
    RB_DescrForDoors->setEnabled(manual);
    RB_DescrForTurn->setEnabled(manual);
    if (host_.IsConnected()) Send("get_mode");
}

void TEventsPage::SG_EventsHeaderSized(int col, int width) {
    if (col == colDoorDescr) doorDescrWidth_ = width;
    else if (col == colTurnDescr) turnDescrWidth_ = width;
}

void TEventsPage::SG_EventsKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers != Qt::ControlModifier) return;
    switch (key) {
        case Qt::Key_A:
            SG_Events->selectAll();
            break;
        case Qt::Key_C: {
            const int row = SG_Events->CurrentRow();
            if (row < SG_Events->FixedRows()) return;
            QString text;
            for (const QString& cell : SG_Events->RowCells(row)) text += cell + QLatin1Char('\n');
            QGuiApplication::clipboard()->setText(text);
            break;
        }
        case Qt::Key_K:
            QGuiApplication::clipboard()->setText(CollectKeys());
            break;
        default:
            break;
    }
}

// Key codes of the selected rows, top to bottom, one per line: the 16
// characters after "(КЛЮЧ: " in the upper-cased door text. The parenthesis
// keeps "Ключ: (ключ: …)" from matching at its start.
QString TEventsPage::CollectKeys() const {
    static const QString marker = QStringLiteral("(КЛЮЧ: ");
    const int rows = SG_Events->RowCount();
    std::vector<char> selected(static_cast<std::size_t>(rows), 0);
    for (const QItemSelectionRange& range : SG_Events->selectionModel()->selection())
        for (int r = std::max(range.top(), SG_Events->FixedRows()); r <= range.bottom() && r < rows; ++r)
            selected[static_cast<std::size_t>(r)] = 1;
    QString result;
    for (int r = SG_Events->FixedRows(); r < rows; ++r) {
        if (!selected[static_cast<std::size_t>(r)] || SG_Events->IsRowHidden(r)) continue;
        const QString door = SG_Events->Cell(colDoorDescr, r);
        if (!door.contains(QLatin1Char(':'))) continue;  // most rows: no key, no upper-casing
        const QString upper = door.toUpper();
        const qsizetype at = upper.indexOf(marker);
        if (at < 0) continue;
        result += upper.mid(at + marker.size(), 16) + QLatin1Char('\n');
    }
    return result;
}

// ---- Answers --------------------------------------------------------------------------

void TEventsPage::HandleAnswer(const qd::TQueryDone& done) {
    if (host_.PageMode() != pmEvents || done.ErrorCode != 0) {
        reading_ = false;
        // An error ends a burst where it stands; the next ring state tells
        // whether the controller marked more than it handed out.
        if (host_.PageMode() != pmEvents) burstAudit_.Forget();
        else if (IsBurstCommand(done.CmdName)) burstAudit_.End();
        if (host_.PageMode() != pmEvents) reReading_ = false;
        else if (reReading_ && done.CmdName == "get_event_raw_idx") EndReRead(QStringLiteral("Чтение событий прервано"));
        return;
    }
    const std::string& name = done.CmdName;
    if (name == "get_mode") {
        if (!done.Answer.empty()) (done.Answer[0].Value == 3 ? RB_DescrForTurn : RB_DescrForDoors)->setChecked(true);
    } else if (name == "get_events_info") {
        HandleRingInfo(done);
    } else if (IsRawEventCommand(name)) {
        HandleRecord(done);
    } else if (name == "del_event") {
        burstAudit_.End();
        Send("get_events_info");
    }
}

void TEventsPage::HandleRingInfo(const qd::TQueryDone& done) {
    StaticText_EventsInfo->setText(Q(EventRingSummary(done.Answer)));
    const auto ring = ReadEventRing(done.Answer);
    if (!ring) return;
    ReportSkipped(*ring);
    if (done.Tags.empty()) {
        if (ring->fresh == 0) {
            host_.SetPollInterval(250);
        } else if (!reading_) {
            reading_ = true;
            burstAudit_.Start(*ring);
            Send("get_event_raw");
        }
        return;
    }
    const auto requested = static_cast<int32_t>(static_cast<uint32_t>(done.Tags[0].Value));
    const TReReadPlan plan = PlanReRead(*ring, requested);
    if (reading_) return;  // a chain runs; the click is ignored
    if (plan.kind == TReReadPlan::Kind::NothingStored) {
        host_.ShowStatus(2, QStringLiteral("Событий нет"));
    } else if (plan.kind == TReReadPlan::Kind::Read) {
        reading_ = true;
        reReading_ = true;
        reReadDone_ = 0;
        reReadTotal_ = static_cast<int>(plan.count);
        host_.ShowStatus(2, QStringLiteral("Чтение событий: 0 из %1").arg(reReadTotal_));
        Send("get_event_raw_idx", Ints({static_cast<int32_t>(plan.index)}),
             Ints({static_cast<int32_t>(plan.count) - 1, static_cast<int32_t>(plan.memory)}));
    }
}

void TEventsPage::HandleRecord(const qd::TQueryDone& done) {
    if (done.CmdName == "get_event_raw_idx") {
        pending_.Add(Q(EventRowText(done.Answer)));
        ++reReadDone_;
        const TChainStep step = NextReReadStep(done.Tags, done.Args);
        if (step.kind == TChainStep::Kind::RawIdx) {
            Send("get_event_raw_idx", Ints({static_cast<int32_t>(step.index)}), Ints({step.tag, step.memory}));
        } else {
            reading_ = false;
            if (reReading_) EndReRead(QStringLiteral("Чтение событий завершено"));
        }
        return;
    }
    // A burst. An answer without values means nothing new is left: no row,
    // and nothing more is marked.
    const bool gotRecord = !done.Answer.empty();
    if (gotRecord) {
        pending_.Add(Q(EventRowText(done.Answer)));
        burstAudit_.Record();
    }
    const TChainStep step = NextBurstStep(done.Tags, gotRecord);
    if (step.kind == TChainStep::Kind::DelEventGetRaw) {
        Send("del_event_get_raw", {}, Ints({step.tag}));
    } else {
        reading_ = false;
        if (step.kind == TChainStep::Kind::DelEvent) Send("del_event");
        else burstAudit_.End();
    }
}

// Records marked read in the controller and never received would otherwise
// vanish without a trace: a row in their place and a line in the messages
// window, so the operator can fetch them with the re-read buttons.
void TEventsPage::ReportSkipped(const TEventRingState& ring) {
    const auto skipped = burstAudit_.Check(ring);
    if (!skipped) return;
    pending_.Add(Q(SkippedEventsRowText(*skipped, host_.Now())));
    host_.MessageLog(Q(SkippedEventsText(*skipped)));
}

void TEventsPage::EndReRead(const QString& text) {
    reReading_ = false;
    host_.ShowStatus(2, text);
}

void TEventsPage::Send(const char* name, const qd::TQDDataArray& args, const qd::TQDDataArray& tags, int group) {
    if (MovesReadPosition(name)) burstAudit_.Forget();
    host_.Engine().SubmitQuery(name, group, args, tags);
}

// ---- Rows -----------------------------------------------------------------------------

void TEventsPage::RefreshCount() {
    const QString total = QString::number(SG_Events->DataRowCount());
    StaticText_EventsCount->setText(matcher_.Active() ? QStringLiteral("%1 / %2").arg(shown_).arg(total) : total);
}

void TEventsPage::AfterFlush() {
    SyncRows();
    RefreshCount();
    if (reReading_) host_.ShowStatus(2, QStringLiteral("Чтение событий: %1 из %2").arg(reReadDone_).arg(reReadTotal_));
}

void TEventsPage::StopReading() {
    reading_ = false;
    reReading_ = false;
    burstAudit_.Forget();
}

void TEventsPage::ClearEvents() {
    burstAudit_.Forget();
    pending_.Clear();
    SG_Events->ClearRows();
    followLast_ = true;
    StaticText_EventsInfo->clear();
    RefreshCount();
}

// ---- Filter and export ----------------------------------------------------------------

void TEventsPage::BuildFilterLine(QLayout* outer) {
    // One compact line that wraps on a narrow screen; every field carries the
    // name a screen reader says.
    auto* line = new widgets::TFlowLayout;
    auto edit = [&](QLineEdit*& field, const char* name, const QString& placeholder, const QString& accessible,
                    int chars) {
        field = new QLineEdit(this);
        field->setObjectName(QLatin1String(name));
        field->setPlaceholderText(placeholder);
        field->setAccessibleName(accessible);
        field->setToolTip(accessible);
        field->setClearButtonEnabled(true);
        field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
        connect(field, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
        line->addWidget(field);
    };
    edit(Edit_EventsFilterText, "Edit_EventsFilterText", QStringLiteral("Найти: текст, ключ"),
         QStringLiteral("Фильтр событий по тексту и номеру ключа"), 18);

    Btn_EventsFilterCodes = new QToolButton(this);
    Btn_EventsFilterCodes->setObjectName(QStringLiteral("Btn_EventsFilterCodes"));
    Btn_EventsFilterCodes->setText(QStringLiteral("Коды"));
    Btn_EventsFilterCodes->setAccessibleName(QStringLiteral("Фильтр по кодам событий"));
    Btn_EventsFilterCodes->setToolTip(QStringLiteral("Показывать только отмеченные коды событий"));
    Btn_EventsFilterCodes->setPopupMode(QToolButton::InstantPopup);
    Btn_EventsFilterCodes->setFocusPolicy(Qt::StrongFocus);
    PopupMenu_EventsFilterCodes = new QMenu(Btn_EventsFilterCodes);
    PopupMenu_EventsFilterCodes->setObjectName(QStringLiteral("PopupMenu_EventsFilterCodes"));
    Btn_EventsFilterCodes->setMenu(PopupMenu_EventsFilterCodes);
    connect(PopupMenu_EventsFilterCodes, &QMenu::aboutToShow, this, &TEventsPage::FillCodeMenu);
    line->addWidget(Btn_EventsFilterCodes);

    CB_EventsFilterDoor = new QComboBox(this);
    CB_EventsFilterDoor->setObjectName(QStringLiteral("CB_EventsFilterDoor"));
    CB_EventsFilterDoor->setAccessibleName(QStringLiteral("Фильтр по двери или считывателю"));
    CB_EventsFilterDoor->setToolTip(CB_EventsFilterDoor->accessibleName());
    CB_EventsFilterDoor->addItem(QStringLiteral("Все двери и каналы"), 0);
    for (int d = 1; d <= 8; ++d) CB_EventsFilterDoor->addItem(QStringLiteral("Дверь %1").arg(d), d);
    for (int c = 1; c <= 8; ++c) CB_EventsFilterDoor->addItem(QStringLiteral("Канал %1").arg(c), -c);
    connect(CB_EventsFilterDoor, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    line->addWidget(CB_EventsFilterDoor);

    edit(Edit_EventsFilterKey, "Edit_EventsFilterKey", QStringLiteral("Код ключа"),
         QStringLiteral("Фильтр по коду ключа (шестнадцатеричные цифры)"), 12);
    edit(Edit_EventsFilterFrom, "Edit_EventsFilterFrom", QStringLiteral("с дд-мм-гг чч:мм:сс"),
         QStringLiteral("Показывать события начиная с (дд-мм-гг или дд-мм-гг чч:мм:сс)"), 14);
    edit(Edit_EventsFilterTo, "Edit_EventsFilterTo", QStringLiteral("по дд-мм-гг чч:мм:сс"),
         QStringLiteral("Показывать события по (дд-мм-гг или дд-мм-гг чч:мм:сс)"), 14);

    Btn_EventsFilterReset = new QPushButton(QStringLiteral("Сбросить фильтр"), this);
    Btn_EventsFilterReset->setObjectName(QStringLiteral("Btn_EventsFilterReset"));
    Btn_EventsFilterReset->setToolTip(QStringLiteral("Показать все события списка"));
    connect(Btn_EventsFilterReset, &QPushButton::clicked, this, &TEventsPage::Btn_EventsFilterResetClick);
    line->addWidget(Btn_EventsFilterReset);

    Btn_EventsExport = new QPushButton(QStringLiteral("Экспорт…"), this);
    Btn_EventsExport->setObjectName(QStringLiteral("Btn_EventsExport"));
    Btn_EventsExport->setToolTip(QStringLiteral("Сохранить показанные события в файл CSV или JSON lines"));
    connect(Btn_EventsExport, &QPushButton::clicked, this, &TEventsPage::Btn_EventsExportClick);
    line->addWidget(Btn_EventsExport);
    CB_EventsExportComma = new QCheckBox(QStringLiteral("CSV через «,»"), this);
    CB_EventsExportComma->setObjectName(QStringLiteral("CB_EventsExportComma"));
    CB_EventsExportComma->setToolTip(QStringLiteral("Разделитель полей CSV: запятая вместо точки с запятой"));
    line->addWidget(CB_EventsExportComma);

    if (auto* box = qobject_cast<QBoxLayout*>(outer)) box->addLayout(line);
}

namespace {

// A bound of the time range: "dd-mm-yy" alone means the start of that day
// (from) or its last second (to). An empty or unfinished text sets no bound.
std::optional<uint32_t> TimeBound(const QString& text, bool end) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (t.size() == 8) t += end ? QStringLiteral(" 23:59:59") : QStringLiteral(" 00:00:00");
    return evlog::ShownTimeToDevTime(t.toStdString());
}

}  // namespace

evlog::TEventFilter TEventsPage::FilterFromControls() const {
    evlog::TEventFilter filter;
    filter.text = Edit_EventsFilterText->text().trimmed().toStdString();
    for (const QAction* action : PopupMenu_EventsFilterCodes->actions())
        if (action->isChecked()) filter.codes.set(static_cast<std::size_t>(action->data().toInt() & 0xFF));
    const int door = CB_EventsFilterDoor->currentData().toInt();
    if (door > 0) filter.door = door;
    if (door < 0) filter.reader = -door;
    filter.key = Edit_EventsFilterKey->text().trimmed().toStdString();
    filter.from = TimeBound(Edit_EventsFilterFrom->text(), false);
    filter.to = TimeBound(Edit_EventsFilterTo->text(), true);
    return filter;
}

// Keeps rows_ index for index with the grid: rows appended since the last
// call are read and, while a filter is on, hidden when they do not match. A
// list that was cleared starts again.
void TEventsPage::SyncRows() {
    const int first = SG_Events->FixedRows();
    const int total = SG_Events->DataRowCount();
    if (total < static_cast<int>(rows_.size())) {
        rows_.clear();
        shown_ = 0;
    }
    const int old = static_cast<int>(rows_.size());
    if (old == total) return;
    // No exact reserve: it would move every row at each flush; push_back grows geometrically.
    std::vector<char> hide;
    hide.reserve(static_cast<std::size_t>(total - old));
    for (int i = old; i < total; ++i) {
        const int r = first + i;
        rows_.push_back(evlog::RowFromCells(
            SG_Events->Cell(colTime, r).toStdString(), SG_Events->Cell(colCode, r).toStdString(),
            SG_Events->Cell(colDoorDescr, r).toStdString(), SG_Events->Cell(colTurnDescr, r).toStdString(),
            SG_Events->Cell(colRaw, r).toStdString()));
        const bool match = matcher_.Matches(rows_.back());
        shown_ += match ? 1 : 0;
        hide.push_back(match ? 0 : 1);
    }
    if (matcher_.Active()) SG_Events->SetRowsHidden(first + old, hide);
}

void TEventsPage::ApplyFilter() {
    matcher_ = evlog::TEventMatcher(FilterFromControls());
    SyncRows();
    std::vector<char> hide(rows_.size(), 0);
    shown_ = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool match = matcher_.Matches(rows_[i]);
        shown_ += match ? 1 : 0;
        hide[i] = match ? 0 : 1;
    }
    SG_Events->SetRowsHidden(SG_Events->FixedRows(), hide);
    int ticked = 0;
    for (const QAction* action : PopupMenu_EventsFilterCodes->actions()) ticked += action->isChecked() ? 1 : 0;
    Btn_EventsFilterCodes->setText(ticked ? QStringLiteral("Коды (%1)").arg(ticked) : QStringLiteral("Коды"));
    RefreshCount();
}

int TEventsPage::ShownRowCount() const { return matcher_.Active() ? shown_ : SG_Events->DataRowCount(); }

void TEventsPage::Btn_EventsFilterResetClick() {
    const QSignalBlocker blocks[] = {QSignalBlocker(Edit_EventsFilterText), QSignalBlocker(Edit_EventsFilterKey),
                                     QSignalBlocker(Edit_EventsFilterFrom), QSignalBlocker(Edit_EventsFilterTo),
                                     QSignalBlocker(CB_EventsFilterDoor)};
    Edit_EventsFilterText->clear();
    Edit_EventsFilterKey->clear();
    Edit_EventsFilterFrom->clear();
    Edit_EventsFilterTo->clear();
    CB_EventsFilterDoor->setCurrentIndex(0);
    for (QAction* action : PopupMenu_EventsFilterCodes->actions()) action->setChecked(false);
    ApplyFilter();
}

void TEventsPage::FillCodeMenu() {
    SyncRows();
    std::bitset<256> checked;
    for (const QAction* action : PopupMenu_EventsFilterCodes->actions())
        if (action->isChecked()) checked.set(static_cast<std::size_t>(action->data().toInt() & 0xFF));
    // Each code of the list once, with the text of its first row.
    std::vector<const evlog::TEventRow*> sample(256, nullptr);
    for (const evlog::TEventRow& row : rows_)
        if (row.code >= 0 && !sample[static_cast<std::size_t>(row.code)]) sample[static_cast<std::size_t>(row.code)] = &row;
    PopupMenu_EventsFilterCodes->clear();
    for (int code = 0; code < 256; ++code) {
        const auto* row = sample[static_cast<std::size_t>(code)];
        if (!row && !checked.test(static_cast<std::size_t>(code))) continue;
        QString caption = QStringLiteral("%1 %2h").arg(code, 3, 10, QLatin1Char('0')).arg(code, 2, 16, QLatin1Char('0')).toUpper();
        if (row) caption += QStringLiteral("  ") + Q(row->doorText).left(48);
        QAction* action = PopupMenu_EventsFilterCodes->addAction(caption);
        action->setCheckable(true);
        action->setChecked(checked.test(static_cast<std::size_t>(code)));
        action->setData(code);
        connect(action, &QAction::toggled, this, [this] { ApplyFilter(); });
    }
    if (PopupMenu_EventsFilterCodes->isEmpty()) PopupMenu_EventsFilterCodes->addAction(QStringLiteral("Список пуст"))->setEnabled(false);
}

void TEventsPage::Btn_EventsExportClick() {
    static const QString caption = QStringLiteral("Экспорт событий");
    TFileRequest request;
    request.caption = caption;
    request.fileName = QStringLiteral("events.csv");
    request.filters = {QStringLiteral("CSV (*.csv)"), QStringLiteral("JSON lines (*.jsonl)")};
    request.defaultSuffix = QStringLiteral("csv");
    const auto choice = host_.Dialogs().SaveFile(request);
    if (!choice || choice->path.isEmpty()) return;

    evlog::TExportOptions options;
    const QString lower = choice->path.toLower();
    const bool json = lower.endsWith(QLatin1String(".jsonl")) ||
                      (!lower.endsWith(QLatin1String(".csv")) && choice->filterIndex == 1);
    options.format = json ? evlog::TExportFormat::JsonLines : evlog::TExportFormat::Csv;
    options.separator = CB_EventsExportComma->isChecked() ? ',' : ';';

    // The rows shown now; rows that arrive while the file is written are not in it.
    SyncRows();
    std::vector<evlog::TEventRow> shown;
    shown.reserve(static_cast<std::size_t>(ShownRowCount()));
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!matcher_.Active() || !SG_Events->IsRowHidden(SG_Events->FixedRows() + static_cast<int>(i)))
            shown.push_back(rows_[i]);
    const int total = static_cast<int>(shown.size());
    constexpr int kProgressStep = 10000;
    std::string out = evlog::ExportHead(options);
    for (int i = 0; i < total; ++i) {
        if (i % kProgressStep == 0 && total > kProgressStep) {
            host_.ShowStatus(2, QStringLiteral("Экспорт событий: %1 из %2").arg(i).arg(total));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        evlog::AppendExportRow(out, shown[static_cast<std::size_t>(i)], options);
    }
    std::string error;
    if (!qd::WriteFileAtomically(QFile::encodeName(choice->path).toStdString(), out, error)) {
        host_.ShowStatus(2, QStringLiteral("Экспорт событий не выполнен"));
        host_.Dialogs().Error(caption, Q(error));
        return;
    }
    host_.ShowStatus(2, QStringLiteral("Экспортировано событий: %1").arg(total));
}

// ---- The status tab's label ------------------------------------------------------------

void TEventsPage::AttachResetMenu(QWidget* statusPage) {
    statusPage_ = statusPage;
    if (!statusPage_ || TryAttachResetMenu()) return;
    statusPage_->installEventFilter(this);
}

bool TEventsPage::TryAttachResetMenu() {
    if (resetMenuAttached_) return true;
    auto* label = statusPage_ ? statusPage_->findChild<QWidget*>(QStringLiteral("Label_IsNewMessages")) : nullptr;
    if (!label) return false;
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(label, &QWidget::customContextMenuRequested, this,
            [this, label](const QPoint& pos) { PopupMenu_ResetEventsRPos->popup(label->mapToGlobal(pos)); });
    resetMenuAttached_ = true;
    return true;
}

bool TEventsPage::eventFilter(QObject* watched, QEvent* event) {
    // Should the view take Ctrl+A or Ctrl+C as its own keys (select all, copy
    // the current cell) instead of letting the shortcuts fire, they still
    // reach our commands here.
    if (watched == SG_Events && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if (key->modifiers() == Qt::ControlModifier && (k == Qt::Key_A || k == Qt::Key_C || k == Qt::Key_K)) {
            SG_EventsKeyDown(k, key->modifiers());
            return true;
        }
    }
    if (watched == statusPage_ && event->type() == QEvent::Show && TryAttachResetMenu())
        statusPage_->removeEventFilter(this);
    return TMainPage::eventFilter(watched, event);
}

}  // namespace app
