// A stand-in for the vendor's D2XX library: the test build makes it a shared
// library exporting the nine calls the channel binds, plus control calls
// through which a test plugs devices in and out and plays the far end of the
// line. Tests reach the control calls of the very instance the channel
// loaded (dlopen of the same file gives the same module).
#pragma once

#include <cstdint>
#include <dlfcn.h>
#include <stdexcept>
#include <string>

extern "C" {

struct FakeD2xxInfo {
    int present;
    int open;
    uint32_t baud;
    uint32_t readTimeout;
    uint32_t writeTimeout;
    uint8_t wordLength;
    uint8_t stopBits;
    uint8_t parity;
    uint32_t opens;        // successful FT_OpenEx calls
    uint32_t baudCalls;    // FT_SetBaudRate calls
};

// Called with the bytes the host wrote, from inside FT_Write.
typedef void (*FakeD2xxWriteHook)(void* context, const uint8_t* bytes, uint32_t count);

}  // extern "C"

// The control calls, bound from the loaded fake.
struct FakeD2xx {
    void (*Reset)();
    void (*Add)(uint32_t location);
    void (*SetPresent)(uint32_t location, int present);
    void (*SetHeldElsewhere)(uint32_t location, int held);
    void (*SetLocationUnreadable)(uint32_t location, int unreadable);
    void (*Push)(uint32_t location, const uint8_t* bytes, uint32_t count);
    uint32_t (*Take)(uint32_t location, uint8_t* buffer, uint32_t capacity);
    void (*OnWrite)(uint32_t location, FakeD2xxWriteHook hook, void* context);
    int (*Info)(uint32_t location, FakeD2xxInfo* out);

    explicit FakeD2xx(const std::string& path) {
        module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_) throw std::runtime_error("cannot load the fake D2XX library " + path);
        Bind(Reset, "fake_d2xx_reset");
        Bind(Add, "fake_d2xx_add");
        Bind(SetPresent, "fake_d2xx_set_present");
        Bind(SetHeldElsewhere, "fake_d2xx_set_held_elsewhere");
        Bind(SetLocationUnreadable, "fake_d2xx_set_location_unreadable");
        Bind(Push, "fake_d2xx_push");
        Bind(Take, "fake_d2xx_take");
        Bind(OnWrite, "fake_d2xx_on_write");
        Bind(Info, "fake_d2xx_info");
        Reset();
    }
    ~FakeD2xx() {
        if (module_) dlclose(module_);
    }
    FakeD2xx(const FakeD2xx&) = delete;
    FakeD2xx& operator=(const FakeD2xx&) = delete;

    std::string TakeString(uint32_t location) {
        std::string out(4096, '\0');
        out.resize(Take(location, reinterpret_cast<uint8_t*>(out.data()), 4096));
        return out;
    }
    void PushString(uint32_t location, const std::string& bytes) {
        Push(location, reinterpret_cast<const uint8_t*>(bytes.data()),
             static_cast<uint32_t>(bytes.size()));
    }
    FakeD2xxInfo State(uint32_t location) {
        FakeD2xxInfo info{};
        Info(location, &info);
        return info;
    }

private:
    template <typename Fn>
    void Bind(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(dlsym(module_, name));
        if (!fn) throw std::runtime_error(std::string("fake D2XX library lacks ") + name);
    }
    void* module_ = nullptr;
};
