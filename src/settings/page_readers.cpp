/*
 * Builds and runs the readers page: a grid of reader types per channel, a grid of card-receiver
 * loops per channel, two buttons that write one type to both channels, and a test grid of the last
 * card each reader read. Action cells and buttons submit named commands through the host. Answers
 * return through HandleAnswer, which routes them by command name into cells. RebuildForModel must
 * run after every model change, because column visibility, the receiver pick list and the test
 * rows depend on capabilities and loop count. The write actions parse values back from cell text,
 * so for reader types the cells are the only edit state.
 */
#include "settings/page_readers.h"

#include <algorithm>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/qd_model.h"
#include "settings/reader_reading.h"
#include "settings/settings_host.h"
#include "widgets/string_grid.h"

namespace app {

namespace {

// Columns of the reader and receiver grids: actions, unused, button column,
// then one column per channel.
constexpr int kColRead = 0;
constexpr int kColWrite = 1;
constexpr int kColFirstChannel = 3;
// Row 1 holds both the Read/Write action cells and the channel values beside them.
constexpr int kActionRow = 1;
// The second channel column copies the first's width in RebuildForModel.
constexpr int kChannelWidth = 240;

// SG_ReadersTest columns.
constexpr int kColTime = 1;
// Column 0 holds the reader captions; each reader has its own row, from row 1 onward.
constexpr int kColNumber = 2;
constexpr int kColCode = 3;
constexpr int kColResult = 4;

using widgets::TCellLook;
using widgets::TCellStyle;
using widgets::TStringGrid;

// The shape both settings grids share: titles in row 0, the two actions in
// row 1, a pick list per channel column.
TStringGrid* MakeChannelGrid(const QString& name, const QString& title1, const QString& title2, QWidget* parent) {
    // Five columns and two rows, with columns 0..2 fixed. Columns 3 and 4 are the channels, and
    // their cells carry the values.
    auto* sg = new TStringGrid(name, parent);
    sg->SetColCount(5);
    sg->SetRowCount(2);
    sg->SetFixedRows(1);
    sg->SetFixedCols(3);
    sg->SetColWidths({100, 100, 40, kChannelWidth, kChannelWidth});
    sg->SetTitles({QString(), QString(), QString(), title1, title2});
    sg->SetCell(kColRead, kActionRow, QStringLiteral("Прочитать"));
    sg->SetCell(kColWrite, kActionRow, QStringLiteral("Записать"));
    for (int col = 0; col < 5; ++col) sg->SetColAlignment(col, Qt::AlignCenter);
    sg->SetEditable(true);
    sg->SetFixedClickSelects(false);
    // Row 0, column 2 and the action cells are push buttons; rows 0..2 are centred.
    sg->SetCellStyleHook([](int col, int row, const QString&, TCellStyle& style) {
        if (row == 0 || col == 2 || (row == kActionRow && (col == kColRead || col == kColWrite)))
            style.look = TCellLook::Button;
        if (row <= 2) style.alignment = Qt::AlignCenter;
    });
    // Two rows, always whole: no scroll bar to cover the second, and the page
    // scrolls sideways when the window is narrower than the grid.
    sg->SetScrollBars(false);
    // Height is exactly two default rows plus the frame at top and bottom. For example, 24-pixel
    // rows and a 1-pixel frame give 50.
    sg->setFixedHeight(2 * sg->DefaultRowHeight() + 2 * sg->frameWidth());
    return sg;
}

// The leading digit of a reader-type cell, or nothing.
std::optional<int> LeadingDigit(const QString& text) {
    // Only the first character is read: "1 - Dallas" gives 1, "12" gives 1, and empty text gives
    // nothing.
    if (text.isEmpty() || !text.front().isDigit()) return std::nullopt;
    return text.front().digitValue();
}

}  // namespace

// An item's index equals the type number, so the device value n shows item n, and LeadingDigit of
// the item gives n back.
QStringList TReadersPage::ReaderTypeItems() {
    return {QStringLiteral("0 - Не используется"), QStringLiteral("1 - Dallas (через D0)"),
            QStringLiteral("2 - Wiegand 26/37/44")};
}

// Index 0 means not used and index n means loop n, so the index is the value written. For 3 loops
// this gives 4 items.
QStringList TReadersPage::ReceiverItems(int loops) {
    QStringList items{QStringLiteral("Не используется")};
    for (int n = 1; n <= loops; ++n) items << QStringLiteral("Шлейф №%1").arg(n);
    return items;
}

// RebuildForModel is called last, since it needs every grid and group box built.
TReadersPage::TReadersPage(ISettingsHost& host, QWidget* parent)
    : TSettingsSubPage(host, spcReaders, QStringLiteral("TabSheet_SettingsReaders"), QStringLiteral("Считыватели"),
                       true, parent) {
    SG_ReaderSettings = MakeChannelGrid(QStringLiteral("SG_ReaderSettings"), QStringLiteral("Считыватель 1"),
                                        QStringLiteral("Считыватель 2"), this);
    for (int col : {kColFirstChannel, kColFirstChannel + 1}) SG_ReaderSettings->SetColPickList(col, ReaderTypeItems());

    GB_QuickReaders = new QGroupBox(QStringLiteral("Быстрая настройка одинаковых считывателей на оба канала"), this);
    GB_QuickReaders->setObjectName(QStringLiteral("GB_QuickReaders"));
    Btn_Set_DSDS = new QPushButton(QStringLiteral("Установить в QD Dallas на все каналы"), GB_QuickReaders);
    Btn_Set_DSDS->setObjectName(QStringLiteral("Btn_Set_DSDS"));
    Btn_Set_WGWG = new QPushButton(QStringLiteral("Установить в QD Wiegand на все каналы"), GB_QuickReaders);
    Btn_Set_WGWG->setObjectName(QStringLiteral("Btn_Set_WGWG"));
    auto* quick = new QHBoxLayout(GB_QuickReaders);
    quick->addWidget(Btn_Set_DSDS);
    quick->addWidget(Btn_Set_WGWG);
    quick->addStretch();

    GB_CR = new QGroupBox(
        QStringLiteral("Датчик \"карта в картоприёмнике (крп)\" (если 0, то крп не используется)"), this);
    GB_CR->setObjectName(QStringLiteral("GB_CR"));
    SG_CRSettings = MakeChannelGrid(QStringLiteral("SG_CRSettings"), QStringLiteral("Картоприёмник 1"),
                                    QStringLiteral("Картоприёмник 2"), GB_CR);
    auto* cr = new QVBoxLayout(GB_CR);
    cr->addWidget(SG_CRSettings);

    GB_ReadersTest = new QGroupBox(QStringLiteral("Проверка правильности настроек и подключения считывателей"), this);
    GB_ReadersTest->setObjectName(QStringLiteral("GB_ReadersTest"));
    SG_ReadersTest = new TStringGrid(QStringLiteral("SG_ReadersTest"), GB_ReadersTest);
    SG_ReadersTest->SetColCount(5);
    SG_ReadersTest->SetRowCount(1);
    SG_ReadersTest->SetFixedRows(1);
    SG_ReadersTest->SetFixedCols(1);
    SG_ReadersTest->SetColWidths({110, 128, 212, 120, 320});
    SG_ReadersTest->SetTitles({QStringLiteral("Считыватель"), QStringLiteral("Последнее считывание"),
                               QStringLiteral("Номер"), QStringLiteral("Код"), QStringLiteral("Результат")});
    for (int col = 0; col < 5; ++col) SG_ReadersTest->SetColAlignment(col, Qt::AlignCenter);
    Btn_ReadersTestStart = new QPushButton(QStringLiteral("Проверить ещё раз"), GB_ReadersTest);
    Btn_ReadersTestStart->setObjectName(QStringLiteral("Btn_ReadersTestStart"));
    Label23 = new QLabel(QStringLiteral("Поднесите карту к считывателю. Её номер должен появиться в столбце \"Номер\". "
                                        "Если этого не происходит, проверьте подключение считывателя и соответствие "
                                        "настроек считывателя и контроллера."),
                         GB_ReadersTest);
    Label23->setObjectName(QStringLiteral("Label23"));
    Label23->setWordWrap(true);
    auto* side = new QVBoxLayout;
    side->addWidget(Btn_ReadersTestStart);
    side->addWidget(Label23);
    side->addStretch();
    auto* test = new QHBoxLayout(GB_ReadersTest);
    test->addWidget(SG_ReadersTest, 1);
    test->addLayout(side);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SG_ReaderSettings);
    layout->addWidget(GB_QuickReaders);
    layout->addWidget(GB_CR);
    layout->addWidget(GB_ReadersTest, 1);
    layout->addStretch();

