// The status tab's answers (group 2): the refresh chain, each answer filling
// its part of the tab and sending the next step, and the QD2.43's variants.
#include <QLabel>

#include "app/main_host.h"
#include "status/page_status.h"
#include "device/qd_model.h"
#include "device/qd_status.h"
#include "widgets/string_grid.h"

namespace app {

using namespace status_cols;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString TextAt(const qd::TQDDataItem& item, std::size_t i) {
    return i < item.Texts.size() ? Q(item.Texts[i]) : QString();
}

}  // namespace

void TStatusPage::Submit(const char* name, const qd::TQDDataArray& args) {
    host_.Engine().SubmitQuery(name, 2, args);
}

// Firmware answers go to their own handler before the error check, so a failed firmware step still
// reaches it. Every other answer with a nonzero ErrorCode is dropped here.
void TStatusPage::HandleAnswer(const qd::TQueryDone& done) {
    // Answers that arrive after the tab was left are dropped.
    if (host_.PageMode() != pmStatus || !done.Done) return;
    const std::string& cmd = done.CmdName;
    if (cmd == "fw_prepare" || cmd == "fw_write" || cmd == "fw_update") {
        HandleFirmwareAnswer(done);
        return;
    }
    if (done.ErrorCode != 0) return;
    if (cmd == "write_key") {
        // The key shown is the first argument the query was sent with, read as 0 when the query
        // carried none.
        const uint64_t code = done.Args.empty() ? 0 : done.Args[0].Value;
        host_.ShowStatus(2, QStringLiteral("Ключ %1 занесён в память контроллера").arg(Q(qd::Int64ToHex16(code))));
        return;
    }
    // An empty answer changes nothing. valuesShown_ is set only once an answer is about to fill
    // the tab.
    if (done.Answer.empty()) return;
    valuesShown_ = true;
    if (cmd == "get_time") OnTime(done);
    else if (cmd == "get_version") OnVersion(done);
    else if (cmd == "get_fw_id") {
        Panel_FW->setText(Q(qd::FirmwareBuildText(done.Answer)));
        Panel_verFW->setToolTip(Q(qd::FirmwareHintText(done.Answer)));
    } else if (cmd == "get_status_arm") OnLoops(done);
    else if (cmd == "get_adc") OnAdc(done);
    else if (cmd == "get_reader_st") OnReader(done);
    else if (cmd == "get_st_zones") OnZones(done);
    else if (cmd == "get_status_doors") OnDoors(done);
    else if (cmd == "get_mode" && done.Answer.size() == 1) host_.DoorModeRead(static_cast<int>(done.Answer[0].Value & 0xFF));
    else if (cmd == "QD243_get_version") OnQD243Version(done);
    else if (cmd == "QD243_get_time") Panel_QDDateTime->setText(Q(qd::QD243ClockText(done.Answer)));
    else if (cmd == "QD243_get_mode" && done.Answer.size() > 1)
        host_.ShowQdMode(Q(qd::QD243ModeText(static_cast<int64_t>(done.Answer[1].Value & 0xFF))));
}

// Answer[0] holds the device time; HandleAnswer has already rejected an empty answer. This is the
// first step of the refresh chain: time, then version and short status, then loops, then ADC, then
// readers, zones and doors.
void TStatusPage::OnTime(const qd::TQueryDone& done) {
    Panel_QDDateTime->setText(Q(qd::DevTimeToText("dd-mm-yy hh:mm:ss", static_cast<uint32_t>(done.Answer[0].Value))));
    if (firmwareUpdating_) return;  // an update runs: the chain waits for its end
    Submit("get_status_short");
    Submit("get_version");
}

