/*
 * Runs the controller search panel: it starts the RS-485, IP and QD2.43 searches, takes every
 * finished query through OnQueryDone, fills the found-addresses grid, applies the address typed
 * into the window's combo box, changes a controller's address when its grid cell is edited, and
 * builds the batch-operation targets. A search begins in StartSearch, which sets kind_, window_,
 * misses_ and missLimit_ and sends the first query. Each completion then sends the next probe,
 * until the miss limit ends it in EndSearch. running_ gates the buttons, grid editing and address
 * changes. senders_ ties IP answers to batch targets, and editRow_/editOldText_ carry a grid edit
 * from the commit hook to cellEdited.
 */
#include "app/search_logic.h"

#include <QComboBox>
#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

#include "app/batch_dialog.h"
#include "app/search_addr.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "channels/qd_d2xx.h"
#include "channels/qd_serial.h"
#include "device/qd_identify.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"
#include "widgets/grid_csv.h"
#include "widgets/string_grid.h"

namespace app {

namespace {

using qd::TQDDataArray;
using qd::TQDDataItem;
using qd::TQueryDone;
using Col = TSearchPanel::TFoundCol;

// The model code passed to ApplyModel when a QD2.43 answers QD243_get_version.
constexpr uint16_t kCodeQd243 = 0x0243;

// Wraps a number as a query argument or tag; Text keeps its default.
TQDDataItem Number(uint64_t value) {
    TQDDataItem item;
    item.Value = value;
    return item;
}

// Wraps text as an argument or tag; Value keeps its default, which OnEndSearch relies on when it
// checks the low byte of end_search2's tag.
TQDDataItem TextItem(const QString& text) {
    TQDDataItem item;
    item.Text = text.toStdString();
    return item;
}

// Zero-padded, upper-case hexadecimal of at least width digits, e.g. Hex(0x3F, 2) gives "3F" and
// Hex(5, 4) gives "0005"; wider values are not cut.
QString Hex(uint64_t value, int width) {
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// Keeps only the low 16 bits as five decimal digits: serial 0x12345 becomes 0x2345 = 9029, shown
// as "09029".
QString SerialText(uint64_t serial) { return QStringLiteral("%1").arg(serial & 0xFFFF, 5, 10, QLatin1Char('0')); }

QString ErrorText(int code) { return QString::fromStdString(qd::QueryErrorText(code)); }

// The door mode as get_mode reports it.
QString ModeText(uint64_t mode) {
    // Any value outside 1..3 leaves the mode cell empty.
    switch (mode) {
    case 1: return QStringLiteral("1 дв");
    case 2: return QStringLiteral("2 дв");
    case 3: return QStringLiteral("турн");
    default: return {};
    }
}

QString Qd243ModeText(uint64_t mode) {
    // An unknown value stays visible as "? n" rather than an empty cell.
    switch (mode) {
    case 0: return QStringLiteral("2 ДВЕРИ");
    case 1: return QStringLiteral("1 ДВЕРЬ");
    case 2: return QStringLiteral("ТАМБУР");
    default: return QStringLiteral("? %1").arg(mode);
    }
}

// Swaps the two low bytes and drops the rest: 0x1234 becomes 0x3412.
uint16_t Swap16(uint64_t v) { return static_cast<uint16_t>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF)); }

// IdentifyController speaks to the window through this.
class TIdentifyHost final : public qd::IIdentifyHost {
public:
    // Built on the stack in OnVersion for a single IdentifyController call, so the reference only
    // has to outlive that call.
    explicit TIdentifyHost(IMainHost& host) : host_(host) {}

    bool EncryptionOn() const override { return host_.EncryptionOn(); }
    void ShowErrorBox(const std::string& caption, const std::string& text) override {
        host_.ShowErrorBox(QString::fromStdString(caption), QString::fromStdString(text));
    }
    void SearchLog(const std::string& line) override { host_.SearchLog(QString::fromStdString(line)); }
    // Only records the flag; it reaches the window in ApplyModel, after the model has been
    // applied.
    void ShowMarker(bool visible) override { marker_ = visible; }
    // The disconnected flag is ignored; the window's ApplyModel takes only code, door config and
    // the type-list flag.
    void ApplyModel(uint16_t code, int doorConfig, bool /*disconnected*/, bool fromTypeList) override {
        host_.ApplyModel(code, doorConfig, fromTypeList);
        // The marker bit is gone from the code the window sees; the label
        // is set after the window has applied the model, so it stays.
        host_.ShowModelMarker(marker_);
    }

private:
    IMainHost& host_;
    bool marker_ = false;
};

}  // namespace

// ---- Construction -------------------------------------------------------------------------

