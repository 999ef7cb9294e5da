/*
 * Connects the simulated controller bus to a UDP socket (optionally also a multicast group) and to
 * a pseudo-terminal. Each datagram or chunk of terminal bytes is fed to bus_ with the clock's
 * milliseconds, and the resulting outputs go through Schedule, which sends each one at once or
 * after its delayMs. UDP answers leave either from the main socket or from a per-controller reply
 * socket. Terminal answers are appended to ptyOut_ and drained by PtyPump, which is paced at baud_
 * by a timerfd. StartUdp has to come before JoinMulticast, and ClosePty undoes StartPty.
 */
#include "sim/sim_server.h"

#include "channels/qd_udp.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <termios.h>
#include <unistd.h>

namespace qd::sim {

namespace {
// Reads errno when called, so each caller calls it before ::close can change errno.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The interface that holds a local IPv4 address (127.x: the loopback);
// an invalid interface for the any-address and for addresses of no interface.
QNetworkInterface InterfaceHolding(const QHostAddress& address) {
    bool isIPv4 = false;
    const uint32_t ip = address.toIPv4Address(&isIPv4);
    if (!isIPv4) return {};
    return qd::InterfaceHolding(ip).value_or(QNetworkInterface());
}
}  // namespace

TSimServer::TSimServer(const TFaults& faults, QObject* parent) : QObject(parent), bus_(faults) {}

TSimServer::~TSimServer() { ClosePty(); }

// Only a dotted IPv4 address is accepted. If the bind fails, the socket is deleted and udp_ is
// left unchanged.
bool TSimServer::StartUdp(const std::string& address, uint16_t port, std::string& error) {
    QHostAddress host;
    if (!host.setAddress(QString::fromStdString(address)) || host.protocol() != QAbstractSocket::IPv4Protocol) {
        error = "UDP: \"" + address + "\" is not a dotted IPv4 address";
        return false;
    }
    auto* socket = new QUdpSocket(this);
    if (!socket->bind(host, port)) {
        error = "UDP: bind " + address + ":" + std::to_string(port) + ": " + socket->errorString().toStdString();
        delete socket;
        return false;
    }
    udp_ = socket;
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { OnUdpReadable(socket, false); });
    return true;
}

// Needs udp_ because the group socket reuses the UDP port and takes its interface from the UDP
// address.
bool TSimServer::JoinMulticast(const std::string& group, std::string& error) {
    QHostAddress g;
    if (!udp_) {
        error = "multicast: start UDP first";
        return false;
    }
    if (!g.setAddress(QString::fromStdString(group)) || !g.isMulticast() ||
        g.protocol() != QAbstractSocket::IPv4Protocol) {
        error = "multicast: \"" + group + "\" is not an IPv4 multicast group (224.0.0.1 - 239.255.255.255)";
        return false;
    }
    auto* socket = new QUdpSocket(this);
    // Bound to the group address itself, so it sees only the group's
    // datagrams; joined on the interface of the UDP address (the loopback
    // for 127.x), or where the system chooses when that is the any-address.
    const QNetworkInterface iface = InterfaceHolding(udp_->localAddress());
    // ShareAddress and ReuseAddressHint let this socket bind the same port that the main socket
    // already holds.
    if (!socket->bind(g, UdpPort(), QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) ||
        !(iface.isValid() ? socket->joinMulticastGroup(g, iface) : socket->joinMulticastGroup(g))) {
        error = "multicast: join " + group + (iface.isValid() ? " on " + iface.name().toStdString() : "") + ": " +
                socket->errorString().toStdString();
        delete socket;
        return false;
    }
    multicast_ = socket;
    multicastGroup_ = group;
    // This is empty when the system chose the interface, and Describe then leaves out " on".
    multicastInterface_ = iface.name().toStdString();
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { OnUdpReadable(socket, true); });
    return true;
}

uint16_t TSimServer::UdpPort() const { return udp_ ? udp_->localPort() : 0; }

std::string TSimServer::UdpAddress() const { return udp_ ? udp_->localAddress().toString().toStdString() : ""; }

// Creates one socket per controller index on first use and caches it. Binding to port 0 gives each
// controller its own system-chosen port, which lets the program tell the controllers apart. If
// binding the UDP address fails, the socket binds the any-address.
QUdpSocket* TSimServer::ReplySocket(int controller) {
    auto it = replySockets_.find(controller);
    if (it != replySockets_.end()) return it->second;
    // Answers leave from the UDP address, so they take its interface too.
    auto* s = new QUdpSocket(this);
    const QHostAddress from = udp_ ? udp_->localAddress() : QHostAddress(QHostAddress::AnyIPv4);
    if (!s->bind(from, 0)) s->bind(QHostAddress::AnyIPv4, 0);
    const QNetworkInterface iface = InterfaceHolding(from);
    if (iface.isValid()) s->setMulticastInterface(iface);
    replySockets_[controller] = s;
    return s;
}

