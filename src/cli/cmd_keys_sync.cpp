// keys read|write|diff CHANNEL FILE: the keys tab's transfers from the
// command line, on the same key runs and the same list compare.
//
//   read   every key of the controller to FILE (nothing written when the
//          read stops or misses keys);
//   write  FILE to the controller; codes on several rows or rows without a
//          code are refused unless --allow-duplicates (the keys tab asks the
//          same question); --replace erases the controller's keys first;
//   diff   FILE against the controller: exit 0 when equal, 1 when not.
//
// FILE is the program's text file (.txt) or the personnel database's file
// (.csv), by its extension or --format.
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/channel_session.h"
#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "cli/json_out.h"
#include "device/qd_device_report.h"
#include "device/qd_model.h"
#include "keys/key_compare.h"
#include "keys/key_files.h"
#include "keys/key_list_ops.h"
#include "keys/key_runs.h"
#include "keys/key_codes.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

// The verb of the keys command. Only Write reads the loaded list inside the run (to build the
// write list); Diff loads a list too but compares it only after the run has read the controller.
enum class TAction { Read, Write, Diff };

// The keys command's own options, taken from the arguments before the rest goes to
// ParseCliOptions. format stays empty until --format or the file's extension sets it, and RunKeys
// refuses to go on while it is empty, so Read, Write and Diff can dereference it.
struct TKeysOptions {
    TAction action = TAction::Read;
    std::string file;
    std::optional<qd::TKeyFileFormat> format;
    bool replace = false;
    bool allowDuplicates = false;
};

// Words the "needs exactly one FILE" usage error; the empty string is reached only for a value
// outside the enum.
const char* ActionName(TAction a) {
    switch (a) {
    case TAction::Read: return "read";
    case TAction::Write: return "write";
    case TAction::Diff: return "diff";
    }
    return "";
}

// The extension is the text after the last dot, lowercased for ASCII letters only: "keys.CSV"
// gives "csv" and so Personnel. A slash after that dot, as in "./keys" or "a.b/keys", means the
// dot belongs to a directory, so there is no extension. "keys." gives an empty extension and
// nullopt.
std::optional<qd::TKeyFileFormat> FormatOfName(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return std::nullopt;
    std::string ext = file.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "txt") return qd::TKeyFileFormat::Text;
    if (ext == "csv") return qd::TKeyFileFormat::Personnel;
    return std::nullopt;
}

// Writes the text as raw bytes, so a '%' in a file name is printed literally, and flushes at once
// so stdout keeps its place among the lines printed to stderr.
void Out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The JSON name of each compare outcome; Diff skips Same entries, so "same" appears only as a
// summary count.
const char* MatchName(qd::TKeyMatch m) {
    switch (m) {
    case qd::TKeyMatch::OnlyInList: return "only_in_list";
    case qd::TKeyMatch::OnlyInController: return "only_in_controller";
    case qd::TKeyMatch::Differs: return "differs";
    case qd::TKeyMatch::Same: return "same";
    case qd::TKeyMatch::Duplicate: return "duplicate";
    }
    return "";
}

// One key run against the controller: identify the record kind, then the
// read or the (erase and) write, as the keys tab runs them.
class TKeysRun : private qd::IKeyRunHost {
public:
    // Every query completion of the session is routed to OnDone. runs_ is built over this host and
    // scratch_, which is declared before it and so already constructed. list_ is null for a read
    // and is dereferenced only on the write path in KindKnown.
    TKeysRun(const TCliOptions& o, const TKeysOptions& k, const qd::TKeyTable* list)
        : o_(o), k_(k), list_(list), session_(o, [this](const qd::TQueryDone& d) { OnDone(d); }),
          runs_(*this, scratch_) {}

    // 0 when the run ended as asked; else the exit status (the message printed).
    int Run() {
        // Start runs once the session's loop is going; a nonzero status is the session's own
        // failure, and otherwise the first reason given to Stop is printed through Fail.
        const int status = session_.Run([this] { Start(); });
        if (status != 0) return status;
        if (!error_.empty()) return Fail(error_);
        return 0;
    }

    qd::TKeyRecordKind Kind() const { return kind_; }
    const std::vector<std::string>& RowTexts() const { return rowTexts_; }
    const std::vector<qd::TKeyValues>& Values() const { return values_; }
    // The size of the write list when the write began, not a count the controller confirmed.
    std::size_t Written() const { return written_; }

private:
    enum class TPhase { Identify, Erase, Transfer, CountCheck, Done };

