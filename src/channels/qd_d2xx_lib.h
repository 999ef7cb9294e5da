// Our run-time binding to the vendor's D2XX library for FTDI USB adapters.
//
// Only the nine calls the D2XX channel uses are bound, declared here from the
// way the channel calls them. An entry whose library or function is missing
// stays empty, and calling it returns -1 without doing anything.
#pragma once

#include <cstdint>
#include <string>

namespace qd {

class TD2xxLibrary {
public:
    using Handle = void*;

    // Flags of the calls as the channel uses them.
    static constexpr uint32_t kListNumberOnly = 0x80000000u;
    static constexpr uint32_t kListByIndexLocation = 0x40000004u;
    static constexpr uint32_t kOpenByLocation = 4u;
    // Status of FT_OpenEx for a device that is already open.
    static constexpr int kDeviceNotOpened = 3;

    TD2xxLibrary() = default;
    ~TD2xxLibrary();
    TD2xxLibrary(const TD2xxLibrary&) = delete;
    TD2xxLibrary& operator=(const TD2xxLibrary&) = delete;

    // The file to load: the environment variable ZELVARPROG_D2XX_LIBRARY when
    // set, else the setting D2xxLibrary when set, else "libftd2xx.so".
    static std::string LibraryFileName(const std::string& setting);

    // Loads the library (unloading one loaded before) and binds the nine
    // calls by name. True when the file could be loaded.
    bool LoadD2xx(const std::string& setting = {});
    bool IsLoaded() const { return module_ != nullptr; }
    const std::string& LoadError() const { return loadError_; }
    const std::string& FileName() const { return fileName_; }

    // ---- The calls (status 0 is success; -1 when the entry is empty) ----------------
    int ListDevices(void* arg1, void* arg2, uint32_t flags) const;
    int OpenEx(void* arg, uint32_t flags, Handle* handle) const;
    int Close(Handle handle) const;
    int SetBaudRate(Handle handle, uint32_t baud) const;
    int SetTimeouts(Handle handle, uint32_t readMs, uint32_t writeMs) const;
    int SetDataCharacteristics(Handle handle, uint8_t wordLength, uint8_t stopBits,
                               uint8_t parity) const;
    int GetQueueStatus(Handle handle, uint32_t* bytesWaiting) const;
    int Read(Handle handle, void* buffer, uint32_t count, uint32_t* read) const;
    int Write(Handle handle, const void* buffer, uint32_t count, uint32_t* written) const;

private:
    using ListDevicesFn = uint32_t (*)(void*, void*, uint32_t);
    using OpenExFn = uint32_t (*)(void*, uint32_t, Handle*);
    using CloseFn = uint32_t (*)(Handle);
    using SetBaudRateFn = uint32_t (*)(Handle, uint32_t);
    using SetTimeoutsFn = uint32_t (*)(Handle, uint32_t, uint32_t);
    using SetDataCharacteristicsFn = uint32_t (*)(Handle, uint8_t, uint8_t, uint8_t);
    using GetQueueStatusFn = uint32_t (*)(Handle, uint32_t*);
    using ReadFn = uint32_t (*)(Handle, void*, uint32_t, uint32_t*);
    using WriteFn = uint32_t (*)(Handle, void*, uint32_t, uint32_t*);

    void Unload();

    void* module_ = nullptr;
    std::string fileName_;
    std::string loadError_;
    ListDevicesFn listDevices_ = nullptr;
    OpenExFn openEx_ = nullptr;
    CloseFn close_ = nullptr;
    SetBaudRateFn setBaudRate_ = nullptr;
    SetTimeoutsFn setTimeouts_ = nullptr;
    SetDataCharacteristicsFn setDataCharacteristics_ = nullptr;
    GetQueueStatusFn getQueueStatus_ = nullptr;
    ReadFn read_ = nullptr;
    WriteFn write_ = nullptr;
};

}  // namespace qd
