/*
 * Runs one batch operation against each controller: every operation is a TControllerOp subclass
 * that the runner attaches to a channel engine and a result row, starts, and then feeds every
 * completion through OnDone. The base class first identifies the controller with get_version or
 * QD243_get_version, fills the row's model, serial number and model code, and then hands control
 * to the subclass's AfterIdentify. Each later completion reaches OnAnswer, which either sends the
 * next query or ends the row. End takes effect only once and reports through the changed and ended
 * callbacks. Factory functions build each operation, and two CSV writers flatten the finished
 * rows.
 */
#include "batch/batch_ops.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "device/qd_device_report.h"
#include "device/qd_firmware.h"
#include "device/qd_model.h"
#include "eventlog/events_reading.h"
#include "keys/key_records.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace qd::batch {

namespace {

// Text fields give their text; numeric fields give their number in decimal.
std::string FieldValue(const TAnswerField& f) { return f.isText ? f.text : std::to_string(f.number); }

// Clock drift beyond which setting the clock has not worked.
constexpr int64_t kClockToleranceS = 2;

// Both clocks are compared in device time and widened to int64 so the difference can go negative:
// a device time of 1000 against a PC time of 1003 gives -3, meaning the controller is behind.
int64_t DriftSeconds(uint32_t devTime, TDateTime pcNow) {
    return static_cast<int64_t>(devTime) - static_cast<int64_t>(DateTimeToDevTime(pcNow));
}

// Only positive values get a '+': 5 gives "+5", 0 gives "0", and -3 keeps its own minus as "-3".
std::string SignedText(int64_t v) {
    std::string s = v > 0 ? "+" : "";
    s += std::to_string(v);
    return s;
}

}  // namespace

// The state's machine key, used in the CSV state column; a value outside the enum gives "?".
std::string_view StateKey(TState s) {
    switch (s) {
        case TState::Waiting: return "waiting";
        case TState::Running: return "running";
        case TState::Succeeded: return "succeeded";
        case TState::Failed: return "failed";
        case TState::Skipped: return "skipped";
        case TState::Stopped: return "stopped";
    }
    return "?";
}

// The state as the user sees it; a value outside the enum gives "?".
std::string_view StateText(TState s) {
    switch (s) {
        case TState::Waiting: return "ожидает";
        case TState::Running: return "выполняется";
        case TState::Succeeded: return "успешно";
        case TState::Failed: return "ошибка";
        case TState::Skipped: return "пропущен";
        case TState::Stopped: return "остановлен";
    }
    return "?";
}

