// The desktop card reader dialog opened with the keys page's "++" button,
// with the simulator's reader on a pseudo-terminal (listed through
// IncludeCOM) and with the fake D2XX library: line settings, the lines as
// rows, what is handed to the key table, and the refusals.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include "app/channel_panel.h"
#include "app/log_windows.h"
#include "keyspage/form_add_keys.h"
#include "channels/fake_d2xx/fake_d2xx.h"
#include "channels/qd_serial.h"
#include "key_dialog_util.h"
#include "sim/sim_desk_reader.h"

namespace {

using guitest::WaitUntil;
using guitest::WhileModal;

// Fixture helpers that open the reader dialog modally, pick a port by the data stored with its
// combo item, and read back the dialog's new-keys grid.
class KeyReaderDialogTest : public guitest::TKeyDialogFixture {
protected:
    app::TFormAddKeys* Reader() { return Dialogs().Reader(); }
    // Reads the channel panel's current settings, replaces only includeCom and applies them back,
    // so the other channel settings are kept; it runs before Open so the dialog lists these ports.
    void IncludePorts(const QStringList& ports) {
        app::TChannelSettings s = form_->ChannelPanel()->CollectChannelSettings();
        s.includeCom = ports;
        form_->ChannelPanel()->ApplyChannelSettings(s);
    }
    // The dialog is opened by clicking Btn_KeysFromClipboard, and drive runs while it is modal.
    void Open(const std::function<void(app::TFormAddKeys&)>& drive) {
        WhileModal(Reader(), [&] { drive(*Reader()); }, [&] { Page().Btn_KeysFromClipboard->click(); });
    }
    // findData gives -1 when no item carries the data, and setCurrentIndex(-1) then clears the
    // choice, so a failed lookup leaves nothing selected and returns false.
    static bool Select(app::TFormAddKeys& d, const QVariant& data) {
        const int i = d.CB_ReaderCOM->findData(data);
        d.CB_ReaderCOM->setCurrentIndex(i);
        return i >= 0;
    }
    // Row 0 is skipped as the header; each data row becomes "column1/column2", for example
    // "0012345678/4E03001234567803".
    static QStringList Rows(app::TFormAddKeys& d) {
        QStringList rows;
        for (int r = 1; r < d.SG_NewKeys->RowCount(); ++r)
            rows << d.SG_NewKeys->Cell(1, r) + QLatin1Char('/') + d.SG_NewKeys->Cell(2, r);
        return rows;
    }
    // Waits up to 5000 ms for at least count data rows, so rows that arrive later do not make the
    // wait fail.
    static bool WaitRows(app::TFormAddKeys& d, int count) {
        return WaitUntil([&] { return d.SG_NewKeys->DataRowCount() >= count; }, 5000);
    }
};

TEST_F(KeyReaderDialogTest, CardsFromTheReaderBecomeKeys) {
    qd::sim::TDeskReader reader;
    std::string error;
    ASSERT_TRUE(reader.Start({}, error)) << error;
    Page();
    IncludePorts({QString::fromStdString(reader.Path())});
    // The key already in the table has the code the dialog makes for card 0012345678, so after
    // adding, the table holds this card twice.
    AddKey("4E03001234567803", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "0");
    Page().RefreshList();
    const QString path = QString::fromStdString(reader.Path());

    Open([&](app::TFormAddKeys& d) {
        EXPECT_EQ(d.windowTitle(), "Добавление ключей");
        EXPECT_EQ(d.PageControl1->count(), 4);
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(d.PageControl1->isTabVisible(i));
        EXPECT_EQ(d.PageControl1->tabText(3), "Из настольного считывателя");
        EXPECT_TRUE(d.SG_NewKeys->IsColHidden(3));
        // Without the D2XX library the COM reader is chosen.
        EXPECT_TRUE(d.RB_AddKeysCOMM->isChecked());
        EXPECT_FALSE(d.RB_AddKeysD2XX->isEnabled());
        EXPECT_EQ(d.RB_AddKeysD2XX->toolTip(), "Библиотека D2XX не загружена");
        // The lookup uses the pseudo-terminal path stored as item data, not the visible text,
        // which can carry a status suffix as in the next test.
        ASSERT_TRUE(Select(d, path)) << "the reader's terminal is not listed";
        d.ChB_ReaderConnect->setChecked(true);
        ASSERT_TRUE(d.ReaderOpen());
        // While connected, the port combo and the COM radio are disabled, so the source cannot
        // change under an open reader.
        EXPECT_FALSE(d.CB_ReaderCOM->isEnabled());
        EXPECT_FALSE(d.RB_AddKeysCOMM->isEnabled());

        // These are the line settings the dialog set on the terminal: 9600 baud, 8 data bits, no
        // parity, 1 stop bit.
        const auto line = reader.LineSettings();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->baud, 9600u);
        EXPECT_EQ(line->dataBits, 8);
        EXPECT_EQ(line->parity, 'N');
        EXPECT_EQ(line->stopBits, 1);

        // The first piece has no carriage return; three poll intervals pass and no row appears, so
        // a card is taken only once its line ends.
        reader.Send("00123");  // one card in two pieces
        guitest::RunEventsFor(3 * app::TFormAddKeys::kPollMs);
        EXPECT_EQ(d.SG_NewKeys->DataRowCount(), 0);
        reader.Send("45678\r");
        ASSERT_TRUE(WaitRows(d, 1));
        // The checksums of the code made are in the debug log.
        const QString debug = form_->Form2()->Log()->toPlainText();
        EXPECT_TRUE(debug.contains(QStringLiteral("Crc8Dallas = 4E"))) << debug.toStdString();
        EXPECT_TRUE(debug.contains(QStringLiteral("WiegandParity:"))) << debug.toStdString();
        reader.Present("0012345678");      // the same card again
        reader.Send("\r\r  \r");           // empty lines
        reader.Send("ab01\rCD02\r");       // two lines in one write
        reader.Present("ZZ");
        // Four rows arrive: the repeated card and the empty or blank lines add none, and "ZZ" gets
        // "?" as its code while ab01 gets a real one.
        ASSERT_TRUE(WaitRows(d, 4));
        // Extra polls give any unexpected row time to show before the list is compared.
        guitest::RunEventsFor(2 * app::TFormAddKeys::kPollMs);
        EXPECT_EQ(Rows(d), (QStringList{"0012345678/4E03001234567803", "ab01/" + d.SG_NewKeys->Cell(2, 2),
                                        "CD02/" + d.SG_NewKeys->Cell(2, 3), "ZZ/?"}));
        EXPECT_NE(d.SG_NewKeys->Cell(2, 2), "?");
        reader.Present("AB01");  // listed already, in another letter case
        // reject only hides the dialog; the grid and the connection are kept, which the next steps
        // rely on.
        d.reject();
    });

