/*
 * Builds and runs the reader dialog: a port list, a connect box and a grid of new keys. Connect
 * opens the serial or the D2XX channel chosen by the radio buttons. Timer1 polls whichever is open
 * every kPollMs and feeds its bytes to pending_; each complete line becomes a grid row unless its
 * number is already listed. Btn_AddKeys_AddClick copies the grid into numbers and codes before
 * accepting, and AddKeys turns them into table rows after exec returns. comOpen_ and d2xxOpen_
 * decide which channel is read and whether the port controls are locked.
 */
#include "keyspage/form_add_keys.h"

#include <cerrno>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/channel_panel.h"
#include "app/com_ports.h"
#include "app/main_host.h"
#include "channels/qd_log.h"
#include "keys/key_codes.h"
#include "widgets/string_grid.h"

namespace app {

namespace {

// Grid columns; column 0 is the fixed row-number column and row 0 holds the titles.
constexpr int kColNumber = 1;
constexpr int kColCode = 2;
constexpr int kColInfo = 3;

// The text of an open failure: the port states of the port list.
QString OpenErrorText(int code) {
    // Any other status, including the EIO that Connect substitutes, is shown as its number.
    switch (code) {
        case qd::kComAbsent: return QStringLiteral("отсутствует");
        case qd::kComBusy: return QStringLiteral("занят");
        default: return QStringLiteral("ошибка %1").arg(code);
    }
}

}  // namespace

TFormAddKeys::TFormAddKeys(IMainHost& host, qd::TLogSinks& sinks, TChannelPanel& panel, QWidget* parent)
    : QDialog(parent), host_(host), sinks_(sinks), panel_(panel), d2xx_(panel.D2xxLibrary()) {
    setObjectName(QStringLiteral("FormAddKeys"));
    setWindowTitle(QStringLiteral("Добавление ключей"));
    setModal(true);
    auto* top = new QVBoxLayout(this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    const char* const pages[] = {"Из буфера обмена", "По номеру", "Из контроллера", "Из настольного считывателя"};
    QWidget* readerPage = nullptr;
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        PageControl1->addTab(page, QString::fromUtf8(pages[i]));
        // After the loop this holds the fourth page, the reader's, which receives the port
        // controls below.
        readerPage = page;
    }
    // Only the reader is a source of keys here; the other pages stay empty.
    for (int i = 0; i < 3; ++i) PageControl1->setTabVisible(i, false);
    // Index 3 is the reader page, the only tab left visible.
    PageControl1->setCurrentIndex(3);
    top->addWidget(PageControl1);

    auto* page = new QVBoxLayout(readerPage);
    auto* portLine = new QHBoxLayout;
    CB_ReaderCOM = new QComboBox(readerPage);
    CB_ReaderCOM->setObjectName(QStringLiteral("CB_ReaderCOM"));
    CB_ReaderCOM->setAccessibleName(QStringLiteral("Порт считывателя"));
    CB_ReaderCOM->setMinimumContentsLength(16);
    ChB_ReaderConnect = new QCheckBox(QStringLiteral("Подключиться"), readerPage);
    ChB_ReaderConnect->setObjectName(QStringLiteral("ChB_ReaderConnect"));
    Btn_UpdatePorts = new QPushButton(QStringLiteral("Обновить список портов"), readerPage);
    Btn_UpdatePorts->setObjectName(QStringLiteral("Btn_UpdatePorts"));
    Btn_UpdatePorts->setAutoDefault(false);
    portLine->addWidget(CB_ReaderCOM, 1);
    portLine->addWidget(ChB_ReaderConnect);
    portLine->addWidget(Btn_UpdatePorts);
    page->addLayout(portLine);

    auto* kindLine = new QHBoxLayout;
    RB_AddKeysCOMM = new QRadioButton(QStringLiteral("COM"), readerPage);
    RB_AddKeysCOMM->setObjectName(QStringLiteral("RB_AddKeysCOMM"));
    RB_AddKeysD2XX = new QRadioButton(QStringLiteral("D2XX"), readerPage);
    RB_AddKeysD2XX->setObjectName(QStringLiteral("RB_AddKeysD2XX"));
    // D2XX is the default; UpdateD2xxChoice at the end of the constructor switches to COM when the
    // library is not loaded.
    RB_AddKeysD2XX->setChecked(true);
    kindLine->addWidget(RB_AddKeysCOMM);
    kindLine->addWidget(RB_AddKeysD2XX);
    kindLine->addStretch(1);
    page->addLayout(kindLine);

    GroupBox1 = new QGroupBox(QStringLiteral("Новые ключи"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* group = new QVBoxLayout(GroupBox1);
    SG_NewKeys = new widgets::TStringGrid(QStringLiteral("SG_NewKeys"), GroupBox1);
    SG_NewKeys->setObjectName(QStringLiteral("SG_NewKeys"));
    SG_NewKeys->SetColCount(4);
    // One row is the fixed title row, so data rows are numbered from 1.
    SG_NewKeys->SetRowCount(1);
    SG_NewKeys->SetFixedCols(1);
    SG_NewKeys->SetFixedRows(1);
    SG_NewKeys->SetTitles({QStringLiteral("№"), QStringLiteral("Номер"), QStringLiteral("Код QD"),
                           QStringLiteral("Инфо")});
    SG_NewKeys->SetRowNumbering(true);
    SG_NewKeys->SetEditable(false);
    SG_NewKeys->SetColWidths({40, 140, 150, 100});
    SG_NewKeys->SetColHidden(kColInfo, true);
    SG_NewKeys->setAccessibleName(QStringLiteral("Новые ключи"));
    group->addWidget(SG_NewKeys);
    top->addWidget(GroupBox1, 1);

    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Очистить"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    Btn_AddKeys_Add = new QPushButton(QStringLiteral("Добавить ключи"), this);
    Btn_AddKeys_Add->setObjectName(QStringLiteral("Btn_AddKeys_Add"));
    Btn_AddKeys_Add->setAutoDefault(false);
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(Btn_AddKeys_Add);
    top->addLayout(buttons);
    resize(480, 420);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kPollMs);

    // Errors of the reader's line (framing, overrun, parity, break) are
    // logged with their flags; they end nothing.
    com_.SetLineErrorCounter(qd::KernelLineErrorCounts);
    com_.onLineErrorFlags = [this](uint32_t flags) { DebugLog(QStringLiteral("reader com err = %1").arg(flags)); };

    connect(Btn_UpdatePorts, &QPushButton::clicked, this, &TFormAddKeys::Btn_UpdatePortsClick);
    connect(ChB_ReaderConnect, &QCheckBox::toggled, this, &TFormAddKeys::ChB_ReaderConnectChange);
    // A kind switch refills the list only once it has been filled. The COM check that
    // UpdateD2xxChoice may make from the constructor therefore probes no ports before the dialog
    // is first shown.
    connect(RB_AddKeysCOMM, &QRadioButton::toggled, this, [this](bool on) {
        if (on && listFilled_) Btn_UpdatePortsClick();
    });
    connect(RB_AddKeysD2XX, &QRadioButton::toggled, this, [this](bool on) {
        if (on && listFilled_) Btn_UpdatePortsClick();
    });
    connect(Button1, &QPushButton::clicked, this, &TFormAddKeys::Button1Click);
    connect(Btn_AddKeys_Add, &QPushButton::clicked, this, &TFormAddKeys::Btn_AddKeys_AddClick);
    connect(Timer1, &QTimer::timeout, this, &TFormAddKeys::Timer1Timer);

    UpdateD2xxChoice();
    // Polling runs from construction to destruction, also while the dialog is hidden; with no
    // reader open each tick returns at once.
    Timer1->start();
}

TFormAddKeys::~TFormAddKeys() {
    Timer1->stop();
    // Both channels are closed whatever comOpen_ and d2xxOpen_ say.
    com_.CloseCom();
    d2xx_.CloseD2xx();
}

bool TFormAddKeys::ReaderOpen() const { return comOpen_ || d2xxOpen_; }

bool TFormAddKeys::ComChosen() const { return RB_AddKeysCOMM->isChecked(); }

void TFormAddKeys::UpdateD2xxChoice() {
    const bool loaded = panel_.D2xxLoaded();
    // Falls back to COM only when nothing is open, so with a reader connected the radio buttons
    // keep naming the open channel. The D2XX button is enabled only when the library is loaded and
    // no reader is open.
    if (!loaded && RB_AddKeysD2XX->isChecked() && !ReaderOpen()) RB_AddKeysCOMM->setChecked(true);
    RB_AddKeysD2XX->setEnabled(loaded && !ReaderOpen());
    RB_AddKeysD2XX->setToolTip(loaded ? QString() : QStringLiteral("Библиотека D2XX не загружена"));
}

std::size_t TFormAddKeys::AddKeys(qd::TKeyTable& table) {
    // Cancel or close returns 0 and leaves the table untouched. numbers and codes are filled side
    // by side by Btn_AddKeys_AddClick, so codes[i] belongs to numbers[i].
    if (exec() != QDialog::Accepted) return 0;
    std::vector<qd::TKeyRow> rows;
    rows.reserve(static_cast<std::size_t>(numbers.size()));
    for (qsizetype i = 0; i < numbers.size(); ++i)
        rows.push_back(qd::MakeReaderKeyRow(numbers[i].toStdString(), codes[i].toStdString()));
    table.AppendRows(rows);
    return rows.size();
}

void TFormAddKeys::AddSessionPort(const QString& path) {
    // A path is never added twice. The list is refilled at once only after its first fill, with
    // COM chosen and no reader open, so an open port's entry is never replaced under it.
    if (!ContainsPort(sessionPorts_, path)) sessionPorts_ << path;
    if (listFilled_ && ComChosen() && !ReaderOpen()) FillComList();
}

void TFormAddKeys::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events from the window system, such as a restore from minimized, change nothing. Only
    // shows made by the program refresh the D2XX choice and, the first time, fill the port list.
    if (event->spontaneous()) return;
    if (!ReaderOpen()) UpdateD2xxChoice();
    if (!listFilled_) {
        listFilled_ = true;
        Btn_UpdatePortsClick();
    }
}

// ---- Port lists ------------------------------------------------------------------------

void TFormAddKeys::Btn_UpdatePortsClick() {
    // Set here as well, so an early click on the button also turns on refills when the kind is
    // switched.
    listFilled_ = true;
    if (ComChosen()) FillComList();
    else FillD2xxList();
}

void TFormAddKeys::FillComList() {
    // The selection is kept by the port name stored as item data, not by the item text, which may
    // carry a status in the form "name (state)".
    const QString selected = CB_ReaderCOM->currentData().toString();
    CB_ReaderCOM->clear();
    QStringList system;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) system << info.portName();
    const TChannelSettings& settings = panel_.CollectChannelSettings();
    QStringList include = settings.includeCom;
    // Session ports are treated like IncludeCOM entries, without duplicates.
    for (const QString& port : sessionPorts_)
        if (!ContainsPort(include, port)) include << port;
    for (const TComCandidate& c : ComPortCandidates(system, include, settings.excludeCom)) {
        const int status = com_.ProbeComPort(c.name.toStdString(), false);
        // A port that probes as absent is listed only when it is explicitly included, so a
        // configured or session port still appears while unplugged.
        if (status == qd::kComAbsent && !c.included) continue;
        const QString state = QString::fromStdString(com_.ComPortStatusText(status));
        CB_ReaderCOM->addItem(state.isEmpty() ? c.name : QStringLiteral("%1 (%2)").arg(c.name, state), c.name);
        const QString hint = PortRefusalHint(status, QString::fromStdString(com_.LastStatusDescription()));
        // The tooltip is set only for a failed probe that produced a hint.
        if (status != 0 && !hint.isEmpty()) CB_ReaderCOM->setItemData(CB_ReaderCOM->count() - 1, hint, Qt::ToolTipRole);
    }
    // An empty previous selection, or a name no longer listed, leaves no current item because
    // findData gives -1.
    CB_ReaderCOM->setCurrentIndex(selected.isEmpty() ? -1 : CB_ReaderCOM->findData(selected));
}