// A linear search that returns the first field with that name, or nullptr. The pointer goes stale
// once `fields` grows.
const TField* TControllerResult::Find(std::string_view name) const {
    for (const TField& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

// ---- The common part ---------------------------------------------------------------------------

void TControllerOp::Attach(TQDEngine& engine, TControllerResult& result, std::function<void()> changed,
                           std::function<void()> ended) {
    // Only pointers are kept, so the engine and the row must outlive the operation, and Attach
    // must come before Start.
    engine_ = &engine;
    result_ = &result;
    changedFn_ = std::move(changed);
    endedFn_ = std::move(ended);
}

// A negative target address marks a QD2.43, which has its own version command.
void TControllerOp::Identify() { Send(QD243() ? "QD243_get_version" : "get_version"); }

// Marks a completion as awaited and counts one more exchange in `total`. Once the operation has
// reported its own progress through Progress(), this counting stops.
void TControllerOp::Send(std::string_view cmd, const TQDDataArray& args) {
    awaiting_ = true;
    if (!ownProgress_) ++result_->total;
    // A refusal completes at once, inside the call (OnDone then runs first).
    engine_->SubmitQuery(std::string(cmd), kBatchGroup, args);
}

// Same bookkeeping as Send, with tags passed alongside the arguments.
void TControllerOp::SendTagged(std::string_view cmd, const TQDDataArray& args, const TQDDataArray& tags) {
    awaiting_ = true;
    if (!ownProgress_) ++result_->total;
    engine_->SubmitQuery(std::string(cmd), kBatchGroup, args, tags);
}

// One key write counts as a single exchange, however many keys the list carries.
void TControllerOp::SubmitKeys(std::string_view cmd, std::shared_ptr<const TKeyWriteList> keys) {
    awaiting_ = true;
    if (!ownProgress_) ++result_->total;
    engine_->SubmitKeyWrite(cmd, std::move(keys), kBatchGroup);
}

// Completions that arrive after End, or while nothing is awaited, are dropped. Intermediate is
// checked before awaiting_ is cleared, so a progress report does not advance the state machine.
void TControllerOp::OnDone(const TQueryDone& d) {
    if (ended_ || !awaiting_) return;
    if (Intermediate(d)) return;
    awaiting_ = false;
    if (!ownProgress_) ++result_->done;
    // The first awaited completion is always the identification; if it fails, the row ends Failed.
    if (!identified_) {
        if (d.ErrorCode != 0) return End(TState::Failed, ErrorText(d));
        identified_ = true;
        // The raw version answer is kept so a subclass can reuse it (inventory feeds it into its
        // report).
        versionAnswer_.push_back(d.Answer);
        if (const auto fields = NameAnswerFields(d.CmdName, d.Answer)) {
            for (const TAnswerField& f : *fields) {
                if (f.name == "model") result_->model = FieldValue(f);
                if (f.name == "serial") result_->serial = FieldValue(f);
            }
        }
        // A QD2.43 always has model code 0; for other targets the code comes from the version
        // answer.
        result_->modelCode = QD243() ? 0 : ModelCodeOfVersion(d.Answer);
        if (changedFn_) changedFn_();
        // A stop asked while identifying ends the row here, before any operation-specific query is
        // sent.
        if (stopAsked_) return End(TState::Stopped, "остановлено");
        return AfterIdentify();
    }
    if (changedFn_) changedFn_();
    // A pending stop ends the row at this completion unless the operation handles stops itself; in
    // that case OnAnswer checks StopAsked().
    if (stopAsked_ && !OwnStop()) return End(TState::Stopped, "остановлено");
    OnAnswer(d);
}

// The first call wins and later calls do nothing. This covers a refusal that completes inside Send
// and ends the row before the caller's own End. The changed callback runs before the ended one.
void TControllerOp::End(TState state, std::string text) {
    if (ended_) return;
    ended_ = true;
    result_->state = state;
    result_->text = std::move(text);
    if (changedFn_) changedFn_();
    if (endedFn_) endedFn_();
}

// Replaces the counted exchanges with the operation's own counts, and stops Send and OnDone from
// counting any further.
void TControllerOp::Progress(int done, int total) {
    ownProgress_ = true;
    result_->done = done;
    result_->total = total;
    if (changedFn_) changedFn_();
}

// Fields are appended in call order and duplicates are not merged; Find returns the earliest one.
void TControllerOp::AddField(std::string name, std::string value) {
    result_->fields.push_back({std::move(name), std::move(value)});
}

// Combines the command name, the error's text for that address, and the numeric code in
// parentheses.
std::string TControllerOp::ErrorText(const TQueryDone& d) {
    std::string text = d.CmdName;
    text += ": ";
    text += QueryErrorText(d.ErrorCode, d.Address);
    text += " (";
    text += std::to_string(d.ErrorCode);
    text += ')';
    return text;
}

// ---- Inventory ---------------------------------------------------------------------------------

namespace {

// The inventory's columns, in table order, from the answers' named fields.
constexpr std::string_view kInventoryFields[] = {
    "version", "version_code", "revision", "build_time", "boot_loader_hex", "flash_chip_text", "door_config_text",
    "time", "input_12v", "supply", "battery"};
// The Ethernet columns, stored in the row with an "eth_" prefix.
constexpr std::string_view kEthernetFields[] = {"mac", "ip", "mask", "gateway", "port", "module"};

// Reads a fixed plan of queries one after another and collects their answers. A failed read does
// not stop the plan: its error is recorded and the row ends Failed after the fields are filled.
class TInventory final : public TControllerOp {
public:
    explicit TInventory(TNowFn now) : now_(std::move(now)) {}

private:
    void AfterIdentify() override {
        // The identification answer joins the report's answers as if it had been one of the plan's
        // queries.
        answers_.push_back({QD243() ? "QD243_get_version" : "get_version", {}, versionAnswer_.front()});
        if (QD243()) {
            // A QD2.43 reads only its clock. Other models read firmware id, ADC and time, plus the
            // Ethernet settings when the model has that capability.
            plan_ = {"QD243_get_time"};
        } else {
            plan_ = {"get_fw_id", "get_adc", "get_time"};
            if (TCurrentModel(Result().modelCode).Caps(cap_Ethernet) != 0) plan_.push_back("get_ETH_settings");
        }
        Next();
    }

    void Next() {
        // step_ is the index of the next query in the plan; once every query has been sent and
        // answered, Finish builds the row.
        if (step_ == plan_.size()) return Finish();
        const std::string& cmd = plan_[step_++];
        // QD243_get_time is sent with the single argument 2; every other query has no arguments.
        Send(cmd, cmd == "QD243_get_time" ? MakeData({int32_t{2}}) : TQDDataArray{});
    }

    void OnAnswer(const TQueryDone& d) override {
        // Errors are joined with "; " and the plan carries on with its next query.
        if (d.ErrorCode != 0) {
            if (!errors_.empty()) errors_ += "; ";
            errors_ += ErrorText(d);
        } else if (d.CmdName == "get_ETH_settings") {
            // The Ethernet answer is kept as named fields of its own and is not fed into the info
            // report.
            if (const auto fields = NameAnswerFields(d.CmdName, d.Answer)) eth_ = *fields;
        } else {
            answers_.push_back({d.CmdName, d.Args, d.Answer});
            // The first answer item is the device time; the PC time is read when the answer
            // arrives.
            if (d.CmdName == "get_time" && !d.Answer.empty())
                drift_ = DriftSeconds(static_cast<uint32_t>(d.Answer[0].Value), now_());
        }
        Next();
    }

    // Fields are added in kInventoryFields order, skipping any the report lacks. They are added
    // even when the row then ends Failed.
    void Finish() {
        const TAnswerFields info = BuildInfoReport(answers_);
        for (std::string_view name : kInventoryFields)
            if (const TAnswerField* f = FindField(info, name)) AddField(std::string(name), FieldValue(*f));
        if (drift_) AddField("clock_drift_s", SignedText(*drift_));
        for (std::string_view name : kEthernetFields)
            if (const TAnswerField* f = FindField(eth_, name)) {
                std::string key = "eth_";
                key += name;
                AddField(std::move(key), FieldValue(*f));
            }
        if (!errors_.empty()) return End(TState::Failed, errors_);
        // With model "M", version "1.2" and a drift of 1, the text reads "M, версия 1.2, часы +1
        // с".
        std::string text = Result().model;
        if (const TField* v = Result().Find("version")) {
            text += ", версия ";
            text += v->value;
        }
        if (drift_) {
            text += ", часы ";
            text += SignedText(*drift_);
            text += " с";
        }
        End(TState::Succeeded, text);
    }

    TNowFn now_;
    std::vector<std::string> plan_;
    std::size_t step_ = 0;
    std::vector<TReportAnswer> answers_;
    TAnswerFields eth_;
    std::optional<int64_t> drift_;
    std::string errors_;
};

// ---- Setting the clock -------------------------------------------------------------------------

class TSetClock final : public TControllerOp {
public:
    // Sets the clock, reads it back, and judges success by the drift between the two.
    explicit TSetClock(TNowFn now) : now_(std::move(now)) {}

private:
    // Sends the PC's current time converted to device time.
    void AfterIdentify() override {
        if (QD243()) return End(TState::Skipped, "у QD2.43 часы этой командой не ставятся");
        Send("set_time", MakeData({DateTimeToDevTime(now_())}));
    }

    void OnAnswer(const TQueryDone& d) override {
        if (d.ErrorCode != 0) return End(TState::Failed, ErrorText(d));
        // A successful set_time is followed by get_time; the read-back is handled by the lines
        // below.
        if (d.CmdName == "set_time") return Send("get_time");
        if (d.Answer.empty()) return End(TState::Failed, "get_time: пустой ответ");
        // Drift is measured against the PC time at read-back, so the exchange's own delay counts
        // toward it.
        const int64_t drift = DriftSeconds(static_cast<uint32_t>(d.Answer[0].Value), now_());
        AddField("time", DevTimeToText("dd-mm-yy hh:mm:ss", static_cast<uint32_t>(d.Answer[0].Value)));
        AddField("clock_drift_s", SignedText(drift));
        std::string text = "часы установлены, расхождение ";
        text += SignedText(drift);
        text += " с";
        // With a tolerance of 2 s, drifts from -2 to +2 succeed and +3 fails. The time and drift
        // fields are recorded either way.
        if (std::llabs(drift) > kClockToleranceS) {
            text = "часы не установились: расхождение ";
            text += SignedText(drift);
            text += " с";
            return End(TState::Failed, text);
        }
        End(TState::Succeeded, text);
    }

    TNowFn now_;
};

// ---- Settings: backup and restore --------------------------------------------------------------

// The settings core runs its own identification; this one only names the row.
class TSettingsOp : public TControllerOp {
protected:
    // Every query the settings runner issues goes through this operation's Send. The runner's
    // progress callback calls Progress, which switches the row to the runner's counts. The
    // runner's end arrives through OnFinished.
    TSettingsOp()
        : runner_([this](const std::string& cmd, const TQDDataArray& args) {
              Send(cmd, args);
              return 0;
          }) {
        runner_.SetFinished([this](const backup::TRunReport& r) { OnFinished(r); });
        runner_.SetProgress([this](const backup::TProgress& p) { Progress(p.done, p.total); });
    }

    // Also tells the runner to stop. Because OwnStop is true, the base class does not end the row;
    // the runner reports the stop through OnFinished.
    void Stop() override {
        TControllerOp::Stop();
        runner_.Stop();
    }
    bool OwnStop() const override { return true; }
    // After identification, every completion goes straight to the runner.
    void OnAnswer(const TQueryDone& d) override { runner_.OnQueryDone(d); }
    virtual void OnFinished(const backup::TRunReport& r) = 0;

    backup::TSettingsRunner runner_;
};

// Bytes of 0x80 and above are kept, so multibyte UTF-8 text such as Cyrillic survives. Letters,
// digits, '-' and '.' are kept and everything else becomes '_'. Leading dots are removed and the
// result is cut to 80 bytes: "..VI8/2" becomes "VI8_2".
std::string SafeName(const std::string& s) {
    std::string out;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || std::isalnum(b) || c == '-' || c == '.') out += c;
        else if (c == ' ' || c == '_') out += '_';
        else out += '_';
    }
    while (!out.empty() && out.front() == '.') out.erase(out.begin());
    return out.substr(0, 80);
}

class TBackup final : public TSettingsOp {
public:
    // An empty nowText leaves the runner's own time text in place.
    TBackup(std::string folder, std::function<std::string()> nowText) : folder_(std::move(folder)) {
        if (nowText) runner_.SetNowText(std::move(nowText));
    }

private:
    // If the runner refuses to start, the row ends Failed; otherwise the runner drives the queries
    // from here on.
    void AfterIdentify() override {
        if (QD243()) return End(TState::Skipped, "у QD2.43 нет копии настроек");
        if (!runner_.StartBackup()) End(TState::Failed, "копия настроек не началась");
    }

    // A stopped backup writes no file. A snapshot with model code 0 or no groups counts as unread,
    // and the row ends with the runner's error or a default text.
    void OnFinished(const backup::TRunReport& r) override {
        if (r.stopped) return End(TState::Stopped, "остановлено, файл не записан");
        if (r.snapshot.controller.code == 0 || r.snapshot.groups.empty())
            return End(TState::Failed, r.error.empty() ? "настройки не прочитаны" : r.error);
        // Named by what was read: the model and serial number from the file's own header.
        const std::string model(ModelName(r.snapshot.controller.code));
        // The serial number from the file's header is used when it is not negative; otherwise the
        // row's identified serial is used.
        const std::string serial =
            r.snapshot.controller.serial >= 0 ? std::to_string(r.snapshot.controller.serial) : Result().serial;
        const std::string base = BackupFileName(model.empty() ? backup::ModelCodeText(r.snapshot.controller.code) : model,
                                                serial);
        namespace fs = std::filesystem;
        fs::path path = fs::path(folder_) / base;
        std::error_code ec;
        // An existing name gets a number before ".json", from 2 upward, trying at most up to 999.
        // If VI8_21018.json exists, the next try is VI8_21018-2.json. A failed existence check
        // counts as not existing.
        for (int n = 2; fs::exists(path, ec) && n < 1000; ++n) {
            std::string name = fs::path(base).stem().string();
            name += '-';
            name += std::to_string(n);
            name += ".json";
            path = fs::path(folder_) / name;
        }
        std::string error;
        // The row's file is set only after a successful save.
        if (!backup::SaveSnapshot(path.string(), r.snapshot, error)) return End(TState::Failed, error);
        Result().file = path.string();
        // The count is taken over every record in every group.
        std::size_t records = 0;
        for (const auto& g : r.snapshot.groups) records += g.records.size();
        std::string text = path.filename().string();
        text += ": записей ";
        text += std::to_string(records);
        // A partial copy is still written to disk, but the row ends Failed with the reason
        // appended.
        if (!r.ok) {
            text += " (неполная копия: ";
            text += r.error.empty() ? "не все группы прочитаны" : r.error;
            text += ')';
            return End(TState::Failed, text);
        }
        End(TState::Succeeded, text);
    }

    std::string folder_;
};

// Writes one snapshot into controllers whose model code equals the snapshot's.
class TRestore final : public TSettingsOp {
public:
    TRestore(std::shared_ptr<const backup::TSnapshot> file, backup::TRestoreOptions options)
        : file_(std::move(file)), options_(std::move(options)) {}

private:
    void AfterIdentify() override {
        // A QD2.43 is always skipped, and so is any model code that differs from the file's. The
        // text names the file's model, or its code when the model has no name.
        if (QD243() || Result().modelCode != file_->controller.code) {
            std::string text = "другая модель (в файле ";
            const std::string_view name = ModelName(file_->controller.code);
            text += name.empty() ? backup::ModelCodeText(file_->controller.code) : std::string(name);
            text += ')';
            return End(TState::Skipped, text);
        }
        // If the runner refuses to start, the row ends Failed; otherwise OnFinished reports the
        // outcome.
        if (!runner_.StartRestore(*file_, options_)) End(TState::Failed, "запись настроек не началась");
    }

    // Counts Written and Unchanged groups and joins the texts of Refused or Failed ones. Every
    // group also becomes a field keyed by the group's key.
    void OnFinished(const backup::TRunReport& r) override {
        std::string text;
        int written = 0, unchanged = 0;
        for (const auto& g : r.groups) {
            if (g.outcome == backup::TGroupOutcome::Written) ++written;
            if (g.outcome == backup::TGroupOutcome::Unchanged) ++unchanged;
            if (g.outcome == backup::TGroupOutcome::Refused || g.outcome == backup::TGroupOutcome::Failed) {
                if (!text.empty()) text += "; ";
                text += g.Text();
            }
            AddField(std::string(backup::GroupInfo(g.id).key), g.Text());
        }
        // A stop takes precedence over group failures, and the text reports how many groups were
        // written before it.
        if (r.stopped) {
            std::string stopped = "остановлено между записями, групп записано: ";
            stopped += std::to_string(written);
            return End(TState::Stopped, stopped);
        }
        // The joined group failures are reported if there are any; otherwise the runner's own
        // error is used.
        if (!r.ok) return End(TState::Failed, !text.empty() ? text : r.error);
        text = "записано групп: ";
        text += std::to_string(written);
        text += ", без изменений: ";
        text += std::to_string(unchanged);
        End(TState::Succeeded, text);
    }

    std::shared_ptr<const backup::TSnapshot> file_;
    backup::TRestoreOptions options_;
};

// ---- New events --------------------------------------------------------------------------------

// Read by ring position from the read position on: nothing is marked as
// read, so a run that fails or is stopped loses no event.
class TReadEvents final : public TControllerOp {
public:
    // `max` caps how many events one run reads.
    explicit TReadEvents(uint32_t max) : max_(max) {}

private:
    void AfterIdentify() override {
        if (QD243()) return End(TState::Skipped, "у QD2.43 нет журнала событий");
        Send("get_events_info");
    }

    void OnAnswer(const TQueryDone& d) override {
        if (d.ErrorCode != 0) return End(TState::Failed, ErrorText(d));
        if (d.CmdName == "get_events_info") {
            // Rejects a missing ring or read position, zero memory (the position wraps modulo
            // memory) and more fresh events than the ring holds.
            const auto ring = app::ReadEventRing(d.Answer);
            const auto from = ring ? app::ReadPosition(*ring) : std::nullopt;
            if (!ring || !from || ring->memory == 0 || ring->fresh > ring->memory)
                return End(TState::Failed, "get_events_info: состояние журнала невозможно");
            memory_ = ring->memory;
            next_ = *from;
            // Reads min(fresh, max) events from the read position: with 50 fresh and a cap of 20,
            // it reads 20 and reports "новых событий: 20 из 50".
            left_ = std::min(ring->fresh, max_);
            fresh_ = ring->fresh;
            return ReadNext();
        }
        // An answer with fewer than two items adds no row, but it still moves the position on and
        // counts against `left_`.
        if (d.Answer.size() >= 2) {
            // As the events tab: the first line of the first item's text is the
            // event as the door list shows it; the second item's text is the raw record.
            const std::string& texts = d.Answer[0].Text;
            char code[16];
            // The low byte of the second item's value is shown in decimal and hex, each
            // zero-padded: 10 becomes "010 0Ah".
            const unsigned c = static_cast<unsigned>(d.Answer[1].Value & 0xFF);
            std::snprintf(code, sizeof code, "%.03u %.02Xh", c, c);
            Result().rows.push_back({{"time", DevTimeToText("dd-mm-yy hh:mm:ss", static_cast<uint32_t>(d.Answer[0].Value))},
                                     {"code", code},
                                     {"event", texts.substr(0, texts.find('\n'))},
                                     {"raw", d.Answer[1].Text}});
        }
        // Wraps around the ring: with memory 100, index 99 is followed by 0.
        next_ = (next_ + 1) % memory_;
        --left_;
        ReadNext();
    }

    // Progress counts rows added, so answers that added no row leave `done` below `total` at the
    // end.
    void ReadNext() {
        Progress(static_cast<int>(Result().rows.size()), static_cast<int>(std::min(fresh_, max_)));
        if (left_ == 0) {
            std::string text = "новых событий: ";
            text += std::to_string(Result().rows.size());
            if (fresh_ > max_) {
                text += " из ";
                text += std::to_string(fresh_);
            }
            return End(TState::Succeeded, text);
        }
        Send("get_event_raw_idx", MakeData({static_cast<int32_t>(next_)}));
    }

    uint32_t max_, memory_ = 0, next_ = 0, left_ = 0, fresh_ = 0;
};

// ---- Keys --------------------------------------------------------------------------------------

class TWriteKeys final : public TControllerOp {
public:
    // A chunk size of 0 is treated as 1.
    TWriteKeys(std::shared_ptr<const TKeyTable> keys, std::size_t chunk)
        : keys_(std::move(keys)), chunk_(chunk == 0 ? 1 : chunk) {}

private:
    // The record form comes from QD2.43 or from the model's capabilities. A model with no form is
    // skipped, and a list that cannot be built ends the row Failed.
    void AfterIdentify() override {
        const TCurrentModel model(Result().modelCode);
        kind_ = QD243() ? TKeyRecordKind::QD243
                        : KeyRecordKindFor([&model](int selector) { return model.Caps(selector); });
        if (kind_ == TKeyRecordKind::None) return End(TState::Skipped, "модель не принимает запись ключей");
        TKeyWriteListResult built = BuildKeyWriteList(*keys_, kind_);
        if (!built.ok) return End(TState::Failed, built.error);
        list_ = std::move(built.list);
        const TKeyRecordKind kind = kind_;
        // The engine is told whether the records are in extended form; the lambda captures the
        // kind by value.
        Engine().SetExtendedKeyRecords([kind] { return kind == TKeyRecordKind::Extended; });
        Next();
    }

    // Sends the next slice of up to chunk_ records: 40 keys with a chunk of 16 go as 16, 16 and 8.
    void Next() {
        Progress(static_cast<int>(sent_), static_cast<int>(list_.size()));
        if (sent_ == list_.size()) {
            std::string text = "записано ключей: ";
            text += std::to_string(sent_);
            return End(TState::Succeeded, text);
        }
        const std::size_t n = std::min(chunk_, list_.size() - sent_);
        auto part = std::make_shared<TKeyWriteList>(list_.begin() + static_cast<std::ptrdiff_t>(sent_),
                                                    list_.begin() + static_cast<std::ptrdiff_t>(sent_ + n));
        // pending_ remembers the size of the chunk in flight, so an error can report an upper
        // bound on what was written.
        pending_ = n;
        SubmitKeys(KeyWriteCommand(kind_), std::move(part));
    }

    // Key writes end between chunks, after the one in flight.
    bool OwnStop() const override { return true; }

    // A chunk reports each key it sent ([sent, count]); its end has no values.
    bool Intermediate(const TQueryDone& d) override {
        // An error-free two-item answer reports progress inside the chunk; its first value is
        // added to the keys already confirmed.
        if (d.ErrorCode != 0 || d.Answer.size() != 2) return false;
        Progress(static_cast<int>(sent_ + d.Answer[0].Value), static_cast<int>(list_.size()));
        return true;
    }

    void OnAnswer(const TQueryDone& d) override {
        // The failed chunk may have been partly written, so the count reported includes all of it
        // as "не более" (at most).
        if (d.ErrorCode != 0) {
            std::string text = ErrorText(d);
            text += "; записано ключей до ошибки: не более ";
            text += std::to_string(sent_ + pending_);
            return End(TState::Failed, text);
        }
        sent_ += pending_;
        pending_ = 0;
        // A stop is acted on only after a whole chunk completes; if that chunk was the last, the
        // row goes on to succeed.
        if (StopAsked() && sent_ < list_.size()) {
            std::string text = "остановлено между ключами: записано ";
            text += std::to_string(sent_);
            text += " из ";
            text += std::to_string(list_.size());
            Progress(static_cast<int>(sent_), static_cast<int>(list_.size()));
            return End(TState::Stopped, text);
        }
        Next();
    }

    std::shared_ptr<const TKeyTable> keys_;
    std::size_t chunk_;
    TKeyRecordKind kind_ = TKeyRecordKind::None;
    TQDDataArray list_;
    std::size_t sent_ = 0, pending_ = 0;
};

// ---- Firmware ----------------------------------------------------------------------------------

class TFirmware final : public TControllerOp {
public:
    TFirmware(std::string path, std::string signature) : path_(std::move(path)), signature_(std::move(signature)) {}

private:
    void AfterIdentify() override {
        // The family value -2 marks QD2.43; a model whose capability lookup yields -2 is skipped
        // the same way.
        const int family = QD243() ? -2 : ModelCapsFor(Result().modelCode, cap_Family);
        if (family == -2) return End(TState::Skipped, "в QD2.43 файл прошивки не загружается");
        if (!SignatureMatchesFamily(signature_, family)) {
            std::string text = "образ прошивки не для модели ";
            text += Result().model.empty() ? backup::ModelCodeText(Result().modelCode) : Result().model;
            return End(TState::Skipped, text);
        }
        // fw_prepare carries the default block size in its first tag.
        TQDDataArray tags(1);
        tags[0].Value = kFirmwareBlockSize;
        Send("fw_prepare", {}, tags);
    }

    // Every call in this class passes tags, and this overload routes them through SendTagged.
    void Send(std::string_view cmd, const TQDDataArray& args, const TQDDataArray& tags) {
        // The firmware commands carry their block size and image in the tags.
        SendTagged(cmd, args, tags);
    }

    bool OwnStop() const override { return true; }

    // Each fw_write progress report carries the bytes or blocks done as its first value and the
    // total as its second.
    bool Intermediate(const TQueryDone& d) override {
        if (d.ErrorCode != 0 || d.CmdName != "fw_write" || d.Answer.size() < 2) return false;
        Progress(static_cast<int>(d.Answer[0].Value), static_cast<int>(d.Answer[1].Value));
        return true;
    }

    void OnAnswer(const TQueryDone& d) override {
        if (d.ErrorCode != 0) return End(TState::Failed, ErrorText(d));
        if (d.CmdName == "fw_prepare") {
            if (StopAsked()) return End(TState::Stopped, "остановлено до загрузки");
            TQDDataArray tags(2);
            // The block size comes from fw_prepare's first tag, or the default when there are no
            // tags; the second tag carries the image path.
            tags[0].Value = d.Tags.empty() ? kFirmwareBlockSize : d.Tags[0].Value;
            tags[1].Text = path_;
            return Send("fw_write", {}, tags);
        }
        if (d.CmdName == "fw_write") {
            // Loaded but not started: the controller keeps its old firmware.
            if (StopAsked()) return End(TState::Stopped, "остановлено до fw_update: новая прошивка не запущена");
            // fw_update is sent with a one-item argument array and no tags.
            return Send("fw_update", TQDDataArray(1), {});
        }
        // Any error-free completion other than fw_prepare or fw_write is fw_update's, which means
        // the update has started.
        End(TState::Succeeded, "обновление запущено");
    }

    std::string path_, signature_;
};

}  // namespace