TSearchLogic::TSearchLogic(IMainHost& host, QObject* parent) : QObject(parent), host_(host) {
    // Both are created without a parent; the destructor deletes whichever one is still unparented,
    // so a panel placed into the window is left to the window.
    panel_ = new TSearchPanel;
    page_ = new TSearchPage;
    TSearchPanel* p = panel_;

    connect(p->Btn_SearchAll, &QPushButton::clicked, this, [this] { StartRs485Search(); });
    connect(p->Btn_SearchIP, &QPushButton::clicked, this, [this] { StartIpSearch(); });
    connect(p->Btn_SearchQD243, &QPushButton::clicked, this, [this] { StartQd243Search(); });
    // The stop button ends the search as stopped, which logs "остановлен" and shows the stopped
    // status.
    connect(p->Btn_SearchAllStop, &QPushButton::clicked, this, [this] { EndSearch(true); });
    // Clearing empties the grid rows and the count label only; senders_ keeps its entries.
    connect(p->Btn_SearchClr, &QPushButton::clicked, this, [this] {
        panel_->SG_FoundAddresses->ClearRows();
        panel_->Panel_FoundCount->clear();
    });
    connect(page_->Btn_Batch, &QPushButton::clicked, this, [this] { OpenBatchDialog(); });
    // Toggling the edit button only recomputes whether the grid can be edited; SetGridEditing also
    // checks running_.
    connect(p->TB_EditAdresses, &QToolButton::toggled, this, [this](bool) { SetGridEditing(); });

    widgets::TStringGrid* grid = p->SG_FoundAddresses;
    // Ignored while searching, so a search's queries keep their destination. Otherwise the row's
    // address goes into the combo box and is applied as though the operator had typed it;
    // addressChanged_ is set first because ApplyCurrentAddress clears it.
    connect(grid, &widgets::TStringGrid::cellDoubleClicked, this, [this](int, int row) {
        QComboBox* box = host_.AddressBox();
        if (running_ || !box || !RowExists(row)) return;
        box->setEditText(panel_->SG_FoundAddresses->Cell(Col::colAddr, row));
        addressChanged_ = true;
        ApplyCurrentAddress();
    });
    // The commit hook runs before the cell changes and decides what text it keeps. cellEdited
    // follows with the accepted text, and only then is the address change sent.
    grid->SetCommitHook([this](int col, int row, const QString& text) { return CommitAddressEdit(col, row, text); });
    connect(grid, &widgets::TStringGrid::cellEdited, this,
            [this](int col, int row, const QString& text) { AddressEdited(col, row, text); });

    // Done here and again whenever the window recreates its combo box or line edit;
    // AttachAddressBox skips what is already attached.
    AttachAddressBox();
}

// The window may be half destroyed, so each pointer is tested before it is used.
TSearchLogic::~TSearchLogic() {
    // The window may be half torn down by now: only what is still alive is touched.
    if (addressBox_) addressBox_->removeEventFilter(this);
    if (addressEdit_) addressEdit_->removeEventFilter(this);
    // A panel or page that has a parent is owned by that parent and is not deleted here.
    if (panel_ && !panel_->parent()) delete panel_.data();
    if (page_ && !page_->parent()) delete page_.data();
}

// Safe to call repeatedly: a filter and a connection are added only when the box or its line edit
// differs from the one remembered, so events are not handled twice.
void TSearchLogic::AttachAddressBox() {
    QComboBox* box = host_.AddressBox();
    if (!box) return;
    if (addressBox_ != box) {
        addressBox_ = box;
        box->installEventFilter(this);
        // Picking an entry from the list applies it at once, while typing waits for Enter or for
        // focus to leave.
        connect(box, &QComboBox::activated, this, [this](int) {
            addressChanged_ = true;
            ApplyCurrentAddress();
        });
    }
    if (QLineEdit* edit = box->lineEdit(); edit && addressEdit_ != edit) {
        addressEdit_ = edit;
        edit->installEventFilter(this);
        // Typing only marks the text as changed; eventFilter applies it on Enter or when focus
        // leaves.
        connect(edit, &QLineEdit::textEdited, this, [this] { addressChanged_ = true; });
    }
}

// ---- Window state -------------------------------------------------------------------------

void TSearchLogic::OnConnected(bool connected) {
    // A lost connection stops a running search before the buttons are updated, so running_ is
    // already false below.
    if (!connected && running_) EndSearch(true);
    // The QD2.43 button is not touched here; SetRunning enables it regardless of the channel.
    panel_->Btn_SearchAll->setEnabled(connected && !running_);
    panel_->Btn_SearchIP->setEnabled(connected && !running_);
}

void TSearchLogic::SetRunning(bool running) {
    running_ = running;
    TSearchPanel* p = panel_;
    // The search button's "Tag" property is 1 while a search runs and 0 otherwise.
    p->Btn_SearchAll->setProperty("Tag", running ? 1 : 0);
    const bool open = host_.Engine().IsChannelOpen();
    p->Btn_SearchAll->setEnabled(!running && open);
    p->Btn_SearchIP->setEnabled(!running && open);
    // Unlike the RS-485 and IP buttons, the QD2.43 button does not depend on an open channel.
    p->Btn_SearchQD243->setEnabled(!running);
    p->Btn_SearchAllStop->setEnabled(running);
    p->TB_EditAdresses->setEnabled(!running);
    SetGridEditing();
}

// The grid is editable only while idle and with the edit button checked.
void TSearchLogic::SetGridEditing() {
    panel_->SG_FoundAddresses->SetEditable(!running_ && panel_->TB_EditAdresses->isChecked());
}

// Two-digit day, month and year, then a 24-hour time; used as the prefix of log lines.
QString TSearchLogic::NowText() const {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yy HH:mm:ss"));
}

void TSearchLogic::Log(const QString& line) { host_.SearchLog(line); }

// ---- Found rows ---------------------------------------------------------------------------

int TSearchLogic::FoundRowCount() const { return panel_->SG_FoundAddresses->DataRowCount(); }

// The count is shown with a leading space.
void TSearchLogic::ShowFoundCount() { panel_->Panel_FoundCount->setText(QStringLiteral(" %1").arg(FoundRowCount())); }

