// The frame of the main window: its tabs, the answer dispatch with the line
// error indicator, tab switching, connecting, and the two log windows.
#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QUdpSocket>

#include "app/channel_panel.h"
#include "app/log_windows.h"
#include "app/page_about.h"
#include "status/page_status.h"
#include "app/pending_rows.h"
#include "widgets/string_grid.h"
#include "app/status_bar.h"
#include "gui_test_util.h"
#include "protocol/qd_errors.h"

namespace {

using guitest::TWindowFixture;

// Builds the completion record that OnQueryDone takes in every test here: the group and the error
// code vary per call and the command name is fixed. With done=false the record is an exchange
// still running, which the status test shows as the in-progress text. The query text is what a
// logged failure quotes before its error text.
qd::TQueryDone Completion(int group, int error, bool done = true, const char* query = "0001.get_time") {
    qd::TQueryDone d;
    d.Done = done;
    d.CmdName = "get_time";
    d.ErrorCode = error;
    d.Group = group;
    d.QueryText = query;
    return d;
}

// Fixture type for every test in this file except BoundedTextLog. It gives Open, Control, Text,
// Items, WriteSettings and boxes_, a list of title and text pairs that the tests below read as the
// message boxes shown.
class WindowTest : public TWindowFixture {};

TEST_F(WindowTest, TabsInOrderWithTheirCaptions) {
    app::TFormMain& form = Open();
    QTabWidget* tabs = Control<QTabWidget>("PageControl1");
    // Both arrays are indexed by the app::TMainTab value, so they must list every tab in enum
    // order, the hidden ones too. Otherwise the loop below pairs a tab with the wrong name.
    const char* const names[] = {"TabSheet_Search", "TabSheet_Status", "TabSheet_Events", "TabSheet_Settings",
                                 "TabSheet_Keys",   "TabSheet_Sch",    "TabSheet_Holidays", "TabSheet_About"};
    const QStringList captions{"Поиск", "Состояние", "События", "Настройки",
                               "Ключи", "Сменные графики", "Выходные", "О программе"};
    // The two schedule tabs are hidden: out of the bar, so neither Tab nor a screen reader lands on them.
    QStringList barNames, barCaptions, shownNames, shownCaptions;
    // Reads back what the tab bar actually holds.
    for (int i = 0; i < tabs->count(); ++i) {
        barNames << tabs->widget(i)->objectName();
        barCaptions << tabs->tabText(i);
    }
    // Builds the expected bar from the enum. Each shown tab takes the next free slot, so TabIndex
    // of a shown tab is the number of shown tabs before it. With the fifth and sixth entries
    // hidden, the eighth (About) gets index 5.
    for (int t = 0; t < app::tabCount; ++t) {
        const bool shown = t != app::tabSch && t != app::tabHolidays;
        EXPECT_EQ(form.IsTabShown(static_cast<app::TMainTab>(t)), shown) << t;
        if (!shown) continue;
        shownNames << QString::fromLatin1(names[t]);
        shownCaptions << captions[t];
        EXPECT_EQ(form.TabIndex(static_cast<app::TMainTab>(t)), shownNames.size() - 1) << t;
    }
    EXPECT_EQ(barNames, shownNames);
    EXPECT_EQ(barCaptions, shownCaptions);
    // A hidden sheet still exists as a widget, so its controls, such as Btn_HolidaysRead below,
    // can still be found by name.
    EXPECT_NE(Control<QWidget>("TabSheet_Sch"), nullptr) << "a hidden sheet lives on outside the bar";
    form.ShowTab(app::tabAbout);
    EXPECT_EQ(form.CurrentTab(), app::tabAbout);
    EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("TabSheet_About"));
    EXPECT_NE(Control<QPushButton>("Btn_HolidaysRead"), nullptr);
    // The title and the build label carry the build stamp. Lbl_Errors reads OK before any
    // completion has arrived.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ZelvarProg [2021/08/16]"));
    EXPECT_EQ(Text("Label_ZelvarProgVersion"), QStringLiteral("Сборка от 2021/08/16 18:01:39"));
    EXPECT_EQ(Text("Lbl_Errors"), QStringLiteral("OK"));
    // Each channel combo box exists under its object name, whichever channel kind is selected.
    for (const char* name : {"CB_NETCOM", "CB_COMPort", "CB_D2XX", "CB_EditIPA", "CB_BindIPA", "CB_COMBaud",
                             "CB_A485", "CB_QDType"})
        EXPECT_NE(Control<QComboBox>(name), nullptr);
    EXPECT_EQ(Control<QLineEdit>("Edit_IPP")->toolTip(), QStringLiteral("IP-порт"));
    // The item index is the value that later tests pass to CB_NETCOMChange: 0 is COM, 1 is UDP and
    // 2 is D2XX.
    EXPECT_EQ(Items("CB_NETCOM"), (QStringList{"1 - COM", "2 - UDP", "3 - D2XX"}));
    EXPECT_EQ(Items("CB_QDType").size(), 7);
}

