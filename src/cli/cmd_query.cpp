// Query mode: opens one channel, runs the command lines through the query
// engine one after another and reports every completion (line errors
// included), then optionally keeps listening for late answers.
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "channels/qd_d2xx.h"
#include "channels/qd_d2xx_lib.h"
#include "channels/qd_log.h"
#include "channels/qd_pacing.h"
#include "channels/qd_serial.h"
#include "channels/qd_udp.h"
#include "cli/cli_commands.h"
#include "cli/json_out.h"
#include "cli/query_options.h"
#include "device/qd_answer_texts.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_engine.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

constexpr int kLineGroup = 1;  // plain commands

struct StderrDebugView : qd::IDebugLogView {
    void AppendDebugLine(const std::string& line) override {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
};

std::string ErrorText(int code) { return code == 0 ? std::string() : qd::QueryErrorText(code); }

std::string JsonCompletion(const qd::TQueryDone& d) {
    return JsonObject()
        .Bool("done", d.Done)
        .Str("cmd", d.CmdName)
        .Int("error", d.ErrorCode)
        .Str("error_text", ErrorText(d.ErrorCode))
        .Int("group", d.Group)
        .Int("address", d.Address)
        .Str("sender", d.Sender)
        .Str("query", d.QueryText)
        .Raw("answer", JsonValues(d.Answer))
        .Raw("args", JsonValues(d.Args))
        .Raw("tags", JsonValues(d.Tags))
        .Close();
}

std::string ReadableCompletion(const qd::TQueryDone& d) {
    std::string out = d.Group == -1 ? std::string("line error") : d.CmdName;
    out += d.ErrorCode == 0 ? ": OK" : ": error " + std::to_string(d.ErrorCode) + " (" +
                                           qd::QueryErrorText(d.ErrorCode) + ")";
    if (!d.Sender.empty()) out += " from " + d.Sender;
    if (!d.QueryText.empty()) out += "\n  query: " + d.QueryText;
    if (!d.Answer.empty()) out += "\n  answer: " + qd::DataToText(d.Answer);
    for (std::size_t i = 0; i < d.Answer.size(); ++i) {
        const auto& v = d.Answer[i];
        for (const auto& t : v.Texts) out += "\n  [" + std::to_string(i) + "] " + t;
    }
    return out;
}

// A host name becomes its first IPv4 address; dotted addresses stay.
std::string ResolveHost(const std::string& host) {
    QHostAddress direct;
    if (direct.setAddress(QString::fromStdString(host)) &&
        direct.protocol() == QAbstractSocket::IPv4Protocol)
        return host;
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString().toStdString();
    return {};
}

class QueryRun {
public:
    explicit QueryRun(const QueryOptions& o)
        : o_(o), engine_(clock_, [this](const qd::TQueryDone& d) { OnDone(d); }) {
        log_.AttachDebugView(&debugView_);
        log_.SetTraceFrames(o.trace);
        engine_.SetDebugLog([this](const std::string& s) { log_.DebugLog(s); });
        engine_.SetSearchLog([this](const std::string& s) { log_.DebugLog(s); });
        engine_.SetAnswerDecoders(qd::ApplyAnswerDecoders);
    }

    int Run() {
        std::string why;
        if (!MakeChannel(why)) return Fail(why);
        if (!o_.addrText.empty() && engine_.SetAddress(o_.addrText) != qd::qderr_OK)
            return UsageError("--addr: \"" + o_.addrText + "\" is not a controller address");
        if (o_.retries) engine_.SetRetries(*o_.retries);
        if (o_.cipher) {
            engine_.SetCipherTable(o_.cipher);
            engine_.SetEncryption(true);
        }
        engine_.SetChannel(channel_);
        if (!engine_.OpenChannel(true, &why)) return Fail("cannot open the channel: " + why);

        qd::TPollerThread poller(engine_);
        poller.Start();
        QTimer::singleShot(0, [this] { SubmitNext(); });
        QCoreApplication::exec();
        poller.Stop();
        engine_.WaitIdle(0);
        engine_.CloseChannel();
        engine_.SetChannel(nullptr);
        return failed_ ? 1 : 0;
    }

private:
    static int Fail(const std::string& message) {
        std::fprintf(stderr, "zelvarprog-cli: %s\n", message.c_str());
        return 1;
    }

