// One channel and the query engine on it, as the sub-commands that talk to
// a controller use them: the channel built from the options, the engine's
// address, retries and encryption set, a pacing thread, and Qt's event loop
// running until the sub-command quits it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channels/qd_d2xx.h"
#include "channels/qd_d2xx_lib.h"
#include "channels/qd_log.h"
#include "channels/qd_pacing.h"
#include "channels/qd_serial.h"
#include "channels/qd_udp.h"
#include "cli/cli_options.h"
#include "protocol/qd_engine.h"

namespace cli {

class TChannelSession {
public:
    TChannelSession(const TCliOptions& o, qd::TQueryDoneFn onDone);
    ~TChannelSession();
    TChannelSession(const TChannelSession&) = delete;
    TChannelSession& operator=(const TChannelSession&) = delete;

    // Opens the channel and runs the event loop, with `start` called from
    // the loop once, until Quit(). Returns 0 when the loop ran, 1 or 2 (the
    // message printed) when the channel could not be set up.
    int Run(const std::function<void()>& start);
    static void Quit();

    qd::TQDEngine& Engine() { return engine_; }
    void DebugLog(const std::string& line) { log_.DebugLog(line); }
    // A frame the engine threw away (a damaged answer, group -1) in the debug log:
    // the exchange retries, so it is no failure of the step.
    void LogLineError(int errorCode, int address);

private:
    struct TStderrDebugView : qd::IDebugLogView {
        void AppendDebugLine(const std::string& line) override;
    };

    bool MakeChannel(std::string& why);

    const TCliOptions& o_;
    qd::TLogSinks log_;
    TStderrDebugView debugView_;
    qd::TSteadyClock clock_;
    qd::TUdpChannel udp_;
    qd::TSerialChannel serial_;
    qd::TD2xxLibrary d2xxLib_;
    std::unique_ptr<qd::TD2xxChannel> d2xx_;
    qd::IChannel* channel_ = nullptr;
    qd::TQDEngine engine_;
    std::string channelKey_;    // names the channel in the sequence file
    std::string sequenceFile_;  // empty: no folder to keep it in
    bool opened_ = false;
};

}  // namespace cli
