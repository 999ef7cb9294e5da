// Firmware upload: prepare, contiguous blocks (offset word + bytes), update.
// The update checks the model signature at offset 512 of the image and then
// "restarts" the controller: a power-on event and a new build time.
#include "sim/sim_bytes.h"
#include "sim/sim_controller.h"

namespace qd::sim {

namespace {
constexpr std::size_t kSignatureOffset = 512;
constexpr std::size_t kMaxImage = 65536;
constexpr uint32_t kFlashChip = 0x241F;  // AT45DB041
}  // namespace

TSimController::TReply TSimController::OnFwPrepare(const TRequest& r) {
    if (spec_.fwSignature.empty()) return Nack(2);
    if (!r.payload.empty()) return Nack(3);
    if (fwFaultNack_ && fwFaultOffset_ < 0) return Nack(fwFaultNack_);
    fwOpen_ = true;
    fwImage_.clear();
    fwLastBlock_.clear();
    fwLastOffset_ = 0;
    TReply reply = Ack();
    reply.delayMs = 100;  // the flash area is erased
    return reply;
}

TSimController::TReply TSimController::OnFwWrite(const TRequest& r) {
    if (spec_.fwSignature.empty()) return Nack(2);
    if (!fwOpen_ || r.payload.size() < 3) return Nack(3);
    const auto offset = static_cast<uint16_t>(GetLE(r.payload, 0, 2));
    const std::string block = r.payload.substr(2);
    if (fwFaultNack_ && fwFaultOffset_ == static_cast<int>(offset)) return Nack(fwFaultNack_);
    // The same block again (its answer was lost): accepted without a change.
    if (!fwLastBlock_.empty() && offset == fwLastOffset_ && block == fwLastBlock_) return Ack();
    if (offset != (fwImage_.size() & 0xFFFF) || fwImage_.size() + block.size() > kMaxImage) return Nack(3);
    fwImage_ += block;
    fwLastOffset_ = offset;
    fwLastBlock_ = block;
    return Ack();
}

void TSimController::SetFirmwareFault(uint8_t nack, int offset) {
    fwFaultNack_ = nack;
    fwFaultOffset_ = offset;
}

TSimController::TReply TSimController::OnFwUpdate(const TRequest& r) {
    if (spec_.fwSignature.empty()) return Nack(2);
    if (r.payload.size() != 1) return Nack(3);
    if (!fwOpen_ || fwImage_.size() < kSignatureOffset + 4 ||
        fwImage_.compare(kSignatureOffset, 4, spec_.fwSignature) != 0)
        return Nack(3);
    fwOpen_ = false;
    buildTime_ = Now();
    found_ = false;
    // Power on after a software reset, with the new firmware's date.
    Event(0x20, 0, 0, 0x04ull | static_cast<uint64_t>(VersionCode()) << 16 | static_cast<uint64_t>(buildTime_) << 32);
    return Ack();
}

TSimController::TReply TSimController::OnFwId(const TRequest& r) {
    if (!r.payload.empty()) return Nack(3);
    std::string p;
    PutLE(p, VersionCode(), 4);
    PutLE(p, fwImage_.empty() ? 0xE000u : fwImage_.size(), 4);
    PutLE(p, buildTime_, 4);
    p += spec_.fwSignature.empty() ? std::string("QD_0") : std::string(spec_.fwSignature);
    p += "REL1";
    PutLE(p, 0x0105, 2);  // boot loader version
    PutLE(p, Fcs16(fwImage_), 2);
    if (config_.oldFirmware) return Ack(p);
    PutLE(p, kFlashChip, 4);
    PutLE(p, 0x0002, 2);
    return Ack(p);
}

}  // namespace qd::sim