void TFormAddKeys::FillD2xxList() {
    const QVariant selected = CB_ReaderCOM->currentData();
    CB_ReaderCOM->clear();
    // Without the library the list stays empty. Item data is the device location, which Connect
    // reads back as an int32.
    if (panel_.D2xxLoaded()) {
        for (const auto& device : d2xx_.ListD2xxDevices())
            CB_ReaderCOM->addItem(QString::fromStdString(device.DisplayName), device.Location);
    }
    CB_ReaderCOM->setCurrentIndex(selected.isValid() ? CB_ReaderCOM->findData(selected) : -1);
}

// ---- Connection ------------------------------------------------------------------------

void TFormAddKeys::SetPortControlsEnabled(bool enabled) {
    CB_ReaderCOM->setEnabled(enabled);
    RB_AddKeysCOMM->setEnabled(enabled);
    // Mirrors UpdateD2xxChoice: D2XX stays disabled without the library even when the controls are
    // unlocked.
    RB_AddKeysD2XX->setEnabled(enabled && panel_.D2xxLoaded());
    Btn_UpdatePorts->setEnabled(enabled);
}

void TFormAddKeys::ChB_ReaderConnectChange() {
    // Connect, Disconnect and ReaderGone uncheck the box under a QSignalBlocker, so unchecking
    // there never re-enters Disconnect.
    if (ChB_ReaderConnect->isChecked()) Connect();
    else Disconnect();
}

