// The batch runner's host on Qt's event loop: each channel a real serial
// line, D2XX adapter or UDP socket with its own engine and poll timer, and
// posted steps run by a zero-time timer.
#pragma once

#include <memory>
#include <string>

#include "batch/batch_runner.h"
#include "protocol/qd_com.h"

namespace qd::batch {

struct TLinkSettings {
    int baud = 19200;                     // serial and D2XX lines
    std::optional<int> retries;           // the engine's default when unset
    std::optional<TCipherTable> cipher;   // set: requests are encrypted
    std::string bind;                     // UDP: the local address; empty: automatic
    uint64_t timeoutFloorMs = 0;
    std::function<void(const std::string&)> debugLog;  // engine lines; none: dropped
};

class TQtBatchHost final : public IBatchHost {
public:
    explicit TQtBatchHost(TLinkSettings settings);
    ~TQtBatchHost() override;

    std::unique_ptr<ILink> OpenLink(const TTarget& target, TQueryDoneFn onDone, std::string& why) override;
    void Post(std::function<void()> fn) override;

private:
    struct TD2xx;
    TLinkSettings settings_;
    std::unique_ptr<TD2xx> d2xx_;  // the library, loaded on the first D2XX target
};

}  // namespace qd::batch