// Header rows are not data rows; a row below FixedRows or past the end is rejected.
bool TSearchLogic::RowExists(int row) const {
    const widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
    return row >= grid->FixedRows() && row < grid->RowCount();
}

// Parsed with the current decimal setting, so a QD2.43 row gives a negative value and an
// unreadable cell gives 0.
int TSearchLogic::RowAddress(int row) const {
    return ParseAddr(panel_->SG_FoundAddresses->Cell(Col::colAddr, row), host_.DecimalA485()).value;
}

// The fifth column, the result, starts empty.
int TSearchLogic::AddFoundRow(const QString& addr, const QString& serial, const QString& mode, const QString& id) {
    const int row = panel_->SG_FoundAddresses->AppendRow({addr, serial, mode, id, QString()});
    ShowFoundCount();
    return row;
}

// Written without a header and with visible columns only, the same column layout LoadFoundList
// reads back.
bool TSearchLogic::SaveFoundList(const QString& path, QString* error) const {
    widgets::TCsvOptions options;
    options.header = false;
    options.visibleColumnsOnly = true;
    return widgets::SaveGridCsv(*panel_->SG_FoundAddresses, path, options, error);
}

// The grid is filled by LoadGridCsv first and then filtered in place; dropped receives the number
// of rows removed.
bool TSearchLogic::LoadFoundList(const QString& path, bool header, QString* error, int* dropped) {
    widgets::TCsvOptions options;
    options.header = header;
    options.visibleColumnsOnly = true;
    widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
    const bool ok = widgets::LoadGridCsv(*grid, path, options, error);
    if (!ok) return false;
    // Only rows of controllers come back, and no more than the other lists hold.
    std::vector<QStringList> rows;
    int skipped = 0;
    for (int r = grid->FixedRows(); r < grid->RowCount(); ++r) {
        const QString addr = grid->Cell(Col::colAddr, r);
        const QString id = grid->Cell(Col::colId, r);
        // Both addressing forms are tried because the file may have been saved under the other
        // decimal setting. The ID must be empty or valid hexadecimal of at most 24 digits.
        const bool controller = (ParseAddr(addr, false).ok() || ParseAddr(addr, true).ok()) &&
                                (id.isEmpty() || ParseIdText(id).has_value());
        // Rows past kMaxFoundRows are counted as dropped in the same way as rows that are not
        // controllers.
        if (!controller || static_cast<int>(rows.size()) >= kMaxFoundRows) {
            ++skipped;
            continue;
        }
        QStringList cells;
        for (int c = 0; c < grid->ColCount(); ++c) cells << grid->Cell(c, r);
        rows.push_back(std::move(cells));
    }
    // The grid is rebuilt only when something was dropped; otherwise the loaded rows stay as they
    // are.
    if (skipped > 0) {
        grid->ClearRows();
        grid->AppendRows(rows);
    }
    if (dropped) *dropped = skipped;
    ShowFoundCount();
    return true;
}

// ---- Starting and ending a search ---------------------------------------------------------

void TSearchLogic::StartSearch(TSearchKind kind, bool keepRows) {
    widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
    // Remembered before clearing: when earlier results were thrown away, two blank log lines set
    // the new search apart.
    const bool removed = !keepRows && grid->DataRowCount() > 0;
    if (!keepRows) {
        grid->ClearRows();
        panel_->Panel_FoundCount->clear();
    }
    host_.ShowSearchTab();
    host_.SetTabsEnabled(false);

    if (removed) {
        Log(QString());
        Log(QString());
    }
    const char* what = kind == TSearchKind::Ip      ? " Поиск контроллеров ZU8-ZE ..."
                       : kind == TSearchKind::Qd243 ? " Поиск контроллеров QD2.43 ..."
                                                    : " Поиск контроллеров ...";
    Log(NowText() + QString::fromUtf8(what));

    kind_ = kind;
    misses_ = 0;
    // window_ drives the probe addresses. IP starts at 0. QD2.43 starts at 63, its first one-byte
    // address. RS-485 starts at -255, a window that OnProbeMissed halves; ProbeAddress uses its
    // magnitude, so -255 probes 0xFB00 + 255 = 0xFBFF.
    switch (kind) {
    case TSearchKind::Ip:
        window_ = 0;
        missLimit_ = kMissLimit;
        break;
    case TSearchKind::Qd243:
        window_ = 63;
        missLimit_ = kMissLimitQd243;
        break;
    default:
        window_ = -255;
        missLimit_ = kMissLimit;
        break;
    }

    // Running before the first query goes out: its completion may come at once.
    if (kind != TSearchKind::Qd243) panel_->TB_EditAdresses->setChecked(false);
    SetRunning(true);
    if (kind != TSearchKind::Qd243) host_.ShowStatus(2, QStringLiteral("Поиск контроллеров..."));

    // QD2.43 addresses are negative, so the first query goes to -63. The other searches start with
    // a broadcast prepare_search, whose completion sends the first probe.
    if (kind == TSearchKind::Qd243)
        Send(-window_, "QD243_search");
    else
        Send(kAddrBroadcast, "prepare_search", {Number(0)});
}