// Each factory returns an operation that is not yet attached; the runner must call Attach before
// Start.
std::unique_ptr<TControllerOp> MakeFirmware(std::string imagePath, std::string signature) {
    return std::make_unique<TFirmware>(std::move(imagePath), std::move(signature));
}

std::unique_ptr<TControllerOp> MakeWriteKeys(std::shared_ptr<const TKeyTable> keys, std::size_t chunk) {
    return std::make_unique<TWriteKeys>(std::move(keys), chunk);
}

std::unique_ptr<TControllerOp> MakeInventory(TNowFn now) { return std::make_unique<TInventory>(std::move(now)); }
std::unique_ptr<TControllerOp> MakeSetClock(TNowFn now) { return std::make_unique<TSetClock>(std::move(now)); }
std::unique_ptr<TControllerOp> MakeBackup(std::string folder, std::function<std::string()> nowText) {
    return std::make_unique<TBackup>(std::move(folder), std::move(nowText));
}
std::unique_ptr<TControllerOp> MakeRestore(std::shared_ptr<const backup::TSnapshot> file,
                                           backup::TRestoreOptions options) {
    return std::make_unique<TRestore>(std::move(file), std::move(options));
}
std::unique_ptr<TControllerOp> MakeReadEvents(uint32_t maxEvents) { return std::make_unique<TReadEvents>(maxEvents); }

