// The serial channel: a serial port (normally an RS-485 converter on the
// controllers' bus) opened exclusively at 19200 8N1, DTR on, RTS off, no
// flow control.
//
// Ports are named as the system names them ("ttyUSB0", "ttyS0") or by path
// ("/dev/pts/7"). Status codes: 0 success, 2 the port does not exist, 5 the
// port is in use; any other code is the system's error number (13: no
// permission), shown as "ошибка %d" with the system's own description kept
// for a hint.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/qd_channel_base.h"

class QSerialPort;

namespace qd {

constexpr int kComAbsent = 2;
constexpr int kComBusy = 5;
constexpr int kDefaultBaud = 19200;

// What a user refused a port for want of permission can do about it (the
// command-line tool's words; the window has its own in Russian).
inline constexpr const char* kSerialPermissionAdvice =
    "no permission for the port: add the user to the dialout group (sudo usermod -aG dialout $USER) and log in "
    "again";
// Whether a port status is the system's refusal for want of permission.
bool IsPermissionRefusal(int status);

struct TComPortItem {
    std::string DisplayName;  // "ttyUSB0" or "ttyUSB0 (занят)"
    std::string Name;         // the name or path to open
    int Status = 0;
    std::string Hint;         // the system's description of a failure
};

class TSerialChannel final : public TChannelBase {
public:
    // Reads the framing-error counter of an open port descriptor; nothing
    // when the driver does not count.
    using TFrameErrorCounter = std::function<std::optional<uint32_t>(int fd)>;

    TSerialChannel();
    ~TSerialChannel() override;
    TSerialChannel(const TSerialChannel&) = delete;
    TSerialChannel& operator=(const TSerialChannel&) = delete;

    // "ttyUSB0" -> "/dev/ttyUSB0"; a path stays as it is.
    static std::string PortPath(std::string_view name);

    // Nothing for 0, "отсутствует" for 2, "занят" for 5, "ошибка %d"
    // otherwise; -1 stands for the status of the last probe or open.
    std::string ComPortStatusText(int code) const;
    int LastStatus() const { return status_; }
    const std::string& LastStatusDescription() const { return statusDescription_; }

    // Opens the port to see whether it can be used (empty name: the
    // channel's port). With keep, a newly opened port becomes the channel's.
    // The channel's own port, while held, counts as success as long as it is
    // still there; once it has gone the channel's handle is closed.
    int ProbeComPort(std::string_view name, bool keep);

    // The ports the system reports plus `extra` names or paths, each probed
    // without keeping it; absent ones are left out. Ascending by name.
    std::vector<TComPortItem> ListComPorts(const std::vector<std::string>& extra = {});

    // Port name or path (empty: no port) and baud rate (0: 19200).
    void SetComParams(std::string_view port, int baud);
    const std::string& PortName() const { return portName_; }
    int OpenCom();
    int SetComBaud(int baud);
    void CloseCom();

    void SetFrameErrorCounter(TFrameErrorCounter counter) { frameCounter_ = std::move(counter); }

    // ---- IChannel -------------------------------------------------------------------
    TChannelKind Kind() const override { return TChannelKind::Serial; }
    bool Open(std::string& error) override;
    void Close() override { CloseCom(); }
    bool IsOpen() const override;
    bool Write(std::string_view bytes) override;
    std::string Read() override;

private:
    int SetStatus(int code, std::string description);
    bool StillThere();
    void ApplyLineSettings(int baud);
    void ReportWhatTheLineLacks();
    void ReleasePort();
    void CheckFramingErrors();

    std::string portName_;
    std::string portPath_;  // of the held port
    int baud_ = 0;
    std::unique_ptr<QSerialPort> port_;
    bool portGone_ = false;
    int status_ = 0;
    std::string statusDescription_;

    TFrameErrorCounter frameCounter_;
    std::optional<uint32_t> frameErrors_;

    // While the line settings are applied, port errors are collected here
    // instead of being logged one by one: a pseudo-terminal has no modem
    // lines, and each refused setting would otherwise log the same error.
    bool applyingSettings_ = false;
    std::string settingsRefused_;  // the settings the port refused, "DTR, RTS"
    std::string settingsError_;    // the port's reason for the first refusal
    bool lacksReported_ = false;   // one line per held port says what the line lacks
    bool onPty_ = false;           // the held port is a pseudo-terminal

    // Set while the port is inside one of its own signals or inside Read():
    // the port must not be deleted under its own feet, nor the engine told
    // again about bytes it is reading right now.
    int inPortSignal_ = 0;
    bool inRead_ = false;
};

// Whether the descriptor is the slave side of a pseudo-terminal.
bool IsPseudoTerminal(int fd);

// The kernel's framing-error count of a serial descriptor (TIOCGICOUNT).
std::optional<uint32_t> KernelFrameErrorCount(int fd);

}  // namespace qd