void TFormAddKeys::Connect() {
    // A new session starts with an empty list.
    SG_NewKeys->ClearRows();
    // Drops any half line from an earlier session, so its tail cannot join the new reader's first
    // line.
    pending_.Clear();
    // -1 when the list is empty or has no current item.
    const int index = CB_ReaderCOM->currentIndex();
    if (index < 0) {
        // Nothing to open: the box does not claim a connection.
        const QSignalBlocker block(ChB_ReaderConnect);
        ChB_ReaderConnect->setChecked(false);
        return;
    }
    // Controls are locked before the open attempt and unlocked only on failure or disconnect, so
    // port and kind cannot change while a reader is open.
    SetPortControlsEnabled(false);
    int status = 0;
    QString reason;
    if (ComChosen()) {
        const QString name = CB_ReaderCOM->itemData(index).toString();
        if (sinks_.TraceFrames()) DebugLog(QStringLiteral("set_reader_comm %1, %2").arg(name).arg(kReaderBaud));
        com_.SetComParams(name.toStdString(), kReaderBaud);
        status = com_.OpenCom();
        // The open counts only when the status is 0 and the channel also reports itself open.
        comOpen_ = status == 0 && com_.IsOpen();
        if (!comOpen_) reason = QString::fromStdString(com_.LastStatusDescription());
    } else {
        const int32_t location = CB_ReaderCOM->itemData(index).toInt();
        if (sinks_.TraceFrames()) DebugLog(QStringLiteral("set_d2xx %1, %2").arg(location).arg(kReaderBaud));
        d2xx_.SetD2xxParams(location, kReaderBaud);
        status = d2xx_.OpenD2xx();
        d2xxOpen_ = status == 0 && d2xx_.IsOpen();
    }
    if (ReaderOpen()) return;
    // A zero status without an open channel is turned into EIO, so the message never reads as
    // success.
    if (status == 0) status = EIO;
    {
        const QSignalBlocker block(ChB_ReaderConnect);
        ChB_ReaderConnect->setChecked(false);
    }
    SetPortControlsEnabled(true);
    QString text = OpenErrorText(status);
    // Only the COM path supplies a reason text; a D2XX failure shows the status alone.
    if (!reason.isEmpty()) text += QLatin1Char('\n') + reason;
    host_.Dialogs().Error(QStringLiteral("Не удалось открыть порт считывателя"), text);
}