TEST_F(WindowTest, LineErrorIndicatorTurnsRedAndBackOnTheEleventhCompletion) {
    app::TFormMain& form = Open();
    auto indicator = [&] { return Text("Lbl_Errors"); };
    // RxMinLen and RxFCS count as line errors. After these two the indicator still reads OK.
    form.OnQueryDone(Completion(-1, qd::qderr_RxMinLen));
    form.OnQueryDone(Completion(-1, qd::qderr_RxFCS));
    form.OnQueryDone(Completion(-1, qd::qderr_RxAddr));  // not a line error: ignored
    EXPECT_EQ(indicator(), QStringLiteral("OK"));
    // The third counted line error turns the indicator to "!!!".
    form.OnQueryDone(Completion(-1, qd::qderr_RxMinLen));
    EXPECT_EQ(indicator(), QStringLiteral("!!!"));
    // Once the warning is up, successful completions count toward clearing it. After ten it stays
    // red, and the eleventh returns it to OK.
    for (int i = 0; i < 10; ++i) form.OnQueryDone(Completion(1, 0));
    EXPECT_EQ(indicator(), QStringLiteral("!!!")) << "ten completions keep the warning";
    form.OnQueryDone(Completion(1, 0));
    EXPECT_EQ(indicator(), QStringLiteral("OK"));

    // A framing error warns at once; a further notice starts the count again.
    form.OnQueryDone(Completion(-1, qd::qderr_LineFrame));
    // A framing error raises the warning at once, without waiting for three line errors.
    EXPECT_EQ(indicator(), QStringLiteral("!!!"));
    // Five good completions, then an FCS error while the indicator is red. The error restarts the
    // count, so ten more completions are not enough. It takes sixteen good completions after the
    // framing error in all: 5, then 10, then the one that clears it.
    for (int i = 0; i < 5; ++i) form.OnQueryDone(Completion(1, 0));
    form.OnQueryDone(Completion(-1, qd::qderr_RxFCS));
    for (int i = 0; i < 10; ++i) form.OnQueryDone(Completion(1, 0));
    EXPECT_EQ(indicator(), QStringLiteral("!!!"));
    form.OnQueryDone(Completion(1, 0));
    EXPECT_EQ(indicator(), QStringLiteral("OK"));
}

TEST_F(WindowTest, CompletionsSetTheStatusLineAndLogFailuresExceptNack4) {
    app::TFormMain& form = Open();
    const auto& history = form.Sinks().MessagesHistory();
    form.OnQueryDone(Completion(1, 0, false));
    EXPECT_EQ(Text("Label_Status0"), QStringLiteral("Обмен с контроллером ..."));
    form.OnQueryDone(Completion(1, 0));
    EXPECT_EQ(Text("Label_Status0"), QStringLiteral("OK"));
    // Nack4 ends the exchange with the finished text but adds nothing to the message history, as
    // the empty check next shows.
    form.OnQueryDone(Completion(4, qd::qderr_Nack4));
    EXPECT_EQ(Text("Label_Status0"), QStringLiteral("Завершено"));
    EXPECT_TRUE(history.empty());
    // A timeout both sets the status text and adds one history entry. Only the entry's tail,
    // "<query> : <error text>", is checked, not what comes before it.
    form.OnQueryDone(Completion(2, qd::qderr_COMMTimeout, true, "0001.get_time"));
    EXPECT_EQ(Text("Label_Status0"), QStringLiteral("Таймаут при ожидании ответа"));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(history.back()).endsWith(QStringLiteral("0001.get_time : Таймаут при ожидании ответа")));
    // The first new message makes the messages window visible.
    EXPECT_TRUE(form.FormErrors()->isVisible()) << "a new message shows the window";
}

