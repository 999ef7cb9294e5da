// The outputs page "Выходы" against the in-process simulator: the refresh
// chain, the rows of each model, editing through the grid and the panels,
// presets and factory records, writing, the alarm-only model's fixed
// records, short answers of an early firmware, failures and the blink
// patterns. Controls are found by their names.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>

#include <string>
#include <utility>
#include <vector>

#include "app/channel_panel.h"
#include "app/page_settings.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "gui_test_util.h"
#include "sim_window.h"
#include "protocol/qd_cmd.h"
#include "settings/page_outputs.h"
#include "sim/sim_server.h"
#include "widgets/click_label.h"
#include "widgets/string_grid.h"

namespace {

using guitest::TWindowFixture;
using guitest::ConnectWindow;
using guitest::EngineIdle;
using guitest::SimVersionCode;
using guitest::StartSimUdp;
using guitest::WaitUntil;
using qd::sim::TModelKind;
using qd::sim::TSimController;

// Time limit in milliseconds for every WaitUntil in the fixture, both the wait for identification
// and the wait for an idle engine.
constexpr int kWaitMs = 15000;

// Keeps only the low byte of the request code from the qd command table, because the journal
// stores each handled request's code as a uint8_t.
uint8_t CodeOf(const char* name) { return static_cast<uint8_t>(qd::FindRequest(name)->code & 0xFF); }

// One handled request: command code and payload bytes.
struct TSent {
    uint8_t code;
    std::vector<int> bytes;
    // The defaulted equality compares code and then the byte vector element by element, so
    // EXPECT_EQ can match a journal entry against a literal TSent.
    bool operator==(const TSent&) const = default;
};
// gtest uses this printer on a mismatch: the code and payload bytes in hex, then the stream is
// switched back to decimal so later output is unaffected.
std::ostream& operator<<(std::ostream& os, const TSent& s) {
    os << std::hex << int(s.code) << ":";
    for (int b : s.bytes) os << " " << b;
    return os << std::dec;
}

class OutputsPageTest : public TWindowFixture {
protected:
    // The window side is torn down before the simulator thread is destroyed.
    void TearDown() override {
        TWindowFixture::TearDown();
        sim_.reset();
    }

    // A controller of `model` on loopback UDP, the window connected and
    // identified, then the outputs page shown.
    void Start(TModelKind model, bool oldFirmware = false) {
        sim_ = std::make_unique<app::TSimThread>();
        qd::sim::TControllerConfig config;
        config.model = model;
        config.address = 1;
        config.events = 0;
        config.oldFirmware = oldFirmware;
        std::string error;
        // StartSimUdp returns the bound port, or 0 with a reason in `error`, which the assertion
        // then prints.
        const uint16_t port = StartSimUdp(*sim_, config, error);
        ASSERT_NE(port, 0) << error;
        app::TFormMain& form = Open();
        ASSERT_TRUE(ConnectWindow(form, port, QStringLiteral("0001")));
        uint16_t code = SimVersionCode(*sim_);
        // For the alarm-only model the window is expected to report version code 3 instead of the
        // simulator's own code.
        if (model == TModelKind::AlarmOnly) code = 3;
        // Identification has finished once the form reports the expected code, and only then is
        // the page looked up and shown.
        ASSERT_TRUE(WaitUntil([&] { return form.VersionCode() == code; }, kWaitMs));
        ASSERT_TRUE(Idle());

        // The page is found by its object name, like the other controls in these tests.
        page = Control<app::TOutputsPage>("TabSheet_SettingsOuts");
        ASSERT_NE(page, nullptr);
        grid = page->SG_Outs;
        blinks = page->SG_UserBlinks;
        form.SettingsPage()->PageControl_Settings->setCurrentWidget(page);
        // The journal is cleared after connecting but before the tab is shown, so it holds exactly
        // the refresh chain that showing the page starts; the first Vi8 test counts those requests
        // from get_version on.
        ClearJournal();
        form.ShowTab(app::tabSettings);
        ASSERT_TRUE(Idle());
    }

