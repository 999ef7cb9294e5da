// The fake D2XX library itself (see fake_d2xx.h). Single-threaded, like the
// program that uses it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_d2xx.h"

namespace {

// Status codes as the channel knows them.
constexpr uint32_t kOk = 0;
// Any nonzero code is a failure, and no call below writes its out-parameters when it fails.
constexpr uint32_t kInvalidHandle = 1;
constexpr uint32_t kDeviceNotFound = 2;
constexpr uint32_t kDeviceNotOpened = 3;
constexpr uint32_t kIoError = 4;
constexpr uint32_t kInvalidParameter = 6;

// One simulated adapter: toHost queues bytes for FT_Read, fromHost collects what FT_Write sent
// until fake_d2xx_take drains it, and info keeps the settings and counters that fake_d2xx_info
// reports.
struct Device {
    uint32_t location = 0;
    bool present = true;
    bool heldElsewhere = false;
    bool locationUnreadable = false;
    bool open = false;
    FakeD2xxInfo info{};
    std::string toHost;
    std::string fromHost;
    FakeD2xxWriteHook hook = nullptr;
    void* hookContext = nullptr;
};

// Built on first use and shared by every call in the loaded module.
std::vector<std::unique_ptr<Device>>& Devices() {
    static std::vector<std::unique_ptr<Device>> devices;
    return devices;
}

// Linear search returning the first match; fake_d2xx_add does not reject a repeated location, so a
// later duplicate is never found.
Device* Find(uint32_t location) {
    for (auto& d : Devices())
        if (d->location == location) return d.get();
    return nullptr;
}

// A handle is the device's address; only an open device's handle is valid.
Device* FromHandle(void* handle) {
    // Matching the address alone is not enough: a closed or unplugged device's handle is rejected
    // too, since unplugging clears open.
    for (auto& d : Devices())
        if (d.get() == handle && d->open) return d.get();
    return nullptr;
}

}  // namespace

extern "C" {

// Only present devices are listed, and indexes run over that filtered list: with devices A, B, C
// added and B unplugged, the count is 2 and index 1 yields C's location.
uint32_t FT_ListDevices(void* arg1, void* arg2, uint32_t flags) {
    std::vector<Device*> present;
    for (auto& d : Devices())
        if (d->present) present.push_back(d.get());
    if (flags == 0x80000000u) {
        *static_cast<uint32_t*>(arg1) = static_cast<uint32_t>(present.size());
        return kOk;
    }
    if (flags == 0x40000004u) {
        // Under this flag the first argument carries the index itself, not a pointer to it.
        const auto index = static_cast<std::size_t>(reinterpret_cast<uintptr_t>(arg1));
        if (index >= present.size()) return kDeviceNotFound;
        // Lets a test make one device's location unreadable while the count still includes it.
        if (present[index]->locationUnreadable) return kIoError;
        *static_cast<uint32_t*>(arg2) = present[index]->location;
        return kOk;
    }
    return kInvalidParameter;
}

// Opens by location only; the location travels in the pointer-sized argument, and the returned
// handle is the Device's address.
uint32_t FT_OpenEx(void* arg, uint32_t flags, void** handle) {
    if (flags != 4u) return kInvalidParameter;
    Device* d = Find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)));
    if (!d || !d->present) return kDeviceNotFound;
    // A second open of an already open device fails the same way as a device held by another
    // program.
    if (d->open || d->heldElsewhere) return kDeviceNotOpened;
    d->open = true;
    // Only successful opens are counted.
    ++d->info.opens;
    *handle = d;
    return kOk;
}

uint32_t FT_Close(void* handle) {
    Device* d = FromHandle(handle);
    if (!d) return kInvalidHandle;
    d->open = false;
    return kOk;
}

// Records the rate and counts every call, even one that repeats the same rate.
uint32_t FT_SetBaudRate(void* handle, uint32_t baud) {
    Device* d = FromHandle(handle);
    if (!d) return kInvalidHandle;
    d->info.baud = baud;
    ++d->info.baudCalls;
    return kOk;
}

