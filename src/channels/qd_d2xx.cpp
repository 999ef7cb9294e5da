/*
 * Drives an adapter through the D2XX library, found by its location ID. SetD2xxParams stores the
 * location and baud. Open checks the library and the selection, then calls OpenD2xx, which keeps a
 * handle from ProbeD2xx and applies line settings only to a newly opened one. Every Read probes
 * for presence first, which may drop the handle, and then reads what is queued. status_ keeps the
 * last probe result for D2xxStatusText.
 */
#include "channels/qd_d2xx.h"

#include <cstdint>

#include "channels/qd_serial.h"  // kDefaultBaud

namespace qd {

namespace {

// A bound on what a misbehaving library can make us walk or allocate.
constexpr uint32_t kMaxDevices = 256;
constexpr uint32_t kMaxReadChunk = 64 * 1024;

// Passes an index or location through the pointer-typed parameter of the library's list and open
// calls.
void* AsArgument(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

}  // namespace

TD2xxChannel::TD2xxChannel(const TD2xxLibrary& library) : lib_(library) {}

TD2xxChannel::~TD2xxChannel() { CloseD2xx(); }

std::string TD2xxChannel::D2xxStatusText(int code) const {
    // -1 means the last stored status; 0 gives an empty text.
    if (code == -1) code = status_;
    return code == 0 ? std::string() : "ошибка " + std::to_string(code);
}

int TD2xxChannel::ProbeD2xx(int32_t location, bool keep) {
    // -1 stands for the configured location; with none configured there is nothing to probe, and 0
    // is returned.
    const bool configured = location == -1 || location == location_;
    if (location == -1) location = location_;
    if (location == -1) return 0;

    TD2xxLibrary::Handle handle = nullptr;
    const int status = lib_.OpenEx(AsArgument(static_cast<uint32_t>(location)),
                                   TD2xxLibrary::kOpenByLocation, &handle);
    if (status == 0) {
        // keep replaces any held handle; a plain probe closes its handle at once.
        if (keep) {
            CloseD2xx();
            handle_ = handle;
        } else {
            lib_.Close(handle);
        }
        return 0;
    }
    if (configured && handle_) {
        // This is how Read's presence check works: while the device is held, OpenEx on it fails as
        // not opened and counts as present, but if it was unplugged another status comes back, the
        // handle is closed and Read returns nothing.
        if (status == TD2xxLibrary::kDeviceNotOpened) return 0;  // busy because we hold it
        CloseD2xx();  // the device has gone
    }
    return status;
}

std::vector<TD2xxDeviceItem> TD2xxChannel::ListD2xxDevices() {
    std::vector<TD2xxDeviceItem> items;
    uint32_t count = 0;
    if (lib_.ListDevices(&count, nullptr, TD2xxLibrary::kListNumberOnly) != 0) return items;
    if (count > kMaxDevices) count = kMaxDevices;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t location = 0;
        if (lib_.ListDevices(AsArgument(i), &location, TD2xxLibrary::kListByIndexLocation) != 0)
            continue;
        const auto loc = static_cast<int32_t>(location);
        // Only devices that open right now are listed; the device this channel holds still passes
        // through the not-opened case.
        if (ProbeD2xx(loc, false) != 0) continue;
        items.push_back({"D2XX " + std::to_string(loc), loc});
    }
    return items;
}

void TD2xxChannel::SetD2xxParams(int32_t location, int baud) {
    location_ = location;
    baud_ = baud;
}

void TD2xxChannel::ApplyLineSettings(int baud) {
    if (!handle_) return;
    // A baud of 0 or less falls back to kDefaultBaud.
    lib_.SetBaudRate(*handle_, static_cast<uint32_t>(baud > 0 ? baud : kDefaultBaud));
    lib_.SetTimeouts(*handle_, kReadTimeoutMs, kWriteTimeoutMs);
    lib_.SetDataCharacteristics(*handle_, 8, 0, 0);  // 8 bits, one stop bit, no parity
}

int TD2xxChannel::OpenD2xx() {
    if (location_ < 0) {
        CloseD2xx();
        return status_ = 0;
    }
    const bool held = handle_.has_value();
    status_ = ProbeD2xx(-1, true);
    if (status_ != 0) return status_;
    // A handle held from before keeps its settings; only a newly opened one gets baud, timeouts
    // and format.
    if (!held && handle_) ApplyLineSettings(baud_);
    return 0;
}

int TD2xxChannel::SetD2xxBaud(int baud) {
    if (!handle_) {
        status_ = ProbeD2xx(-1, true);
        if (status_ != 0) return status_;
        // With no location configured, the probe returns 0 without a handle, and this is reported
        // as -1.
        if (!handle_) return status_ = -1;  // no device configured
    }
    baud_ = baud;
    return lib_.SetBaudRate(*handle_, static_cast<uint32_t>(baud > 0 ? baud : kDefaultBaud));
}

void TD2xxChannel::CloseD2xx() {
    if (handle_) lib_.Close(*handle_);
    handle_.reset();
}

bool TD2xxChannel::Open(std::string& error) {
    if (!lib_.IsLoaded()) {
        error = "the D2XX library is not loaded (" + lib_.FileName() + ")";
        if (!lib_.LoadError().empty()) error += ": " + lib_.LoadError();
        return false;
    }
    if (location_ < 0) {
        CloseD2xx();
        error = "no D2XX device selected";
        return false;
    }
    const int status = OpenD2xx();
    if (status != 0 || !IsOpen()) {
        error = "D2XX " + std::to_string(location_) + ": " + D2xxStatusText(status);
        return false;
    }
    return true;
}

bool TD2xxChannel::Write(std::string_view bytes) {
    if (!handle_) return false;
    TraceSent(bytes);
    uint32_t written = 0;
    const auto n = static_cast<uint32_t>(bytes.size());
    // Succeeds only when the library reports no error and every byte was written.
    return lib_.Write(*handle_, bytes.data(), n, &written) == 0 && written == n;
}

std::string TD2xxChannel::Read() {
    status_ = ProbeD2xx(-1, false);  // the presence check
    if (!handle_ || status_ != 0) return {};
    uint32_t waiting = 0;
    if (lib_.GetQueueStatus(*handle_, &waiting) != 0 || waiting == 0) return {};
    // At most 64 KiB per call; the rest stays queued for the next Read.
    if (waiting > kMaxReadChunk) waiting = kMaxReadChunk;
    std::string out(waiting, '\0');
    uint32_t got = 0;
    if (lib_.Read(*handle_, out.data(), waiting, &got) != 0) return {};
    // Never longer than requested, even if the library reports more.
    out.resize(got < waiting ? got : waiting);
    TraceReceived(out);
    return out;
}

}  // namespace qd
