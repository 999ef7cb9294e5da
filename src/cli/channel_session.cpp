/*
 * Runs one command-line session. It builds the chosen channel (UDP, serial or D2XX) from the
 * options, gives it to the protocol engine and opens it, then runs the Qt event loop with a poller
 * thread until Quit() ends it. Debug lines go through the log to stderr. For each channel key the
 * engine's last sequence byte is kept in a file, and the next run starts from a random byte that
 * avoids it. The destructor waits for the engine, saves the byte only if the channel was opened,
 * then closes and detaches the channel.
 */
#include "cli/channel_session.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/stat.h>

#include "base/sequence_memory.h"

#include "cli/cli_text.h"
#include "device/qd_answer_texts.h"
#include "device/qd_firmware.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

// Where the last sequence byte of each channel is kept: the user's runtime
// folder, or the cache folder where there is none. Empty when neither exists.
std::string SequenceFile() {
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) folder = runtime;
    struct stat st {};
    // XDG_RUNTIME_DIR is used only when it is set, non-empty and names an existing directory; the
    // cache location must pass the same test.
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    folder += "/zelvarprog-cli.sequence";
    return folder;
}

uint8_t RandomByte() {
    std::random_device device;
    // The low eight bits of one random_device draw.
    return static_cast<uint8_t>(device() & 0xFF);
}

}  // namespace

void TChannelSession::TStderrDebugView::AppendDebugLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

TChannelSession::TChannelSession(const TCliOptions& o, qd::TQueryDoneFn onDone)
    : o_(o), engine_(clock_, std::move(onDone)) {
    log_.AttachDebugView(&debugView_);
    log_.SetTraceFrames(o.trace);
    // The engine's own lines may quote what the user gave: cut short.
    engine_.SetDebugLog([this](const std::string& s) { log_.DebugLog(Brief(s)); });
    // Search lines are logged whole, unlike the engine's debug lines.
    engine_.SetSearchLog([this](const std::string& s) { log_.DebugLog(s); });
    engine_.SetAnswerDecoders(qd::ApplyAnswerDecoders);
    engine_.SetFirmwareTransfer(
        std::make_shared<qd::TFirmwareTransfer>([this](const std::string& s) { log_.DebugLog(s); }));
}

TChannelSession::~TChannelSession() {
    engine_.WaitIdle(0);
    // Nothing is written when the open failed or no folder was found.
    if (opened_ && !sequenceFile_.empty()) {
        // The next run on this channel must not start on this run's last byte.
        // A file that cannot be written costs that protection, never the run.
        std::string error;
        if (!qd::RememberSequence(sequenceFile_, channelKey_, engine_.Sequence(), error) && o_.trace)
            log_.DebugLog(error);
    }
    // The channel is closed while the engine still holds it, and only then detached.
    engine_.CloseChannel();
    engine_.SetChannel(nullptr);
}

int TChannelSession::Run(const std::function<void()>& start) {
    std::string why;
    if (!MakeChannel(why)) return Fail(why);
    if (!o_.addrText.empty() && engine_.SetAddress(o_.addrText) != qd::qderr_OK)
        return UsageError("--addr: " + Quoted(o_.addrText) + " is not a controller address");
    // Cipher, retries and address are set before the channel is attached and opened.
    if (o_.retries) engine_.SetRetries(*o_.retries);
    if (o_.cipher) {
        engine_.SetCipherTable(o_.cipher);
        engine_.SetEncryption(true);
    }
    engine_.SetChannel(channel_);
    sequenceFile_ = SequenceFile();
    if (!sequenceFile_.empty()) {
        const std::optional<uint8_t> last = qd::LastSequence(sequenceFile_, channelKey_);
        // The stored byte is captured once; each call draws a fresh random byte and lets
        // StartAvoiding steer it away from that byte.
        engine_.SetSequenceSource([last] { return qd::StartAvoiding(RandomByte(), last); });
    }
    if (!engine_.OpenChannel(true, &why)) {
        std::string message = "cannot open the channel: ";
        message += Brief(why);
        // As the window does: a port refused for want of permission says how to get it.
        if (channel_ == &serial_ && qd::IsPermissionRefusal(serial_.LastStatus())) {
            message += "\nzelvarprog-cli: ";
            message += qd::kSerialPermissionAdvice;
        }
        return Fail(message);
    }

    // Set only after a successful open, so that the destructor saves the sequence only for a run
    // that really used the channel.
    opened_ = true;
    qd::TPollerThread poller(engine_);
    poller.Start();
    // start runs on the first turn of the loop that exec() begins; Quit() ends exec(), after which
    // the poller is stopped.
    QTimer::singleShot(0, start);
    QCoreApplication::exec();
    poller.Stop();
    return 0;
}

void TChannelSession::Quit() { QCoreApplication::quit(); }

bool TChannelSession::MakeChannel(std::string& why) {
    switch (o_.channel) {
        case TChannelChoice::Udp: {
            const std::string ip = qd::ResolveIPv4Host(o_.udpHost);
            if (ip.empty()) {
                why = "cannot resolve the host " + Quoted(o_.udpHost);
                return false;
            }
            udp_.SetIpParams(ip, o_.udpPort, o_.bind.empty() ? qd::kBindAutomatic : o_.bind);
            channelKey_ = "udp ";
            channelKey_ += ip;
            channelKey_ += ':';
            channelKey_ += o_.udpPort;
            udp_.SetLog(&log_);
            channel_ = &udp_;
            return true;
        }
        case TChannelChoice::Serial:
            serial_.SetComParams(o_.serialPath, o_.baud);
            channelKey_ = "serial ";
            // The path is used as given, so "ttyUSB0" and "/dev/ttyUSB0" are two different keys.
            channelKey_ += o_.serialPath;
            serial_.SetLog(&log_);
            channel_ = &serial_;
            return true;
        case TChannelChoice::D2xx:
            if (!d2xxLib_.LoadD2xx()) {
                why = "cannot load the D2XX library " + d2xxLib_.FileName() + ": " + d2xxLib_.LoadError();
                return false;
            }
            // The D2XX channel is created only after its library has loaded.
            d2xx_ = std::make_unique<qd::TD2xxChannel>(d2xxLib_);
            d2xx_->SetD2xxParams(o_.d2xxLocation, o_.baud);
            channelKey_ = "d2xx ";
            channelKey_ += std::to_string(o_.d2xxLocation);
            d2xx_->SetLog(&log_);
            channel_ = d2xx_.get();
            return true;
        case TChannelChoice::None: break;
    }
    why = "no channel";
    return false;
}

void TChannelSession::LogLineError(int errorCode, int address) {
    // For example "line error 5 (…)", with the text for that code and address.
    std::string line = "line error ";
    line += std::to_string(errorCode);
    line += " (";
    line += qd::QueryErrorText(errorCode, address);
    line += ')';
    DebugLog(line);
}

}  // namespace cli