// Thousands of exchanges a second: the labels and the debug window are not
// touched per exchange; the frame timer shows the last texts and every line.
TEST_F(WindowTest, BurstsOfStatusTextsAndLogLinesReachTheWindowAtTheNextFrame) {
    app::TFormMain& form = Open();
    // Empties the debug window so that only the 2000 lines below end up in it.
    form.Form2()->MenuClearClick();
    // Captured before the burst. The label must still show this text afterwards, because updates
    // wait for the frame timer.
    const QString before = Text("Label_Status1");  // shown now
    auto* status0 = Control<QLabel>("Label_Status0");
    auto* status1 = Control<QLabel>("Label_Status1");
    auto* log = form.Form2()->findChild<QPlainTextEdit*>(QStringLiteral("FLog"));
    ASSERT_NE(log, nullptr);
    // Each round sends a running completion, then a finished one, then a status-2 text and a debug
    // line. That is 8000 calls with no return to the event loop.
    for (int i = 0; i < 2000; ++i) {
        form.OnQueryDone(Completion(1, 0, false));
        form.OnQueryDone(Completion(1, 0));
        form.ShowStatus(2, QStringLiteral("прочитано %1").arg(i + 1));
        form.DebugLog(QStringLiteral("line %1").arg(i));
    }
    // The event loop has not run: nothing reached the controls yet.
    EXPECT_EQ(status1->text(), before);
    // Debug lines are buffered as well, so the log is still empty here.
    EXPECT_TRUE(log->toPlainText().isEmpty());
    // The frame timer alone shows them.
    EXPECT_TRUE(guitest::WaitUntil([&] { return status1->text() == QStringLiteral("прочитано 2000"); }));
    EXPECT_EQ(status0->text(), QStringLiteral("OK"));
    ASSERT_EQ(log->blockCount(), 2000);
    EXPECT_EQ(log->document()->firstBlock().text(), QStringLiteral("line 0"));
    EXPECT_EQ(log->document()->lastBlock().text(), QStringLiteral("line 1999"));
}

TEST_F(WindowTest, SwitchingTabsDropsTheQueuedQueriesAndClearsTheStatus) {
    // A UDP peer that never answers keeps the exchanges waiting.
    QUdpSocket silent;
    // Port 0 takes a free port on localhost. The socket never replies, so requests sent to it stay
    // pending and the queue cannot drain.
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    app::TFormMain& form = Open();
    app::TChannelPanel* panel = form.ChannelPanel();
    // Index 1 selects UDP. The port is typed and then committed through the editing-done handler,
    // as a user would do it.
    panel->CB_NETCOMChange(1);
    panel->AddIpa(QStringLiteral("127.0.0.1"), true);
    panel->Edit_IPP->setText(QString::number(silent.localPort()));
    panel->Edit_IPPEditingDone();
    // Checking the box is what connects. IsConnected confirms that the connection was made.
    panel->CB_Connected->setChecked(true);
    ASSERT_TRUE(form.IsConnected());
    // The queries below are issued on the keys tab, so switching away from it must drop them.
    form.ShowTab(app::tabKeys);
    // Five queries go in. One may already be on the line, so at least four wait in the queue.
    for (int i = 0; i < 5; ++i) form.Engine().SubmitQueryInt("get_shleif", 4, static_cast<uint64_t>(i + 1));
    EXPECT_GE(form.Engine().QueueSize(), 4u);
    form.ShowStatus(2, QStringLiteral("чтение"));

    form.ShowTab(app::tabAbout);
    EXPECT_EQ(form.Engine().QueueSize(), 0u);
    EXPECT_FALSE(form.Engine().IsBusy());
    EXPECT_EQ(Text("Label_Status1"), QString());
    EXPECT_EQ(form.PageMode(), app::pmSearch);

    // The events tab polls every 500 ms; a poll already waiting is not queued twice.
    form.ShowTab(app::tabEvents);
    // Opening the events tab switches the page mode to pmEvents.
    EXPECT_EQ(form.PageMode(), app::pmEvents);
    // This query is submitted first, so the polls that follow cannot go out and have to wait in
    // the queue.
    form.Engine().SubmitQuery("get_time", 1);  // keeps the line busy
    // Two ticks of the poll timer leave only one queued entry: the second tick sees a poll already
    // waiting and adds nothing.
    form.Timer1Timer();
    form.Timer1Timer();
    EXPECT_EQ(form.Engine().QueueSize(), 1u);
    EXPECT_EQ(form.PollTimer()->interval(), 500);

    // Hiding the status tab ends the firmware-update pause.
    form.ShowTab(app::tabStatus);
    // The firmware-update pause is set while the status tab is current. Switching to another tab
    // must clear it.
    form.StatusPage()->SetFirmwareUpdating(true);
    form.ShowTab(app::tabSearch);
    EXPECT_FALSE(form.StatusPage()->FirmwareUpdating());
}