    void Sim(const std::function<void(TSimController&)>& fn) {
        // Runs `fn` on the simulator thread against the controller at bus index 0, the one
        // controller configured in Start.
        sim_->Run([&](qd::sim::TSimServer& server) { fn(server.Bus().At(0)); });
    }
    // Copies the controller's journal of handled requests; each payload char goes through unsigned
    // char so every byte lands in 0..255.
    std::vector<TSent> Journal() {
        std::vector<TSent> out;
        Sim([&](TSimController& c) {
            for (const auto& h : c.Journal()) {
                TSent s{h.code, {}};
                for (unsigned char ch : h.payload) s.bytes.push_back(ch);
                out.push_back(s);
            }
        });
        return out;
    }
    // Keeps only the requests whose code matches the named command, in the order they were
    // handled.
    std::vector<TSent> JournalOf(const char* name) {
        std::vector<TSent> out;
        for (const auto& s : Journal())
            if (s.code == CodeOf(name)) out.push_back(s);
        return out;
    }
    void ClearJournal() {
        Sim([](TSimController& c) { c.ClearJournal(); });
    }
    // The engine has nothing running and nothing queued.
    bool Idle() {
        return WaitUntil([&] { return EngineIdle(*form_); }, kWaitMs);
    }
    // Columns 3..12 hold the function text followed by nine parameter cells; cell c shows record
    // byte c - 3, so column 5 is byte 2 and column 6 is byte 3.
    QStringList RowTexts(int row, int from = 3, int to = 12) {
        QStringList texts;
        for (int c = from; c <= to; ++c) texts << grid->Cell(c, row);
        return texts;
    }
    // Builds the expected row for a simulator record: the caller supplies the function name,
    // because byte 0 is a function code, and bytes 1..9 follow as decimal text.
    QStringList RecordTexts(const std::array<uint8_t, 10>& rec, const QString& function) {
        QStringList texts = {function};
        for (int i = 1; i < 10; ++i) texts << QString::number(rec[static_cast<std::size_t>(i)]);
        return texts;
    }
    widgets::TCellStyle Style(int col, int row) { return grid->GridModel()->CellStyle(col, row); }
    // The model index takes the row first, while the grid helpers take the column first.
    QString Hint(widgets::TStringGrid* g, int col, int row) {
        return g->GridModel()->data(g->GridModel()->index(row, col), Qt::ToolTipRole).toString();
    }
    // Opens the row's context menu from column 1, triggers the preset action by its index and then
    // hides the menu, just as a mouse choice would.
    void Preset(int row, int preset) {
        page->SG_OutsContextPopup(1, row, QPoint(0, 0));
        page->MenuItem_OutsPreset[static_cast<std::size_t>(preset)]->trigger();
        page->PopupMenu_Outs->hide();
    }
    // As the tests below show, a click on header row 3 writes the outputs, row 2 rereads the
    // current records, and row 1 reads the factory records.
    void Header(int row) { page->SG_OutsHeaderClick(1, row); }
    QString StatusLines() { return Text("Label_Status0") + "|" + Text("Label_Status1"); }