    // The reader stays connected while the dialog is hidden.
    reader.Present("77");
    // The count is 5, the four earlier rows plus "77", so "AB01" added no row.
    ASSERT_TRUE(WaitUntil([&] { return Reader()->SG_NewKeys->DataRowCount() == 5; }));
    Open([&](app::TFormAddKeys& d) {
        EXPECT_TRUE(d.ChB_ReaderConnect->isChecked());
        EXPECT_EQ(d.SG_NewKeys->Cell(1, 5), "77");
        d.Btn_AddKeys_Add->click();
    });
    // Adding moves the rows into the key table and empties the dialog's list.
    EXPECT_EQ(Reader()->SG_NewKeys->DataRowCount(), 0);
    EXPECT_EQ(reader.Received(), "");  // nothing is ever written to a reader

    // One key added before the dialog plus five from the reader gives six rows.
    ASSERT_EQ(Table().RowCount(), 6u);
    EXPECT_EQ(Cell(1, qd::kcol::Number), "0012345678");
    EXPECT_EQ(Cell(1, qd::kcol::Code), "4E03001234567803");
    EXPECT_EQ(Cell(4, qd::kcol::Code), "?");
    // Row 5 holds card "77"; its ValidTo is "01-01-2099 23:59", not the existing key's "31-12-2099
    // 23:59", so these are the dialog's own defaults and are not copied from other rows.
    const std::pair<int, const char*> defaults[] = {
        {qd::kcol::ValidFrom, "01-01-2010 00:00"}, {qd::kcol::ValidTo, "01-01-2099 23:59"},
        {qd::kcol::Rights1, "0"}, {qd::kcol::Rights2, "0"}, {qd::kcol::Func1, "1"}, {qd::kcol::Func2, "1"},
        {qd::kcol::Sched1, "255"}, {qd::kcol::Sched2, "255"}, {qd::kcol::Rights, "255"},
        {qd::kcol::TimeZone1, ""}, {qd::kcol::TimeZone2, ""}};
    for (const auto& [col, text] : defaults) EXPECT_EQ(Cell(5, col), text) << col;
    // The list is recounted: six rows, one card twice.
    EXPECT_EQ(Page().StaticText_KeysCount->text(), "6");
    // hasErrors is set because card 0012345678 now appears in two rows.
    EXPECT_TRUE(Page().StaticText_KeysCount->property("hasErrors").toBool());