    connect(SG_ReaderSettings, &TStringGrid::fixedCellClicked, this, &TReadersPage::SG_ReaderSettingsHeaderClick);
    connect(SG_CRSettings, &TStringGrid::fixedCellClicked, this, &TReadersPage::SG_CRSettingsHeaderClick);
    connect(SG_CRSettings, &TStringGrid::currentCellChanged, this, &TReadersPage::SG_CRSettingsSelectCell);
    connect(Btn_Set_DSDS, &QPushButton::clicked, this, &TReadersPage::Btn_Set_DSDSClick);
    connect(Btn_Set_WGWG, &QPushButton::clicked, this, &TReadersPage::Btn_Set_WGWGClick);
    connect(Btn_ReadersTestStart, &QPushButton::clicked, this, &TReadersPage::Btn_ReadersTestStartClick);

    RebuildForModel();
}

// The capability is clamped to 0..2: 3 gives 2 and a negative gives 0. This count decides both
// which write command is used and how many receivers are written.
int TReadersPage::ReaderColumnCount() const {
    return std::clamp(host_.Model().Caps(qd::cap_ResetReaders), 0, 2);
}

// Test rows come from cap_Readers; a negative value gives no rows.
int TReadersPage::TestedReaderCount() const { return std::max(0, host_.Model().Caps(qd::cap_Readers)); }

