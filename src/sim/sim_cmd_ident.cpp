// Identification, the search procedure and address changes.
//
// A probe to 0xFB00 is answered by every controller not yet found; a probe to
// 0xFB00 + n (n >= 1) by each such controller with probability 1/(n + 1), so
// that narrowing the window thins out the answering set. Broadcasts to 0xFCFC
// are acted upon silently, except the requests that name one controller by
// its serial number or ID: that controller answers.
#include "sim/sim_bytes.h"
#include "sim/sim_controller.h"

namespace qd::sim {

using Target = TSimController::TRequest::Target;

std::string TSimController::VersionAnswer() const {
    std::string p;
    PutLE(p, static_cast<uint64_t>(address_), 2);
    PutLE(p, VersionCode(), 2);
    PutLE(p, 0x000102, 3);  // hardware revision, not interpreted
    PutLE(p, 0, 1);
    if (spec_.kind == TModelKind::AlarmOnly) return p;  // the 8-byte form
    PutLE(p, serial_, 2);
    if (config_.oldFirmware) return p;                  // the 10-byte form
    PutLE(p, DoorConfigOfMode(spec_, settings_.mode), 1);
    return p;
}

std::string TSimController::Version2Answer() const {
    std::string p;
    PutLE(p, static_cast<uint64_t>(address_), 2);
    PutLE(p, serial_, 2);
    if (config_.oldFirmware || spec_.kind == TModelKind::AlarmOnly) {
        PutLE(p, 0, 4);  // the 8-byte form carries no ID
        return p;
    }
    for (uint32_t w : id_) PutLE(p, w, 4);
    return p;
}

TSimController::TReply TSimController::OnVersion(const TRequest& r) {
    const std::string& p = r.payload;
    switch (r.target) {
    case Target::Probe:
        if (found_ || p.size() > 1) return Silent();
        if (r.probe > 0 && Rand() % static_cast<uint32_t>(r.probe + 1) != 0) return Silent();
        return Ack(p.empty() ? VersionAnswer() : Version2Answer());
    case Target::Broadcast:
        if (p.size() == 2 && GetLE(p, 0, 2) == serial_) return Ack(Version2Answer());
        if (p.size() == 12 && GetLE(p, 0, 4) == id_[0] && GetLE(p, 4, 4) == id_[1] && GetLE(p, 8, 4) == id_[2])
            return Ack(Version2Answer());
        return Silent();
    case Target::Own:
        break;
    }
    switch (p.size()) {
    case 0: return Ack(VersionAnswer());
    case 1: case 2: case 12: return Ack(Version2Answer());
    default: return Nack(3);
    }
}

TSimController::TReply TSimController::ChangeAddress(int newAddress) {
    // 0 is never sent, 0xFB00 and above are the search and broadcast addresses.
    if (newAddress <= 0 || newAddress >= 0xFB00) return Nack(3);
    const int old = address_;
    address_ = newAddress;
    Event(0xA9, 0, 0, static_cast<uint64_t>(old) | static_cast<uint64_t>(newAddress) << 16);
    std::string p;
    PutLE(p, static_cast<uint64_t>(address_), 2);
    return Ack(p);
}

TSimController::TReply TSimController::OnSetA485(const TRequest& r) {
    const std::string& p = r.payload;
    const int newAddress = static_cast<int>(GetLE(p, 0, 2));
    if (r.target == Target::Probe) return Silent();
    if (p.size() == 2) return r.target == Target::Own ? ChangeAddress(newAddress) : Silent();
    if (p.size() == 5) {  // by serial number
        if (GetLE(p, 2, 2) != serial_) return Silent();
        return ChangeAddress(newAddress);
    }
    if (p.size() == 14) {  // by device ID
        if (GetLE(p, 2, 4) != id_[0] || GetLE(p, 6, 4) != id_[1] || GetLE(p, 10, 4) != id_[2]) return Silent();
        return ChangeAddress(newAddress);
    }
    return r.target == Target::Own ? Nack(3) : Silent();
}

TSimController::TReply TSimController::OnPrepareSearch(const TRequest& r) {
    if (r.payload.size() != 1) return r.target == Target::Own ? Nack(3) : Silent();
    if (r.target == Target::Probe) return Silent();
    found_ = false;
    return r.target == Target::Own ? Ack() : Silent();
}

TSimController::TReply TSimController::OnEndSearch(const TRequest& r) {
    if (r.target != Target::Own) return Silent();
    const std::string& p = r.payload;
    if (p.empty()) {
        found_ = true;
        return Ack();
    }
    if (p.size() != 12) return Nack(3);
    // Two controllers may share an address: only the one with this ID stops.
    if (GetLE(p, 0, 4) != id_[0] || GetLE(p, 4, 4) != id_[1] || GetLE(p, 8, 4) != id_[2]) return Silent();
    found_ = true;
    return Ack();
}

TSimController::TReply TSimController::OnSet485Settings(const TRequest& r) {
    if (r.target != Target::Own) return Silent();
    if (r.payload.size() != 1) return Nack(3);
    settings_.rs485 = ByteAt(r.payload, 0);
    return Ack();
}

}  // namespace qd::sim