void TStatusPage::OnVersion(const qd::TQueryDone& done) {
    host_.IdentifyController(done.Answer, done.ErrorCode);
    const qd::TQDDataArray& a = done.Answer;
    Panel_QDa485->setText(Q(qd::AddressPanelText(a[0].Value, host_.DecimalA485())));
    // a[0] exists because the answer is not empty, but the firmware version is written only when a
    // second item came back.
    if (a.size() > 1) Panel_verFW->setText(Q(qd::VersionPanelText(a[1].Value)));
    Panel_QDSerial->setText(Q(qd::SerialPanelText(a)));
    if (firmwareUpdating_) return;
    // A controller whose door count follows its mode says which mode it is
    // in once: the door rows here and on the door settings page follow it.
    const qd::TCurrentModel& model = host_.Model();
    if (!doorModeAsked_ && model.Caps(qd::cap_AccessDirections) != 0 && model.Caps(qd::cap_DoorCount) == -1) {
        // The flag stays set after the first request, so later refreshes do not send get_mode
        // again.
        doorModeAsked_ = true;
        Submit("get_mode");
    }
    Submit("get_fw_id");
    Submit("get_status_arm");
}

void TStatusPage::OnLoops(const qd::TQueryDone& done) {
    const qd::TQDDataArray& a = done.Answer;
    // Bit 0x80 of the first item flags unread events. The items after it are loop groups.
    if (!firmwareUpdating_)
        Label_IsNewMessages->setText((a[0].Value & 0x80) ? QStringLiteral("Есть новые события")
                                                         : QStringLiteral("Нет новых событий"));
    // Groups beyond the model's loops (a 2-loop QD2 reports four) have no row.
    for (std::size_t i = 1; i < a.size() && static_cast<int>(i) <= loopRows_; ++i) {
        // Item i goes to grid row i+1. For example, with loopRows_ = 2 and five items, items 1 and
        // 2 fill rows 2 and 3, and items 3 and 4 are dropped by the loop bound.
        const int row = static_cast<int>(i) + 1;
        SG_ArmSt->SetCell(armMode, row, TextAt(a[i], 0));
        SG_ArmSt->SetCell(armLogic, row, TextAt(a[i], 1));
        SG_ArmSt->SetCell(armPhys, row, TextAt(a[i], 2));
        SG_ArmSt->SetCell(armTimeout, row, Q(a[i].Text));
    }
    if (!firmwareUpdating_) Submit("get_adc");
}

void TStatusPage::OnAdc(const qd::TQueryDone& done) {
    const qd::TAdcReadings adc = qd::ConvertAdc(done.Answer);
    Panel_3V3->setText(Q(adc.supply));
    Panel_12V->setText(Q(adc.input12));
    Panel_VBAT->setText(Q(adc.battery));
    for (const qd::TAdcLoop& loop : adc.loops) {
        // Loop n is written to row n+1, the same row OnLoops uses. Readings that are marked skip
        // or fall outside 1..loopRows_ are not shown.
        if (loop.skip || loop.loop < 1 || loop.loop > loopRows_) continue;
        SG_ArmSt->SetCell(armVin, loop.loop + 1, Q(loop.voltage));
        SG_ArmSt->SetCell(armResist, loop.loop + 1, Q(loop.resistance));
    }
    if (firmwareUpdating_) return;
    const qd::TCurrentModel& model = host_.Model();
    if (model.Caps(qd::cap_AccessDirections) != 0) {
        // Readers 1 and 2 are asked separately. The reader number travels in the query's arguments
        // and comes back in done.Args, which is where OnReader reads it.
        Submit("get_reader_st", qd::MakeData({int32_t{1}}));
        Submit("get_reader_st", qd::MakeData({int32_t{2}}));
    }
    if (model.Caps(qd::cap_Zones) != 0) Submit("get_st_zones");
    if (model.Caps(qd::cap_AccessDirections) != 0) Submit("get_status_doors");
}

