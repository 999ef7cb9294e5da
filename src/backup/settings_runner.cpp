/*
 * Runs backup, compare and restore as a chain of single queries: each step submits one command
 * through submit_ and moves on only when OnQueryDone delivers the completion for the command it
 * awaits, so one command is in flight at a time. Every job first identifies the controller with
 * get_version and then reads the groups it needs into report_.snapshot. Backup and compare end
 * there; restore checks the file against what it read, diffs them, then writes each differing
 * record and reads it back to verify it. Progress goes to progress_ as done_ out of total_, and
 * every path ends in Finish, which returns to Idle and hands report_ to finished_.
 */
#include "backup/settings_runner.h"

#include <algorithm>
#include <ctime>

#include "device/qd_model.h"
#include "protocol/qd_cmd.h"

namespace qd::backup {

namespace {

// localtime_r is the POSIX reentrant form. The format matches TControllerInfo::readAt, and this is
// used only when no now_ function is set.
std::string LocalNowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Appends the numeric code to the engine's text, e.g. "... (код 5)".
std::string ErrorText(int code) {
    std::string s = QueryErrorText(code);
    s += " (код ";
    s += std::to_string(code);
    s += ")";
    return s;
}

// NACK codes are what the controller answers; the engine's own codes start at 1000.
bool IsNack(int code) { return code > 0 && code < 1000; }

// The bytes an answer carried: its decoded values encoded back with the
// format of the record length they fill exactly.
std::optional<std::string> AnswerBytes(TRecordKind kind, const TQDDataArray& answer) {
    // Tries each length from 1 to 32 that the kind accepts, smallest first. A length is taken when
    // the answer encodes to exactly that many bytes and decodes back to the same number of values;
    // for Output, 8 is tried before 10. If no length fits, the result is nothing, which callers
    // report as an answer of unexpected length.
    for (std::size_t n = 1; n <= 32; ++n) {
        if (!LengthFits(kind, n)) continue;
        const std::string_view format = RecordFormat(kind, n);
        std::string bytes = EncodeData(format, answer);
        if (bytes.size() == n && DecodeData(bytes, format).size() == answer.size()) return bytes;
    }
    return std::nullopt;
}

}  // namespace

// One line per group: its title, then the outcome. The counts are the records written, or to be
// written in a dry run.
std::string TGroupReport::Text() const {
    std::string s(GroupInfo(id).title);
    s += ": ";
    switch (outcome) {
        case TGroupOutcome::Written:
            s += "записано и проверено записей: ";
            s += std::to_string(records.size());
            break;
        case TGroupOutcome::Unchanged: s += "без изменений"; break;
        case TGroupOutcome::WouldWrite:
            s += "будет записано записей: ";
            s += std::to_string(records.size());
            break;
        case TGroupOutcome::Refused:
            s += "отказ контроллера: ";
            s += detail;
            break;
        case TGroupOutcome::Failed:
            s += "ошибка: ";
            s += detail;
            break;
        case TGroupOutcome::NotAttempted: s += "не записывалось после ошибки"; break;
        case TGroupOutcome::Skipped:
            s += "пропущено";
            if (!detail.empty()) {
                s += ": ";
                s += detail;
            }
            break;
    }
    return s;
}

// Refuses while a job runs, so its state is not overwritten midway. All per-run state is reset and
// total_ is 1 until AfterIdentify knows how many records there are.
bool TSettingsRunner::Begin(TKind kind) {
    if (Running()) return false;
    kind_ = kind;
    report_ = {};
    stopAsked_ = false;
    done_ = 0;
    total_ = 1;
    readGroups_.clear();
    writeGroups_.clear();
    modeWritten_ = false;
    rereading_ = false;
    phase_ = TPhase::Identify;
    Step("Чтение версии контроллера");
    Submit("get_version", {});
    return true;
}

bool TSettingsRunner::StartBackup() { return Begin(TKind::Backup); }

// The Running check comes before copying, so a busy runner keeps the file it is working on.
bool TSettingsRunner::StartCompare(const TSnapshot& file) {
    if (Running()) return false;
    file_ = file;
    return Begin(TKind::Compare);
}

bool TSettingsRunner::StartRestore(const TSnapshot& file, const TRestoreOptions& options) {
    if (Running()) return false;
    file_ = file;
    options_ = options;
    return Begin(TKind::Restore);
}

// awaiting_ is set before submitting, so a completion delivered from inside submit_ is accepted.
// When submit_ returns nonzero and awaiting_ still names the command, no completion came, so a
// failed one is fed in and the chain takes its error path.
void TSettingsRunner::Submit(const std::string& cmd, const TQDDataArray& args) {
    awaiting_ = cmd;
    const int rc = submit_(cmd, args);
    if (rc != 0 && awaiting_ == cmd) {  // refused without a completion
        TQueryDone d;
        d.Done = true;
        d.CmdName = cmd;
        d.Args = args;
        d.ErrorCode = rc;
        OnQueryDone(d);
    }
}

void TSettingsRunner::Step(std::string text) {
    // The total shown never drops below done_, because re-reading the doors adds records late.
    if (progress_) progress_({done_, std::max(total_, done_), std::move(text)});
}

// Clearing awaiting_ makes OnQueryDone ignore any completion that arrives afterwards.
void TSettingsRunner::Finish() {
    phase_ = TPhase::Idle;
    awaiting_.clear();
    if (finished_) finished_(report_);
}

void TSettingsRunner::Fail(std::string why) {
    report_.ok = false;
    report_.error = std::move(why);
    Finish();
}

void TSettingsRunner::OnQueryDone(const TQueryDone& d) {
    // Ignores partial completions, completions for other commands, and anything after Finish.
    if (!d.Done || awaiting_.empty() || d.CmdName != awaiting_) return;
    awaiting_.clear();
    // Every completion counts toward progress, failed ones too.
    ++done_;
    if (stopAsked_) {
        report_.stopped = true;
        // Groups not yet read get an error, so the snapshot stays marked incomplete.
        if (phase_ == TPhase::Identify || phase_ == TPhase::Read) MarkUnreadGroups("не прочитано: остановлено");
        if (kind_ == TKind::Restore && phase_ != TPhase::Identify && phase_ != TPhase::Read) {
            // The write in progress has ended; what follows is left alone.
            for (auto& g : report_.groups)
                if (g.outcome == TGroupOutcome::Skipped && g.detail.empty()) g.outcome = TGroupOutcome::NotAttempted;
        }
        Fail("остановлено пользователем");
        return;
    }
    switch (phase_) {
        case TPhase::Identify:
            if (d.ErrorCode != 0) return Fail("контроллер не ответил на get_version: " + ErrorText(d.ErrorCode));
            if (d.Answer.size() < 2) return Fail("непонятный ответ на get_version");
            // Answer item 1 is the version code, with the marker bit stripped. Item 4, when
            // present, gives the serial from its low 16 bits; otherwise the serial is -1.
            report_.snapshot.controller.code = static_cast<uint16_t>(d.Answer[1].Value & ~uint64_t{kVersionMarkerBit});
            report_.snapshot.controller.serial = d.Answer.size() >= 5 ? static_cast<int>(d.Answer[4].Value & 0xFFFF) : -1;
            report_.snapshot.controller.address = d.Address;
            report_.snapshot.controller.readAt = now_ ? now_() : LocalNowText();
            return AfterIdentify();
        case TPhase::Read: return OnRead(d);
        case TPhase::Write: return OnWritten(d);
        case TPhase::Verify: return OnVerified(d);
        case TPhase::Idle: return;
    }
}

// ---- Reading ----------------------------------------------------------------------

void TSettingsRunner::AfterIdentify() {
    const uint16_t code = report_.snapshot.controller.code;
    // Checked before anything else, so nothing is read from a QD2.43.
    if (code == kCodeQD243) return Fail("у QD2.43 свой набор команд: его настройки не сохраняются и не восстанавливаются");
    if (kind_ == TKind::Restore) {
        const uint16_t fileCode = file_.controller.code;
        // Only the bits under 0x7F00 must match here; the low byte is compared later in AfterReads
        // and only warns. File 0x3322 and controller 0x3321 pass this test and get the warning.
        if ((fileCode & 0x7F00) != (code & 0x7F00)) {
            std::string e = "файл снят с другой модели (";
            e += ModelCodeText(fileCode);
            e += " ";
            e += ModelName(fileCode);
            e += "), а контроллер — ";
            e += ModelCodeText(code);
            e += " ";
            e += ModelName(code);
            e += ": восстановление отменено, ничего не записано";
            return Fail(e);
        }
        // The groups to write: chosen, or every group of the file except
        // the ones that must be chosen by name.
        std::vector<TGroupId> chosen = options_.groups;
        // An explicit choice is used as given; an empty choice means every group the file has
        // except the explicit-only ones.
        if (chosen.empty())
            for (const auto& g : file_.groups)
                if (!GroupInfo(g.id).explicitOnly) chosen.push_back(g.id);
        // Walks AllGroups order, so reports and writes follow it. A group neither chosen nor in
        // the file gets no report line. Each chosen group that is in the file, was read there and
        // is supported goes to writeGroups_ with an empty detail, which the stop path uses to tell
        // pending writes from skipped groups.
        for (const TGroupInfo& info : AllGroups()) {
            const bool isChosen = std::find(chosen.begin(), chosen.end(), info.id) != chosen.end();
            TGroupReport r;
            r.id = info.id;
            const TGroupData* fg = file_.Find(info.id);
            if (!isChosen) {
                if (!fg) continue;
                r.detail = info.explicitOnly ? "восстанавливается только по явному выбору" : "не выбрано";
            } else if (!fg) {
                r.detail = "нет в файле";
            } else if (!fg->error.empty()) {
                r.detail = "в файле группа не прочитана (" + fg->error + ")";
            } else if (auto lack = GroupLack(code, info.id)) {
                r.detail = *lack;
            } else {
                writeGroups_.push_back(info.id);
            }
            report_.groups.push_back(r);
        }
        // A restore reads only the groups it will write, to diff them and to get the controller's
        // current bytes, such as its MAC.
        readGroups_ = writeGroups_;
    } else {
        // Backup and compare read every group the model has.
        for (const TGroupInfo& info : AllGroups())
            if (!GroupLack(code, info.id)) readGroups_.push_back(info.id);
    }
    // Door records follow the mode: read it whenever doors are read.
    const bool doors = std::find(readGroups_.begin(), readGroups_.end(), TGroupId::Doors) != readGroups_.end();
    // Mode is put first so its value is known when the door records are listed.
    if (doors && std::find(readGroups_.begin(), readGroups_.end(), TGroupId::Mode) == readGroups_.end())
        readGroups_.insert(readGroups_.begin(), TGroupId::Mode);
    // done_ already counts the identify query; each record adds one read, and a restore that
    // writes adds a write and a verify per file record. This is an upper bound, since unchanged
    // records are not written.
    total_ = done_;
    for (TGroupId g : readGroups_) total_ += static_cast<int>(RecordsOf(g).size());
    if (kind_ == TKind::Restore && !options_.dryRun) {
        for (TGroupId g : writeGroups_)
            if (const TGroupData* fg = file_.Find(g)) total_ += 2 * static_cast<int>(fg->records.size());
    }
    phase_ = TPhase::Read;
    readGroup_ = 0;
    StartReadGroup();
}

std::vector<TRecordSpec> TSettingsRunner::RecordsOf(TGroupId g) const {
    // The mode comes from the snapshot's mode record. Before it is read, or when its byte is 0,
    // mode 2 is assumed, so models whose door count follows the mode are estimated at two doors.
    int mode = 0;
    if (const TGroupData* m = report_.snapshot.Find(TGroupId::Mode))
        if (const TRecordData* r = m->Find("mode"); r && !r->raw.empty()) mode = static_cast<uint8_t>(r->raw[0]);
    if (mode == 0) mode = 2;  // before the mode is read: an estimate for the progress
    return GroupRecords(report_.snapshot.controller.code, g, mode);
}

void TSettingsRunner::MarkUnreadGroups(const std::string& why) {
    // Starts at the group being read, so the group that was interrupted is marked too.
    for (std::size_t i = readGroup_; i < readGroups_.size(); ++i) {
        const TGroupId g = readGroups_[i];
        TGroupData* data = report_.snapshot.Find(g);
        if (!data) {
            report_.snapshot.groups.push_back(TGroupData{g, {}, {}});
            data = &report_.snapshot.groups.back();
        }
        data->records.clear();
        data->error = why;
    }
}

void TSettingsRunner::StartReadGroup() {
    // Groups with no records are passed over in the loop and not by recursion. Each group's data
    // is reset before it is read, so a re-read starts empty.
    for (;;) {
        if (readGroup_ >= readGroups_.size()) return AfterReads();
        const TGroupId g = readGroups_[readGroup_];
        readRecords_ = RecordsOf(g);
        readRecord_ = 0;
        TGroupData* existing = report_.snapshot.Find(g);
        // An existing entry is reset in place, so groups keep the order of their first read in the
        // snapshot.
        if (existing) *existing = TGroupData{g, {}, {}};
        else report_.snapshot.groups.push_back(TGroupData{g, {}, {}});
        if (!readRecords_.empty()) return ReadNext();
        ++readGroup_;
    }
}

void TSettingsRunner::ReadNext() {
    // The read arguments are converted from int64_t to the item's unsigned value.
    const TRecordSpec& spec = readRecords_[readRecord_];
    std::string text(GroupInfo(spec.group).title);
    text += ": чтение ";
    text += spec.key;
    Step(text);
    TQDDataArray args;
    for (int64_t a : spec.readArgs) {
        TQDDataItem item;
        item.Value = static_cast<uint64_t>(a);
        args.push_back(item);
    }
    Submit(spec.readCmd, args);
}

void TSettingsRunner::OnRead(const TQueryDone& d) {
    const TRecordSpec& spec = readRecords_[readRecord_];
    TGroupData* g = report_.snapshot.Find(spec.group);
    std::string error;
    std::string raw;
    // An engine error, a NACK, or an answer that fits no record length fails the whole group: its
    // records are dropped and its error is set.
    if (d.ErrorCode != 0) {
        error = ErrorText(d.ErrorCode);
    } else {
        if (auto bytes = AnswerBytes(spec.kind, d.Answer)) raw = *bytes;
        else error = "ответ неожиданной длины";
    }
    if (!error.empty()) {
        g->error = "запись " + spec.key + ": " + error;
        g->records.clear();
        // A restore ends here before any write, since it needs the controller's records to diff
        // against and write over.
        if (kind_ == TKind::Restore) return Fail(std::string(GroupInfo(spec.group).title) + ": не удалось прочитать " +
                                                 g->error + "; ничего не записано");
        // Backup and compare go on with the next group, leaving this one marked with its error.
        ++readGroup_;
        return StartReadGroup();
    }
    g->records.push_back({spec, raw});
    if (++readRecord_ < readRecords_.size()) return ReadNext();
    ++readGroup_;
    // After a mode write the door records are read again, and once that read is done the writes
    // resume instead of the reads going on.
    if (rereading_) {
        rereading_ = false;
        return StartWriteGroup();
    }
    StartReadGroup();
}

void TSettingsRunner::AfterReads() {
    if (kind_ == TKind::Backup) {
        // The backup succeeds only when no group carries an error.
        report_.ok = report_.snapshot.Complete();
        if (!report_.ok) report_.error = "прочитаны не все группы: сохранение неполное";
        return Finish();
    }
    if (kind_ == TKind::Compare) {
        report_.diff = DiffSnapshots(file_, report_.snapshot);
        report_.ok = report_.snapshot.Complete();
        if (!report_.ok) report_.error = "прочитаны не все группы";
        return Finish();
    }
    // Restore: the file's records must fit the controller's, byte for byte in length.
    const uint16_t code = report_.snapshot.controller.code;
    // Lengths are compared only for records the controller has; records it lacks are left to
    // StartWriteGroup, which warns about them.
    for (TGroupId gid : writeGroups_) {
        const TGroupData* fg = file_.Find(gid);
        const TGroupData* tg = report_.snapshot.Find(gid);
        for (const auto& r : fg->records) {
            const TRecordData* t = tg ? tg->Find(r.spec.key) : nullptr;
            if (t && t->raw.size() != r.raw.size()) {
                std::string e = "длина записи ";
                e += GroupInfo(gid).key;
                e += ".";
                e += r.spec.key;
                e += " в файле ";
                e += std::to_string(r.raw.size());
                e += " байт, у контроллера ";
                e += std::to_string(t->raw.size());
                e += ": версии прошивки несовместимы, ничего не записано";
                return Fail(e);
            }
        }
    }
    // The low byte of the code is compared here; a difference only warns, since every record
    // length already matched.
    if ((file_.controller.code & 0xFF) != (code & 0xFF)) {
        std::string w = "версия прошивки отличается (файл ";
        w += ModelCodeText(file_.controller.code);
        w += ", контроллер ";
        w += ModelCodeText(code);
        w += "); длины всех записей совпадают";
        report_.warnings.push_back(w);
    }
    // The diff covers only the groups being written: the file side is rebuilt from writeGroups_,
    // and the controller side is trimmed to them.
    TSnapshot chosenFile;
    chosenFile.controller = file_.controller;
    for (TGroupId gid : writeGroups_) chosenFile.groups.push_back(*file_.Find(gid));
    TSnapshot chosenTarget = report_.snapshot;
    std::erase_if(chosenTarget.groups, [&](const TGroupData& g) {
        return std::find(writeGroups_.begin(), writeGroups_.end(), g.id) == writeGroups_.end();
    });
    report_.diff = DiffSnapshots(chosenFile, chosenTarget);
    // A dry run lists the differing records of each group, sets WouldWrite or Unchanged, and sends
    // nothing.
    if (options_.dryRun) {
        for (TGroupId gid : writeGroups_) {
            // Never null here, since AfterIdentify gave every id in writeGroups_ a report entry.
            TGroupReport* r = ReportOf(gid);
            for (const auto& gd : report_.diff->groups)
                if (gd.id == gid)
                    for (const auto& rd : gd.records)
                        if (rd.state == TRecordDiff::State::Differs) r->records.push_back(rd.key);
            r->outcome = r->records.empty() ? TGroupOutcome::Unchanged : TGroupOutcome::WouldWrite;
        }
        report_.ok = true;
        return Finish();
    }
    writeGroup_ = 0;
    StartWriteGroup();
}

// ---- Writing ----------------------------------------------------------------------

TGroupReport* TSettingsRunner::ReportOf(TGroupId g) {
    for (auto& r : report_.groups)
        if (r.id == g) return &r;
    return nullptr;
}

void TSettingsRunner::StartWriteGroup() {
    if (writeGroup_ >= writeGroups_.size()) {
        report_.ok = true;
        return Finish();
    }
    const TGroupId gid = writeGroups_[writeGroup_];
    // A new mode changes the door records: read them again under it.
    if (gid == TGroupId::Doors && modeWritten_ && !rereading_) {
        modeWritten_ = false;
        rereading_ = true;
        phase_ = TPhase::Read;
        readGroups_ = {gid};
        readGroup_ = 0;
        readRecords_ = RecordsOf(gid);
        readRecord_ = 0;
        *report_.snapshot.Find(gid) = TGroupData{gid, {}, {}};
        // The total grows by the number of records re-read.
        total_ += static_cast<int>(readRecords_.size());
        return ReadNext();
    }
    const TGroupData* fg = file_.Find(gid);
    const TGroupData* tg = report_.snapshot.Find(gid);
    writeRecords_.clear();
    TGroupReport* rep = ReportOf(gid);
    // Records the controller lacks are warned about and skipped, and records SameSettings finds
    // equal are skipped too. The pointers kept refer into file_, which does not change during the
    // run.
    for (const auto& r : fg->records) {
        const TRecordData* t = tg ? tg->Find(r.spec.key) : nullptr;
        if (!t) {
            report_.warnings.push_back(std::string(GroupInfo(gid).title) + ": записи " + r.spec.key +
                                       " нет у контроллера, она пропущена");
            continue;
        }
        if (!SameSettings(r, *t)) writeRecords_.push_back(&r);
    }
    writeRecord_ = 0;
    // A group with nothing to write is marked Unchanged, and the runner moves on to the next
    // group.
    if (writeRecords_.empty()) {
        rep->outcome = TGroupOutcome::Unchanged;
        ++writeGroup_;
        return StartWriteGroup();
    }
    phase_ = TPhase::Write;
    WriteNext();
}

void TSettingsRunner::WriteNext() {
    const TRecordData& r = *writeRecords_[writeRecord_];
    const TGroupData* tg = report_.snapshot.Find(r.spec.group);
    const TRecordData* t = tg ? tg->Find(r.spec.key) : nullptr;
    // The controller's current bytes are passed so WriteFor can keep the controller's own MAC;
    // they are empty if the record is not in the snapshot.
    const TWriteCall call = WriteFor(r.spec, r.raw, t ? std::string_view(t->raw) : std::string_view());
    std::string text(GroupInfo(r.spec.group).title);
    text += ": запись ";
    text += r.spec.key;
    Step(text);
    phase_ = TPhase::Write;
    Submit(call.cmd, call.args);
}

void TSettingsRunner::EndRestoreWithFailure() {
    // Every group after the failing one is marked NotAttempted, while the groups before it keep
    // their outcomes.
    for (std::size_t i = writeGroup_ + 1; i < writeGroups_.size(); ++i)
        ReportOf(writeGroups_[i])->outcome = TGroupOutcome::NotAttempted;
    report_.ok = false;
    // The error is taken from the failing group's report line unless an error was already set.
    if (report_.error.empty()) report_.error = "восстановление прервано: " + ReportOf(writeGroups_[writeGroup_])->Text();
    Finish();
}

void TSettingsRunner::OnWritten(const TQueryDone& d) {
    const TRecordData& r = *writeRecords_[writeRecord_];
    TGroupReport* rep = ReportOf(r.spec.group);
    if (d.ErrorCode != 0) {
        // Codes 1..999 are refusals from the controller and keep their code in nack; other codes
        // mark the group Failed.
        rep->outcome = IsNack(d.ErrorCode) ? TGroupOutcome::Refused : TGroupOutcome::Failed;
        rep->nack = IsNack(d.ErrorCode) ? d.ErrorCode : 0;
        rep->detail = "запись " + r.spec.key + ": " + ErrorText(d.ErrorCode);
        return EndRestoreWithFailure();
    }
    // Remembered so the door group is read again before its records are written.
    if (r.spec.kind == TRecordKind::Mode) modeWritten_ = true;
    phase_ = TPhase::Verify;
    std::string text(GroupInfo(r.spec.group).title);
    text += ": проверка ";
    text += r.spec.key;
    Step(text);
    TQDDataArray args;
    for (int64_t a : r.spec.readArgs) {
        TQDDataItem item;
        item.Value = static_cast<uint64_t>(a);
        args.push_back(item);
    }
    // The verify uses the record's own read command and arguments.
    Submit(r.spec.readCmd, args);
}

void TSettingsRunner::OnVerified(const TQueryDone& d) {
    const TRecordData& r = *writeRecords_[writeRecord_];
    TGroupReport* rep = ReportOf(r.spec.group);
    // The verify fails when the read fails or its answer fits no record length.
    const auto bytes = d.ErrorCode == 0 ? AnswerBytes(r.spec.kind, d.Answer) : std::nullopt;
    const std::string raw = bytes.value_or(std::string());
    if (d.ErrorCode != 0 || raw.empty()) {
        rep->outcome = TGroupOutcome::Failed;
        rep->detail = "запись " + r.spec.key + " не прочитана после записи: " +
                      (d.ErrorCode ? ErrorText(d.ErrorCode) : std::string("ответ неожиданной длины"));
        return EndRestoreWithFailure();
    }
    const TRecordData back{r.spec, raw};
    // Only setting bytes are compared, so masked parts such as the MAC or counters may differ from
    // the file.
    if (!SameSettings(r, back)) {
        rep->outcome = TGroupOutcome::Failed;
        rep->detail = "запись " + r.spec.key + " после записи не совпадает с файлом (" + BytesToHex(raw) + ")";
        return EndRestoreWithFailure();
    }
    // The snapshot takes the read-back bytes, so the report shows the controller as it is after
    // the write.
    if (TGroupData* tg = report_.snapshot.Find(r.spec.group))
        for (auto& t : tg->records)
            if (t.spec.key == r.spec.key) t.raw = raw;
    rep->records.push_back(r.spec.key);
    // The next record follows; once the group's last record is done, the group is marked Written
    // and the next group starts.
    if (++writeRecord_ < writeRecords_.size()) return WriteNext();
    rep->outcome = TGroupOutcome::Written;
    ++writeGroup_;
    StartWriteGroup();
}

}  // namespace qd::backup
