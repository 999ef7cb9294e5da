// The key dialogs end to end: keys edited in the editor and cards taken from
// the desktop reader are written to the in-process simulator and come back
// from a read with what was edited.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "app/channel_panel.h"
#include "keyspage/form_add_keys.h"
#include "keyspage/form_edit_keys.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "key_dialog_util.h"
#include "sim_window.h"
#include "keys/key_codes.h"
#include "sim/sim_desk_reader.h"
#include "sim/sim_server.h"

namespace {

using guitest::ConnectWindow;
using guitest::EngineIdle;
using guitest::StartSimUdp;
using guitest::WaitUntil;
using guitest::WhileModal;

// Upper bound in milliseconds for each wait on the simulator below; a WaitUntil that runs past it
// returns false and fails the assertion around it.
constexpr int kRunMs = 30000;

// Adds an in-process simulator to the key dialog fixture. Each test must call Start before using
// the window, as Start creates the simulator, connects the window and waits until it is idle.
class KeyDialogsOnSimulator : public guitest::TKeyDialogFixture {
protected:
    // The window is reset before the simulator, the reverse of the order in which Start builds
    // them.
    void TearDown() override {
        form_.reset();
        sim_.reset();
    }
    // A VI8 in the simulator, the window connected to it over UDP and the keys tab in front.
    void Start() {
        sim_ = std::make_unique<app::TSimThread>();
        qd::sim::TControllerConfig config;
        config.model = qd::sim::TModelKind::Vi8;
        // Must match the "0105" address string that ConnectWindow is given further down.
        config.address = 0x0105;
        config.events = 0;
        std::string error;
        // A port of 0 means the simulator did not start, and `error` then says why.
        const uint16_t port = StartSimUdp(*sim_, config, error);
        ASSERT_NE(port, 0) << error;
        Page();
        ASSERT_TRUE(ConnectWindow(*form_, port, QStringLiteral("0105")));
        // 0x3322 is the code the key editor tests name kVi8; once it is read back, the window has
        // identified the model.
        ASSERT_TRUE(WaitUntil([&] { return form_->VersionCode() == 0x3322; }, kRunMs));
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }, kRunMs));
        form_->ShowTab(app::tabKeys);
    }
    bool Idle() { return EngineIdle(*form_); }
    // Waits for the exact status text, then flushes pending rows even when the wait timed out, so
    // the table holds every row read before any Cell is checked.
    bool WaitStatus(const QString& text) {
        const bool ok = WaitUntil([&] { return Text("Label_Status1") == text; }, kRunMs);
        form_->FlushPendingRows();
        return ok;
    }
    // Writes the list, empties it and reads the controller's keys back.
    void WriteAndReadBack() {
        // The engine must be idle before writing, and idle again after the log reports the write
        // before the list is cleared. Clearing before reading means that every row checked
        // afterwards came back from the controller, not from the edited list.
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }, kRunMs));
        Page().Btn_KeysToQDClick();
        ASSERT_TRUE(WaitUntil([&] { return SearchLogText().contains(QStringLiteral("Запись ключей завершена")); },
                              kRunMs));
        ASSERT_TRUE(WaitUntil([&] { return Idle(); }, kRunMs));
        Page().Btn_KeysClearClick();
        Page().Btn_KeysFromQDClick();
        ASSERT_TRUE(WaitStatus(QStringLiteral("Чтение ключей завершено")));
    }
    // Owned simulator thread; null until Start.
    std::unique_ptr<app::TSimThread> sim_;
};

TEST_F(KeyDialogsOnSimulator, EditedRightsAndValidityComeBackFromTheController) {
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const char* code : {"0000000000000A01", "0000000000000A02"}) {
        // Rows start from MakeNewKeyRow's defaults, with only the code set.
        qd::TKeyRow row = qd::MakeNewKeyRow(0);
        row[qd::kcol::Code] = code;
        Table().AppendRow(row);
    }
    // WhileModal runs the last lambda to open the editor (a double click on rows 0..1) and the
    // middle one while the editor is modal.
    WhileModal(
        Dialogs().Editor(),
        [&] {
            app::TForm_EditKeys& e = *Dialogs().Editor();
            // Expected values below: zone box [0][0] gives Rights1 1, zone box [1][3] gives
            // Rights2 8, function box [0][1] adds 8 to Func1's 1 for 9, and the holidays flag
            // gives Options 1.
            e.CB_Zone[0][0]->setCheckState(Qt::Checked);
            e.CB_Zone[1][3]->setCheckState(Qt::Checked);
            e.CB_Func[0][1]->setCheckState(Qt::Checked);
            e.CB_FlagHolidaysOK->setCheckState(Qt::Checked);
            e.CB_UseDT2->setChecked(true);
            e.MaskEdit_Date2->setText("15-06-2030");
            e.MaskEdit_Time2->setText("18:30");
            e.Btn_OK->click();
        },
        [&] { DoubleClickRows(0, 1); });
    ASSERT_NO_FATAL_FAILURE(WriteAndReadBack());
    ASSERT_EQ(Table().RowCount(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(Cell(r, qd::kcol::Rights1), "1");
        EXPECT_EQ(Cell(r, qd::kcol::Rights2), "8");
        EXPECT_EQ(Cell(r, qd::kcol::Func1), "9");
        EXPECT_EQ(Cell(r, qd::kcol::Options), "1");
        EXPECT_EQ(Cell(r, qd::kcol::ValidTo), "15-06-2030 18:30");
        // CB_UseDT1 stays unchecked for the two keys, so the editor leaves the start date as it
        // was.
        EXPECT_EQ(Cell(r, qd::kcol::ValidFrom), "01-01-2010 00:00");
    }
}

TEST_F(KeyDialogsOnSimulator, CardsFromTheReaderAreStoredWithTheirCodes) {
    // The desk reader starts before the window, so its port can be added to the channel panel's
    // port list.
    qd::sim::TDeskReader reader;
    std::string error;
    ASSERT_TRUE(reader.Start({}, error)) << error;
    ASSERT_NO_FATAL_FAILURE(Start());
    app::TChannelSettings s = form_->ChannelPanel()->CollectChannelSettings();
    // Puts the reader's port into the list so that findData below can find it in CB_ReaderCOM.
    s.includeCom = {QString::fromStdString(reader.Path())};
    form_->ChannelPanel()->ApplyChannelSettings(s);
    app::TFormAddKeys* d = Dialogs().Reader();
    WhileModal(
        d,
        [&] {
            d->RB_AddKeysCOMM->setChecked(true);
            d->CB_ReaderCOM->setCurrentIndex(d->CB_ReaderCOM->findData(QString::fromStdString(reader.Path())));
            d->ChB_ReaderConnect->setChecked(true);
            // The port must be open before a card is presented, or the card never reaches
            // SG_NewKeys.
            ASSERT_TRUE(d->ReaderOpen());
            reader.Present("0012345678");
            ASSERT_TRUE(WaitUntil([&] { return d->SG_NewKeys->DataRowCount() == 1; }));
            d->Btn_AddKeys_Add->click();
        },
        [&] { Page().Btn_KeysFromClipboard->click(); });
    ASSERT_NO_FATAL_FAILURE(WriteAndReadBack());
    ASSERT_EQ(Table().RowCount(), 1u);
    // Number keeps the presented digits as they are, while Code holds the form the dialog stores
    // and the controller returns.
    EXPECT_EQ(Cell(0, qd::kcol::Code), "4E03001234567803");
    EXPECT_EQ(Cell(0, qd::kcol::Number), "0012345678");
}

}  // namespace