// ---- Model ----------------------------------------------------------------------------

void TReadersPage::RebuildForModel() {
    // The second channel column is shown only when more than one reader can be reset. The receiver
    // pick list is rebuilt from the host's loop count. The test grid gets one row per reader plus
    // the title row.
    const bool second = host_.Model().Caps(qd::cap_ResetReaders) > 1;
    for (TStringGrid* sg : {SG_ReaderSettings, SG_CRSettings}) {
        sg->SetColWidth(kColFirstChannel + 1, sg->ColWidth(kColFirstChannel));
        sg->SetColHidden(kColFirstChannel + 1, !second);
    }
    GB_CR->setVisible(host_.Model().Caps(qd::cap_CardReceivers) != 0);
    GB_ReadersTest->setVisible(host_.Model().Caps(qd::cap_ReaderTest) != 0);

    receiverItems_ = ReceiverItems(host_.LoopCount());
    for (int col : {kColFirstChannel, kColFirstChannel + 1}) SG_CRSettings->SetColPickList(col, receiverItems_);

    const int readers = TestedReaderCount();
    SG_ReadersTest->SetRowCount(readers + 1);
    for (int r = 1; r <= readers; ++r) SG_ReadersTest->SetCell(0, r, QStringLiteral("Считыватель %1").arg(r));
}

// ---- Refresh and answers --------------------------------------------------------------

void TReadersPage::HandleRefresh(const qd::TQueryDone& done) {
    // Failed refreshes do nothing. Settings are read only when the refresh carries exactly one
    // tag, but last-key queries go out on every successful refresh.
    if (done.ErrorCode != 0) return;
    if (done.Tags.size() == 1) {
        host_.Submit("get_readers");
        if (host_.Model().Caps(qd::cap_CardReceivers)) {
            host_.Submit("get_cr_settings", {int32_t{1}});
            host_.Submit("get_cr_settings", {int32_t{2}});
        }
    }
    SendLastKeyQueries();
}

// Asks for 4 or 2 readers by cap_FourReaders, which can differ from the test row count. OnLastKey
// drops answers for rows the grid lacks.
void TReadersPage::SendLastKeyQueries() {
    if (!host_.Model().Caps(qd::cap_ReaderTest)) return;
    const int readers = host_.Model().Caps(qd::cap_FourReaders) ? 4 : 2;
    for (int r = 1; r <= readers; ++r) host_.Submit("get_last_key", {int32_t{r}});
}

// The set commands are claimed as well, so their answers route here, though HandleAnswer acts only
// on the three get commands.
bool TReadersPage::OwnsCommand(std::string_view name) const {
    return name == "get_readers" || name == "set_readers" || name == "set_readers2" || name == "get_cr_settings" ||
           name == "set_cr_settings" || name == "get_last_key";
}

void TReadersPage::HandleAnswer(const qd::TQueryDone& done) {
    if (done.ErrorCode != 0) return;  // the cells keep their text
    if (done.CmdName == "get_readers") OnReaders(done);
    else if (done.CmdName == "get_cr_settings") OnReceiver(done);
    else if (done.CmdName == "get_last_key") OnLastKey(done);
}

void TReadersPage::OnReaders(const qd::TQueryDone& done) {
    const QStringList items = ReaderTypeItems();
    for (std::size_t i = 0; i < done.Answer.size() && i < 2; ++i) {
        const uint64_t value = done.Answer[i].Value;
        SG_ReaderSettings->SetCell(kColFirstChannel + static_cast<int>(i), kActionRow,
                                   value < static_cast<uint64_t>(items.size())
                                       ? items[static_cast<int>(value)]
                                       : QStringLiteral("%1 - ???").arg(value));
    }
}

void TReadersPage::OnReceiver(const qd::TQueryDone& done) {
    if (done.Answer.empty() || done.Args.empty()) return;
    const int r = static_cast<int>(done.Args.front().Value & 0x7F);
    if (r < 1 || r > 2) return;
    const uint64_t value = done.Answer.front().Value;  // the second byte is not shown
    receiverValues_[static_cast<std::size_t>(r - 1)] = static_cast<int>(value & 0xFF);
    SG_CRSettings->SetCell(kColFirstChannel + r - 1, kActionRow,
                           value < static_cast<uint64_t>(receiverItems_.size())
                               ? receiverItems_[static_cast<int>(value)]
                               : QStringLiteral("??? %1").arg(value));
}