void TSearchLogic::EndSearch(bool stopped) {
    // A second call, from the stop button or a lost channel, does nothing.
    if (!running_) return;
    // The engine gets up to kStopWaitMs to finish queries in flight before the summary with the
    // found count is logged.
    host_.Engine().WaitIdle(kStopWaitMs);
    Log(NowText() + QStringLiteral(" Поиск ") + (stopped ? QStringLiteral("остановлен") : QStringLiteral("закончен")) +
        QStringLiteral(", найдено контроллеров: ") + QString::number(FoundRowCount()));
    host_.SetTabsEnabled(true);
    // With kind_ at None, a late QD243_search completion is ignored by OnQd243Probe.
    kind_ = TSearchKind::None;
    SetRunning(false);
    host_.ShowStatus(2, stopped ? QStringLiteral("Поиск контроллеров остановлен")
                                : QStringLiteral("Поиск контроллеров закончен"));
    // Clears status field 1 as well, where Send shows a closed-channel error.
    host_.ShowStatus(1, QString());
}

// Returns true only when the engine accepted the query. A refused query still completes later with
// its error code, so only the closed channel is handled here.
bool TSearchLogic::Send(int address, const char* name, const TQDDataArray& args, const TQDDataArray& tags) {
    const int error = host_.Engine().SubmitQuery(address, name, 0, args, tags);
    // Refusals are reported through the completion; a closed channel is not:
    // a search cannot go on without one.
    if (error == qd::qderr_CannelNotOpened && running_) {
        EndSearch(true);
        host_.ShowStatus(1, ErrorText(error));
    }
    return error == qd::qderr_OK;
}

// ---- Answers ------------------------------------------------------------------------------

void TSearchLogic::OnQueryDone(const TQueryDone& done) {
    // Unfinished queries and other groups are ignored; every query sent here uses group 0.
    if (!done.Done || done.Group != 0) return;
    const std::string& name = done.CmdName;
    if (name == "prepare_search") {
        // After prepare_search the first probe goes to 0xFB00 over UDP or TCP, and otherwise to
        // the window's probe address.
        if (SearchOfProbes()) SendProbe(OverUdp() ? kAddrProbeBase : ProbeAddress());
    } else if (name == "get_version2") {
        // Search probes carry no tags, so a tagged get_version2 sent elsewhere is not taken for a
        // probe answer.
        if (done.Tags.empty()) OnProbe(done);
    } else if (name == "end_search" || name == "end_search2") {
        OnEndSearch(done);
    } else if (name == "get_mode") {
        OnMode(done);
    } else if (name == "QD243_search") {
        OnQd243Probe(done);
    } else if (name == "QD243_get_mode") {
        OnQd243Mode(done);
    } else if (name == "get_version" || name == "QD243_get_version") {
        OnVersion(done);
    } else if (name == "set_a485" || name == "set_a485_by_devid" || name == "QD243_set_a485") {
        OnAddressChanged(done);
    } else if (name == "get_version2_by_devid" || name == "get_version2_by_serial") {
        OnRowRefreshed(done);
    }
}

bool TSearchLogic::OverUdp() const {
    const qd::TChannelKind kind = host_.ChannelKind();
    return kind == qd::TChannelKind::Udp || kind == qd::TChannelKind::Tcp;
}

// Magnitude of the window clamped to 255 above 0xFB00: -255 gives 0xFBFF, -1 gives 0xFB01 and 0
// gives 0xFB00.
int TSearchLogic::ProbeAddress() const { return kAddrProbeBase + std::min(std::abs(window_), 255); }

// Every probe is a get_version2 with argument 1 and no tags, which is how OnQueryDone tells it
// apart.
void TSearchLogic::SendProbe(int address) { Send(address, "get_version2", {Number(1)}); }

void TSearchLogic::OnProbe(const TQueryDone& done) {
    // An answer of a length without a format gives no values: as unusable as silence.
    if (done.ErrorCode != qd::qderr_OK || done.Answer.size() < 2) {
        OnProbeMissed(done);
        return;
    }
    // An answer resets the run of misses, so the limit counts consecutive silent probes only.
    misses_ = 0;
    const TQDDataArray& a = done.Answer;
    // The address is the low 16 bits of the first value and the serial comes from the second;
    // three more values mean the answer carries the 96-bit ID.
    const int address = static_cast<int>(a[0].Value & 0xFFFF);
    const bool decimal = host_.DecimalA485();
    const QString addrText = FoundAddrText(address, decimal);
    const QString serialText = SerialText(a[1].Value);
    const bool withId = a.size() >= 5;
    const QString idText = withId ? IdText(static_cast<uint32_t>(a[2].Value), static_cast<uint32_t>(a[3].Value),
                                           static_cast<uint32_t>(a[4].Value))
                                  : QString();

    // A row per controller; two controllers that share an address get a row each.
    widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
    // A row counts as known only when address, serial and ID all match, so a repeated answer from
    // the same controller adds no second row.
    bool known = false;
    for (int row = grid->FixedRows(); row < grid->RowCount() && !known; ++row)
        known = grid->Cell(Col::colAddr, row) == addrText && grid->Cell(Col::colSerial, row) == serialText &&
                grid->Cell(Col::colId, row) == idText;
    // "?" marks the row whose mode the get_mode below will fill in.
    if (!known) AddFoundRow(addrText, serialText, withId ? QStringLiteral("?") : QString(), idText);
    // Over IP the sender is remembered per address and serial pair; BatchTargets turns it into a
    // direct UDP target.
    if (OverUdp() && !done.Sender.empty()) senders_[{addrText, serialText}] = done.Sender;

    if (withId) {
        // With an ID, end_search2 is sent with the ID words and tagged with the address text, and
        // get_mode follows to fill the "?" cell.
        Send(address, "end_search2", {a[2], a[3], a[4]}, {TextItem(addrText)});
        if (OverUdp())
            Log(QStringLiteral("Найден QD, a485= %1, S/N= %2, ID= %3, IP=%4")
                    .arg(addrText, serialText, idText, QString::fromStdString(done.Sender)));
        else
            Log(QStringLiteral("Найден QD, a485= %1, S/N= %2, ID= %3").arg(addrText, serialText, idText));
        Send(address, "get_mode");
    } else {
        // Without an ID the mode cell stays empty and no get_mode is sent.
        Send(address, "end_search");
        Log(QStringLiteral("Найден QD, a485: %1").arg(addrText));
    }
}