void TFormAddKeys::Disconnect() {
    // Each channel is closed only if it was opened, and both flags are cleared together.
    if (comOpen_) com_.CloseCom();
    if (d2xxOpen_) d2xx_.CloseD2xx();
    comOpen_ = d2xxOpen_ = false;
    SetPortControlsEnabled(true);
}

// Called from the poll when Read has closed a channel itself. It closes both channels, unchecks
// the box without running Disconnect and unlocks the controls; keys already in the grid stay.
void TFormAddKeys::ReaderGone(const QString& why) {
    DebugLog(why);
    comOpen_ = d2xxOpen_ = false;
    com_.CloseCom();
    d2xx_.CloseD2xx();
    {
        const QSignalBlocker block(ChB_ReaderConnect);
        ChB_ReaderConnect->setChecked(false);
    }
    SetPortControlsEnabled(true);
}

// ---- Polling ---------------------------------------------------------------------------

void TFormAddKeys::Timer1Timer() {
    std::string bytes;
    if (comOpen_) {
        bytes = com_.Read();
        // Read may close the port, for instance on unplug. Bytes it returned in the same call are
        // still traced and fed below.
        if (!com_.IsOpen()) {
            ReaderGone(QStringLiteral("reader port %1 has gone: %2")
                           .arg(QString::fromStdString(com_.PortName()),
                                QString::fromStdString(com_.LastStatusDescription())));
        }
        if (!bytes.empty()) sinks_.TraceFrame("<R", bytes);
    } else if (d2xxOpen_) {
        bytes = d2xx_.Read();
        if (!d2xx_.IsOpen()) ReaderGone(QStringLiteral("reader D2XX %1 has gone").arg(d2xx_.Location()));
        if (!bytes.empty()) sinks_.TraceFrame("<R", bytes);
    }
    if (bytes.empty()) return;
    // A line split across ticks is finished when a later chunk brings its carriage return.
    const auto result = pending_.Feed(bytes);
    if (result.dropped > 0)
        DebugLog(QStringLiteral("reader: %1 characters of a line over 256 characters dropped").arg(result.dropped));
    for (const std::string& line : result.lines) ReaderLine(line);
}

