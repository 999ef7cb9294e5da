/*
 * Loads the vendor library with dlopen and looks up each call by name with dlsym, keeping one
 * function pointer per call. Each wrapper forwards its arguments through its pointer and turns the
 * library's unsigned status into an int, or gives -1 while the pointer is null. LoadD2xx fills the
 * pointers and Unload empties them, so the wrappers do nothing until a load succeeds, and nothing
 * again after a failed reload or the destructor.
 */
#include "channels/qd_d2xx_lib.h"

#include <cstdlib>
#include <dlfcn.h>

namespace qd {

namespace {

// With no module the entry stays null, and dlsym also yields null for a name the file lacks, so
// each call can be missing on its own.
template <typename Fn>
Fn Bind(void* module, const char* name) {
    return module ? reinterpret_cast<Fn>(::dlsym(module, name)) : nullptr;
}

// The library's status is an unsigned 32-bit code; ours is a plain int.
int Status(uint32_t s) { return static_cast<int>(s); }

}  // namespace

TD2xxLibrary::~TD2xxLibrary() { Unload(); }

std::string TD2xxLibrary::LibraryFileName(const std::string& setting) {
    // A variable that is set but empty is skipped, so the setting is used next.
    if (const char* env = std::getenv("ZELVARPROG_D2XX_LIBRARY"); env && *env) return env;
    if (!setting.empty()) return setting;
    return "libftd2xx.so";
}

void TD2xxLibrary::Unload() {
    // The pointers are emptied before dlclose so no wrapper can reach code of a module that is no
    // longer mapped.
    listDevices_ = nullptr;
    openEx_ = nullptr;
    close_ = nullptr;
    setBaudRate_ = nullptr;
    setTimeouts_ = nullptr;
    setDataCharacteristics_ = nullptr;
    getQueueStatus_ = nullptr;
    read_ = nullptr;
    write_ = nullptr;
    if (module_) ::dlclose(module_);
    module_ = nullptr;
}

bool TD2xxLibrary::LoadD2xx(const std::string& setting) {
    // Unloading first means a failed reload leaves every entry empty rather than pointing into the
    // previous module.
    Unload();
    fileName_ = LibraryFileName(setting);
    loadError_.clear();
    module_ = ::dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        // dlerror can return null; a message naming the file is used then.
        const char* err = ::dlerror();
        loadError_ = err ? err : "cannot load " + fileName_;
        return false;
    }
    // Missing symbols do not make the load fail: the result is true once the file opened, and only
    // the affected wrappers return -1.
    listDevices_ = Bind<ListDevicesFn>(module_, "FT_ListDevices");
    openEx_ = Bind<OpenExFn>(module_, "FT_OpenEx");
    close_ = Bind<CloseFn>(module_, "FT_Close");
    setBaudRate_ = Bind<SetBaudRateFn>(module_, "FT_SetBaudRate");
    setTimeouts_ = Bind<SetTimeoutsFn>(module_, "FT_SetTimeouts");
    setDataCharacteristics_ = Bind<SetDataCharacteristicsFn>(module_, "FT_SetDataCharacteristics");
    getQueueStatus_ = Bind<GetQueueStatusFn>(module_, "FT_GetQueueStatus");
    read_ = Bind<ReadFn>(module_, "FT_Read");
    write_ = Bind<WriteFn>(module_, "FT_Write");
    return true;
}

int TD2xxLibrary::ListDevices(void* arg1, void* arg2, uint32_t flags) const {
    return listDevices_ ? Status(listDevices_(arg1, arg2, flags)) : -1;
}

int TD2xxLibrary::OpenEx(void* arg, uint32_t flags, Handle* handle) const {
    return openEx_ ? Status(openEx_(arg, flags, handle)) : -1;
}

int TD2xxLibrary::Close(Handle handle) const { return close_ ? Status(close_(handle)) : -1; }

int TD2xxLibrary::SetBaudRate(Handle handle, uint32_t baud) const {
    return setBaudRate_ ? Status(setBaudRate_(handle, baud)) : -1;
}

int TD2xxLibrary::SetTimeouts(Handle handle, uint32_t readMs, uint32_t writeMs) const {
    return setTimeouts_ ? Status(setTimeouts_(handle, readMs, writeMs)) : -1;
}

int TD2xxLibrary::SetDataCharacteristics(Handle handle, uint8_t wordLength, uint8_t stopBits,
                                         uint8_t parity) const {
    return setDataCharacteristics_
               ? Status(setDataCharacteristics_(handle, wordLength, stopBits, parity))
               : -1;
}

int TD2xxLibrary::GetQueueStatus(Handle handle, uint32_t* bytesWaiting) const {
    return getQueueStatus_ ? Status(getQueueStatus_(handle, bytesWaiting)) : -1;
}

int TD2xxLibrary::Read(Handle handle, void* buffer, uint32_t count, uint32_t* read) const {
    return read_ ? Status(read_(handle, buffer, count, read)) : -1;
}

int TD2xxLibrary::Write(Handle handle, const void* buffer, uint32_t count, uint32_t* written) const {
    // The library takes a non-const buffer but only reads it.
    return write_ ? Status(write_(handle, const_cast<void*>(buffer), count, written)) : -1;
}

}  // namespace qd