    void Start() {
        // A negative address is taken as a QD2.43, which is sent no get_version: its record kind
        // is known at once. A refused get_version ends the run here, because no completion will
        // follow it.
        if (session_.Engine().GetAddress() < 0) return KindKnown(qd::TKeyRecordKind::QD243);
        phase_ = TPhase::Identify;
        if (Submit("get_version", {}, {}) != 0) Stop("the channel is not open");
    }

    // Reads and diffs start a read for any kind, None included. A write is refused for None, and
    // --replace is refused on a QD2.43. The list is converted to the kind's records before
    // anything is sent, so a list that does not fit is refused without erasing. With --replace the
    // erase runs first, and OnDone starts the write only when erase_keys ends without an error.
    void KindKnown(qd::TKeyRecordKind kind) {
        kind_ = kind;
        const bool qd243 = kind == qd::TKeyRecordKind::QD243;
        if (k_.action != TAction::Write) {
            phase_ = TPhase::Transfer;
            return runs_.StartRead(qd243);
        }
        if (kind == qd::TKeyRecordKind::None) return Stop("this controller takes no key writes");
        if (k_.replace && qd243)
            return Stop("--replace is not offered for a QD2.43: erase its keys from the keys tab, "
                        "which holds its erase guard values");
        qd::TKeyWriteListResult built = qd::BuildKeyWriteList(*list_, kind);
        if (!built.ok) return Stop(built.error);
        writeList_ = std::move(built.list);
        if (k_.replace) {
            phase_ = TPhase::Erase;
            return runs_.StartErase();
        }
        StartWrite();
    }

    void StartWrite() {
        phase_ = TPhase::Transfer;
        // written_ is taken before the list is moved into the run, which leaves writeList_ empty.
        written_ = writeList_.size();
        runs_.StartWrite(kind_, std::move(writeList_));
    }

    void Stop(const std::string& why) {
        // Only the first reason is kept, so a later stop, such as the channel closing after a
        // failed run, does not hide the cause. The Done phase makes OnDone ignore any completion
        // that arrives afterwards.
        if (error_.empty()) error_ = why;
        phase_ = TPhase::Done;
        TChannelSession::Quit();
    }
    void Finish() {
        phase_ = TPhase::Done;
        TChannelSession::Quit();
    }

    // The order of checks matters: line errors (group -1) are only logged; unfinished exchanges
    // and other groups are dropped; a closed channel stops the run; get_version decides the kind.
    // Every other completion goes to runs_ first, so its state and the Status2 check are up to
    // date before the erase and count-check phases act on it.
    void OnDone(const qd::TQueryDone& d) {
        if (phase_ == TPhase::Done) return;
        if (d.Group == -1) {
            session_.LogLineError(d.ErrorCode, d.Address);
            return;
        }
        if (!d.Done || d.Group != qd::kKeysGroup) return;  // only ended exchanges, as the keys tab
        if (d.ErrorCode == qd::qderr_CannelNotOpened && !session_.Engine().IsChannelOpen())
            return Stop("the channel closed");
        if (phase_ == TPhase::Identify && d.CmdName == "get_version") {
            if (d.ErrorCode != 0) {
                std::string why = "the controller did not answer get_version: ";
                why += qd::QueryErrorText(d.ErrorCode, d.Address);
                return Stop(why);
            }
            // The model code is taken from the version answer, and its capabilities choose the key
            // record kind.
            const qd::TCurrentModel model(qd::ModelCodeOfVersion(d.Answer));
            return KindKnown(qd::KeyRecordKindFor([&model](int sel) { return model.Caps(sel); }));
        }
        runs_.Handle(d);
        if (phase_ == TPhase::Erase && (d.CmdName == "erase_keys")) {
            if (d.ErrorCode != 0) {
                std::string why = "the key memory was not erased: ";
                why += qd::QueryErrorText(d.ErrorCode, d.Address);
                return Stop(why);
            }
            return StartWrite();
        }
        if (phase_ == TPhase::CountCheck && d.CmdName == "get_keys_count") Finish();
    }