void TSimServer::OnUdpReadable(QUdpSocket* socket, bool multicast) {
    // Loops until nothing is pending, so one readyRead handles every queued datagram.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket->receiveDatagram();
        if (!d.isValid()) break;
        const QByteArray data = d.data();
        const QHostAddress peer = d.senderAddress();
        const quint16 peerPort = static_cast<quint16>(d.senderPort());
        auto outputs = bus_.FeedDatagram(std::string_view(data.constData(), static_cast<std::size_t>(data.size())),
                                         clock_.NowMs());
        // A QPointer makes a delayed answer find null rather than a destroyed socket. The peer and
        // its port are captured by value, so a delayed answer still goes to this datagram's
        // sender.
        QPointer<QUdpSocket> main = udp_;
        const bool ownSocket = multicast || answerFromOtherPort_;
        Schedule(std::move(outputs), [this, main, peer, peerPort, ownSocket](const TSimOutput& o) {
            // A unicast answer comes from the port the request went to (unless
            // told to play a gateway); an answer to the group comes from the
            // controller's own socket, so that the program can tell the
            // answering controllers apart.
            QUdpSocket* via = ownSocket ? ReplySocket(o.controller) : main.data();
            if (via) via->writeDatagram(o.bytes.data(), static_cast<qint64>(o.bytes.size()), peer, peerPort);
        });
    }
}

// Zero-delay outputs are sent right away and in order. A delayed output copies both send and the
// output into its timer, because the caller's lambda and the vector are gone by the time the timer
// fires. Because the timer's context is this, the timer is dropped if the server is destroyed
// first.
void TSimServer::Schedule(std::vector<TSimOutput> outputs, const std::function<void(const TSimOutput&)>& send) {
    for (auto& o : outputs) {
        if (o.delayMs == 0) {
            send(o);
        } else {
            QTimer::singleShot(static_cast<int>(o.delayMs), this, [send, o] { send(o); });
        }
    }
}

// The master is opened non-blocking. The slave end stays open in slaveKeeper_ so the master has an
// open peer even when no client has the terminal open. Each failure closes whatever was opened
// before it.
bool TSimServer::StartPty(const std::string& link, std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        error = Errno("pseudo-terminal");
        return false;
    }
    char name[256] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        error = Errno("pseudo-terminal");
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        error = Errno(name);
        ::close(master);
        return false;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        // Raw mode passes bytes through unchanged, with no echo and no line editing.
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // An old symbolic link is replaced, but any other file at that path is left alone and the
    // start fails.
    if (!link.empty()) {
        struct stat st{};
        if (lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = "pseudo-terminal: " + link + " exists and is not a symbolic link; not replaced";
                ::close(slave);
                ::close(master);
                return false;
            }
            ::unlink(link.c_str());
        }
        if (::symlink(name, link.c_str()) != 0) {
            error = Errno(("pseudo-terminal: link " + link).c_str());
            ::close(slave);
            ::close(master);
            return false;
        }
    }
    // The members are set before the timer is created so that ClosePty, called on failure, can
    // close the master and the slave and remove the link.
    master_ = master;
    slaveKeeper_ = slave;
    ptyPath_ = name;
    ptyLink_ = link;
    ptyNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(ptyNotifier_, &QSocketNotifier::activated, this, [this] { OnPtyReadable(); });
    pumpFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (pumpFd_ < 0) {
        error = Errno("pseudo-terminal: timer");
        ClosePty();
        return false;
    }
    pumpNotifier_ = new QSocketNotifier(pumpFd_, QSocketNotifier::Read, this);
    connect(pumpNotifier_, &QSocketNotifier::activated, this, [this] {
        uint64_t expirations = 0;
        // Reads the expiry count until none is left, so the notifier stops firing. pumpArmed_ is
        // cleared before PtyPump so that the pump can arm the timer again.
        while (::read(pumpFd_, &expirations, sizeof expirations) > 0) {
        }
        pumpArmed_ = false;
        PtyPump();
    });
    return true;
}

// Reads until read returns 0 or less, feeding each chunk to the bus as it arrives. End-of-file and
// errors both just return.
void TSimServer::OnPtyReadable() {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            ptyBytesIn_ += static_cast<uint64_t>(n);
            auto outputs = bus_.FeedLine(std::string_view(buf, static_cast<std::size_t>(n)), clock_.NowMs());
            Schedule(std::move(outputs), [this](const TSimOutput& o) { PtyQueue(o.bytes); });
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        return;  // nothing more now; the kept slave end prevents a hang-up storm
    }
}

