// The D2XX channel: an FTDI USB-to-serial adapter driven directly through the
// vendor's library (no serial port), identified by its USB location number.
// Status codes are the library's own (0 success, -1 library missing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/qd_channel_base.h"
#include "channels/qd_d2xx_lib.h"

namespace qd {

struct TD2xxDeviceItem {
    std::string DisplayName;  // "D2XX %d"
    int32_t Location = 0;
};

class TD2xxChannel final : public TChannelBase {
public:
    static constexpr uint32_t kReadTimeoutMs = 100;
    static constexpr uint32_t kWriteTimeoutMs = 1000;

    // The library is shared with the desktop reader; it must outlive the channel.
    explicit TD2xxChannel(const TD2xxLibrary& library);
    ~TD2xxChannel() override;
    TD2xxChannel(const TD2xxChannel&) = delete;
    TD2xxChannel& operator=(const TD2xxChannel&) = delete;

    // Nothing for 0, "ошибка %d" otherwise; -1 stands for the last status.
    std::string D2xxStatusText(int code) const;
    int LastStatus() const { return status_; }

    // Opens the device at `location` (-1: the configured one) to see whether
    // it can be used; with keep the new handle becomes the channel's. For the
    // configured device "already open" while the channel holds it counts as
    // success, and any other failure closes the channel's handle.
    int ProbeD2xx(int32_t location, bool keep);

    // Every device the library reports whose probe succeeds.
    std::vector<TD2xxDeviceItem> ListD2xxDevices();

    // Location -1: no device. Baud 0: 19200.
    void SetD2xxParams(int32_t location, int baud);
    int32_t Location() const { return location_; }
    int OpenD2xx();
    int SetD2xxBaud(int baud);
    void CloseD2xx();

    // ---- IChannel -------------------------------------------------------------------
    TChannelKind Kind() const override { return TChannelKind::D2xx; }
    bool Open(std::string& error) override;
    void Close() override { CloseD2xx(); }
    bool IsOpen() const override { return handle_.has_value(); }
    bool Write(std::string_view bytes) override;
    std::string Read() override;

private:
    void ApplyLineSettings(int baud);

    const TD2xxLibrary& lib_;
    int32_t location_ = -1;
    int baud_ = 0;
    std::optional<TD2xxLibrary::Handle> handle_;
    int status_ = 0;
};

}  // namespace qd