TEST_F(WindowTest, ChannelKindShowsItsControls) {
    app::TFormMain& form = Open();
    app::TChannelPanel* p = form.ChannelPanel();
    // isVisibleTo(p) judges visibility relative to the panel, so the check works even though the
    // main window is never shown.
    auto shown = [p](QWidget* w) { return w->isVisibleTo(p); };
    // The edit text is set to 0102, then a Collect, change, Apply round trip stores 0205 as the
    // last 485 text and 10400 as the UDP port text. The channel switches below must restore these
    // saved values.
    p->CB_A485->setEditText(QStringLiteral("0102"));
    app::TChannelSettings channel = p->CollectChannelSettings();
    channel.lastA485Text = QStringLiteral("0205");
    channel.udpPortText = QStringLiteral("10400");
    p->ApplyChannelSettings(channel);

    // UDP shows the IP, bind-address and port controls and the bind-list button, and hides the
    // serial and D2XX controls. The port field takes the saved text.
    p->CB_NETCOMChange(1);
    EXPECT_EQ(form.ChannelKind(), qd::TChannelKind::Udp);
    EXPECT_TRUE(shown(p->CB_EditIPA) && shown(p->CB_BindIPA) && shown(p->Edit_IPP) && shown(p->Btn_Update_BindIPA_List));
    EXPECT_FALSE(shown(p->CB_COMPort) || shown(p->CB_D2XX) || shown(p->CB_COMBaud) ||
                 shown(p->Btn_Update_COM_D2XX_List));
    EXPECT_EQ(p->Edit_IPP->text(), QStringLiteral("10400"));

    // D2XX shows the device list, the baud rate and the list button. The 485 combo shows the saved
    // 0205, not the 0102 typed earlier.
    p->CB_NETCOMChange(2);
    EXPECT_EQ(form.ChannelKind(), qd::TChannelKind::D2xx);
    EXPECT_TRUE(shown(p->CB_D2XX) && shown(p->CB_COMBaud) && shown(p->Btn_Update_COM_D2XX_List));
    EXPECT_FALSE(shown(p->CB_COMPort) || shown(p->CB_EditIPA) || shown(p->Btn_Update_BindIPA_List));
    EXPECT_EQ(p->CB_A485->currentText(), QStringLiteral("0205"));

    // Serial shows the COM port and the baud rate, and hides the D2XX list and the IP port.
    p->CB_NETCOMChange(0);
    EXPECT_EQ(form.ChannelKind(), qd::TChannelKind::Serial);
    EXPECT_TRUE(shown(p->CB_COMPort) && shown(p->CB_COMBaud));
    EXPECT_FALSE(shown(p->CB_D2XX) || shown(p->Edit_IPP));
}

