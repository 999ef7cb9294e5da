/*
 * Drives key operations on the controller as runs that span many queries: reading, QD2.43
 * counting, writing and deleting, plus single queries such as erase, anti-passback and find. Each
 * Start method records its run in run_ through SetRun and submits the first command through host_.
 * Handle receives each finished query by command name and either submits the next step, with tags
 * carrying the walk index, or calls the matching End method. That End method logs, sets the
 * status, clears the run and reports through RunEnded. Dropped ends whatever run is active, and
 * after a complete classic read, checkReadCount_ makes the next count answer be compared with
 * readRows_.
 */
#include "keys/key_runs.h"

#include <cstdio>
#include <optional>

#include "keys/key_codes.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace qd {

namespace {

// Builds an argument or tag array in which only Value is set on each item.
TQDDataArray Values(std::initializer_list<uint64_t> values) {
    TQDDataArray out;
    for (uint64_t v : values) {
        TQDDataItem item;
        item.Value = v;
        out.push_back(item);
    }
    return out;
}

// Both values are passed as unsigned long long to match %llu. A pattern with a single conversion
// leaves the second value unused.
std::string Format2(const char* pattern, uint64_t a, uint64_t b) {
    char buf[128];
    std::snprintf(buf, sizeof buf, pattern, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buf;
}

// 0 and 1 read as no. 2 and 3 read as yes, with a direction. -2 and -1 are the values Handle sets
// for a key not found and for a failed read.
std::string ApbText(int v) {
    switch (v) {
    case 0:
    case 1: return "НЕТ";
    case 2: return "ДА, разрешен ->";
    case 3: return "ДА, разрешен <-";
    case -2: return "ключ не найден";
    case -1: return "?";
    default: return std::to_string(v);
    }
}

}  // namespace

// The cell is quoted exactly as given, with no trimming.
std::string BadCodeMessage(std::string_view cell) {
    std::string text = "\"";
    text.append(cell);
    text += "\" - неверное значение кода ключа";
    return text;
}

void TKeyRuns::SetRun(TRun run) {
    // Any new run makes a pending count comparison meaningless.
    if (run != TRun::None) checkReadCount_ = false;
    // RunningChanged fires only when Running() changes value, not when one run replaces another.
    const bool was = Running();
    run_ = run;
    if (was != Running()) host_.RunningChanged(Running());
}

// ---- Starts ------------------------------------------------------------------------

void TKeyRuns::StartRead(bool qd243) {
    host_.SearchLog("Чтение ключей начато в " + host_.NowText());
    if (qd243) {
        // The read walk resets with the tag {1}, while StartCount243 resets with no tags. Handle
        // uses the presence of tags to tell the two apart.
        host_.KeyCounter() = 0;
        SetRun(TRun::Read243);
        // A submit that fails at once ends the run as if the channel were not open.
        if (host_.Submit("QD243_rst_key_counter", {}, Values({1})) != 0) EndRead(qderr_CannelNotOpened);
    } else {
        SetRun(TRun::Read);
        readRows_ = 0;
        if (host_.Submit("read_key_first", {}, {}) != 0) EndRead(qderr_CannelNotOpened);
    }
}

void TKeyRuns::StartCount243() {
    host_.KeyCounter() = 0;
    host_.ShowCountQD("Подсчёт...");
    SetRun(TRun::Count243);
    if (host_.Submit("QD243_rst_key_counter", {}, {}) != 0) {
        host_.ShowCountQD("???");
        SetRun(TRun::None);
    }
}

void TKeyRuns::StartWrite(TKeyRecordKind kind, TQDDataArray list) {
    const char* command = KeyWriteCommand(kind);
    // For None or an empty list nothing starts and the run state is left as it was.
    if (kind == TKeyRecordKind::None || list.empty()) return;
    const bool qd243 = kind == TKeyRecordKind::QD243;
    SetRun(qd243 ? TRun::Write243 : TRun::Write);
    writeSent_ = 0;
    writeTotal_ = list.size();
    // The list moves into a shared const TKeyWriteList that the host holds for the whole run.
    // Progress then comes back to Handle as two-value write answers.
    const int error = host_.SubmitKeyWrite(command, std::make_shared<const TKeyWriteList>(std::move(list)));
    if (error != 0) EndWrite(error, qd243);
}

void TKeyRuns::StartErase() {
    // Erase does not go through SetRun, so the pending check is cleared here. Otherwise the count
    // asked for after the erase would be compared with the last read.
    checkReadCount_ = false;
    host_.Submit("erase_keys", {}, {});
}

void TKeyRuns::StartErase243(uint32_t guard0, uint32_t guard1, uint8_t guardByte) {
    host_.Submit("QD243_erase_keys", Values({guard0, guard1, guardByte}), {});
}

void TKeyRuns::StartDelete(std::deque<TKeyToDelete> keys, bool removeRows, bool qd243) {
    if (keys.empty()) return;
    deleteKeys_ = std::move(keys);
    deleteRows_ = removeRows;
    deleteTotal_ = deleteKeys_.size();
    deleteDone_ = 0;
    SetRun(qd243 ? TRun::Delete243 : TRun::Delete);
    NextDelete();
}

void TKeyRuns::NextDelete() {
    // Takes the front key. StartDelete and Handle call this only while the queue is not empty.
    const uint64_t code = deleteKeys_.front().code;
    host_.Status2(Format2("Удаление ключа (%llu из %llu)", deleteDone_ + 1, deleteTotal_));
    int error;
    // On QD2.43 the key is deleted by writing it with all fields zero. The classic delete_key
    // carries the progress and the remove-rows flag as tags.
    if (run_ == TRun::Delete243)
        error = host_.Submit("QD243_write_key", Values({code, 0, 0, 0, 0, 0}), {});
    else
        error = host_.Submit("delete_key", Values({code}),
                             Values({deleteDone_, deleteTotal_, deleteRows_ ? 1u : 0u}));
    if (error != 0) EndDelete(error);
}

void TKeyRuns::ReadApb(uint64_t code) { host_.Submit("read_key_apb", Values({code}), {}); }
void TKeyRuns::ResetApb(uint64_t code) { host_.Submit("write_key_apb", Values({code, 0}), {}); }
void TKeyRuns::FindKey(uint64_t code) { host_.Submit("find_key", Values({code}), {}); }
void TKeyRuns::RequestCount() { host_.Submit("get_keys_count", {}, {}); }

// ---- Ends --------------------------------------------------------------------------

void TKeyRuns::EndRead(int error) {
    const bool qd243 = run_ == TRun::Read243;
    // Nack4 is treated like success, as the normal end of the walk.
    if (error == qderr_OK || error == qderr_Nack4) {
        host_.SearchLog("Чтение ключей завершено в " + host_.NowText());
        host_.Status2("Чтение ключей завершено");
    } else {
        host_.SearchLog("Чтение ключей прервано (" + QueryErrorText(error) + ") в " + host_.NowText());
        host_.Status2("Чтение ключей прервано");
    }
    if (qd243) host_.ShowCountQD(std::to_string(host_.KeyCounter()));
    const bool ended = error == qderr_OK || error == qderr_Nack4;
    // Only a finished classic read starts the count check; a QD2.43 read shows KeyCounter instead.
    const bool complete = run_ == TRun::Read && ended;
    SetRun(TRun::None);
    if (complete) {
        checkReadCount_ = true;
        RequestCount();
    }
    host_.RunEnded(TKeyRunKind::Read, ended);
}

void TKeyRuns::EndWrite(int error, bool qd243) {
    if (error == qderr_OK) {
        host_.SearchLog("Запись ключей завершена в " + host_.NowText());
        if (qd243) host_.Status2("Запись ключей завершена");
    } else {
        host_.SearchLog("Запись ключей прервана (" + QueryErrorText(error) + ") в " + host_.NowText());
        host_.Status2(WriteInterruptedText());
    }
    SetRun(TRun::None);
    // Only classic runs ask for the controller count afterwards.
    if (!qd243) RequestCount();
    host_.RunEnded(TKeyRunKind::Write, error == qderr_OK);
}

// The frame sent last had no answer yet: the keys before it are written.
std::string TKeyRuns::WriteInterruptedText() const {
    std::string text = "Запись ключей прервана: записано ";
    // With writeSent_ at 5 of 10 this reads "записано 4 из 10"; a writeSent_ of 0 stays 0 instead
    // of wrapping.
    text += std::to_string(writeSent_ > 0 ? writeSent_ - 1 : 0);
    text += " из ";
    text += std::to_string(writeTotal_);
    return text;
}

void TKeyRuns::EndDelete(int error) {
    const bool qd243 = run_ == TRun::Delete243;
    deleteKeys_.clear();
    if (error == qderr_OK)
        host_.Status2("Удаление ключей завершено");
    else
        host_.Status2("Удаление ключей прервано (" + QueryErrorText(error) + ")");
    SetRun(TRun::None);
    if (!qd243) RequestCount();
    host_.RunEnded(TKeyRunKind::Delete, error == qderr_OK);
}

void TKeyRuns::RemoveRowOf(const TKeyToDelete& key) {
    auto holds = [&](std::size_t r) {
        const auto parsed = ParseKeyCode(table_.Cell(r, kcol::Code));
        return parsed && *parsed == key.code;
    };
    // The row selected, unless the table changed under the run; then the
    // row holding the code nearest to it.
    std::optional<std::size_t> row;
    if (key.row < table_.RowCount() && holds(key.row)) row = key.row;
    // Searches outward from the selected row, the row above before the row below at each distance.
    // With the selected row 5 and the code now at row 7, it checks 5, 4, 6, 3 and then finds 7.
    // The loop stops once both directions have left the table.
    for (std::size_t d = 1; !row && (d <= key.row || key.row + d < table_.RowCount()); ++d) {
        if (key.row >= d && key.row - d < table_.RowCount() && holds(key.row - d)) row = key.row - d;
        else if (key.row + d < table_.RowCount() && holds(key.row + d)) row = key.row + d;
    }
    // A code found in no row removes nothing.
    if (!row) return;
    table_.RemoveRows(*row, 1);
    // The rows still to go below it moved up by one.
    for (TKeyToDelete& pending : deleteKeys_)
        if (pending.row > *row) --pending.row;
}

void TKeyRuns::Dropped(const std::string& reason) {
    std::optional<TKeyRunKind> ended;
    switch (run_) {
    case TRun::Read:
    case TRun::Read243:
        host_.SearchLog("Чтение ключей прервано (" + reason + ") в " + host_.NowText());
        host_.Status2("Чтение ключей прервано");
        if (run_ == TRun::Read243) host_.ShowCountQD(std::to_string(host_.KeyCounter()));
        ended = TKeyRunKind::Read;
        break;
    case TRun::Write:
    case TRun::Write243:
        host_.SearchLog("Запись ключей прервана (" + reason + ") в " + host_.NowText());
        host_.Status2(WriteInterruptedText());
        ended = TKeyRunKind::Write;
        break;
    case TRun::Delete:
    case TRun::Delete243:
        deleteKeys_.clear();
        host_.Status2("Удаление ключей прервано (" + reason + ")");
        ended = TKeyRunKind::Delete;
        break;
    case TRun::Count243: host_.ShowCountQD("???"); break;
    case TRun::None: break;
    }
    SetRun(TRun::None);
    if (ended) host_.RunEnded(*ended, false);
}

// ---- Completions -------------------------------------------------------------------

void TKeyRuns::CompareReadCount(const TQDDataArray& answer) {
    // An empty answer or a matching count does nothing. A mismatch is logged with a request to
    // read again and shown in the status line.
    if (answer.empty() || answer[0].Value == readRows_) return;
    const std::string text =
        "Прочитано ключей: " + std::to_string(readRows_) + ", а в памяти QD: " + std::to_string(answer[0].Value);
    host_.SearchLog(text + " - прочитайте ключи ещё раз (" + host_.NowText() + ")");
    host_.Status2(text);
}

void TKeyRuns::HandleCountAnswer(const TQDDataArray& answer) {
    // Two values show as "a из b", a single one as "a из (?)", with the 0 given to Format2 unused.
    if (answer.size() >= 2)
        host_.ShowCountQD(Format2("%llu из %llu", answer[0].Value, answer[1].Value));
    else if (answer.size() == 1)
        host_.ShowCountQD(Format2("%llu из (?)", answer[0].Value, 0));
}

void TKeyRuns::Handle(const TQueryDone& done) {
    const std::string& cmd = done.CmdName;
    const int error = done.ErrorCode;
    const bool active = host_.KeysPageActive();

    if (cmd == "read_key_first" || cmd == "read_key_next") {
        // read_key_first clears rows left pending from an earlier read and restarts readRows_
        // before this record is counted.
        if (cmd == "read_key_first") host_.ClearPendingRows();
        if (!done.Answer.empty()) {
            host_.KeyRecordRead(done.Answer);
            if (cmd == "read_key_first") readRows_ = 0;
            ++readRows_;
            // Tags[0] is the index of the record just read; read_key_first has no tags, so it
            // counts as 0. The next request carries index + 1, which is also the number shown.
            const uint64_t n = done.Tags.empty() ? 0 : done.Tags[0].Value;
            host_.Status2("Чтение ключей (" + std::to_string(n + 1) + ")");
            if (host_.Submit("read_key_next", {}, Values({n + 1})) != 0) EndRead(qderr_CannelNotOpened);
        } else {
            // An empty answer ends the walk, and its error decides between a finished and an
            // interrupted read.
            EndRead(error);
        }
        return;
    }

    if (cmd == "QD243_rst_key_counter") {
        // Tags mean the read walk started by StartRead; no tags mean the count started by
        // StartCount243.
        if (!done.Tags.empty()) {  // the read walk
            if (error == qderr_OK) {
                host_.ClearPendingRows();
                host_.KeyCounter() = 1;
                host_.Submit("QD243_read_key", {}, done.Tags);
            } else {
                EndRead(error);
            }
        } else if (error == qderr_OK) {
            host_.KeyCounter() = 1;
            host_.Submit("QD243_inc_key_counter", {}, {});
        } else {
            host_.ShowCountQD(error == qderr_Nack4 ? "0" : "???");
            SetRun(TRun::None);
        }
        return;
    }
    if (cmd == "QD243_read_key") {
        if (done.Answer.size() == kQD243RecordItems) host_.KeyRecordRead(done.Answer);
        if (!done.Tags.empty()) {
            host_.Status2("Чтение ключей (" + std::to_string(host_.KeyCounter()) + ")");
            host_.Submit("QD243_inc_key_counter", {}, done.Tags);
        }
        return;
    }
    if (cmd == "QD243_inc_key_counter") {
        int& counter = host_.KeyCounter();
        if (!done.Tags.empty()) {
            if (error == qderr_OK) {
                if (counter >= 0) ++counter;
                host_.Submit("QD243_read_key", {}, done.Tags);
            } else {
                EndRead(error);
            }
        } else if (error == qderr_OK && counter >= 0) {
            host_.ShowCountQD("Подсчёт... (" + std::to_string(counter) + ")");
            ++counter;
            host_.Submit("QD243_inc_key_counter", {}, {});
        } else {
            host_.ShowCountQD(error == qderr_Nack4 ? std::to_string(counter)
                                                   : "??? " + std::to_string(counter));
            SetRun(TRun::None);
        }
        return;
    }

    if (cmd == "write_keys_ptr" || cmd == "QD243_write_keys_ptr") {
        const bool qd243 = cmd == "QD243_write_keys_ptr";
        // A classic write answer while the keys page is not in front only clears the run, with no
        // log, status or RunEnded.
        if (!qd243 && !active) {
            SetRun(TRun::None);
            return;
        }
        // Two-value answers are progress (sent, total); any other answer ends the write.
        if (done.Answer.size() == 2) {
            writeSent_ = done.Answer[0].Value;
            host_.Status2(Format2("Запись ключа (%llu из %llu)", done.Answer[0].Value, done.Answer[1].Value));
            return;
        }
        EndWrite(error, qd243);
        return;
    }

    if (cmd == "get_keys_count") {
        if (error == qderr_OK) HandleCountAnswer(done.Answer);
        if (error == qderr_OK && checkReadCount_) CompareReadCount(done.Answer);
        // The flag is cleared after any count answer, so only the first answer after a read is
        // compared.
        checkReadCount_ = false;
        return;
    }
    if (cmd == "read_key_apb") {
        int v = -1;
        if (error == qderr_OK && !done.Answer.empty()) {
            // Only the low byte of the answer is the APB state. Nack4 becomes -2, and any other
            // error stays -1.
            v = static_cast<int>(done.Answer[0].Value & 0xFF);
        } else if (error == qderr_Nack4) {
            v = -2;
            host_.Status2("Ключ не найден");
        }
        const uint64_t code = done.Args.empty() ? 0 : done.Args[0].Value;
        host_.ShowApb("Запрет двойного прохода (АПБ) ключа " + Int64ToHex16(code) + ": " + ApbText(v));
        return;
    }

    if (!active) {  // the rest counts only while the keys page is in front
        // While the page is not in front, a delete answer only clears the run; deleteKeys_ keeps
        // its entries.
        if (cmd == "delete_key" || (cmd == "QD243_write_key" && (run_ == TRun::Delete243))) SetRun(TRun::None);
        return;
    }
    if (cmd == "erase_keys") {
        if (error == qderr_OK) RequestCount();
        return;
    }
    if (cmd == "write_key_apb") {
        if (error != qderr_OK) RequestCount();
        return;
    }
    if (cmd == "find_key") {
        if (error == qderr_OK) host_.Status2("Ключ найден");
        else if (error == qderr_Nack4) host_.Status2("Ключ не найден");
        return;
    }
    // Answers count as delete steps only while the matching delete run is active, so a
    // QD243_write_key outside Delete243 falls through unhandled.
    if ((cmd == "delete_key" && run_ == TRun::Delete) || (cmd == "QD243_write_key" && run_ == TRun::Delete243)) {
        // NACK 4 on delete_key: the key is already absent, which is what was asked.
        const bool gone = error == qderr_OK || (cmd == "delete_key" && error == qderr_Nack4);
        if (!gone) {
            EndDelete(error);
            return;
        }
        if (!deleteKeys_.empty()) {
            // The key is copied because pop_front destroys the front element; RemoveRowOf then
            // shifts only the keys still queued.
            const TKeyToDelete key = deleteKeys_.front();
            deleteKeys_.pop_front();
            if (deleteRows_) RemoveRowOf(key);
        }
        ++deleteDone_;
        if (deleteKeys_.empty()) EndDelete(qderr_OK);
        else NextDelete();
        return;
    }
}

}  // namespace qd
