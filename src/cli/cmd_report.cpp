// info and status: the status tab's refresh chain run once, its answers
// turned into the tab's texts by the same decoders and answer names the
// window uses, printed as name=value lines or one JSON object.
//
// The chain is strictly sequential, as in the window: each step is sent when
// the previous one has finished, and what follows "get_version" depends on
// the model it names. A step that fails is reported and left out; the rest
// of the chain still runs, and the exit status is 1. Only a failed
// identification ends the chain: what follows depends on the model.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <algorithm>
#include <deque>
#include <string>

#include "cli/channel_session.h"
#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "cli/json_out.h"
#include "device/qd_device_report.h"
#include "device/qd_model.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

constexpr int kReportGroup = 2;  // as the status tab's queries

enum class TReport { Info, Status };

struct TStep {
    std::string cmd;
    qd::TQDDataArray args;
};

struct TStepError {
    std::string cmd;
    int error = 0;
    std::string text;
};

class TReportRun {
public:
    TReportRun(const TCliOptions& o, TReport report)
        : o_(o), report_(report), session_(o, [this](const qd::TQueryDone& d) { OnDone(d); }) {}

    int Run() {
        const int status = session_.Run([this] { Start(); });
        if (status != 0) return status;
        if (channelLost_) return 1;
        Print();
        return errors_.empty() ? 0 : 1;
    }

private:
    bool QD243() { return Engine().GetAddress() < 0; }

    void Start() {
        if (QD243()) {
            // The QD2.43 speaks its own commands; its status tab shows no grids.
            if (report_ == TReport::Info)
                plan_ = {{"QD243_get_version", {}},
                         {"QD243_get_time", qd::MakeData({int32_t{2}})},
                         {"QD243_get_mode", qd::MakeData({int32_t{3}})}};
        } else if (report_ == TReport::Info) {
            plan_ = {{"get_time", {}}, {"get_version", {}}, {"get_fw_id", {}}, {"get_status_arm", {}}, {"get_adc", {}}};
        } else {
            plan_ = {{"get_version", {}}, {"get_status_arm", {}}, {"get_adc", {}}};
        }
        SubmitNext();
    }

    // After the model is known, the status chain adds what the model has.
    void PlanForModel() {
        if (report_ != TReport::Status) return;
        const qd::TCurrentModel model(modelCode_);
        if (model.Caps(qd::cap_AccessDirections) != 0) {
            const int readers = std::max(2, model.Caps(qd::cap_Readers));
            for (int r = 1; r <= readers; ++r) plan_.push_back({"get_reader_st", qd::MakeData({int32_t{r}})});
        }
        if (model.Caps(qd::cap_Zones) != 0) plan_.push_back({"get_st_zones", {}});
        if (model.Caps(qd::cap_AccessDirections) != 0) plan_.push_back({"get_status_doors", {}});
    }

    void OnDone(const qd::TQueryDone& d) {
        if (!d.Done || stopped_) return;
        if (d.Group == -1) {
            session_.LogLineError(d.ErrorCode, d.Address);
            return;
        }
        if (!active_) {  // a late answer: its step has ended
            std::string line = "late answer to ";
            line += d.CmdName;
            line += ", its exchange had ended";
            session_.DebugLog(line);
            return;
        }
        active_ = false;
        if (d.ErrorCode == qd::qderr_CannelNotOpened && !Engine().IsChannelOpen()) {
            StopChannelLost();
            return;
        }
        if (sender_.empty()) sender_ = d.Sender;
        if (d.ErrorCode != 0) {
            errors_.push_back({d.CmdName, d.ErrorCode, qd::DoneErrorText(d)});
            // Without the controller's identity the rest would be read for an unknown model.
            if (d.CmdName == "get_version" || d.CmdName == "QD243_get_version") plan_.clear();
        } else {
            answers_.push_back({d.CmdName, d.Args, d.Answer});
            if (d.CmdName == "get_version") {
                modelCode_ = qd::ModelCodeOfVersion(d.Answer);
                PlanForModel();
            }
        }
        QTimer::singleShot(0, [this] { SubmitNext(); });  // outside the engine's call
    }