// The reader number sent as the argument is the row. Rows outside 1..RowCount-1 are ignored.
void TReadersPage::OnLastKey(const qd::TQueryDone& done) {
    const std::optional<TReaderReading> reading = ReadingFromAnswer(done.Answer);
    if (!reading || done.Args.empty()) return;  // the 12-byte form is not shown
    const int row = static_cast<int>(done.Args.front().Value);
    if (row < 1 || row >= SG_ReadersTest->RowCount()) return;
    const TReaderTestRow texts = ReaderTestRow(*reading);
    SG_ReadersTest->SetCell(kColTime, row, texts.time);
    SG_ReadersTest->SetCell(kColNumber, row, texts.number);
    SG_ReadersTest->SetCell(kColCode, row, texts.code);
    SG_ReadersTest->SetCell(kColResult, row, texts.result);
}

// ---- Actions --------------------------------------------------------------------------

void TReadersPage::SG_ReaderSettingsHeaderClick(int col, int row) {
    if (row != kActionRow) return;
    if (col == kColRead) {
        host_.Submit("get_readers");
    } else if (col == kColWrite) {
        // Zero-filled, so with one column the unused second entry is 0.
        std::array<int, 2> types{};
        for (int i = 0; i < ReaderColumnCount(); ++i) {
            const std::optional<int> digit = LeadingDigit(SG_ReaderSettings->Cell(kColFirstChannel + i, kActionRow));
            if (!digit) {
                host_.ShowStatus(2, QStringLiteral("Ошибка: не выбран тип считывателя %1").arg(i + 1));
                return;
            }
            types[static_cast<std::size_t>(i)] = *digit;
        }
        SendReaderTypes(types);
    }
}

// set_readers for one reader column, set_readers2 for two.
void TReadersPage::SendReaderTypes(const std::array<int, 2>& types) {
    switch (ReaderColumnCount()) {
    case 1: host_.Submit("set_readers", {int32_t{types[0]}}); break;
    case 2: host_.Submit("set_readers2", {int32_t{types[0]}, int32_t{types[1]}}); break;
    default: host_.ShowStatus(2, QStringLiteral("Ошибка: запись типов считывателей не поддерживается")); break;
    }
}

// Reads back only when a write could have been sent, so the cells show what the device now holds.
void TReadersPage::SendSameTypeEverywhere(int type) {
    SendReaderTypes({type, type});
    if (ReaderColumnCount() > 0) host_.Submit("get_readers");
}

void TReadersPage::Btn_Set_DSDSClick() { SendSameTypeEverywhere(kReaderDallas); }

void TReadersPage::Btn_Set_WGWGClick() { SendSameTypeEverywhere(kReaderWiegand); }

// Read asks for both receivers at once, whatever the model. Write goes through WriteReceivers.
void TReadersPage::SG_CRSettingsHeaderClick(int col, int row) {
    if (row != kActionRow) return;
    if (col == kColRead) {
        host_.Submit("get_cr_settings", {int32_t{1}});
        host_.Submit("get_cr_settings", {int32_t{2}});
    } else if (col == kColWrite) {
        WriteReceivers();
    }
}

// Each receiver whose cell holds one of its entries is written; a cell that
// matches none is refused on status line 2, and the other is still written.
void TReadersPage::WriteReceivers() {
    // A cell's position in the pick list is the loop number sent; for example, "Шлейф №2" sends 2.
    // The number of receivers written follows ReaderColumnCount.
    for (int r = 1; r <= ReaderColumnCount(); ++r) {
        const auto value = static_cast<int>(receiverItems_.indexOf(SG_CRSettings->Cell(kColFirstChannel + r - 1, kActionRow)));
        if (value < 0) {
            host_.ShowStatus(2, QStringLiteral("Ошибка: не выбран шлейф картоприёмника %1").arg(r));
            continue;
        }
        host_.Submit("set_cr_settings", {int32_t{r}, int32_t{value}});
    }
}

// Selecting a receiver cell opens its pick list at once.
void TReadersPage::SG_CRSettingsSelectCell(int col, int row) {
    // A hidden second column never opens its list.
    if (row == kActionRow && col >= kColFirstChannel && !SG_CRSettings->IsColHidden(col)) SG_CRSettings->EditCell(col, row);
}

// All result cells are cleared first, so only fresh answers refill them. Then each tested reader
// is queried.
void TReadersPage::Btn_ReadersTestStartClick() {
    for (int r = 1; r < SG_ReadersTest->RowCount(); ++r)
        for (int col = kColTime; col <= kColResult; ++col) SG_ReadersTest->SetCell(col, r, QString());
    for (int r = 1; r <= TestedReaderCount(); ++r) host_.Submit("get_last_key", {int32_t{r}});
}

}  // namespace app
