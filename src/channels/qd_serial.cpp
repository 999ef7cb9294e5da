#include "channels/qd_serial.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qd {

namespace {

std::string SystemErrorText(int err) { return std::strerror(err); }

// Natural order of port names: ttyS2 before ttyS10.
bool PortNameLess(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
        const long n = i < s.size() ? std::stol(s.substr(i, 9)) : -1;
        return std::make_pair(s.substr(0, i), n);
    };
    const auto ka = split(a), kb = split(b);
    return ka != kb ? ka < kb : a < b;
}

}  // namespace

bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    // The slaves of /dev/pts are character devices of majors 136..143.
    const unsigned m = ::major(st.st_rdev);
    return m >= 136 && m <= 143;
}

std::optional<uint32_t> KernelFrameErrorCount(int fd) {
    serial_icounter_struct counters{};
    if (fd < 0 || ::ioctl(fd, TIOCGICOUNT, &counters) != 0) return std::nullopt;
    return static_cast<uint32_t>(counters.frame);
}

TSerialChannel::TSerialChannel() : frameCounter_(KernelFrameErrorCount) {}

TSerialChannel::~TSerialChannel() { ReleasePort(); }

std::string TSerialChannel::PortPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::string(name);
    return "/dev/" + std::string(name);
}

int TSerialChannel::SetStatus(int code, std::string description) {
    status_ = code;
    statusDescription_ = std::move(description);
    return code;
}

std::string TSerialChannel::ComPortStatusText(int code) const {
    if (code == -1) code = status_;
    switch (code) {
        case 0: return {};
        case kComAbsent: return "отсутствует";
        case kComBusy: return "занят";
        default: return "ошибка " + std::to_string(code);
    }
}

// The held port is there while its device node exists and the line has not
// hung up (an unplugged USB adapter, a closed pseudo-terminal master).
bool TSerialChannel::StillThere() {
    if (!port_ || !port_->isOpen() || portGone_) return false;
    struct stat st {};
    if (::stat(portPath_.c_str(), &st) != 0) return false;
    pollfd pfd{port_->handle(), POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLNVAL))) return false;
    return true;
}

int TSerialChannel::ProbeComPort(std::string_view name, bool keep) {
    const std::string path = PortPath(name.empty() ? std::string_view(portName_) : name);
    if (path.empty()) return SetStatus(kComAbsent, "no port selected");

    if (port_ && path == portPath_) {
        // Our own port: busy because we hold it, which is success while it lasts.
        if (StillThere()) return SetStatus(0, {});
        ReleasePort();
        return SetStatus(kComAbsent, "the port has gone");
    }

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        return SetStatus(err == ENOENT || err == ENOTDIR ? kComAbsent : err, SystemErrorText(err));
    }
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        const int err = errno;
        return SetStatus(err, SystemErrorText(err));
    }

    auto port = std::make_unique<QSerialPort>(QString::fromStdString(path));
    errno = 0;
    if (!port->open(QIODevice::ReadWrite)) {
        const int err = errno;
        const std::string description = port->errorString().toStdString();
        switch (port->error()) {
            case QSerialPort::DeviceNotFoundError: return SetStatus(kComAbsent, description);
            case QSerialPort::PermissionError: return SetStatus(kComBusy, description);  // lock or EBUSY
            default: return SetStatus(err != 0 ? err : EIO, description);
        }
    }
    if (!keep) {
        port->close();
        return SetStatus(0, {});
    }

    ReleasePort();
    port_ = std::move(port);
    portPath_ = path;
    portGone_ = false;
    onPty_ = IsPseudoTerminal(port_->handle());
    QObject::connect(port_.get(), &QSerialPort::readyRead, [this] {
        if (inRead_) return;  // Read() is taking these bytes right now
        ++inPortSignal_;
        BytesArrived();
        --inPortSignal_;
    });
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError) return;
        if (applyingSettings_) {
            if (settingsError_.empty() && port_) settingsError_ = port_->errorString().toStdString();
            return;
        }
        ++inPortSignal_;
        DebugLog("serial port " + portPath_ + ": " + (port_ ? port_->errorString().toStdString() : ""));
        // A resource error may be a vanished device (or only a read that
        // found nothing): let the next poll step's presence check decide, now.
        if (e == QSerialPort::ResourceError && !inRead_) BytesArrived();
        --inPortSignal_;
    });
    frameErrors_ = frameCounter_ ? frameCounter_(port_->handle()) : std::nullopt;
    return SetStatus(0, {});
}

std::vector<TComPortItem> TSerialChannel::ListComPorts(const std::vector<std::string>& extra) {
    std::vector<std::string> names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names.push_back(info.portName().toStdString());
    std::sort(names.begin(), names.end(), PortNameLess);
    for (const auto& e : extra)
        if (!e.empty() && std::find(names.begin(), names.end(), e) == names.end()) names.push_back(e);

    const int savedStatus = status_;
    const std::string savedDescription = statusDescription_;
    std::vector<TComPortItem> items;
    for (const auto& name : names) {
        const int status = ProbeComPort(name, false);
        if (status == kComAbsent) continue;
        TComPortItem item;
        item.Name = name;
        item.Status = status;
        item.Hint = statusDescription_;
        item.DisplayName = status == 0 ? name : name + " (" + ComPortStatusText(status) + ")";
        items.push_back(std::move(item));
    }
    SetStatus(savedStatus, savedDescription);
    return items;
}

