// What the three channels share: the log sinks they report to and the
// frame trace of what goes over the wire.
#pragma once

#include <string>
#include <string_view>

#include "channels/qd_log.h"
#include "protocol/qd_channel.h"

namespace qd {

class TChannelBase : public IChannel {
public:
    // The sinks are not owned; without them the channel logs nothing.
    void SetLog(TLogSinks* log) { log_ = log; }
    TLogSinks* Log() const { return log_; }

protected:
    void DebugLog(const std::string& text) const {
        if (log_) log_->DebugLog(text);
    }
    void TraceSent(std::string_view bytes) const {
        if (log_ && !bytes.empty()) log_->TraceFrame("TX", bytes);
    }
    void TraceReceived(std::string_view bytes) const {
        if (log_ && !bytes.empty()) log_->TraceFrame("RX", bytes);
    }
    void BytesArrived() const {
        if (onBytesArrived) onBytesArrived();
    }
    void LineError(int code) const {
        if (onLineError) onLineError(code);
    }

    TLogSinks* log_ = nullptr;
};

}  // namespace qd