uint32_t FT_SetTimeouts(void* handle, uint32_t readMs, uint32_t writeMs) {
    Device* d = FromHandle(handle);
    if (!d) return kInvalidHandle;
    d->info.readTimeout = readMs;
    d->info.writeTimeout = writeMs;
    return kOk;
}

uint32_t FT_SetDataCharacteristics(void* handle, uint8_t wordLength,
                                                                   uint8_t stopBits, uint8_t parity) {
    Device* d = FromHandle(handle);
    if (!d) return kInvalidHandle;
    d->info.wordLength = wordLength;
    d->info.stopBits = stopBits;
    d->info.parity = parity;
    return kOk;
}

uint32_t FT_GetQueueStatus(void* handle, uint32_t* waiting) {
    Device* d = FromHandle(handle);
    if (!d) return kInvalidHandle;
    if (!d->present) return kIoError;
    *waiting = static_cast<uint32_t>(d->toHost.size());
    return kOk;
}

// Returns at once with whatever is queued, up to count, and never waits: with "abcde" queued and
// count 3, got is 3 and "de" stays queued.
uint32_t FT_Read(void* handle, void* buffer, uint32_t count, uint32_t* got) {
    Device* d = FromHandle(handle);
    if (!d) return kInvalidHandle;
    if (!d->present) return kIoError;
    const auto n = std::min<std::size_t>(count, d->toHost.size());
    std::memcpy(buffer, d->toHost.data(), n);
    d->toHost.erase(0, n);
    *got = static_cast<uint32_t>(n);
    return kOk;
}

// Every write is accepted in full; the hook, if set, runs after the bytes are recorded, so it can
// push a reply for the next read.
uint32_t FT_Write(void* handle, void* buffer, uint32_t count, uint32_t* written) {
    Device* d = FromHandle(handle);
    if (!d) return kInvalidHandle;
    if (!d->present) return kIoError;
    d->fromHost.append(static_cast<const char*>(buffer), count);
    *written = count;
    if (d->hook) d->hook(d->hookContext, static_cast<const uint8_t*>(buffer), count);
    return kOk;
}

// ---- Control ----------------------------------------------------------------------------

void fake_d2xx_reset() { Devices().clear(); }

// A new device starts present and closed with zeroed settings; adding the same location again
// creates a second entry.
void fake_d2xx_add(uint32_t location) {
    auto d = std::make_unique<Device>();
    d->location = location;
    Devices().push_back(std::move(d));
}

// Unknown locations are ignored here and in the other setters.
void fake_d2xx_set_present(uint32_t location, int present) {
    if (Device* d = Find(location)) {
        d->present = present != 0;
        if (!d->present) d->open = false;  // the handle dies with the device
    }
}

void fake_d2xx_set_held_elsewhere(uint32_t location, int held) {
    if (Device* d = Find(location)) d->heldElsewhere = held != 0;
}

void fake_d2xx_set_location_unreadable(uint32_t location, int unreadable) {
    if (Device* d = Find(location)) d->locationUnreadable = unreadable != 0;
}

void fake_d2xx_push(uint32_t location, const uint8_t* bytes, uint32_t count) {
    if (Device* d = Find(location)) d->toHost.append(reinterpret_cast<const char*>(bytes), count);
}

// Moves up to capacity bytes of what the host wrote out of the device, oldest first; an unknown
// location gives 0.
uint32_t fake_d2xx_take(uint32_t location, uint8_t* buffer, uint32_t capacity) {
    Device* d = Find(location);
    if (!d) return 0;
    const auto n = std::min<std::size_t>(capacity, d->fromHost.size());
    std::memcpy(buffer, d->fromHost.data(), n);
    d->fromHost.erase(0, n);
    return static_cast<uint32_t>(n);
}

void fake_d2xx_on_write(uint32_t location, FakeD2xxWriteHook hook, void* context) {
    if (Device* d = Find(location)) {
        d->hook = hook;
        d->hookContext = context;
    }
}

// The device's present and open flags are copied over the matching info fields, which the calls
// above never set; -1 means no such location.
int fake_d2xx_info(uint32_t location, FakeD2xxInfo* out) {
    Device* d = Find(location);
    if (!d) return -1;
    *out = d->info;
    out->present = d->present;
    out->open = d->open;
    return 0;
}

}  // extern "C"