void TSearchLogic::OnProbeMissed(const TQueryDone& done) {
    if (!SearchOfProbes()) return;
    // Over UDP or TCP, misses at 0xFB00 itself count toward the limit but do not shrink the
    // window.
    const bool atBase = done.Address == kAddrProbeBase;
    bool limitHit = false;
    // With misses hitting the limit on an RS-485 search, the window halves with truncation: -255,
    // -127, -63, -31, -15, -7, -3, -1. The limit at -1, or at any non-negative window such as IP's
    // 0, ends the search as finished.
    if (++misses_ >= missLimit_) {
        if (window_ >= 0 || window_ == -1) {
            EndSearch(false);
            return;
        }
        limitHit = true;
        misses_ = 0;
        if (!(OverUdp() && atBase)) window_ /= 2;  // -255, -127, -63, ... -1
    }
    // Over IP a miss at the base retries the base until the limit. After the limit, and on serial
    // lines always, the next probe goes to ProbeAddress.
    SendProbe(OverUdp() && atBase && !limitHit ? kAddrProbeBase : ProbeAddress());
}

void TSearchLogic::OnEndSearch(const TQueryDone& done) {
    if (!SearchOfProbes()) return;
    // A positive window above 1 shrinks by one for each controller that finishes its search step;
    // the negative RS-485 window is left alone.
    if (window_ > 1) --window_;
    // end_search2 carries the address text as its tag: a text item, value 0.
    const bool zeroTag = !done.Tags.empty() && (done.Tags[0].Value & 0xFF) == 0;
    SendProbe(OverUdp() && zeroTag ? kAddrProbeBase : ProbeAddress());
}

// The mode goes to the first row at this address that still shows "?", which OnProbe puts only on
// rows with an ID.
void TSearchLogic::OnMode(const TQueryDone& done) {
    if (done.ErrorCode != qd::qderr_OK || done.Answer.empty()) return;
    widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
    int target = -1;
    for (int row = grid->FixedRows(); row < grid->RowCount() && target < 0; ++row)
        if (grid->Cell(Col::colMode, row) == QLatin1String("?") && RowAddress(row) == done.Address) target = row;
    if (target < 0) return;
    QString text = ModeText(done.Answer[0].Value);
    // Another controller at the same address may have answered instead.
    for (int row = grid->FixedRows(); row < target; ++row)
        if (RowAddress(row) == done.Address) {
            text += QLatin1Char('?');
            break;
        }
    grid->SetCell(Col::colMode, target, text);
}

// ---- The QD2.43 search ---------------------------------------------------------------------

void TSearchLogic::OnQd243Probe(const TQueryDone& done) {
    // Only a running QD2.43 search continues, so a stop or EndSearch halts the chain of probes.
    if (!running_ || kind_ != TSearchKind::Qd243) return;
    if (done.ErrorCode == qd::qderr_OK && done.Answer.size() > 3) {
        // The one-byte address is the low byte of answer item 3; the serial is item 2 with its two
        // bytes swapped.
        const int address = static_cast<int>(done.Answer[3].Value & 0xFF);
        const QString addrText = Hex(static_cast<uint64_t>(address), 2);
        const QString serialText = Hex(Swap16(done.Answer[2].Value), 4);
        Log(QStringLiteral("Найден QD2.43, a485: %1, S/N: %2").arg(addrText, serialText));
        widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
        bool known = false;
        for (int row = grid->FixedRows(); row < grid->RowCount() && !known; ++row)
            known = RowAddress(row) == -address;
        if (!known) {
            const int row = AddFoundRow(addrText, serialText, QString(), QString());
            // Tagged with its row, so that the mode lands there.
            Send(done.Address, "QD243_get_mode", {Number(3)}, {Number(static_cast<uint64_t>(row))});
        }
    }
    // 63 first (where a new QD2.43 sits), then 1 to 62; after 62 the
    // controllers of the two-byte protocol are looked for on the same line.
    if (window_ == 62) {
        StartSearch(TSearchKind::Rs485, true);
        return;
    }
    // Order of addresses: 63, then 1, 2, ... 62.
    window_ = window_ == 63 ? 1 : window_ + 1;
    Send(-window_, "QD243_search");
}

// The mode is answer item 1. An untagged answer, as sent by OnVersion, goes to the window; a
// tagged one goes to its grid row if that row still exists.
void TSearchLogic::OnQd243Mode(const TQueryDone& done) {
    if (done.ErrorCode != qd::qderr_OK || done.Answer.size() < 2) return;
    const QString text = Qd243ModeText(done.Answer[1].Value);
    if (done.Tags.empty()) {
        host_.ShowQdMode(text);
        return;
    }
    const int row = static_cast<int>(done.Tags[0].Value);
    if (RowExists(row)) panel_->SG_FoundAddresses->SetCell(Col::colMode, row, text);
}

// ---- Identification -----------------------------------------------------------------------