    // Reconnecting starts an empty list; disconnecting gives the controls back.
    Open([&](app::TFormAddKeys& d) {
        // Unchecking closes the reader and re-enables the port combo and the COM radio.
        d.ChB_ReaderConnect->setChecked(false);
        EXPECT_FALSE(d.ReaderOpen());
        EXPECT_TRUE(d.CB_ReaderCOM->isEnabled());
        EXPECT_TRUE(d.RB_AddKeysCOMM->isEnabled());
    });
}

TEST_F(KeyReaderDialogTest, PortsThatCannotBeOpened) {
    qd::sim::TDeskReader held;
    std::string error;
    ASSERT_TRUE(held.Start({}, error)) << error;
    // A second channel keeps the simulator's terminal open, so the dialog finds that port busy;
    // OpenCom returns 0 when it opens.
    qd::TSerialChannel other;  // another user of a port
    other.SetComParams(held.Path(), 19200);
    ASSERT_EQ(other.OpenCom(), 0);
    QTemporaryDir dir;
    // A path inside a new, empty temporary directory, so no such port exists.
    const QString missing = dir.filePath("no-such-port");
    Page();
    IncludePorts({missing, QString::fromStdString(held.Path())});
    const std::pair<QString, QString> cases[] = {{missing, "отсутствует"},
                                                 {QString::fromStdString(held.Path()), "занят"}};
    // For each port, the combo text ends with " (status)", checking the box fails and unchecks it,
    // and exactly one message box starts with that status.
    for (const auto& [port, text] : cases) {
        // The recorded boxes are cleared on each pass so that the size check counts only the
        // current case.
        dialogs_->boxes.clear();
        Open([&](app::TFormAddKeys& d) {
            ASSERT_TRUE(Select(d, port));
            EXPECT_TRUE(d.CB_ReaderCOM->currentText().endsWith(" (" + text + ")")) << d.CB_ReaderCOM->currentText().toStdString();
            d.ChB_ReaderConnect->setChecked(true);
            EXPECT_FALSE(d.ChB_ReaderConnect->isChecked());
            EXPECT_FALSE(d.ReaderOpen());
            EXPECT_TRUE(d.CB_ReaderCOM->isEnabled());
        });
        ASSERT_EQ(dialogs_->boxes.size(), 1u);
        EXPECT_EQ(dialogs_->boxes[0].first, "Не удалось открыть порт считывателя");
        EXPECT_TRUE(dialogs_->boxes[0].second.startsWith(text)) << dialogs_->boxes[0].second.toStdString();
    }
    // Nothing selected: nothing is opened and the box does not stay checked.
    dialogs_->boxes.clear();
    Open([&](app::TFormAddKeys& d) {
        // Index -1 clears the selection, so there is no port to open.
        d.CB_ReaderCOM->setCurrentIndex(-1);
        d.ChB_ReaderConnect->setChecked(true);
        EXPECT_FALSE(d.ChB_ReaderConnect->isChecked());
        EXPECT_TRUE(d.CB_ReaderCOM->isEnabled());
    });
    EXPECT_TRUE(dialogs_->boxes.empty());
}