    bool MakeChannel(std::string& why) {
        switch (o_.channel) {
            case ChannelChoice::Udp: {
                const std::string ip = ResolveHost(o_.udpHost);
                if (ip.empty()) {
                    why = "cannot resolve the host " + o_.udpHost;
                    return false;
                }
                udp_.SetIpParams(ip, o_.udpPort, o_.bind.empty() ? qd::kBindAutomatic : o_.bind);
                udp_.SetLog(&log_);
                channel_ = &udp_;
                return true;
            }
            case ChannelChoice::Serial:
                serial_.SetComParams(o_.serialPath, o_.baud);
                serial_.SetLog(&log_);
                channel_ = &serial_;
                return true;
            case ChannelChoice::D2xx:
                if (!d2xxLib_.LoadD2xx()) {
                    why = "cannot load the D2XX library " + d2xxLib_.FileName() + ": " + d2xxLib_.LoadError();
                    return false;
                }
                d2xx_ = std::make_unique<qd::TD2xxChannel>(d2xxLib_);
                d2xx_->SetD2xxParams(o_.d2xxLocation, o_.baud);
                d2xx_->SetLog(&log_);
                channel_ = d2xx_.get();
                return true;
            case ChannelChoice::None: break;
        }
        why = "no channel";
        return false;
    }

    void Print(const qd::TQueryDone& d) {
        const std::string text = o_.json ? JsonCompletion(d) : ReadableCompletion(d);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

    void OnDone(const qd::TQueryDone& d) {
        if (!d.Done) return;
        Print(d);
        if (d.Group == -1 || !lineActive_) return;  // a line error, or a late answer
        if (engine_.IsBusy()) return;                // a transfer goes on
        EndLine(d.ErrorCode);
    }

    void EndLine(int error) {
        lineActive_ = false;
        if (error != 0) failed_ = true;
        QTimer::singleShot(0, [this] { SubmitNext(); });  // outside the engine's call
    }

    void SubmitNext() {
        if (next_ >= o_.lines.size()) {
            if (o_.listenMs > 0) QTimer::singleShot(o_.listenMs, [] { QCoreApplication::quit(); });
            else QCoreApplication::quit();
            return;
        }
        const std::string& line = o_.lines[next_++];
        lineActive_ = true;
        try {
            engine_.SubmitCommandLine(line, kLineGroup);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zelvarprog-cli: \"%s\": %s\n", line.c_str(), e.what());
            EndLine(1);
            return;
        }
        // Accepted but neither started nor queued: the channel has gone.
        if (lineActive_ && !engine_.IsBusy() && engine_.QueueSize() == 0) {
            std::fprintf(stderr, "zelvarprog-cli: \"%s\": %s\n", line.c_str(),
                         qd::QueryErrorText(qd::qderr_CannelNotOpened).c_str());
            EndLine(qd::qderr_CannelNotOpened);
        }
    }

    const QueryOptions& o_;
    qd::TLogSinks log_;
    StderrDebugView debugView_;
    qd::TSteadyClock clock_;
    qd::TUdpChannel udp_;
    qd::TSerialChannel serial_;
    qd::TD2xxLibrary d2xxLib_;
    std::unique_ptr<qd::TD2xxChannel> d2xx_;
    qd::IChannel* channel_ = nullptr;
    qd::TQDEngine engine_;
    std::size_t next_ = 0;
    bool lineActive_ = false;
    bool failed_ = false;
};

}  // namespace

int RunQueries(const Args& args) {
    const QueryOptions o = ParseQueryOptions(args);
    if (!o.error.empty()) return UsageError(o.error);
    int argc = 1;
    char name[] = "zelvarprog-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QueryRun run(o);
    return run.Run();
}

}  // namespace cli