    void SubmitNext() {
        if (stopped_) return;
        if (plan_.empty()) {
            TChannelSession::Quit();
            return;
        }
        const TStep step = plan_.front();
        plan_.pop_front();
        active_ = true;
        const int result = Engine().SubmitQuery(step.cmd, kReportGroup, step.args);
        if (active_ && !Engine().IsBusy() && Engine().QueueSize() == 0) {
            // Neither started nor queued: nothing will complete this step.
            active_ = false;
            errors_.push_back({step.cmd, result != 0 ? result : qd::qderr_CannelNotOpened,
                               qd::QueryErrorText(result != 0 ? result : qd::qderr_CannelNotOpened)});
            if (!Engine().IsChannelOpen()) {
                StopChannelLost();
                return;
            }
            QTimer::singleShot(0, [this] { SubmitNext(); });
        }
    }

    // Every step left would fail the same way: say it once and stop.
    void StopChannelLost() {
        stopped_ = true;
        channelLost_ = true;
        std::string message = "the channel was lost (";
        message += qd::QueryErrorText(qd::qderr_CannelNotOpened);
        message += ')';
        Fail(message);
        TChannelSession::Quit();
    }

    void Print() {
        for (const TStepError& e : errors_) {
            std::string message = e.cmd;
            message += ": error ";
            message += std::to_string(e.error);
            message += " (";
            message += e.text;
            message += ')';
            Fail(message);
        }
        const std::string text = o_.json ? Json() : Readable();
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }

    std::string Readable() {
        std::string out;
        auto lines = [&out](const qd::TAnswerFields& fields, const std::string& prefix) {
            for (const qd::TAnswerField& f : fields) {
                out += FieldLine(f, prefix);
                out += '\n';
            }
        };
        if (report_ == TReport::Info) {
            lines(qd::BuildInfoReport(answers_), {});
            return out;
        }
        const qd::TStatusReport r = qd::BuildStatusReport(answers_, modelCode_);
        lines(r.controller, {});
        auto rows = [&lines](const std::vector<qd::TReportRow>& list, const char* kind) {
            for (const qd::TReportRow& row : list) {
                std::string prefix = kind;
                prefix += std::to_string(row.number);
                prefix += '_';
                lines(row.fields, prefix);
            }
        };
        rows(r.loops, "loop");
        rows(r.zones, "zone");
        rows(r.doors, "door");
        rows(r.readers, "reader");
        return out;
    }

    std::string JsonErrors() {
        std::string out = "[";
        for (const TStepError& e : errors_) {
            if (out.size() > 1) out += ',';
            out += TJsonObject().Str("cmd", e.cmd).Int("error", e.error).Str("error_text", e.text).Close();
        }
        out += ']';
        return out;
    }

    static std::string JsonRows(const std::vector<qd::TReportRow>& rows) {
        std::string out = "[";
        for (const qd::TReportRow& row : rows) {
            if (out.size() > 1) out += ',';
            out += TJsonObject().Int("number", row.number).Raw("fields", JsonFields(row.fields)).Close();
        }
        out += ']';
        return out;
    }

    std::string Json() {
        TJsonObject o;
        o.Str("report", report_ == TReport::Info ? "info" : "status")
            .Int("address", Engine().GetAddress())
            .Str("sender", sender_);
        if (report_ == TReport::Info) {
            o.Raw("fields", JsonFields(qd::BuildInfoReport(answers_)));
        } else {
            const qd::TStatusReport r = qd::BuildStatusReport(answers_, modelCode_);
            o.Raw("fields", JsonFields(r.controller))
                .Raw("loops", JsonRows(r.loops))
                .Raw("zones", JsonRows(r.zones))
                .Raw("doors", JsonRows(r.doors))
                .Raw("readers", JsonRows(r.readers));
        }
        o.Raw("errors", JsonErrors());
        std::string out = o.Close();
        out += '\n';
        return out;
    }

    qd::TQDEngine& Engine() { return session_.Engine(); }

    const TCliOptions& o_;
    TReport report_;
    TChannelSession session_;
    std::deque<TStep> plan_;
    std::vector<qd::TReportAnswer> answers_;
    std::vector<TStepError> errors_;
    std::string sender_;
    uint16_t modelCode_ = 0;
    bool active_ = false;
    bool stopped_ = false;
    bool channelLost_ = false;
};

int RunReport(const TArgs& args, TReport report) {
    const TCliOptions o = ParseCliOptions(kCmdReport, args);
    if (!o.error.empty()) return UsageError(o.error);
    int argc = 1;
    char name[] = "zelvarprog-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TReportRun run(o, report);
    return run.Run();
}

}  // namespace

int RunInfo(const TArgs& args) { return RunReport(args, TReport::Info); }
int RunStatus(const TArgs& args) { return RunReport(args, TReport::Status); }

}  // namespace cli
