/*
 * A busy poll step sets 1 ms; the hundredth idle step after it restores 100 ms.
 */
#include "protocol/qd_pacer.h"

namespace qd {

void TPollPacer::OnPoll(bool busy) {
    if (busy) {
        period_ = kBusyPeriodMs;
        countdown_ = kPollsAfterBusy;
        return;
    }
    if (countdown_ > 0) --countdown_;
    if (countdown_ == 0) period_ = kIdlePeriodMs;
}

}  // namespace qd