    // Owns the simulator thread; TearDown resets it after the window is torn down.
    std::unique_ptr<app::TSimThread> sim_;
    // These point into the window and are set by Start; they are null until it runs.
    app::TOutputsPage* page = nullptr;
    widgets::TStringGrid* grid = nullptr;
    widgets::TStringGrid* blinks = nullptr;
};

constexpr int kRow1 = app::TOutputsPage::kFirstOutRow;  // the first output row

TEST_F(OutputsPageTest, ShowOnVi8ReadsEveryOutputThenTheFactoryRecords) {
    Start(TModelKind::Vi8);
    const auto journal = Journal();
    // 1 get_version + 16 output reads + 4 blink pattern reads + 16 factory reads = 37 requests.
    ASSERT_EQ(journal.size(), 1u + 16 + 4 + 16);
    EXPECT_EQ(journal[0], (TSent{CodeOf("get_version"), {}}));
    for (int k = 0; k < 16; ++k) {
        // Rows map to outputs 2..17, and each factory read names the same output with 0x80 added;
        // for example row 0 is output 2, and its factory read is 0x82.
        EXPECT_EQ(journal[1 + k], (TSent{CodeOf("get_port_alg"), {2 + k}}));
        EXPECT_EQ(journal[21 + k], (TSent{CodeOf("get_port_alg"), {0x82 + k}}));
    }
    // The four blink pattern reads fall between the current reads and the factory reads.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(journal[17 + p], (TSent{CodeOf("get_user_blink"), {p}}));

    // The simulator's default records are expected to cycle through these four functions by output
    // number; row 0 is output 2, which gives index 2, "Индикация 1".
    const QStringList functions = {"ARM для шлейфов", "ALARM для шлейфов", "Индикация 1", "Постоянно"};
    for (int r = 0; r < 16; ++r) {
        std::array<uint8_t, 10> rec{};
        Sim([&](TSimController& c) { rec = c.OutputRecord(2 + r); });
        EXPECT_EQ(RowTexts(kRow1 + r), RecordTexts(rec, functions[(2 + r) % 4])) << "row " << r;
        // Column 2 is the status column; it stays empty after a good read and shows "!!!" after a
        // refused request.
        EXPECT_EQ(grid->Cell(2, kRow1 + r), QString());
        EXPECT_FALSE(Style(4, kRow1 + r).bold);
    }
    EXPECT_EQ(grid->Cell(1, kRow1), QStringLiteral("Замок 1"));
    for (int p = 0; p < 4; ++p) {
        TSimController::TBlinkPattern b{};
        Sim([&](TSimController& c) { b = c.BlinkPattern(p); });
        // Blink patterns start at grid row 3; column 1 shows the type text of byte 0, and column 4
        // shows byte 3 as a number.
        EXPECT_EQ(blinks->Cell(1, 3 + p), QString::fromStdString(app::outs::BlinkTypeText(b[0])));
        EXPECT_EQ(blinks->Cell(4, 3 + p), QString::number(b[3]));
    }
    // The header cell (1, 3) turns bold while any row is unwritten, so after a plain read it must
    // not be bold.
    EXPECT_FALSE(Style(1, 3).bold) << "nothing unwritten";
}

struct TModelCase {
    TModelKind model;
    int rows;
    const char* lastName;
    int firstOutput;
    std::size_t functions;
    const char* lastFunction;
    bool blinkSheet, blinksRead;
    const char* cardReceiverTime;  // hint of code 20's index 2; empty: no card receiver on the model
};
// Names each parameterized case by its model, as it appears in gtest output.
void PrintTo(const TModelCase& c, std::ostream* os) { *os << qd::sim::ModelSpec(c.model).name; }

class OutputsPerModel : public OutputsPageTest, public ::testing::WithParamInterface<TModelCase> {};

TEST_P(OutputsPerModel, RowsFunctionsAndBlinkSheetFollowTheModel) {
    const TModelCase& c = GetParam();
    Start(c.model);
    EXPECT_EQ(grid->RowCount(), kRow1 + c.rows);
    EXPECT_EQ(grid->Cell(1, kRow1 + c.rows - 1), QString::fromUtf8(c.lastName));
    std::vector<int> read;
    for (const auto& s : JournalOf("get_port_alg"))
        if (s.bytes.at(0) < 0x80) read.push_back(s.bytes.at(0));
    std::vector<int> expected;
    for (int r = 0; r < c.rows; ++r) expected.push_back(app::outs::RowOutput(c.model == TModelKind::AlarmOnly ? 0 : 1, r));
    EXPECT_EQ(read, expected);
    const auto editor = grid->EditorFor(3, kRow1);
    ASSERT_EQ(editor.pickList.size(), static_cast<qsizetype>(c.functions));
    EXPECT_EQ(editor.pickList.back(), QString::fromUtf8(c.lastFunction));
    // The blink sheet can be visible even when its patterns are never read; Qd2 and the Vi8
    // variants without pattern reads show this.
    EXPECT_EQ(page->PageControl_Outs->isTabVisible(page->PageControl_Outs->indexOf(page->TabSheet_UserBlinks)), c.blinkSheet);
    EXPECT_EQ(JournalOf("get_user_blink").size(), c.blinksRead ? 4u : 0u);
    if (*c.cardReceiverTime) {
        // The preset sets function 20, whose index-2 hint differs by model, so the hint text shows
        // whether that model has a card receiver.
        Preset(kRow1, 21);  // "Картоприёмник - вернуть": function 20
        EXPECT_EQ(Hint(grid, 5, kRow1), QString::fromUtf8(c.cardReceiverTime));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, OutputsPerModel,
    ::testing::Values(TModelCase{TModelKind::Qd2, 6, "", 2, 21, "Картоприёмник", true, false, "не исп"},
                      TModelCase{TModelKind::Di4, 8, "RF2 Led", 2, 21, "Картоприёмник", true, true, "вкл. на время"},
                      TModelCase{TModelKind::Qd6, 12, "RF2 буззер (Beep)", 2, 21, "Картоприёмник", true, true, "вкл. на время"},
                      TModelCase{TModelKind::Vi8, 16, "RF2 буз (Beep)", 2, 21, "Картоприёмник", true, true, "вкл. на время"},
                      TModelCase{TModelKind::Vi8FourReaders, 16, "RF2 буз (Beep)", 2, 22, "Замок", true, false, ""},
                      TModelCase{TModelKind::Vi8OneDoor, 16, "RF2 буз (Beep)", 2, 21, "Картоприёмник", true, false, "не исп"},
                      TModelCase{TModelKind::AlarmOnly, 8, "RF зел", 0, 5, "Индикация 2", false, false, ""}));

TEST_F(OutputsPageTest, RoundTripThroughThePanelsOnVi8) {
    Start(TModelKind::Vi8);
    // Function "Замок 1" is written later as function code 5 in record byte 0.
    grid->CommitEdit(3, kRow1, QStringLiteral("Замок 1"));
    // Column "1" (index 2): the time, in minutes.
    grid->SetCurrentCell(5, kRow1);
    ASSERT_TRUE(page->GB_OutTime->isVisibleTo(page));
    EXPECT_EQ(page->GB_OutTime->title(), QStringLiteral("вкл. на время"));
    // The unit label toggles between seconds and minutes on each click, so it is clicked only when
    // it is not already showing minutes.
    if (page->Label_OutTimeSecMin->text() != QStringLiteral("МИНУТ (секунд)")) page->Label_OutTimeSecMinClick();
    page->FloatSpinEdit_OutTime->setValue(7.5);
    // 7.5 minutes entered in the panel is stored in the cell as 79, and the write below sends it
    // as record byte 0x4F.
    EXPECT_EQ(grid->Cell(5, kRow1), QStringLiteral("79"));
    // Column "2" (index 3): the state "закрыт".
    grid->SetCurrentCell(6, kRow1);
    ASSERT_TRUE(page->GB_OutParams->isVisibleTo(page));
    EXPECT_FALSE(page->GB_OutTime->isVisibleTo(page));
    EXPECT_EQ(page->GB_OutParams->title(), QStringLiteral("Тип управления, если \"закрыт\""));
    page->ComboBox_OutAlg->setCurrentText(QStringLiteral("2 - Мигание (500мс / 500мс)"));
    page->CheckBox_OutInverted->setChecked(true);
    // Algorithm 2 with the inverted box ticked gives 130, which is 128 + 2, so the inversion is
    // carried in the top bit.
    EXPECT_EQ(grid->Cell(6, kRow1), QStringLiteral("130"));
    for (int col : {3, 5, 6}) {
        // Every edited cell is bold because it is unwritten, and yellow because it differs from
        // the factory record.
        EXPECT_TRUE(Style(col, kRow1).bold) << col;
        EXPECT_EQ(Style(col, kRow1).background, QColor(Qt::yellow)) << col;
    }
    // The current cell (6) carries a red frame two pixels wide.
    EXPECT_EQ(Style(6, kRow1).frameColor, QColor(Qt::red));
    EXPECT_EQ(Style(6, kRow1).frameWidth, 2);
    EXPECT_TRUE(Style(1, 3).bold);

    ClearJournal();
    Header(3);
    // Right after a write starts, the poll interval drops to 5 so the answers are collected
    // without delay.
    EXPECT_EQ(form_->PollInterval(), 5) << "the poll runs the answers of the write at once";
    ASSERT_TRUE(Idle());
    // A write sends one set_port_alg7 per output, 16 in all on Vi8.
    EXPECT_EQ(JournalOf("set_port_alg7").size(), 16u);
    std::array<uint8_t, 10> rec{};
    Sim([&](TSimController& c) { rec = c.OutputRecord(2); });
    EXPECT_EQ(rec[0], 5);
    EXPECT_EQ(rec[2], 0x4F);
    EXPECT_EQ(rec[3], 0x82);
    // After the write the cell is no longer bold but stays yellow, because it still differs from
    // the factory record.
    EXPECT_FALSE(Style(5, kRow1).bold);
    EXPECT_EQ(Style(5, kRow1).background, QColor(Qt::yellow));
    EXPECT_FALSE(Style(1, 3).bold);

    // Showing the page again rereads every output, so the edited values must survive the round
    // trip through the simulator.
    page->TabSheet_SettingsOutsShow();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(RowTexts(kRow1, 3, 6), (QStringList{"Замок 1", "1", "79", "130"}));
}

TEST_F(OutputsPageTest, PresetFillsTheRowAndSendsNothingUntilWritten) {
    Start(TModelKind::Vi8);
    const int row = kRow1 + 1;  // output 3
    ClearJournal();
    Preset(row, 8);  // "Лампа"
    // Row for "Лампа": function "Индикация 2" with nine parameters. Record byte 0 holds function
    // code 4, as the written record below shows.
    EXPECT_EQ(RowTexts(row), (QStringList{"Индикация 2", "255", "0", "0", "1", "7", "2", "0", "0", "0"}));
    // A preset only fills the grid; nothing goes to the controller until the header write.
    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(Style(3, row).bold);
    EXPECT_TRUE(Style(4, row).bold);  // 0 became 255
    Header(3);
    ASSERT_TRUE(Idle());
    std::array<uint8_t, 10> rec{};
    Sim([&](TSimController& c) { rec = c.OutputRecord(3); });
    EXPECT_EQ(rec, (std::array<uint8_t, 10>{0x04, 0xFF, 0, 0, 0x01, 0x07, 0x02, 0, 0, 0}));
}

TEST_F(OutputsPageTest, FactoryRecordsThroughThePopupAndTheHeader) {
    Start(TModelKind::Vi8);
    // The stored record of output 2 is changed in the simulator and reread, so it differs from the
    // factory record fetched next.
    Sim([](TSimController& c) { c.SetOutputRecord(2, {5, 0, 0x0A, 0x00, 0x01, 0, 0, 0, 0, 0}); });
    page->TabSheet_SettingsOutsShow();
    ASSERT_TRUE(Idle());
    const QStringList current = RowTexts(kRow1);
    std::array<uint8_t, 10> factory{};
    Sim([&](TSimController& c) { factory = c.OutputRecord(2, true); });

    page->SG_OutsContextPopup(1, kRow1, QPoint(0, 0));
    // The first menu item is a disabled title that names the output of the clicked row.
    EXPECT_EQ(page->MenuItem_OutTitle->text(), QStringLiteral("Настройки \"Замок 1\""));
    EXPECT_FALSE(page->MenuItem_OutTitle->isEnabled());
    page->MenuItem_OutSetFactory->trigger();
    page->PopupMenu_Outs->hide();
    ASSERT_TRUE(Idle());
    // "Set factory" fills the row from the factory record; the row is bold because it is
    // unwritten, and not yellow because it now equals the factory record.
    EXPECT_EQ(RowTexts(kRow1), RecordTexts(factory, QStringLiteral("Индикация 1")));
    EXPECT_TRUE(Style(3, kRow1).bold);
    EXPECT_NE(Style(3, kRow1).background, QColor(Qt::yellow));

    page->SG_OutsContextPopup(1, kRow1, QPoint(0, 0));
    // "Read" refetches the stored record, so the row returns to its previous values and loses its
    // bold.
    page->MenuItem_OutRead->trigger();
    page->PopupMenu_Outs->hide();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(RowTexts(kRow1), current);
    EXPECT_FALSE(Style(3, kRow1).bold);

    ClearJournal();
    Header(1);
    ASSERT_TRUE(Idle());
    const auto journal = Journal();
    // At least the version request and the 16 factory reads must be present; only those are
    // checked.
    ASSERT_GE(journal.size(), 17u);
    EXPECT_EQ(journal[0].code, CodeOf("get_version"));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(journal[1 + k], (TSent{CodeOf("get_port_alg"), {0x82 + k}}));
}

TEST_F(OutputsPageTest, InvalidValuesAskBeforeWritingAndTypingIsChecked) {
    Start(TModelKind::Vi8);
    grid->CommitEdit(3, kRow1, QStringLiteral("Индикация 3"));
    grid->CommitEdit(4, kRow1, QStringLiteral("0"));  // door 0
    // Door 0 is invalid for "Индикация 3", and the invalid cell turns red.
    EXPECT_EQ(Style(4, kRow1).background, QColor(Qt::red));
    EXPECT_FALSE(Style(1, 3).bold) << "not while something is invalid";

    ClearJournal();
    // Declining the confirmation question sends no request at all, and the question is recorded in
    // boxes_ with its title and text.
    dialogs_->AnswerQuestion(false);
    Header(3);
    ASSERT_TRUE(Idle());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, QStringLiteral("Ошибка"));
    EXPECT_EQ(boxes_[0].second, QStringLiteral("В таблице настроек есть недопустимые параметры. Записать в QD ?"));
    EXPECT_TRUE(Journal().empty());
    // Once the user agrees, all 16 outputs are written even though one value is invalid.
    dialogs_->AnswerQuestion(true);
    Header(3);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(JournalOf("set_port_alg7").size(), 16u);

    // Typed values: 0..255 only; what does not fit brings the stored value back.
    const QString before = grid->Cell(6, kRow1);
    // A typed value outside 0..255 is rejected and the cell shows its stored text again.
    grid->CommitEdit(6, kRow1, QStringLiteral("300"));
    EXPECT_EQ(grid->Cell(6, kRow1), before);
    grid->CommitEdit(6, kRow1, QStringLiteral("12"));
    EXPECT_EQ(grid->Cell(6, kRow1), QStringLiteral("12"));
    const auto editor = grid->EditorFor(6, kRow1);
    EXPECT_EQ(editor.kind, widgets::TEditKind::Text);
    EXPECT_EQ(editor.maxLength, 3);
    QRegularExpressionValidator digits(editor.validator);
    QString typed = QStringLiteral("1a");
    int at = 0;
    EXPECT_EQ(digits.validate(typed, at), QValidator::Invalid) << "letters are refused";
    // For "Индикация 3", index 2 is no parameter, so its cell gets no editor and cannot be
    // selected.
    EXPECT_EQ(grid->EditorFor(5, kRow1).kind, widgets::TEditKind::None) << "kind 0 of Индикация 3";
    EXPECT_FALSE(grid->CanSelectCell(5, kRow1));
}

TEST_F(OutputsPageTest, AlarmOnlyModelShowsItsFixedRecordsAndWritesTheShortForm) {
    Start(TModelKind::AlarmOnly);
    const int fifth = kRow1 + 4;
    EXPECT_EQ(RowTexts(fifth), (QStringList{"Индикация 2", "255", "0", "1", "3", "2", "0", "0", "0", "0"}));
    // Index 2 of "Индикация 2" is no parameter, so the cell text is hidden rather than shown.
    EXPECT_FALSE(Style(5, fifth).showText) << "index 2 of Индикация 2 is no parameter";
    EXPECT_EQ(grid->Cell(2, fifth), QString());
    ClearJournal();
    Header(3);
    ASSERT_TRUE(Idle());
    const auto writes = JournalOf("set_port_alg5");
    // The alarm-only model writes with the short set_port_alg5 form, one request for each of its 8
    // outputs.
    ASSERT_EQ(writes.size(), 8u);
    // The fifth row is output 6; the payload is the output number followed by record bytes 0..7.
    EXPECT_EQ(writes[4], (TSent{CodeOf("set_port_alg5"), {6, 4, 0xFF, 0, 1, 3, 2, 0, 0}}));
    std::array<uint8_t, 10> rec{};
    Sim([&](TSimController& c) { rec = c.OutputRecord(6); });
    EXPECT_EQ(rec, (std::array<uint8_t, 10>{4, 0xFF, 0, 1, 3, 2, 0, 0, 0, 0}));
}

TEST_F(OutputsPageTest, ShortAnswersOfAnEarlyFirmwareGoOutAsZeros) {
    Start(TModelKind::Vi8, true);
    const int row = kRow1 + 2;
    grid->CommitEdit(3, row, QStringLiteral("Индикация 4"));
    grid->CommitEdit(4, row, QStringLiteral("1"));
    // Column 11 shows record byte 8, which the early firmware leaves at 0; for "Индикация 4" that
    // value is marked invalid in red.
    EXPECT_EQ(grid->Cell(11, row), QStringLiteral("0"));
    EXPECT_EQ(Style(11, row).background, QColor(Qt::red));
    ClearJournal();
    dialogs_->AnswerQuestion(true);
    Header(3);
    ASSERT_TRUE(Idle());
    const auto writes = JournalOf("set_port_alg7");
    ASSERT_EQ(writes.size(), 16u);
    // The payload is the output number, here 4 for the third row, followed by the ten record
    // bytes, so bytes 9 and 10 carry record bytes 8 and 9 as zeros.
    EXPECT_EQ(writes[2].bytes[0], 4);
    EXPECT_EQ(writes[2].bytes[9], 0);
    EXPECT_EQ(writes[2].bytes[10], 0);
}

TEST_F(OutputsPageTest, RefusedWritesAndReadsAreMarkedAndLoseNothing) {
    Start(TModelKind::Vi8);
    Sim([](TSimController& c) { c.SetNack("set_port_alg7", 3); });
    Header(3);
    ASSERT_TRUE(Idle());
    // Every refused write marks its row with "!!!" in column 2.
    for (int r = 0; r < 16; ++r) EXPECT_EQ(grid->Cell(2, kRow1 + r), QStringLiteral("!!!")) << r;
    Sim([](TSimController& c) { c.SetNack("set_port_alg7", 0); });
    Header(3);
    ASSERT_TRUE(Idle());
    // Once the simulator accepts the writes again, a new write clears the marks.
    for (int r = 0; r < 16; ++r) EXPECT_EQ(grid->Cell(2, kRow1 + r), QString()) << r;

    const QStringList before = RowTexts(kRow1);
    Sim([](TSimController& c) { c.SetNack("get_port_alg", 3); });
    Header(2);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(grid->Cell(2, kRow1), QStringLiteral("!!!"));
    EXPECT_EQ(grid->Cell(3, kRow1), before[0] + QStringLiteral(" ???"));
    EXPECT_EQ(RowTexts(kRow1, 4, 12), before.mid(1)) << "the values stay";
    ClearJournal();
    Header(3);
    ASSERT_TRUE(Idle());
    // While some outputs are unread, a write sends nothing and reports the reason in the status
    // lines instead.
    EXPECT_TRUE(JournalOf("set_port_alg7").empty());
    EXPECT_TRUE(StatusLines().contains(QStringLiteral("Ошибка: настройки некоторых выходов не прочитаны, они не записаны")))
        << StatusLines().toStdString();
}

TEST_F(OutputsPageTest, BlinkPatternsAreWrittenAndReadBack) {
    Start(TModelKind::Vi8);
    // Blink grid rows start at 3, so pattern 2 sits on row 5.
    const int row = 3 + 2;  // pattern 2
    blinks->CommitEdit(1, row, QStringLiteral("Непрерывные импульсы"));
    blinks->CommitEdit(3, row, QStringLiteral("4"));
    blinks->CommitEdit(4, row, QStringLiteral("36"));
    // For continuous pulses, columns 2 and 5 take no input; column 5 also hides its text.
    EXPECT_FALSE(blinks->CanSelectCell(2, row));
    EXPECT_FALSE(blinks->CanSelectCell(5, row));
    EXPECT_FALSE(blinks->GridModel()->CellStyle(5, row).showText);
    ClearJournal();
    // The header click writes all four patterns and then reads each of them back.
    page->SG_UserBlinksHeaderClick(0, 2);
    ASSERT_TRUE(Idle());
    const auto writes = JournalOf("set_user_blink");
    ASSERT_EQ(writes.size(), 4u);
    // Payload for pattern 2: the pattern index, then ten bytes in which the two edited values sit
    // at positions 5 and 7.
    EXPECT_EQ(writes[2], (TSent{CodeOf("set_user_blink"), {2, 0, 0, 0, 0, 4, 0, 36, 0, 0, 0}}));
    EXPECT_EQ(JournalOf("get_user_blink").size(), 4u) << "each pattern is read back";
    for (int col = 1; col <= 5; ++col) EXPECT_FALSE(blinks->GridModel()->CellStyle(col, row).bold) << col;
    EXPECT_FALSE(blinks->GridModel()->CellStyle(0, 2).bold);
}

TEST_F(OutputsPageTest, UnreadBlinkPatternsOfAQd2AreNotWritten) {
    Start(TModelKind::Qd2);
    // Qd2 never reads its blink patterns at startup.
    EXPECT_TRUE(JournalOf("get_user_blink").empty());
    // Because the patterns were never read, the write is refused and the status lines give the
    // reason.
    page->SG_UserBlinksHeaderClick(0, 2);
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(JournalOf("set_user_blink").empty());
    EXPECT_TRUE(StatusLines().contains(QStringLiteral("Ошибка: пользовательские типы не прочитаны или содержат нечисловые значения")))
        << StatusLines().toStdString();
}

TEST_F(OutputsPageTest, TextsOfHintsPopupLegendAndPanels) {
    Start(TModelKind::Vi8);
    EXPECT_EQ(Hint(grid, 1, kRow1), QStringLiteral("Правый клик - меню"));
    // Row kRow1 + 2 is output 4, whose default function is "ARM для шлейфов", so its column 4
    // shows the zone mask hint.
    EXPECT_EQ(Hint(grid, 4, kRow1 + 2), QStringLiteral("маска шлейфов"));  // output 4: ARM для шлейфов
    EXPECT_EQ(Hint(grid, 12, kRow1 + 1), QStringLiteral("не используется"));
    EXPECT_EQ(Hint(grid, 3, kRow1), QString());
    EXPECT_EQ(Hint(grid, 4, 1), QString());
    // The preset submenu holds 23 actions; their object names follow the pattern
    // MenuItem_OutsPreset<index>.
    ASSERT_EQ(page->MenuItem_SubMenuOutsPresets->actions().size(), 23);
    EXPECT_EQ(page->MenuItem_OutsPreset[15]->text(), QStringLiteral("Вкл. при взятии  (зона)"));
    EXPECT_EQ(page->MenuItem_OutsPreset[6]->objectName(), QStringLiteral("MenuItem_OutsPreset6"));
    QStringList legend;
    for (auto* label : page->TabSheet_OutLegend->findChildren<QLabel*>()) legend << label->text();
    for (const char* text : {"- недопустимое значение параметра", "- настройки отличаются от заводских", "Жирный шрифт",
                             "- настройки не записаны в  QD"})
        EXPECT_TRUE(legend.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(page->GB_OutShMask->title(), QStringLiteral("Маска шлейфов"));
    EXPECT_EQ(page->RadioButton_N[0]->text(), QStringLiteral("0 (не исп)"));
    EXPECT_EQ(page->CheckBox_OutInvEnd->text(), QStringLiteral("Инвертировать конечное сост."));
    // The algorithm box lists 14 entries, each prefixed with its number.
    EXPECT_EQ(page->ComboBox_OutAlg->count(), 14);
    EXPECT_EQ(page->ComboBox_OutAlg->itemText(5), QStringLiteral("5 - Мигание (25мс  / 475мс)"));
}

}  // namespace