bool IsPermissionRefusal(int status) { return status == EACCES || status == EPERM; }

void TSerialChannel::SetComParams(std::string_view port, int baud) {
    portName_ = std::string(port);
    baud_ = baud;
}

void TSerialChannel::ApplyLineSettings(int baud) {
    if (!port_) return;
    applyingSettings_ = true;
    settingsRefused_.clear();
    settingsError_.clear();
    const auto apply = [&](const char* what, bool ok) {
        if (ok) return;
        if (!settingsRefused_.empty()) settingsRefused_ += ", ";
        settingsRefused_ += what;
    };
    apply("baud rate", port_->setBaudRate(baud > 0 ? baud : kDefaultBaud));
    apply("data bits", port_->setDataBits(QSerialPort::Data8));
    apply("parity", port_->setParity(QSerialPort::NoParity));
    apply("stop bits", port_->setStopBits(QSerialPort::OneStop));
    apply("flow control", port_->setFlowControl(QSerialPort::NoFlowControl));
    apply("DTR", port_->setDataTerminalReady(true));
    apply("RTS", port_->setRequestToSend(false));
    applyingSettings_ = false;
    if (!settingsRefused_.empty()) port_->clearError();
    ReportWhatTheLineLacks();
}

// One debug line, once per held port, for what this line cannot do: the
// settings it refused and a driver that keeps no framing-error count (then
// 1101 is never reported). A pseudo-terminal never has modem lines nor the
// count, so there it is a detail of the frame trace, not worth a line of its
// own: it waits until the trace is on.
void TSerialChannel::ReportWhatTheLineLacks() {
    if (lacksReported_ || !port_) return;
    if (onPty_ && !(log_ && log_->TraceFrames())) return;
    std::string text;
    if (!settingsRefused_.empty()) {
        text = "not set: " + settingsRefused_;
        if (!settingsError_.empty()) text += " (" + settingsError_ + ")";
    }
    if (frameCounter_ && !frameErrors_) {
        if (!text.empty()) text += "; ";
        text += "no framing-error count, line errors 1101 are not reported";
    }
    lacksReported_ = true;
    if (text.empty()) return;
    if (onPty_) text += " (a pseudo-terminal)";
    DebugLog("serial port " + portPath_ + ": " + text);
}

int TSerialChannel::OpenCom() {
    if (portName_.empty()) {
        CloseCom();
        return SetStatus(0, {});
    }
    const bool held = port_ && PortPath(portName_) == portPath_;
    const int status = ProbeComPort({}, true);
    if (status == 0 && !held) ApplyLineSettings(baud_);
    return status;
}

int TSerialChannel::SetComBaud(int baud) {
    if (!port_ || PortPath(portName_) != portPath_) {
        const int status = ProbeComPort({}, true);
        if (status != 0) return status;
    }
    baud_ = baud;
    ApplyLineSettings(baud);
    return 0;
}

void TSerialChannel::ReleasePort() {
    if (!port_) return;
    QObject::disconnect(port_.get(), nullptr, nullptr, nullptr);
    port_->close();
    // Inside one of the port's own signals it must outlive the emission.
    if (inPortSignal_ > 0) port_.release()->deleteLater();
    else port_.reset();
    portPath_.clear();
    frameErrors_.reset();
    lacksReported_ = false;
    onPty_ = false;
}

void TSerialChannel::CloseCom() { ReleasePort(); }

bool TSerialChannel::IsOpen() const { return port_ && port_->isOpen(); }

bool TSerialChannel::Open(std::string& error) {
    if (portName_.empty()) {
        CloseCom();
        error = "no serial port selected";
        return false;
    }
    const int status = OpenCom();
    if (status != 0 || !IsOpen()) {
        error = "serial port " + PortPath(portName_) + ": " + ComPortStatusText(status);
        if (!statusDescription_.empty()) error += " (" + statusDescription_ + ")";
        return false;
    }
    return true;
}

bool TSerialChannel::Write(std::string_view bytes) {
    if (!IsOpen()) return false;
    ReportWhatTheLineLacks();  // on a pseudo-terminal, once the trace is on
    TraceSent(bytes);
    const qint64 n = port_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    port_->flush();  // out now, also when nobody runs the event loop
    return n == static_cast<qint64>(bytes.size());
}

void TSerialChannel::CheckFramingErrors() {
    if (!frameCounter_ || !port_) return;
    const std::optional<uint32_t> now = frameCounter_(port_->handle());
    if (!now) return;
    const bool rose = frameErrors_ && *now != *frameErrors_;
    frameErrors_ = now;
    if (rose) LineError(1101);
}

std::string TSerialChannel::Read() {
    if (!port_) return {};
    if (ProbeComPort({}, false) != 0 || !port_) return {};  // gone: the handle is closed
    CheckFramingErrors();
    if (!port_) return {};

    inRead_ = true;
    // Bytes still in the kernel are pulled in without waiting, so that a
    // poll loop that does not run the event loop sees them too.
    int queued = 0;
    if (::ioctl(port_->handle(), FIONREAD, &queued) == 0 && queued > 0) port_->waitForReadyRead(0);
    const QByteArray data = port_->readAll();
    inRead_ = false;

    std::string out(data.constData(), static_cast<std::size_t>(data.size()));
    TraceReceived(out);
    return out;
}

}  // namespace qd