std::string BackupFileName(const std::string& model, const std::string& serial) {
    // "VI8 (с 13.10.2020)": the model's short name is its first word.
    std::string shortModel = model.substr(0, model.find(' '));
    // An empty model name becomes "controller" and an empty serial becomes "no-serial": both empty
    // give "controller_no-serial.json".
    std::string name = SafeName(shortModel.empty() ? std::string("controller") : shortModel);
    name += '_';
    name += SafeName(serial.empty() ? std::string("no-serial") : serial);
    name += ".json";
    return name;
}

// ---- CSV ---------------------------------------------------------------------------------------

namespace {

// A cell is quoted only when it contains a comma, a quote, CR or LF; inner quotes are doubled, so
// a"b becomes "a""b".
void CsvCell(std::string& out, std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += v;
        return;
    }
    out += '"';
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Each line ends with CRLF.
void CsvLine(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ',';
        CsvCell(out, cells[i]);
    }
    out += "\r\n";
}

}  // namespace

// The extra columns are the union of every row's field names in first-met order, with the set used
// to drop duplicates. A row lacking a field gets an empty cell.
std::string ResultsCsv(const std::vector<TControllerResult>& results) {
    std::vector<std::string> names;
    std::set<std::string> known;
    for (const auto& r : results)
        for (const auto& f : r.fields)
            if (known.insert(f.name).second) names.push_back(f.name);
    std::vector<std::string> head = {"channel", "address", "model", "serial", "state", "result"};
    head.insert(head.end(), names.begin(), names.end());
    std::string out;
    CsvLine(out, head);
    for (const auto& r : results) {
        std::string channel = r.target.ChannelKey();
        std::vector<std::string> cells = {channel, r.target.addrText, r.model, r.serial,
                                          std::string(StateKey(r.state)), r.text};
        for (const auto& n : names) {
            const TField* f = r.Find(n);
            cells.push_back(f ? f->value : std::string());
        }
        CsvLine(out, cells);
    }
    return out;
}

// One line per event. The row's fields are written in their stored order (time, code, event, raw),
// which must match the header.
std::string EventsCsv(const std::vector<TControllerResult>& results) {
    std::string out;
    CsvLine(out, {"controller", "model", "serial", "time", "code", "event", "raw"});
    for (const auto& r : results)
        for (const auto& row : r.rows) {
            std::vector<std::string> cells = {r.target.Text(), r.model, r.serial};
            for (const auto& f : row) cells.push_back(f.value);
            CsvLine(out, cells);
        }
    return out;
}

}  // namespace qd::batch