TEST_F(WindowTest, IpAddressEditing) {
    app::TFormMain& form = Open();
    app::TChannelPanel* p = form.ChannelPanel();
    p->CB_NETCOMChange(1);
    // Key events go straight to the editable combo's line edit.
    QLineEdit* edit = p->CB_EditIPA->lineEdit();
    edit->clear();
    for (const QString& key : {QStringLiteral("10"), QStringLiteral("ю"), QStringLiteral("1"), QStringLiteral("Ю"),
                               QStringLiteral("2"), QStringLiteral("ю"), QStringLiteral("3")}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QCoreApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(p->CB_EditIPA->currentText(), QStringLiteral("10.1.2.3"));
    // A complete four-part address enables the Connect box.
    EXPECT_TRUE(p->CB_Connected->isEnabled());
    // Committing the edit adds the address to the combo's item list.
    p->CB_EditIPAEditingDone();
    EXPECT_TRUE(Items("CB_EditIPA").contains(QStringLiteral("10.1.2.3")));
    // A three-part address disables the Connect box again.
    edit->setText(QStringLiteral("10.1.2"));
    EXPECT_FALSE(p->CB_Connected->isEnabled());
}

TEST_F(WindowTest, ConnectWithoutAUsableChannelSaysWhy) {
    struct TCase {
        int kind;
        const char* ipa;
        const char* port;
    };
    // Two UDP cases: an address with only three parts, and a port that is not a number. Each case
    // opens its own window.
    for (const TCase& c : {TCase{1, "10.0.0", "10235"}, TCase{1, "127.0.0.1", "x"}}) {
        app::TFormMain& form = Open();
        app::TChannelPanel* p = form.ChannelPanel();
        p->CB_NETCOMChange(c.kind);
        p->CB_EditIPA->setEditText(QString::fromLatin1(c.ipa));
        p->Edit_IPP->setText(QString::fromLatin1(c.port));
        // The box is enabled by hand, which skips the address check that would keep it disabled.
        // So the connect attempt itself has to fail and report why.
        p->CB_Connected->setEnabled(true);
        p->CB_Connected->setChecked(true);
        EXPECT_FALSE(form.IsConnected());
        EXPECT_FALSE(p->CB_Connected->isChecked());
        EXPECT_EQ(Text("Label_Status0"), QStringLiteral("Не удалось подключиться"));
        EXPECT_FALSE(Text("Label_Status1").isEmpty());
        EXPECT_TRUE(p->CB_NETCOM->isEnabled());
    }
    // A COM port that cannot be opened.
    app::TFormMain& form = Open();
    app::TChannelPanel* p = form.ChannelPanel();
    app::TChannelSettings channel = p->CollectChannelSettings();
    // The include list adds a port name that does not exist. The list is then rebuilt so that name
    // can be selected and tried.
    channel.includeCom = QStringList{QStringLiteral("/dev/zp-no-such-port")};
    p->ApplyChannelSettings(channel);
    p->FillComPortList();
    ASSERT_TRUE(p->SelectComPort(QStringLiteral("/dev/zp-no-such-port")));
    p->CB_Connected->setChecked(true);
    EXPECT_FALSE(form.IsConnected());
    EXPECT_FALSE(p->CB_Connected->isChecked());
    EXPECT_EQ(Text("Label_Status0"), QStringLiteral("Не удалось подключиться"));
}

TEST_F(WindowTest, DebugWindowTakesEarlierLinesAndClears) {
    app::TFormMain& form = Open();  // the list files were missing: a line went to the debug log at creation
    QPlainTextEdit* log = form.Form2()->Log();
    EXPECT_TRUE(log->toPlainText().startsWith(QStringLiteral("Не удалось прочитать список контроллеров.")));
    EXPECT_EQ(form.Form2()->windowTitle(), QStringLiteral("Отладка"));
    form.DebugLog(QStringLiteral("first"));
    // The clear command is the first action attached to the log widget.
    QAction* clear = log->actions().value(0);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QStringLiteral("Очистить"));
    // Clearing takes effect at once, with no frame needed.
    clear->trigger();
    EXPECT_TRUE(log->toPlainText().isEmpty());
    form.DebugLog(QStringLiteral("second"));
    // FlushStatusAndLogs pushes the buffered debug line into the window now, instead of waiting
    // for the frame timer.
    form.FlushStatusAndLogs();
    EXPECT_EQ(log->toPlainText(), QStringLiteral("second"));

    // Closing hides the window without emptying it. Btn_DbgViewClick then shows it again with the
    // same text.
    form.Form2()->show();
    form.Form2()->close();
    EXPECT_FALSE(form.Form2()->isVisible());
    form.Btn_DbgViewClick();
    EXPECT_TRUE(form.Form2()->isVisible());
    EXPECT_EQ(log->toPlainText(), QStringLiteral("second")) << "closing only hides";
    // Hidden again so the window is not left open.
    form.Form2()->hide();
}

