// What the operator does on the status tab: the grid buttons (alarms, arming,
// doors), entering the last read key, setting the clock, and the firmware
// update with its answers.
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/main_host.h"
#include "status/page_status.h"
#include "device/qd_firmware.h"
#include "device/qd_model.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"
#include "widgets/string_grid.h"

namespace app {

using namespace status_cols;

namespace {

// Converts a standard string to a QString for the message boxes and labels.
QString Q(const std::string& s) { return QString::fromStdString(s); }

const QString kErrorCaption = QStringLiteral("Ошибка");
// The same shape as the clock panel's text and the editor's input mask.
constexpr const char* kClockPattern = "dd-mm-yy hh:mm:ss";

// The clock text of the panel as a device time; nothing when it does not read
// or lies before the device epoch (which would wrap to a far-future time).
std::optional<uint32_t> ReadClockText(const QString& text) {
    // A text is accepted only if formatting the parsed time gives back the same text exactly. A
    // half-filled mask, for example, still has '_' in it and never matches a formatted time.
    try {
        const std::string s = text.toStdString();
        const uint32_t t = qd::TextToDevTime(s);
        if (qd::DevTimeToText(kClockPattern, t) != s) return std::nullopt;
        return t;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// ---- Grid buttons ---------------------------------------------------------------------

void TStatusPage::SG_ArmStHeaderClick(int col, int row) {
    // The command is picked by col - armReset: reset, arm, disarm. The row check refuses the title
    // row and rows past the end of the grid.
    static const char* const kCommands[] = {"rst_alarm", "set_arm_on", "set_arm_off"};
    if (col < armReset || col > armOff || row < 1 || row >= SG_ArmSt->RowCount()) return;
    // Row 3 sends loop 2, since rows 2 and up hold loops 1 and up.
    const int32_t loop = row == 1 ? 255 : row - 1;  // the controller row means every loop
    Submit(kCommands[col - armReset], qd::MakeData({loop}));
}

void TStatusPage::SG_ZonesStHeaderClick(int col, int row) {
    static const char* const kCommands[] = {"zone_rst_alarm", "zone_arm", "zone_disarm"};
    if (col < zoneReset || col > zoneDisarm || row < 1 || row > 2 || row >= SG_ZonesSt->RowCount()) return;
    // The zone number is the row itself, 1 or 2.
    Submit(kCommands[col - zoneReset], qd::MakeData({int32_t{row}}));
}

void TStatusPage::SG_AccessStHeaderClick(int col, int row) {
    if (row < 1 || row > kMaxDoors || row >= SG_AccessSt->RowCount()) return;
    const int32_t door = row;
    if (col >= doorNormal && col <= doorFree) {
        // The mode index is col - doorNormal: a click on "Б" (column 3) sends mode 1 for that
        // door.
        Submit("set_door_mode", qd::MakeData({door, int32_t{col - doorNormal}}));
    } else if (col == doorIn || col == doorOut) {
        // With open_door the column (0 in, 1 out) is sent as the direction. Without it,
        // open_access takes a passage number 2*door - 1 + col: door 1 gives 1 and 2, and door 2
        // gives 3 and 4.
        if (host_.Model().Caps(qd::cap_OpenDoor) != 0)
            Submit("open_door", qd::MakeData({door, int32_t{col}}));
        else
            Submit("open_access", qd::MakeData({int32_t{2 * door - 1 + col}}));
    }
}

// Enters the key last read at a reader into the controller, with access
// rights on both channels and no time limit.
void TStatusPage::SG_ReadersStHeaderClick(int col, int row) {
    // Only the name column is a button in this grid.
    if (col != readerName || row < 1 || row >= SG_ReadersSt->RowCount()) return;
    const QString text = SG_ReadersSt->Cell(readerKey, row);
    uint64_t code = 0;
    try {
        // A text that is not hexadecimal reads as code 0, which is refused below just like an
        // empty cell.
        code = static_cast<uint64_t>(qd::HexToInt64(text.trimmed().toStdString()));
    } catch (const std::exception&) {
        code = 0;
    }
    if (text.trimmed().isEmpty() || code == 0) {
        host_.Dialogs().Error(QStringLiteral("Занесение ключа в память контроллера"),
                              QStringLiteral("\"%1\" - не является допустимым номером ключа")
                                  .arg(Q(qd::CutForMessage(text.toStdString()))));
        return;
    }
    // Sent in group 2, whose answers come back to this page.
    host_.Engine().SubmitQueryValues("write_key", 2,
                                     {code, uint32_t{0}, uint32_t{2147483647}, int32_t{0}, int32_t{0}, int32_t{1},
                                      int32_t{1}, int32_t{0}, int32_t{0}, int32_t{255}, int32_t{255}, int32_t{0}});
}

// ---- The clock ----------------------------------------------------------------------

void TStatusPage::SetClock(uint32_t devTime) { Submit("set_time", qd::MakeData({devTime})); }

void TStatusPage::MenuDateTime_SyncClick() {
    if (host_.Model().IsQD243()) return;
    // The time is given as "@now" in the command line rather than computed here.
    host_.Engine().SubmitCommandLine("set_time @now", 2);
}

void TStatusPage::MenuDateTime_SetClick() {
    if (host_.Model().IsQD243()) return;
    QString text = Panel_QDDateTime->text();
    // The editor opens with the panel's time when it reads as a clock; otherwise it opens with the
    // host's current time in the same pattern.
    if (!ReadClockText(text)) text = Q(qd::FormatDateTime(kClockPattern, host_.Now()));
    MaskEdit_DateTime->setText(text);
    // Both widgets are children of the group box, so the panel's geometry places the editor right
    // over it.
    MaskEdit_DateTime->setGeometry(Panel_QDDateTime->geometry());
    MaskEdit_DateTime->setVisible(true);
    MaskEdit_DateTime->raise();
    MaskEdit_DateTime->setFocus();
}

void TStatusPage::MaskEdit_DateTimeEnter() {
    if (!!MaskEdit_DateTime->isHidden()) return;
    const QString text = MaskEdit_DateTime->text();
    const std::optional<uint32_t> t = ReadClockText(text);
    if (!t) {
        // The editor stays open with the text, so that it can be mended.
        clockBoxShown_ = true;
        host_.Dialogs().Error(kErrorCaption, QStringLiteral("Неверные дата и время: %1")
                                                 .arg(Q(qd::QuoteForMessage(text.toStdString()))));
        clockBoxShown_ = false;
        MaskEdit_DateTime->setFocus();
        return;
    }
    // The editor is closed before the new time is sent.
    MaskEdit_DateTimeCancel();
    SetClock(*t);
}

void TStatusPage::MaskEdit_DateTimeCancel() {
    if (!!MaskEdit_DateTime->isHidden()) return;
    MaskEdit_DateTime->setVisible(false);
}

void TStatusPage::MenuDateTime_CalendarClick() {
    if (host_.Model().IsQD243()) return;
    TDateRequest request;
    request.caption = QStringLiteral("Дата");
    request.minimum = QDate(2010, 1, 1);
    request.maximum = QDate(2099, 12, 31);
    // The calendar opens on the date shown in the panel when that text reads as a clock.
    if (const auto shown = ReadClockText(Panel_QDDateTime->text())) {
        const auto parts = qd::DecodeDateTime(qd::DevTimeToDateTime(*shown));
        request.initial = QDate(parts.year, parts.month, parts.day);
    }
    const std::optional<QDate> date = host_.Dialogs().PickDate(request);
    // The picked date is checked against the same range again before anything is sent.
    if (!date || !date->isValid() || *date < request.minimum || *date > request.maximum) return;
    // The time of day as the panel shows it now (a refresh may have run meanwhile).
    const std::optional<uint32_t> now = ReadClockText(Panel_QDDateTime->text());
    // The seconds of the day: a panel showing 13:05:00 gives 47100; an unreadable panel gives
    // midnight.
    const uint32_t timeOfDay = now ? *now % 86400u : 0;
    const uint32_t day = qd::DateTimeToDevDate(qd::EncodeDateTime(date->year(), date->month(), date->day()));
    // The date's day number times 86400 plus those seconds gives the device time that is sent.
    SetClock(day * 86400u + timeOfDay);
}

// ---- Firmware update ----------------------------------------------------------------

void TStatusPage::Panel_FWDblClick() {
    const int family = host_.Model().Caps(qd::cap_Family);
    // The QD2.43 cannot be updated, and a running update is never interrupted.
    if (family == -2 || firmwareUpdating_) return;
    TFileRequest request;
    request.caption = QStringLiteral("Выбрать файл прошивки");
    request.directory = firmwareFolder_;
    request.filters = {QStringLiteral("Файлы прошивок (*.bin)")};
    request.defaultSuffix = QStringLiteral("bin");
    const std::optional<TFileChoice> choice = host_.Dialogs().OpenFile(request);
    if (!choice || choice->path.isEmpty()) return;
    const QString source = choice->path;
    // The folder is kept for the next dialog even when the checks below refuse the file.
    firmwareFolder_ = QFileInfo(source).absolutePath();
    // Directories and paths that no longer exist are refused here.
    if (!QFileInfo(source).isFile()) {
        host_.Dialogs().Error(kErrorCaption, QStringLiteral("Файл не существует"));
        return;
    }
    // The signature is checked before BeginFirmwareUpdate, which then loads and checks the image
    // itself.
    const qd::TFirmwareSignature signature = qd::ReadFirmwareSignature(source.toStdString());
    if (!SignatureFits(signature, family)) return;
    BeginFirmwareUpdate(source);
}

bool TStatusPage::SignatureFits(const qd::TFirmwareSignature& signature, int family) {
    if (!signature.error.empty()) {
        host_.Dialogs().Error(kErrorCaption, Q(signature.error));
        return false;
    }
    if (!qd::SignatureMatchesFamily(signature.signature, family)) {
        host_.Dialogs().Error(kErrorCaption, QStringLiteral("Сигнатура не совпадает с типом контроллера"));
        return false;
    }
    return true;
}

void TStatusPage::Panel_verFWDblClick() {
    if (firmwareUpdating_) return;
    const QString text = QApplication::clipboard()->text();
    // Only a text that begins with the firmware text header is taken; anything else gets only a
    // message.
    if (!text.startsWith(QString::fromLatin1(qd::kFirmwareTextHeader.data(),
                                             static_cast<qsizetype>(qd::kFirmwareTextHeader.size())))) {
        host_.Dialogs().Information(QStringLiteral("Информация"), QStringLiteral("Нет прошивки в буфере обмена"));
        return;
    }
    // The decoded image is checked against the model as a file is: a wrong
    // image would be sent whole and refused only after the flash was erased.
    const int family = host_.Model().Caps(qd::cap_Family);
    if (family == -2 || !CheckFirmwareImage(text)) return;
    const std::string source = text.toStdString();
    const qd::TFirmwareSignature signature =
        qd::ImageSignature(qd::Base64DecodeText(std::string_view(source).substr(qd::kFirmwareTextHeader.size())));
    if (!SignatureFits(signature, family)) return;
    // BeginFirmwareUpdate checks the image once more before it starts.
    BeginFirmwareUpdate(text);
}

// The image is read before the controller is asked to prepare, so that a
// controller is never prepared for an image that cannot be sent.
bool TStatusPage::CheckFirmwareImage(const QString& source) {
    const std::string s = source.toStdString();
    std::string image, log;
    bool empty = false;
    // The error text depends on the case. For an empty image, a firmware text is called "текст
    // прошивки" rather than quoted whole, and the search log gets the full text. For
    // qderr_FileRead, the message reports an image over 64 KB with its size: the decoded size for
    // a text, the file size otherwise. For any other error, the loader's log is shown without its
    // "QD_FWWrite: " prefix.
    const int error = qd::LoadFirmwareImage(s, image, log, &empty);
    if (error == qd::qderr_OK) return true;
    QString text;
    if (empty) {
        text = Q(qd::EmptyFirmwareText(qd::IsFirmwareText(s) ? std::string_view("текст прошивки") : std::string_view(s)));
        host_.SearchLog(Q(qd::EmptyFirmwareText(s)));
    } else if (error == qd::qderr_FileRead) {
        const qint64 size = qd::IsFirmwareText(s)
                                ? static_cast<qint64>(qd::Base64DecodeText(std::string_view(s).substr(qd::kFirmwareTextHeader.size())).size())
                                : QFileInfo(source).size();
        text = QStringLiteral("Образ прошивки больше 64 КБ: %1 байт").arg(size);
    } else {
        text = Q(log);
        text.remove(QStringLiteral("QD_FWWrite: "));
    }
    host_.Dialogs().Error(kErrorCaption, text);
    return false;
}

bool TStatusPage::BeginFirmwareUpdate(const QString& source) {
    if (firmwareUpdating_) return false;  // a second "fw_prepare" would cut into the running one
    if (!host_.IsConnected()) {
        // The engine would drop the query without a word and the flag would stay set.
        host_.ShowStatus(1, Q(qd::QueryErrorText(qd::qderr_CannelNotOpened)));
        return false;
    }
    if (!CheckFirmwareImage(source)) return false;
    // The source is kept because the answer to fw_prepare passes it on to fw_write.
    firmwareSource_ = source;
    host_.SetPollInterval(5);
    firmwareUpdating_ = true;
    ProgressBar_FW->setValue(0);
    ProgressBar_FW->setVisible(true);
    // The flag and the progress bar are set before the query goes out; if submitting fails,
    // ShowFirmwareError clears them again.
    const int error = host_.Engine().SubmitQuery("fw_prepare", 2, {},
                                                 qd::MakeData({int32_t{static_cast<int32_t>(qd::kFirmwareBlockSize)}}));
    if (error != qd::qderr_OK) {
        ShowFirmwareError(error);
        return false;
    }
    return true;
}

void TStatusPage::HandleFirmwareAnswer(const qd::TQueryDone& done) {
    if (!firmwareUpdating_) return;  // a late answer of an update that already ended
    if (done.ErrorCode != 0) {
        ShowFirmwareError(done.ErrorCode);
        return;
    }
    int error = qd::qderr_OK;
    // The answers form a chain: fw_prepare leads to fw_write, whose answers report progress until
    // it finishes and fw_update is sent, and the next answer ends the update.
    if (done.CmdName == "fw_prepare") {
        qd::TQDDataArray tags(2);
        // The block size is the first tag of the answer, or the default size when the answer has
        // none; the second tag carries the file path or the firmware text.
        tags[0].Value = done.Tags.empty() ? qd::kFirmwareBlockSize : done.Tags[0].Value;
        tags[1].Text = firmwareSource_.toStdString();
        error = host_.Engine().SubmitQuery("fw_write", 2, {}, tags);
    } else if (done.CmdName == "fw_write") {
        // An answer with two values reports progress: with 32768 sent of 65536, the bar stands at
        // half. A shorter answer means writing is done.
        if (done.Answer.size() >= 2) {
            const uint64_t sent = done.Answer[0].Value, size = done.Answer[1].Value;
            Label_IsNewMessages->setText(QStringLiteral(" Загружено %1 (%2)").arg(sent).arg(size));
            ProgressBar_FW->setMaximum(static_cast<int>(size));
            ProgressBar_FW->setValue(static_cast<int>(sent));
        } else {
            // fw_update goes to the same address that answered fw_write.
            error = host_.Engine().SubmitQuery(done.Address, "fw_update", 2, qd::MakeData({int32_t{0}}));
        }
    } else {
        // Any other command's answer, that is fw_update's, ends the update with its outcome on the
        // label.
        EndFirmwareUpdate(QStringLiteral("Обновление запущено ..."));
    }
    // A query that could not be submitted ends the update with its error text.
    if (error != qd::qderr_OK) ShowFirmwareError(error);
}

void TStatusPage::ShowFirmwareError(int code) { EndFirmwareUpdate(Q(qd::QueryErrorText(code))); }

void TStatusPage::EndFirmwareUpdate(const QString& outcome) {
    firmwareUpdating_ = false;
    ProgressBar_FW->setVisible(false);
    // With an empty outcome the label and the status line keep their texts, as PageShow and
    // PageHide need.
    if (outcome.isEmpty()) return;
    Label_IsNewMessages->setText(outcome);
    host_.ShowStatus(2, outcome);  // the next refresh overwrites the label
}

}  // namespace app