    // ---- qd::IKeyRunHost
    int Submit(std::string_view name, const qd::TQDDataArray& args, const qd::TQDDataArray& tags) override {
        // Queries go to the engine's current address in the keys group, so OnDone sees their
        // completions.
        return session_.Engine().SubmitQuery(name, qd::kKeysGroup, args, tags);
    }
    int SubmitKeyWrite(std::string_view name, std::shared_ptr<const qd::TKeyWriteList> list) override {
        return session_.Engine().SubmitKeyWrite(name, std::move(list), qd::kKeysGroup);
    }
    void SearchLog(const std::string& line) override {
        if (!o_.json) std::fprintf(stderr, "%s\n", line.c_str());
    }
    // Read and Diff refuse their result when this line was seen, because the read's count did not
    // match get_keys_count.
    void Status2(const std::string& text) override {
        // The read's own check against get_keys_count: a walk that skipped keys.
        if (text.rfind("Прочитано ключей:", 0) == 0) missed_ = text;
    }
    void ShowCountQD(const std::string&) override {}
    void ShowApb(const std::string&) override {}
    bool KeysPageActive() const override { return true; }
    std::string NowText() const override { return qd::FormatDateTime("dd-mm-yy hh:nn:ss", qd::NowDateTime()); }
    // rowTexts_ and values_ are cleared together, but they need not stay the same length:
    // AddPendingRow adds only a text, and a record without controller values adds no values entry.
    void ClearPendingRows() override {
        rowTexts_.clear();
        values_.clear();
    }
    void AddPendingRow(const std::string& rowText) override { rowTexts_.push_back(rowText); }
    void KeyRecordRead(const qd::TQDDataArray& items) override {
        rowTexts_.push_back(qd::KeyRecordToRowText(items, [this](const std::string& l) { SearchLog(l); }));
        if (auto v = qd::ControllerKeyValues(items, kind_)) values_.push_back(*v);
    }
    void RunningChanged(bool) override {}
    int& KeyCounter() override { return keyCounter_; }
    // Run endings outside the Transfer phase are ignored; the erase is followed through erase_keys
    // in OnDone instead. A QD2.43 read ends the session at once; a classic read waits in
    // CountCheck for the get_keys_count completion, so Status2 can record a mismatch first.
    void RunEnded(qd::TKeyRunKind run, bool ok) override {
        if (phase_ != TPhase::Transfer) return;
        if (!ok) return Stop(run == qd::TKeyRunKind::Read ? "the key read stopped; nothing written"
                                                          : "the key write stopped");
        // A complete classic read is checked against get_keys_count (sent by the run).
        if (run == qd::TKeyRunKind::Read && kind_ != qd::TKeyRecordKind::QD243) {
            phase_ = TPhase::CountCheck;
            return;
        }
        Finish();
    }

public:
    const std::string& Missed() const { return missed_; }

private:
    const TCliOptions& o_;
    const TKeysOptions& k_;
    const qd::TKeyTable* list_;
    TChannelSession session_;
    qd::TKeyTable scratch_;  // the runs' table: never touched by a read here
    qd::TKeyRuns runs_;
    TPhase phase_ = TPhase::Identify;
    qd::TKeyRecordKind kind_ = qd::TKeyRecordKind::None;
    qd::TQDDataArray writeList_;
    std::size_t written_ = 0;
    std::vector<std::string> rowTexts_;
    std::vector<qd::TKeyValues> values_;
    std::string missed_;
    std::string error_;
    // Starts at -1 and is handed to the runs by reference through KeyCounter.
    int keyCounter_ = -1;
};

// Returns 0 when the file loaded, else the status from Fail. An empty file is not refused here:
// Write refuses an empty table itself, while Diff compares it as an empty list.
int LoadList(const TKeysOptions& k, qd::TKeyTable& table) {
    const qd::TKeyFileLoad load = qd::LoadKeyFile(*k.format, k.file, table);
    if (load.status == qd::TKeyFileLoad::Status::Failed) return Fail(Brief(load.error));
    if (load.badLines > 0)
        return Fail(Quoted(k.file) + ": line " + std::to_string(load.firstBadLine) + " " +
                    Quoted(load.firstBadText) + " is no key (" + std::to_string(load.badLines) + " such line(s))");
    return 0;
}