void TSearchLogic::OnVersion(const TQueryDone& done) {
    // A QD2.43 sets its model with door config -1 and then asks for its mode without a tag, so the
    // mode reaches the window.
    if (done.CmdName == "QD243_get_version") {
        if (done.ErrorCode != qd::qderr_OK || done.Answer.empty()) return;
        host_.ApplyModel(kCodeQd243, -1, false);
        Send(done.Address, "QD243_get_mode", {Number(3)});
        return;
    }
    // The adaptor lives only for this call and records the marker until ApplyModel shows it.
    TIdentifyHost identify(host_);
    qd::IdentifyController(identify, done.Answer, done.ErrorCode);
    // Identification runs even on a failed answer; the clock is set only after a good answer from
    // a positive, two-byte address.
    if (done.ErrorCode != qd::qderr_OK || done.Answer.empty() || done.Address <= 0) return;
    // Every identification sets the controller's clock to the PC's.
    try {
        // The command line is "$", the engine address text and ".set_time @now"; if the engine
        // throws, the message goes to the debug log and nothing else changes.
        host_.Engine().SubmitCommandLine(
            (QLatin1Char('$') + EngineAddrText(done.Address) + QLatin1String(".set_time @now")).toStdString(), 0);
    } catch (const std::exception& e) {
        host_.DebugLog(QString::fromStdString(e.what()));
    }
}

// ---- The current address ------------------------------------------------------------------

void TSearchLogic::ApplyCurrentAddress() {
    QComboBox* box = host_.AddressBox();
    // A new destination would drop the search's queries; the text waits
    // until the search is over.
    if (!box || running_) return;
    // Cleared before parsing, so an invalid text is not retried on the next Enter or focus loss.
    addressChanged_ = false;
    const TParsedAddr parsed = ParseAddr(box->currentText(), host_.DecimalA485());
    if (!parsed.ok()) {
        // An invalid text is replaced by the selected entry, or by nothing when none is selected.
        box->setEditText(box->currentIndex() >= 0 ? box->itemText(box->currentIndex()) : QString());
        return;
    }
    box->setEditText(parsed.text);
    qd::TQDEngine& engine = host_.Engine();
    // The event list is cleared only when the address actually changes, not when the same one is
    // applied again.
    const int previous = engine.GetAddress();
    engine.SetAddress(EngineAddrText(parsed.value).toStdString());
    if (parsed.value != previous) host_.ClearEventList();
    // A negative, one-byte address asks QD243_get_version; the answer goes to OnVersion.
    engine.SubmitQuery(parsed.value < 0 ? "QD243_get_version" : "get_version", 0);
    // A new address is added to the list once; findText finds it again on later uses.
    int item = box->findText(parsed.text);
    if (item < 0) {
        box->addItem(parsed.text);
        item = box->findText(parsed.text);
    }
    box->setCurrentIndex(item);
    host_.SetLastAddressText(parsed.text);
    // While the window is loading, the active tab is not redrawn.
    if (!host_.IsLoading()) host_.ReshowActiveTab();
}

void TSearchLogic::ApplyAddressIfChanged() {
    if (addressChanged_) ApplyCurrentAddress();
}

bool TSearchLogic::eventFilter(QObject* watched, QEvent* event) {
    // Events for other objects go to the base class; the rest are handled below.
    const bool ours = watched == addressBox_ || watched == addressEdit_;
    if (!ours) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        auto* focus = static_cast<QFocusEvent*>(event);
        // Opening the list or leaving between the box and its editor is not leaving.
        if (focus->reason() != Qt::PopupFocusReason) {
            QComboBox* box = host_.AddressBox();
            if (!box || !box->hasFocus()) ApplyAddressIfChanged();
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter applies the text and is consumed so that the combo box does not act on it too.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        ApplyAddressIfChanged();
        return true;
    }
    const QString text = key->text();
    // Keys without one printable character pass through; only Backspace marks the text as changed.
    if (text.size() != 1 || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F) {
        if (key->key() == Qt::Key_Backspace) addressChanged_ = true;
        return false;  // Backspace, Tab and keys without a character
    }
    const QChar c = text[0];
    const bool hexLetter = (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    // Only ASCII digits, the dot and a-f/A-F reach the editor; every other character is swallowed.
    if (!(c.isDigit() && c.unicode() < 0x80) && c != QLatin1Char('.') && !hexLetter) return true;
    addressChanged_ = true;
    // A lower-case a-f is inserted as upper case and the original key is swallowed: typing "f"
    // puts "F" into the editor.
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) {
        QComboBox* box = host_.AddressBox();
        if (box && box->lineEdit()) box->lineEdit()->insert(QString(c.toUpper()));
        return true;
    }
    return false;
}

// ---- Changing an address in the grid -------------------------------------------------------

QString TSearchLogic::CommitAddressEdit(int col, int row, const QString& text) {
    // Cells of other columns keep whatever was typed.
    if (col != Col::colAddr) return text;
    // The cell still holds the address the controller had when editing began.
    const QString oldText = panel_->SG_FoundAddresses->Cell(Col::colAddr, row);
    const QString newText = text.trimmed();
    // Reset first, so an unchanged or invalid edit leaves AddressEdited nothing to act on.
    editRow_ = -1;
    if (newText == oldText) return oldText;
    // An invalid address returns the old text, which puts the cell back.
    if (!ParseAddr(newText, host_.DecimalA485()).ok()) return oldText;
    // The row and the old text are handed on to AddressEdited, which fires after the cell already
    // holds the new text.
    editRow_ = row;
    editOldText_ = oldText;
    return newText;
}