TEST_F(WindowTest, MessagesWindowKeepsItsHistoryWhenClosed) {
    app::TFormMain& form = Open();
    app::TFormErrors* messages = form.FormErrors();
    EXPECT_EQ(messages->windowTitle(), QStringLiteral("Сообщения"));
    // 1500 messages: the history keeps 1001 entries, while the open window shows all 1500 lines.
    for (int i = 0; i < 1500; ++i) form.Sinks().MessageLog(std::string("m").append(std::to_string(i)));
    EXPECT_EQ(form.Sinks().MessagesHistory().size(), 1001u);
    EXPECT_EQ(messages->Log()->blockCount(), 1500);
    // Closing the window empties its text view. The history is kept.
    messages->close();
    EXPECT_FALSE(messages->isVisible());
    EXPECT_TRUE(messages->Log()->toPlainText().isEmpty());
    // Reopening through the errors label refills the window from the history: 1001 lines, m499 to
    // m1499, with the newest last.
    form.Lbl_ErrorsClick();
    EXPECT_TRUE(messages->isVisible());
    EXPECT_EQ(messages->Log()->blockCount(), 1001);
    EXPECT_TRUE(messages->Log()->toPlainText().endsWith(QStringLiteral(": m1499")));
    messages->hide();
}

TEST(BoundedTextLog, KeepsTheLastLinesBelowOneNoticeLine) {
    struct Case {
        std::size_t limit;
        QStringList appended;
        QString text;  // the view afterwards
        std::size_t dropped;
    };
    // Each case gives a limit, the texts appended, the expected view and the count of dropped
    // lines. The notice line does not count toward the limit: with limit 3 and four lines, the
    // view is the notice plus b, c, d. A text with line breaks counts as one line per part, so "a"
    // then "b\nc\nd" makes four lines and drops one.
    const Case cases[] = {
        {3, {"a", "b", "c"}, "a\nb\nc", 0},
        {3, {"a", "b", "c", "d"}, "… удалено строк: 1\nb\nc\nd", 1},
        {3, {"a", "b", "c", "d", "e", "f", "g"}, "… удалено строк: 4\ne\nf\ng", 4},
        {1, {"a", "b"}, "… удалено строк: 1\nb", 1},
        {3, {"a", "b\nc\nd"}, "… удалено строк: 1\nb\nc\nd", 1},  // a line break makes two lines
        {2, {"a", "b", "c\nd\ne"}, "… удалено строк: 3\nd\ne", 3},
    };
    for (const Case& c : cases) {
        QPlainTextEdit edit;
        app::TBoundedTextLog log(&edit, c.limit);
        for (const QString& line : c.appended) log.Append(line);
        EXPECT_EQ(edit.toPlainText(), c.text) << c.appended.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(log.Dropped(), c.dropped) << c.appended.join(QLatin1Char('|')).toStdString();
        // The same lines as one batch end the same way.
        QPlainTextEdit batchEdit;
        app::TBoundedTextLog batch(&batchEdit, c.limit);
        std::vector<std::string> lines;
        for (const QString& line : c.appended) lines.push_back(line.toStdString());
        batch.AppendLines(lines);
        EXPECT_EQ(batchEdit.toPlainText(), c.text) << "batch " << c.appended.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(batch.Dropped(), c.dropped) << "batch " << c.appended.join(QLatin1Char('|')).toStdString();
    }

    // A smaller limit applies at once; clearing forgets the notice.
    QPlainTextEdit edit;
    app::TBoundedTextLog log(&edit, 10);
    for (const char* line : {"a", "b", "c", "d"}) log.Append(QString::fromLatin1(line));
    // Lowering the limit from 10 to 2 trims at once: a and b go, and the notice counts 2.
    log.SetMaxLines(2);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("… удалено строк: 2\nc\nd"));
    // Clear resets both the view and the dropped count, so the next line shows with no notice.
    log.Clear();
    log.Append(QStringLiteral("e"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("e"));
    EXPECT_EQ(log.Dropped(), 0u);
}