void TStatusPage::OnReader(const qd::TQueryDone& done) {
    const uint64_t reader = done.Args.empty() ? 0 : done.Args[0].Value;
    // The reader number comes from the query's arguments, not the answer. Only 1 to 4 are
    // accepted, and a missing argument reads as 0 and is dropped.
    if (reader < 1 || reader > 4) return;
    const int row = static_cast<int>(reader);
    // Rows are added on demand and titled. For example, if the grid has one data row and reader 2
    // answers, first is 2, the grid grows to 2 rows and only row 2 gets its title.
    if (SG_ReadersSt->DataRowCount() < row) {
        const int first = SG_ReadersSt->DataRowCount() + 1;
        EnsureRows(SG_ReadersSt, row);
        for (int r = first; r <= row; ++r) TitleReaderRow(r);
    }
    const qd::TQDDataArray& a = done.Answer;
    // A field the answer lacks reads as 0, so a short answer still fills every cell.
    auto at = [&](std::size_t i) { return i < a.size() ? a[i].Value : 0; };
    SG_ReadersSt->SetCell(readerKey, row, Q(qd::Int64ToHex16(at(0))));
    SG_ReadersSt->SetCell(readerTime, row, Q(qd::DevTimeToText("dd-mm-yy hh:mm:ss", static_cast<uint32_t>(at(1)))));
    SG_ReadersSt->SetCell(readerButton, row, a.size() > 2 ? Q(a[2].Text) : QString());
    SG_ReadersSt->SetCell(readerPresses, row, QString::number(at(3)));
    SG_ReadersSt->SetCell(readerCard, row, Q(qd::CardReceiverText(at(4))));
}

void TStatusPage::OnZones(const qd::TQueryDone& done) {
    const qd::TQDDataArray& a = done.Answer;
    // At most two zones are shown. Item i fills row i+1.
    const int rows = static_cast<int>(std::min<std::size_t>(a.size(), 2));
    EnsureRows(SG_ZonesSt, rows);
    // Row 2 is titled only while its name cell is empty, so a title set earlier is kept.
    if (SG_ZonesSt->DataRowCount() >= 2 && SG_ZonesSt->Cell(zoneName, 2).isEmpty()) TitleZoneRow(2);
    for (int i = 0; i < rows; ++i) {
        const qd::TQDDataItem& item = a[static_cast<std::size_t>(i)];
        SG_ZonesSt->SetCell(zoneMode, i + 1, TextAt(item, 0));
        SG_ZonesSt->SetCell(zoneLogic, i + 1, TextAt(item, 1));
        SG_ZonesSt->SetCell(zoneParams, i + 1, Q(item.Text));
    }
}

void TStatusPage::OnDoors(const qd::TQueryDone& done) {
    const qd::TQDDataArray& a = done.Answer;
    const int rows = static_cast<int>(std::min<std::size_t>(a.size(), kMaxDoors));
    EnsureRows(SG_AccessSt, rows);
    // Rows from 2 upward get a title only when their doorIn cell is empty. Row 1 is never titled
    // here.
    for (int d = 2; d <= SG_AccessSt->DataRowCount(); ++d)
        if (SG_AccessSt->Cell(doorIn, d).isEmpty()) TitleDoorRow(d);
    for (int i = 0; i < rows; ++i) {
        const qd::TQDDataItem& item = a[static_cast<std::size_t>(i)];
        SG_AccessSt->SetCell(doorMode, i + 1, TextAt(item, 0));
        SG_AccessSt->SetCell(doorState, i + 1, TextAt(item, 1));
        SG_AccessSt->SetCell(doorTimeout, i + 1, Q(item.Text));
    }
}

void TStatusPage::OnQD243Version(const qd::TQueryDone& done) {
    const qd::TQD243VersionTexts texts = qd::QD243VersionTexts(done.Answer);
    Panel_QDSerial->setText(Q(texts.serial));
    Panel_QDa485->setText(Q(texts.address));
    Panel_verFW->setText(Q(texts.version));
    // These queries go straight to the engine rather than through Submit. The clock and mode
    // answers they bring send nothing further, so the QD2.43 chain ends there.
    host_.Engine().SubmitQuery("!QD243_get_time", 2, qd::MakeData({int32_t{2}}));
    host_.Engine().SubmitQuery("!QD243_get_mode", 2, qd::MakeData({int32_t{3}}));
}

}  // namespace app