void TSearchLogic::AddressEdited(int col, int row, const QString& text) {
    // Only the row the commit hook approved starts a change, and only once.
    if (col != Col::colAddr || row != editRow_) return;
    editRow_ = -1;
    ChangeAddress(row, editOldText_, text);
}

void TSearchLogic::ChangeAddress(int row, const QString& oldText, const QString& newText) {
    const bool decimal = host_.DecimalA485();
    // An empty old cell counts as 0.
    const int oldAddr = oldText.isEmpty() ? 0 : ParseAddr(oldText, decimal).value;
    const int newAddr = ParseAddr(newText, decimal).value;
    // Row and old text ride along as tags, so the completion can find the row and restore the old
    // text on failure.
    const TQDDataArray tags = {Number(static_cast<uint64_t>(row)), TextItem(oldText)};
    widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
    // Decided by the address itself, so that a short decimal text ("1.5") is
    // still a two-byte address.
    const bool twoByte = oldAddr > 0 || (oldAddr == 0 && oldText.size() > 3);
    int error = qd::qderr_OK;
    if (twoByte) {
        // A two-byte controller cannot take a one-byte address, nor the other way round.
        if (newAddr <= 0) {
            grid->SetCell(Col::colAddr, row, oldText);
            return;
        }
        const auto id = ParseIdText(grid->Cell(Col::colId, row));
        // An all-zero ID does not count as an ID. With one, the change goes out as a broadcast
        // selected by ID; otherwise it goes to the old address with set_a485.
        const bool byId = id && ((*id)[0] != 0 || (*id)[1] != 0 || (*id)[2] != 0);
        if (byId)
            error = host_.Engine().SubmitQuery(kAddrBroadcast, "set_a485_by_devid", 0,
                                               {Number(static_cast<uint64_t>(newAddr)), Number((*id)[0]),
                                                Number((*id)[1]), Number((*id)[2])},
                                               tags);
        else if (oldAddr != 0)
            error = host_.Engine().SubmitQuery(oldAddr, "set_a485", 0, {Number(static_cast<uint64_t>(newAddr))}, tags);
    } else if (oldAddr != 0) {
        // The new address must be one-byte and fit six bits: "3F" (-63) is accepted, while "40"
        // (-64) or any two-byte address puts the old text back.
        if (newAddr >= 0 || -newAddr > 63) {  // six address bits
            grid->SetCell(Col::colAddr, row, oldText);
            return;
        }
        // Arguments: 0, the new address's magnitude, the guards_ words in order, then a closing 0.
        TQDDataArray args = {Number(0), Number(static_cast<uint64_t>(-newAddr))};
        for (uint32_t guard : guards_) args.push_back(Number(guard));
        args.push_back(Number(0));
        error = host_.Engine().SubmitQuery(oldAddr, "QD243_set_a485", 0, args, tags);
    }
    // Refusals come back through the completion; a closed channel does not.
    if (error == qd::qderr_CannelNotOpened) FailAddressChange(row, oldText, error);
}

void TSearchLogic::FailAddressChange(int row, const QString& oldText, int error) {
    if (!RowExists(row)) return;
    // The old address goes back into the cell and the reason into the result column.
    panel_->SG_FoundAddresses->SetCell(Col::colAddr, row, oldText);
    panel_->SG_FoundAddresses->SetCell(Col::colResult, row, ErrorText(error));
    // The result column is hidden: the reason must reach the user where they look.
    const QString line = QStringLiteral("Адрес %1 не изменён: %2").arg(oldText, ErrorText(error));
    host_.ShowStatus(2, line);
    Log(NowText() + QLatin1Char(' ') + line);
}

void TSearchLogic::OnAddressChanged(const TQueryDone& done) {
    if (done.Tags.empty()) return;
    // The first tag is the row, as set by ChangeAddress; a row that no longer exists is ignored.
    const int row = static_cast<int>(done.Tags[0].Value);
    if (!RowExists(row)) return;
    widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
    if (done.ErrorCode != qd::qderr_OK) {
        // The second tag is the old address text, restored into the cell.
        FailAddressChange(row, done.Tags.size() > 1 ? QString::fromStdString(done.Tags[1].Text) : QString(),
                          done.ErrorCode);
        return;
    }
    const bool decimal = host_.DecimalA485();
    if (done.CmdName == "QD243_set_a485") {
        // A QD2.43 shows the address that was asked for (argument 1) as two hexadecimal digits.
        const uint64_t address = done.Args.size() > 1 ? done.Args[1].Value & 0xFF : 0;
        grid->SetCell(Col::colAddr, row, Hex(address, 2));
        grid->SetCell(Col::colResult, row, QStringLiteral("OK"));
        return;
    }
    // The address the controller reports wins over the one asked for.
    uint64_t address = done.Args.empty() ? 0 : done.Args[0].Value & 0xFFFF;
    // A single-value answer replaces the requested address, e.g. a request for 0x1005 answered
    // with 0x1006 shows "1006".
    if (done.Answer.size() == 1) address = done.Answer[0].Value & 0xFFFF;
    grid->SetCell(Col::colAddr, row, AddrText(static_cast<int>(address), decimal));
    // A change by address is complete here. A change by ID is read back first, and OnRowRefreshed
    // writes the result.
    if (done.CmdName == "set_a485") {
        grid->SetCell(Col::colResult, row, QStringLiteral("OK"));
        return;
    }
    // Selected by its ID: read the controller back by the same ID.
    if (done.Args.size() >= 4)
        Send(kAddrBroadcast, "get_version2_by_devid", {done.Args[1], done.Args[2], done.Args[3]},
             {Number(static_cast<uint64_t>(row))});
}