TEST_F(KeyReaderDialogTest, ReaderThatVanishesIsClosed) {
    auto reader = std::make_unique<qd::sim::TDeskReader>();
    std::string error;
    ASSERT_TRUE(reader->Start({}, error)) << error;
    Page();
    IncludePorts({QString::fromStdString(reader->Path())});
    Open([&](app::TFormAddKeys& d) {
        ASSERT_TRUE(Select(d, QString::fromStdString(reader->Path())));
        d.ChB_ReaderConnect->setChecked(true);
        ASSERT_TRUE(d.ReaderOpen());
        // Destroying the simulator removes its terminal; the dialog itself unchecks the connect
        // box, closes the reader and re-enables the combo.
        reader.reset();
        EXPECT_TRUE(WaitUntil([&] { return !d.ChB_ReaderConnect->isChecked(); }));
        EXPECT_FALSE(d.ReaderOpen());
        EXPECT_TRUE(d.CB_ReaderCOM->isEnabled());
    });
}

TEST_F(KeyReaderDialogTest, D2xxReaderThroughTheLibraryTheChannelPanelLoaded) {
    Page();
    // The dialog uses the library the channel panel loaded, so LoadD2xx must come before Open for
    // RB_AddKeysD2XX to be enabled.
    ASSERT_TRUE(form_->ChannelPanel()->LoadD2xx(QStringLiteral(ZP_FAKE_D2XX)));
    FakeD2xx fake(ZP_FAKE_D2XX);
    constexpr uint32_t kLocation = 0x1234;
    fake.Add(kLocation);
    Open([&](app::TFormAddKeys& d) {
        EXPECT_TRUE(d.RB_AddKeysD2XX->isEnabled());
        d.RB_AddKeysD2XX->setChecked(true);
        // D2XX items store the location as int data and show it in decimal, so 0x1234 gives "D2XX
        // 4660".
        const int i = d.CB_ReaderCOM->findData(static_cast<int>(kLocation));
        ASSERT_GE(i, 0);
        EXPECT_EQ(d.CB_ReaderCOM->itemText(i), QStringLiteral("D2XX %1").arg(kLocation));

        // Nothing selected: nothing opened, the controls stay enabled.
        d.CB_ReaderCOM->setCurrentIndex(-1);
        d.ChB_ReaderConnect->setChecked(true);
        EXPECT_FALSE(d.ChB_ReaderConnect->isChecked());
        // An open count of 0 means the device was never opened.
        EXPECT_EQ(fake.State(kLocation).open, 0);
        EXPECT_TRUE(d.RB_AddKeysD2XX->isEnabled());
        EXPECT_TRUE(d.CB_ReaderCOM->isEnabled());

        d.CB_ReaderCOM->setCurrentIndex(i);
        d.ChB_ReaderConnect->setChecked(true);
        ASSERT_TRUE(d.ReaderOpen());
        // After opening, the device has 9600 baud, 100 ms read and 1000 ms write timeouts and 8
        // data bits; stop bits 0 and parity 0 are the D2XX codes for one stop bit and no parity.
        const FakeD2xxInfo info = fake.State(kLocation);
        EXPECT_EQ(info.baud, 9600u);
        EXPECT_EQ(info.readTimeout, 100u);
        EXPECT_EQ(info.writeTimeout, 1000u);
        EXPECT_EQ(info.wordLength, 8);
        EXPECT_EQ(info.stopBits, 0);
        EXPECT_EQ(info.parity, 0);

        // "AB" has no line end, so only the first card becomes a row; "CD\r" then completes "ABCD"
        // across two reads.
        fake.PushString(kLocation, "0012345678\rAB");
        ASSERT_TRUE(WaitRows(d, 1));
        fake.PushString(kLocation, "CD\r");
        ASSERT_TRUE(WaitRows(d, 2));
        EXPECT_EQ(Rows(d).front(), "0012345678/4E03001234567803");
        EXPECT_EQ(d.SG_NewKeys->Cell(1, 2), "ABCD");
        // TakeString returns what was written to the device; it is empty, as with the COM reader.
        EXPECT_EQ(fake.TakeString(kLocation), "");
        d.ChB_ReaderConnect->setChecked(false);
        // Unchecking the box closes the device, so its open count is back to 0.
        EXPECT_EQ(fake.State(kLocation).open, 0);
    });
}

}  // namespace
