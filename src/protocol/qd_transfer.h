// Multi-frame transfers: commands whose one exchange carries many frames
// (the firmware upload, the key list writes). The engine starts the transfer
// when the exchange starts and asks for the next frame after every answer;
// the transfer itself knows what goes into the frames.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/qd_data.h"

namespace qd {

struct TTransferFrame {
    uint8_t code = 0;     // command code of the frame
    std::string payload;  // encoded payload
};

class IMultiFrameTransfer {
public:
    virtual ~IMultiFrameTransfer() = default;

    // The exchange starts: prepare from the query's arguments and tags and
    // give the first frame. Returns 0, or an error code that ends the
    // exchange at once (nothing sent); `errorLog` then holds a debug-log line.
    virtual int Start(const TQDDataArray& args, const TQDDataArray& tags, TTransferFrame& first,
                      std::string& errorLog) = 0;

    // An answer arrived: the next frame, or false when nothing is left.
    virtual bool Next(TTransferFrame& next) = 0;

    // Values reported with each progress notification: [sent so far, total].
    virtual TQDDataArray Progress() const = 0;

    // The exchange was dropped (WaitIdle, channel closed): forget the rest.
    virtual void Stop() = 0;
};

}  // namespace qd