// The file is written only after a run that ended as asked and that missed no keys. The read rows
// are then renumbered before saving.
int Read(const TCliOptions& o, const TKeysOptions& k) {
    TKeysRun run(o, k, nullptr);
    if (const int status = run.Run()) return status;
    if (!run.Missed().empty()) return Fail(run.Missed() + "; nothing written, read again");
    qd::TKeyTable table;
    table.AppendRowTexts(run.RowTexts());
    qd::RefreshKeyNumbers(table);
    std::string error;
    if (!qd::SaveKeyFile(table, *k.format, k.file, error)) return Fail(Brief(error));
    if (o.json)
        Out(TJsonObject().Str("action", "read").Bool("ok", true).Str("file", k.file).UInt("keys", table.RowCount()).Close() +
            "\n");
    else
        Out(std::to_string(table.RowCount()) + " keys read, written to " + k.file + "\n");
    return 0;
}

int Write(const TCliOptions& o, const TKeysOptions& k) {
    qd::TKeyTable table;
    if (const int status = LoadList(k, table)) return status;
    // CountKeys counts duplicate codes and rows without a code; either one blocks the write unless
    // --allow-duplicates is given.
    if (table.Empty()) return Fail("no keys in " + Quoted(k.file) + "; nothing written");
    const qd::TKeyCounts counts = qd::CountKeys(table);
    if (counts.HasErrors() && !k.allowDuplicates)
        return Fail(Quoted(k.file) + " has " + std::to_string(counts.duplicates) + " duplicate code(s) and " +
                    std::to_string(counts.withoutCode) +
                    " row(s) without a code; nothing written (--allow-duplicates writes it as it is)");
    TKeysRun run(o, k, &table);
    if (const int status = run.Run()) return status;
    if (o.json)
        Out(TJsonObject().Str("action", "write").Bool("ok", true).Str("file", k.file).UInt("keys", run.Written())
                .Bool("replace", k.replace).Close() + "\n");
    else
        Out(std::to_string(run.Written()) + " keys written" + (k.replace ? " (the controller's keys erased first)\n" : "\n"));
    return 0;
}

// Sixteen uppercase hex digits, zero padded: a code of 0x1A gives "000000000000001A". Twenty bytes
// hold the 16 digits and the terminating NUL.
std::string CodeText(uint64_t code) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(code));
    return buf;
}

// The list is loaded before the channel opens, so an unreadable file sends nothing. The exit
// status is 0 when equal and 1 when not.
int Diff(const TCliOptions& o, const TKeysOptions& k) {
    qd::TKeyTable table;
    if (const int status = LoadList(k, table)) return status;
    TKeysRun run(o, k, &table);
    if (const int status = run.Run()) return status;
    if (!run.Missed().empty()) return Fail(run.Missed() + "; the read missed keys, compare again");
    const qd::TKeyCompareResult r = qd::CompareKeys(table, run.Values(), run.Kind());
    if (!r.ok) return Fail(Brief(r.error));
    const qd::TKeyCompareSummary& s = r.summary;
    if (o.json) {
        std::string keys = "[";
        for (const qd::TKeyDiff& d : r.keys) {
            if (d.match == qd::TKeyMatch::Same) continue;
            TJsonObject j;
            j.Str("code", CodeText(d.code)).Str("match", MatchName(d.match));
            // Rows are reported counting from 1; keys found only in the controller have no row.
            if (d.listRow != qd::TKeyDiff::kNone) j.UInt("row", d.listRow + 1);
            std::string fields = "[";
            // Each set bit of differing is named on its own: a value of 0b101 gives two names, one
            // for bit 0 and one for bit 2.
            for (std::size_t i = 0; i < qd::kMaxKeyValues; ++i) {
                if (!(d.differing >> i & 1u)) continue;
                if (fields.size() > 1) fields += ',';
                fields += JsonString(qd::DifferingFieldsText(r.kind, static_cast<uint16_t>(1u << i)));
            }
            fields += ']';
            j.Raw("fields", fields);
            if (keys.size() > 1) keys += ',';
            keys += j.Close();
        }
        keys += ']';
        const std::string summary = TJsonObject()
                                        .UInt("list_rows", s.listRows)
                                        .UInt("list_keys", s.listKeys)
                                        .UInt("controller_keys", s.controllerKeys)
                                        .UInt("only_in_list", s.onlyInList)
                                        .UInt("only_in_controller", s.onlyInController)
                                        .UInt("differing", s.differing)
                                        .UInt("same", s.same)
                                        .UInt("duplicate_rows", s.duplicateRows)
                                        .Close();
        Out(TJsonObject()
                .Str("action", "diff")
                .Bool("equal", s.Equal())
                .Str("file", k.file)
                .Raw("summary", summary)
                .Raw("keys", keys)
                .Close() +
            "\n");
    } else {
        std::string text;
        for (const qd::TKeyDiff& d : r.keys) {
            if (d.match == qd::TKeyMatch::Same) continue;
            if (d.match == qd::TKeyMatch::OnlyInList) text += "only in the list        ";
            else if (d.match == qd::TKeyMatch::OnlyInController) text += "only in the controller  ";
            else text += "differs                 ";
            text += CodeText(d.code);
            if (d.listRow != qd::TKeyDiff::kNone) {
                text += "  row ";
                text += std::to_string(d.listRow + 1);
            }
            if (d.match == qd::TKeyMatch::Differs) {
                text += ": ";
                text += qd::DifferingFieldsText(r.kind, d.differing);
            }
            text += '\n';
        }
        text += "list " + std::to_string(s.listKeys) + " keys";
        // When a code is on several rows, only its last row is compared, as the summary says.
        if (s.duplicateRows) text += " (" + std::to_string(s.duplicateRows) + " duplicate rows, the last row of a code counts)";
        text += ", controller " + std::to_string(s.controllerKeys) + " keys; only in the list " +
                std::to_string(s.onlyInList) + ", only in the controller " + std::to_string(s.onlyInController) +
                ", differing " + std::to_string(s.differing) + ", same " + std::to_string(s.same) + "\n";
        Out(text);
    }
    return s.Equal() ? 0 : 1;
}

}  // namespace

