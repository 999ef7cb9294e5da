/*
 * Builds the runner's links for Qt. OpenLink makes a UDP, serial or D2XX channel for the target,
 * wraps it in a TQtLink whose engine takes the host's settings, and opens it; only an opened link
 * is returned. TQtLink owns the channel, the engine and a poller that starts after the channel
 * opens, and tears them down in reverse order. Post defers work with a zero-time single-shot
 * timer.
 */
#include "batch/qt/batch_links.h"

#include <QTimer>

#include "channels/qd_d2xx.h"
#include "channels/qd_d2xx_lib.h"
#include "channels/qd_pacing.h"
#include "channels/qd_serial.h"
#include "channels/qd_udp.h"
#include "device/qd_answer_texts.h"
#include "device/qd_firmware.h"

namespace qd::batch {

namespace {

class TQtLink final : public ILink {
public:
    TQtLink(std::unique_ptr<IChannel> channel, TQueryDoneFn onDone, const TLinkSettings& s)
        : channel_(std::move(channel)), engine_(clock_, std::move(onDone)) {
        engine_.SetAnswerDecoders(ApplyAnswerDecoders);
        engine_.SetFirmwareTransfer(std::make_shared<TFirmwareTransfer>(s.debugLog));
        if (s.debugLog) engine_.SetDebugLog(s.debugLog);
        if (s.retries) engine_.SetRetries(*s.retries);
        engine_.SetAnswerTimeoutFloorMs(s.timeoutFloorMs);
        // A cipher table turns encryption on for every request on this link.
        if (s.cipher) {
            engine_.SetCipherTable(s.cipher);
            engine_.SetEncryption(true);
        }
        engine_.SetChannel(channel_.get());
    }
    ~TQtLink() override {
        if (poller_) poller_->Stop();
        engine_.WaitIdle(0);
        engine_.CloseChannel();
        engine_.SetChannel(nullptr);
    }

    bool Open(std::string& why) {
        // On failure no poller exists and why holds the engine's reason; OpenLink then drops the
        // link.
        if (!engine_.OpenChannel(true, &why)) return false;
        poller_ = std::make_unique<TPollerThread>(engine_);
        poller_->Start();
        return true;
    }

    TQDEngine& Engine() override { return engine_; }

private:
    // Declared before engine_ along with channel_, so both are built before the engine that uses
    // them and destroyed after it.
    TSteadyClock clock_;
    std::unique_ptr<IChannel> channel_;
    TQDEngine engine_;
    std::unique_ptr<TPollerThread> poller_;
};

}  // namespace

struct TQtBatchHost::TD2xx {
    TD2xxLibrary library;
    bool tried = false, loaded = false;
};

TQtBatchHost::TQtBatchHost(TLinkSettings settings) : settings_(std::move(settings)) {}
TQtBatchHost::~TQtBatchHost() = default;

std::unique_ptr<ILink> TQtBatchHost::OpenLink(const TTarget& target, TQueryDoneFn onDone, std::string& why) {
    std::unique_ptr<IChannel> channel;
    switch (target.kind) {
        case TLinkKind::Udp: {
            const std::string ip = qd::ResolveIPv4Host(target.where);
            if (ip.empty()) {
                why = "не найден узел ";
                why += target.where;
                return nullptr;
            }
            auto udp = std::make_unique<TUdpChannel>();
            // An empty bind setting selects automatic binding.
            if (udp->SetIpParams(ip, std::to_string(target.port), settings_.bind.empty() ? kBindAutomatic : settings_.bind) != 0) {
                why = "неверный адрес ";
                why += target.where;
                return nullptr;
            }
            channel = std::move(udp);
            break;
        }
        case TLinkKind::Serial: {
            auto serial = std::make_unique<TSerialChannel>();
            serial->SetComParams(target.where, settings_.baud);
            channel = std::move(serial);
            break;
        }
        case TLinkKind::D2xx: {
            if (!d2xx_) d2xx_ = std::make_unique<TD2xx>();
            // The load is tried once per host; a failure is remembered, and each later D2XX target
            // gets the same LoadError without another attempt.
            if (!d2xx_->tried) {
                d2xx_->tried = true;
                d2xx_->loaded = d2xx_->library.LoadD2xx();
            }
            if (!d2xx_->loaded) {
                why = "библиотека D2XX не загружена: ";
                why += d2xx_->library.LoadError();
                return nullptr;
            }
            auto d2xx = std::make_unique<TD2xxChannel>(d2xx_->library);
            d2xx->SetD2xxParams(target.location, settings_.baud);
            channel = std::move(d2xx);
            break;
        }
    }
    auto link = std::make_unique<TQtLink>(std::move(channel), std::move(onDone), settings_);
    if (!link->Open(why)) return nullptr;
    return link;
}

// A zero-delay singleShot runs fn on a later pass of the event loop, after the current call
// returns.
void TQtBatchHost::Post(std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); }

}  // namespace qd::batch