TEST_F(WindowTest, LogWindowsKeepAtMostTheirLimit) {
    app::TFormMain& form = Open();
    // Both windows start with the same line limit.
    EXPECT_EQ(form.Form2()->Lines().MaxLines(), app::kMaxLogLines);
    EXPECT_EQ(form.FormErrors()->Lines().MaxLines(), app::kMaxLogLines);
    EXPECT_FALSE(form.Form2()->Log()->isUndoRedoEnabled()) << "an undo history would keep every dropped line";

    // With limit 2 and an empty log, three lines through the sinks leave the notice and the last
    // two.
    form.Form2()->Lines().SetMaxLines(2);
    form.Form2()->MenuClearClick();
    for (const char* line : {"one", "two", "three"}) form.Sinks().DebugLog(line);
    EXPECT_EQ(form.Form2()->Log()->toPlainText(), QStringLiteral("… удалено строк: 1\ntwo\nthree"));

    // A fixed time stamp makes each message line "T: text", so the view can be compared exactly.
    form.Sinks().SetTimeStamp([] { return std::string("T"); });
    form.FormErrors()->Lines().SetMaxLines(2);
    // Clearing resets the dropped count, so the notice counts only the three messages below.
    form.FormErrors()->Lines().Clear();
    for (const char* line : {"one", "two", "three"}) form.Sinks().MessageLog(line);
    EXPECT_EQ(form.FormErrors()->Log()->toPlainText(), QStringLiteral("… удалено строк: 1\nT: two\nT: three"));
    form.FormErrors()->hide();
}

TEST_F(WindowTest, PendingRowsReachTheirGridInOneBatch) {
    // The window's key rows go to the keys page's grid; these pending rows
    // start without a grid of their own.
    app::TPendingRows pending;
    // Each row is its cells joined by line breaks.
    pending.Add(QStringLiteral("1\nA"));
    pending.Add(QStringLiteral("2\nB"));
    // Without a grid, Flush keeps both rows pending.
    pending.Flush();
    EXPECT_EQ(pending.Size(), 2) << "without a grid the rows wait";

    // Two columns and one fixed header row. Data rows go below it.
    widgets::TStringGrid grid(QStringLiteral("SG_Keys"));
    grid.SetColCount(2);
    grid.SetRowCount(1);
    grid.SetFixedRows(1);
    int inserts = 0, counters = 0;
    // Counts rowsInserted signals to check that both rows arrive in a single insert.
    QObject::connect(grid.GridModel(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    pending.SetGrid(&grid);
    // The callback runs once for each Flush that actually moves rows.
    pending.SetAfterFlush([&] { ++counters; });
    pending.Flush();
    EXPECT_EQ(pending.Size(), 0);
    EXPECT_EQ(grid.DataRowCount(), 2);
    // The second data row's second cell holds B.
    EXPECT_EQ(grid.Cell(1, 2), QStringLiteral("B"));
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(counters, 1);
    pending.Flush();
    EXPECT_EQ(counters, 1) << "nothing pending, nothing done";
    // The grid is destroyed before pending at scope end, so pending drops its pointer to it first.
    pending.SetGrid(nullptr);
}

TEST_F(WindowTest, MissingD2xxLibraryGivesTheErrorBoxWhenTheListIsBuilt) {
    // A library named in the environment would be used instead of the path from the settings.
    if (qEnvironmentVariableIsSet("ZELVARPROG_D2XX_LIBRARY")) GTEST_SKIP() << "the environment names a library";
    // The settings point the D2XX library at a file that does not exist.
    WriteSettings(QStringLiteral("D2xxLibrary=/nonexistent/libftd2xx.so\n"));
    app::TFormMain& form = Open();
    EXPECT_TRUE(boxes_.empty()) << "not at start: the list is only built when the library loaded";
    // Only selecting D2XX and rebuilding the device list brings the error box: exactly one, and
    // the device list stays empty.
    form.ChannelPanel()->CB_NETCOMChange(2);
    form.ChannelPanel()->Btn_Update_COM_D2XX_ListClick();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, QStringLiteral("Ошибка"));
    EXPECT_EQ(boxes_[0].second, QStringLiteral("Не удалось загрузить D2XX (дравер не установлен?)"));
    EXPECT_EQ(form.ChannelPanel()->CB_D2XX->count(), 0);
}

TEST_F(WindowTest, ProductPageOpensOnlyWebAddresses) {
    // The product page in the settings is a file address, not a web one.
    WriteSettings(QStringLiteral("ProductPage=file:///etc/passwd\n"));
    app::TFormMain& form = Open();
    // Clicking the link gives exactly one box, and its text includes the configured address.
    form.AboutPage()->Label_WWWAboutClick();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].second.contains(QStringLiteral("file:///etc/passwd")));
}

}  // namespace