void TFormAddKeys::ReaderLine(const std::string& line) {
    std::vector<std::string> listed;
    listed.reserve(static_cast<std::size_t>(SG_NewKeys->DataRowCount()));
    // Row 0 is the title row, so the listed numbers are rows 1 to RowCount()-1.
    for (int row = 1; row < SG_NewKeys->RowCount(); ++row)
        listed.push_back(SG_NewKeys->Cell(kColNumber, row).toStdString());
    // The match ignores case, so "ab12" and "AB12" are one card and the first keeps its row.
    // Repeats within one chunk are caught too, because each line's row is appended before the next
    // line is checked.
    if (qd::ContainsNumberNoCase(listed, line)) return;
    // The checksums of the code made go to the debug log.
    const std::string code =
        qd::ReaderCodeText(line, [this](const std::string& text) { DebugLog(QString::fromStdString(text)); });
    // Column 0 is left for the grid's row numbering, and the hidden Info column stays empty.
    SG_NewKeys->AppendRow({QString(), QString::fromStdString(line), QString::fromStdString(code), QString()});
}

// ---- Buttons ---------------------------------------------------------------------------

void TFormAddKeys::Button1Click() { SG_NewKeys->ClearRows(); }

void TFormAddKeys::Btn_AddKeys_AddClick() {
    numbers.clear();
    codes.clear();
    for (int row = 1; row < SG_NewKeys->RowCount(); ++row) {
        const QString number = SG_NewKeys->Cell(kColNumber, row);
        // Rows with a blank number are skipped, so numbers and codes stay the same length.
        if (number.trimmed().isEmpty()) continue;  // a row without a card is no key
        numbers << number;
        codes << SG_NewKeys->Cell(kColCode, row);
    }
    // The keys are in the key list now.
    SG_NewKeys->ClearRows();
    // Ends the exec in AddKeys with Accepted, which then builds the rows from numbers and codes.
    accept();
}

// Every debug line goes through the host.
void TFormAddKeys::DebugLog(const QString& line) { host_.DebugLog(line); }

}  // namespace app