namespace {

// Uses the same clock as the timerfd (CLOCK_MONOTONIC with an absolute time), so lineFreeNs_
// deadlines can be armed directly.
int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

void TSimServer::PtyQueue(const std::string& bytes) {
    if (master_ < 0) return;
    if (ptyOut_.empty()) {
        // An idle line starts sending now; a busy one goes on after its last byte.
        lineFreeNs_ = std::max(lineFreeNs_, MonotonicNs());
    }
    ptyOut_ += bytes;
    ptyBytesOut_ += bytes.size();
    // While a timer is pending, new bytes wait for it, so a new answer cannot jump ahead of the
    // pacing.
    if (!pumpArmed_) PtyPump();
}

void TSimServer::ArmPump(int64_t atNs) {
    itimerspec when{};
    // The floor of 1 is needed because a zero it_value would disarm the timerfd instead of firing
    // it.
    atNs = std::max<int64_t>(atNs, 1);
    when.it_value.tv_sec = static_cast<time_t>(atNs / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(atNs % 1000000000);
    pumpArmed_ = timerfd_settime(pumpFd_, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

// At 9600 baud byteNs is 10e9 / 9600 = 1041666 ns. If 5 ms have passed since lineFreeNs_, allowed
// is 4 bytes, and lineFreeNs_ then moves forward 4 byte times. Without a baud rate, byteNs is 0,
// so every queued byte is tried and lineFreeNs_ does not move.
void TSimServer::PtyPump() {
    if (master_ < 0) {
        ptyOut_.clear();
        return;
    }
    if (ptyOut_.empty()) return;
    const int64_t now = MonotonicNs();
    std::size_t allowed = ptyOut_.size();
    // Ten bits a byte: a byte is due one byte time after the one before it.
    const int64_t byteNs = baud_ ? std::max<int64_t>(10000000000LL / baud_, 1) : 0;
    if (baud_) allowed = std::min<std::size_t>(allowed, static_cast<std::size_t>(std::max<int64_t>(now - lineFreeNs_, 0) / byteNs));
    if (allowed > 0) {
        const ssize_t n = ::write(master_, ptyOut_.data(), allowed);
        if (n > 0) {
            ptyOut_.erase(0, static_cast<std::size_t>(n));
            lineFreeNs_ += static_cast<int64_t>(n) * byteNs;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // Any error other than EAGAIN or EINTR drops the queue and arms no timer.
            ptyOut_.clear();  // the line is gone
            return;
        }
    }
    if (ptyOut_.empty()) return;
    // Paced: when the next byte is due. Unpaced, the line took no more bytes: again in 1 ms.
    ArmPump(baud_ ? lineFreeNs_ + byteNs : now + 1000000);
}

// Each notifier is disabled and deleted before its descriptor closes. Every handle is reset
// afterwards, so a second call finds nothing to close.
void TSimServer::ClosePty() {
    if (pumpNotifier_) {
        pumpNotifier_->setEnabled(false);
        delete pumpNotifier_;
        pumpNotifier_ = nullptr;
    }
    if (pumpFd_ >= 0) ::close(pumpFd_);
    pumpFd_ = -1;
    pumpArmed_ = false;
    ptyOut_.clear();
    if (ptyNotifier_) {
        ptyNotifier_->setEnabled(false);
        delete ptyNotifier_;
        ptyNotifier_ = nullptr;
    }
    if (master_ >= 0) ::close(master_);
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    master_ = slaveKeeper_ = -1;
    if (!ptyLink_.empty()) {
        // Only our own link goes: it may have been replaced meanwhile.
        char target[256] = {};
        // readlink does not add a terminating null, so n gives the length of the target.
        const ssize_t n = ::readlink(ptyLink_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == ptyPath_) ::unlink(ptyLink_.c_str());
    }
}

// Closes the sockets without deleting them, and turns on silent in the bus's faults while keeping
// its other faults.
void TSimServer::Vanish() {
    ClosePty();
    if (udp_) udp_->close();
    if (multicast_) multicast_->close();
    for (auto& [i, s] : replySockets_) s->close();
    TFaults f = bus_.Faults();
    f.silent = true;
    bus_.SetFaults(f);
}

std::string TSimServer::Describe() const {
    std::ostringstream out;
    out << "zelvarprog-sim ready:";
    if (udp_) out << " udp " << UdpAddress() << ":" << UdpPort();
    if (multicast_) {
        out << ", multicast " << multicastGroup_ << ":" << UdpPort();
        if (!multicastInterface_.empty()) out << " on " << multicastInterface_;
    }
    if (master_ >= 0) {
        out << (udp_ ? "," : "") << " pty " << (ptyLink_.empty() ? ptyPath_ : ptyLink_ + " -> " + ptyPath_);
        if (baud_) out << " at " << baud_ << " baud";
    }
    out << "; controllers:";
    for (std::size_t i = 0; i < bus_.Size(); ++i) {
        const auto& c = bus_.At(i);
        char addr[8];
        // An address width of 1 prints two hex digits; any other width prints four.
        std::snprintf(addr, sizeof addr, c.AddressWidth() == 1 ? "%02X" : "%04X", c.Address());
        out << (i ? ", " : " ") << addr << " " << c.Spec().name << " S/N " << c.Serial();
    }
    return out.str();
}

}  // namespace qd::sim