// The verb must come first. The keys options are taken out of the arguments, and the rest is
// parsed as the settings command's options, which brings the channel choice and the file word.
int RunKeys(const TArgs& args) {
    if (args.empty()) return UsageError("keys needs an action: read, write or diff");
    TKeysOptions k;
    const std::string& verb = args[0];
    if (verb == "read") k.action = TAction::Read;
    else if (verb == "write") k.action = TAction::Write;
    else if (verb == "diff") k.action = TAction::Diff;
    else return UsageError("keys: unknown action " + Quoted(verb) + " (read, write or diff)");
    TArgs rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--replace" || a == "--allow-duplicates") {
            if (k.action != TAction::Write) return UsageError(a + " goes with keys write");
            (a == "--replace" ? k.replace : k.allowDuplicates) = true;
        } else if (a == "--format") {
            if (i + 1 >= args.size()) return UsageError("--format needs txt or csv");
            const std::string& f = args[++i];
            if (f == "txt") k.format = qd::TKeyFileFormat::Text;
            else if (f == "csv") k.format = qd::TKeyFileFormat::Personnel;
            else return UsageError("--format takes txt or csv, not " + Quoted(f));
        } else {
            rest.push_back(a);
        }
    }
    TCliOptions o = ParseCliOptions(kCmdSettings, rest);
    if (!o.error.empty()) {
        std::string error = o.error;
        const std::string settings = "settings";
        // Only a "settings" at the very end of the error is renamed to "keys", so the usage
        // message names the command the user typed.
        if (const std::size_t at = error.rfind(settings); at != std::string::npos && at + settings.size() == error.size())
            error.replace(at, settings.size(), "keys");
        return UsageError(error);
    }
    if (!o.groups.empty() || o.dryRun) return UsageError("--groups and --dry-run go with settings restore");
    if (o.channel == TChannelChoice::None) return UsageError("a channel is needed: --udp, --serial or --d2xx");
    std::string needs = "keys ";
    needs += ActionName(k.action);
    if (o.words.size() != 1) return UsageError(needs + " needs exactly one FILE");
    k.file = o.words[0];
    // --format wins over the file's extension.
    if (!k.format) k.format = FormatOfName(k.file);
    if (!k.format) return UsageError("cannot tell the format of " + Quoted(k.file) + ": name it .txt or .csv, or give --format");
    int argc = 1;
    char name[] = "zelvarprog-cli";
    char* argv[] = {name, nullptr};
    // The application object lives for the whole action, since Read, Write and Diff all run their
    // sessions inside this scope.
    QCoreApplication app(argc, argv);
    switch (k.action) {
    case TAction::Read: return Read(o, k);
    case TAction::Write: return Write(o, k);
    case TAction::Diff: return Diff(o, k);
    }
    // Reached only for a value outside the enum.
    return 2;
}

}  // namespace cli
