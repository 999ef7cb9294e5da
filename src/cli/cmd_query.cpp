// Query mode: opens one channel, runs the command lines through the query
// engine one after another and prints one result for each (and one for each
// line error the engine reports), then optionally keeps listening.
//
// An answer that arrives after its exchange has ended (a retry answered
// twice, a second controller answering a multicast request, a slow
// controller after the time-out) is not a result of any line: it goes to the
// debug output, or, while listening, is printed marked late.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "cli/channel_session.h"
#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "cli/json_out.h"
#include "device/qd_answer_fields.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

constexpr int kLineGroup = 1;  // plain commands

std::string ReadableCompletion(const qd::TQueryDone& d, bool late) {
    // A name that is no command is the user's input: it comes back cut short.
    const bool unknown = d.ErrorCode == qd::qderr_CmdUnknown;
    std::string out = d.Group == -1 ? std::string("line error") : unknown ? Cut(d.CmdName) : d.CmdName;
    if (late) out += " (late answer)";
    out += d.ErrorCode == 0
               ? ": OK"
               : ": error " + std::to_string(d.ErrorCode) + " (" + qd::DoneErrorText(d) + ")";
    if (!d.Sender.empty()) out += " from " + d.Sender;
    if (!d.QueryText.empty()) out += "\n  query: " + (unknown ? Cut(d.QueryText) : d.QueryText);
    if (!d.Answer.empty()) out += "\n  answer: " + qd::DataToText(d.Answer);
    // A command with named answer items shows them one per line; the others
    // show the decoders' texts by position.
    if (d.ErrorCode == 0) {
        if (auto fields = qd::NameAnswerFields(d.CmdName, d.Answer)) {
            for (const qd::TAnswerField& f : *fields) {
                out += "\n  ";
                out += FieldLine(f);
            }
            return out;
        }
    }
    for (std::size_t i = 0; i < d.Answer.size(); ++i) {
        const auto& v = d.Answer[i];
        for (const auto& t : v.Texts) out += "\n  [" + std::to_string(i) + "] " + t;
    }
    return out;
}

class TQueryRun {
public:
    explicit TQueryRun(const TCliOptions& o)
        : o_(o), session_(o, [this](const qd::TQueryDone& d) { OnDone(d); }) {}

    int Run() {
        const int status = session_.Run([this] { SubmitNext(); });
        if (status != 0) return status;
        return failed_ ? 1 : 0;
    }

private:
    void Print(const qd::TQueryDone& d, bool late = false) {
        const std::string text = o_.json ? JsonCompletion(d, late) : ReadableCompletion(d, late);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

    void OnDone(const qd::TQueryDone& d) {
        if (!d.Done || stopped_) return;
        if (d.Group == -1) {  // a line error: reported as it comes
            Print(d);
            return;
        }
        if (!lineActive_) {
            ReportLate(d);
            return;
        }
        if (Engine().IsBusy()) return;  // a multi-frame transfer goes on
        Print(d);
        if (d.ErrorCode == qd::qderr_CannelNotOpened && !Engine().IsChannelOpen()) {
            lineActive_ = false;
            StopChannelLost();
            return;
        }
        timeouts_ = d.ErrorCode == qd::qderr_COMMTimeout ? timeouts_ + 1 : 0;
        if (o_.maxTimeouts > 0 && timeouts_ >= o_.maxTimeouts) {
            lineActive_ = false;
            StopSilent(d.Address);
            return;
        }
        EndLine(d.ErrorCode);
    }

    void ReportLate(const qd::TQueryDone& d) {
        if (listening_ || o_.listenMs > 0) {
            Print(d, true);
            return;
        }
        session_.DebugLog("late answer to " + d.CmdName + (d.Sender.empty() ? "" : " from " + d.Sender) +
                          ", its exchange had ended; not a result: " + qd::DataToText(d.Answer));
    }

    void EndLine(int error) {
        lineActive_ = false;
        if (error != 0) failed_ = true;
        QTimer::singleShot(0, [this] { SubmitNext(); });  // outside the engine's call
    }

    // The channel went away: every line left would fail the same way, so
    // say it once and stop.
    void StopChannelLost() {
        stopped_ = true;
        failed_ = true;
        const std::size_t left = o_.words.size() - next_;
        std::string message = "the channel was lost (" + qd::QueryErrorText(qd::qderr_CannelNotOpened) + ")";
        if (left > 0) message += "; " + std::to_string(left) + " command line(s) not run";
        Fail(message);
        TChannelSession::Quit();
    }

    // A controller that left several lines in a row unanswered is not coming
    // back within this run: each further line would only cost its time-out.
    void StopSilent(int address) {
        stopped_ = true;
        failed_ = true;
        char addr[16];
        if (address >= 0)
            std::snprintf(addr, sizeof addr, "%04X", static_cast<unsigned>(address));
        else
            std::snprintf(addr, sizeof addr, "%02X", static_cast<unsigned>(-static_cast<int64_t>(address)));
        std::string message = "the controller ";
        message += addr;
        message += " on ";
        message += ChannelText();
        message += " did not answer ";
        message += std::to_string(timeouts_);
        message += " command line(s) in a row; ";
        message += std::to_string(o_.words.size() - next_);
        message += " command line(s) not run";
        Fail(message);
        TChannelSession::Quit();
    }

    std::string ChannelText() const {
        std::string text;
        switch (o_.channel) {
            case TChannelChoice::Udp:
                text += o_.udpHost;
                text += ':';
                text += o_.udpPort;
                break;
            case TChannelChoice::Serial: text += Quoted(o_.serialPath); break;
            case TChannelChoice::D2xx:
                text += "D2XX ";
                text += std::to_string(o_.d2xxLocation);
                break;
            case TChannelChoice::None: text += "no channel"; break;
        }
        return text;
    }

    void SubmitNext() {
        if (stopped_) return;
        if (next_ >= o_.words.size()) {
            if (o_.listenMs > 0) {
                listening_ = true;
                QTimer::singleShot(o_.listenMs, [] { TChannelSession::Quit(); });
            } else {
                TChannelSession::Quit();
            }
            return;
        }
        const std::string& line = o_.words[next_++];
        lineActive_ = true;
        int result = 0;
        try {
            result = Engine().SubmitCommandLine(line, kLineGroup);
        } catch (const std::exception& e) {
            // Nothing was sent: the line does not read.
            Fail(Quoted(line) + ": " + Brief(e.what()));
            EndLine(1);
            return;
        }
        // Accepted but neither started nor queued: the channel has gone.
        if (lineActive_ && !Engine().IsBusy() && Engine().QueueSize() == 0) {
            if (result == qd::qderr_CannelNotOpened || !Engine().IsChannelOpen()) {
                --next_;  // this line did not run either
                lineActive_ = false;
                StopChannelLost();
                return;
            }
            Fail(Quoted(line) + ": " + qd::QueryErrorText(result != 0 ? result : qd::qderr_CannelNotOpened));
            EndLine(result != 0 ? result : 1);
        }
    }

    qd::TQDEngine& Engine() { return session_.Engine(); }

    const TCliOptions& o_;
    TChannelSession session_;
    std::size_t next_ = 0;
    bool lineActive_ = false;
    bool listening_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    int timeouts_ = 0;  // command lines in a row ended by a time-out
};

}  // namespace

int RunQueries(const TArgs& args) {
    const TCliOptions o = ParseCliOptions(kCmdQuery, args);
    if (!o.error.empty()) return UsageError(o.error);
    int argc = 1;
    char name[] = "zelvarprog-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TQueryRun run(o);
    return run.Run();
}

}  // namespace cli