void TSearchLogic::OnRowRefreshed(const TQueryDone& done) {
    if (done.Tags.empty()) return;
    const int row = static_cast<int>(done.Tags[0].Value);
    if (!RowExists(row)) return;
    widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
    // The address has changed already; only the read-back failed.
    if (done.ErrorCode != qd::qderr_OK) {
        grid->SetCell(Col::colResult, row, ErrorText(done.ErrorCode));
        return;
    }
    // An answer too short to read still counts as success.
    if (done.Answer.size() < 2) {
        grid->SetCell(Col::colResult, row, QStringLiteral("OK"));
        return;
    }
    const TQDDataArray& a = done.Answer;
    // Address, serial and, when present, the ID are overwritten from the controller's own answer.
    grid->SetCell(Col::colAddr, row, AddrText(static_cast<int>(a[0].Value & 0xFFFF), host_.DecimalA485()));
    grid->SetCell(Col::colSerial, row, SerialText(a[1].Value));
    if (a.size() >= 5)
        grid->SetCell(Col::colId, row,
                      IdText(static_cast<uint32_t>(a[2].Value), static_cast<uint32_t>(a[3].Value),
                             static_cast<uint32_t>(a[4].Value)));
    grid->SetCell(Col::colResult, row, QStringLiteral("OK"));
}

// ---- Batch operations ------------------------------------------------------------------------

std::vector<qd::batch::TTarget> TSearchLogic::BatchTargets() const {
    // One target per grid row with a readable address, in grid order; rows without a link are
    // skipped.
    std::vector<qd::batch::TTarget> out;
    qd::IChannel* channel = host_.Engine().Channel();
    // The window's channel decides the link: its serial port or its D2xx device, the same for
    // every row.
    const auto* serial = dynamic_cast<const qd::TSerialChannel*>(channel);
    const auto* d2xx = dynamic_cast<const qd::TD2xxChannel*>(channel);
    const auto udp = host_.UdpTarget();
    const widgets::TStringGrid* grid = panel_->SG_FoundAddresses;
    for (int row = grid->FixedRows(); row < grid->RowCount(); ++row) {
        const int address = RowAddress(row);
        if (address == 0) continue;
        qd::batch::TTarget t;
        char text[16];
        // A QD2.43 shows its magnitude without padding ("3F") and a two-byte address as four
        // digits ("1005").
        std::snprintf(text, sizeof text, address < 0 ? "%X" : "%04X", static_cast<unsigned>(std::abs(address)));
        t.addrText = text;
        t.address = address;
        std::string sender;
        // The sender remembered by OnProbe for this address and serial pair, if any.
        if (const auto it = senders_.find({grid->Cell(Col::colAddr, row), grid->Cell(Col::colSerial, row)});
            it != senders_.end())
            sender = it->second;
        if (serial) {
            t.kind = qd::batch::TLinkKind::Serial;
            t.where = serial->PortName();
        } else if (d2xx) {
            t.kind = qd::batch::TLinkKind::D2xx;
            t.location = d2xx->Location();
        } else if (!sender.empty() && sender.rfind(':') != std::string::npos) {
            t.kind = qd::batch::TLinkKind::Udp;
            t.where = sender.substr(0, sender.rfind(':'));
            t.port = static_cast<uint16_t>(std::atoi(sender.c_str() + sender.rfind(':') + 1));
        } else if (udp) {
            t.kind = qd::batch::TLinkKind::Udp;
            // The window's UDP target as four decimal parts from the high byte down, joined by
            // dots.
            for (int shift = 24; shift >= 0; shift -= 8) {
                t.where += std::to_string((udp->ip >> shift) & 0xFF);
                if (shift) t.where += '.';
            }
            t.port = udp->port;
        } else {
            continue;
        }
        out.push_back(std::move(t));
    }
    return out;
}

qd::batch::TLinkSettings TSearchLogic::BatchLinkSettings() const {
    qd::batch::TLinkSettings settings;
    // The cipher table is passed only while the engine encrypts.
    if (host_.Engine().Encryption()) settings.cipher = host_.Engine().CipherTable();
    return settings;
}

void TSearchLogic::OpenBatchDialog() {
    auto targets = BatchTargets();
    if (targets.empty()) {
        host_.ShowErrorBox(QStringLiteral("Пакетные операции"),
                           QStringLiteral("Нет найденных контроллеров: сначала выполните поиск."));
        return;
    }
    // Decided from the first target alone; BatchTargets gives a serial or D2xx kind to every row
    // when the window uses such a channel.
    const bool ownLine = targets.front().kind != qd::batch::TLinkKind::Udp;
    TBatchDialog dialog(std::move(targets), BatchLinkSettings(), panel_->window());
    // The window's own serial line cannot be opened twice.
    dialog.beforeStart = [this, ownLine] {
        if (!ownLine || !host_.IsConnected()) return true;
        host_.ShowErrorBox(QStringLiteral("Пакетные операции"),
                           QStringLiteral("Линия занята окном программы: отключитесь от контроллера и начните снова."));
        return false;
    };
    // Modal, so the grid and the targets stay unchanged while the dialog runs.
    dialog.exec();
}

}  // namespace app
