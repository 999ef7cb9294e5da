/*
 * Implements the UDP channel on a Qt socket, together with helpers for IPv4 text, local addresses,
 * host lookup and interface lookup. SetIpParams only stores text. OpenUdp validates that text,
 * binds a fresh socket to a free local port, joins the target's group when it is multicast, and
 * connects readyRead to BytesArrived. Read returns one accepted datagram per call, drops unicast
 * answers from other hosts, and bounds its work per call, with ReadLater signalling arrival again
 * for what is left. ReleaseSocket is the one teardown path; it defers deletion while a socket
 * signal is being handled (inSocketSignal_).
 */
#include "channels/qd_udp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>
#include <charconv>
#include <optional>

namespace qd {

namespace {

constexpr uint32_t kMulticastFirst = 0xE0000001u;  // 224.0.0.1
constexpr uint32_t kMulticastLast = 0xEFFFFFFFu;   // 239.255.255.255
// Past 100 foreign datagrams, further ones are only counted in foreign_ and are no longer logged.
constexpr uint64_t kForeignLogLimit = 100;         // the log is not a flood sink

// Four decimal numbers 0..255 separated by dots, nothing else.
std::optional<uint32_t> ParseIPv4(std::string_view text) {
    uint32_t ip = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
        // A part must begin with a digit, so an empty part as in "1..2.3" or a sign fails here.
        if (p == end || *p < '0' || *p > '9') return std::nullopt;
        unsigned v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        // More than three digits fails even when the value fits: "0001" is refused, while "010" is
        // read as decimal 10.
        if (ec != std::errc() || v > 255 || next - p > 3) return std::nullopt;
        ip = ip << 8 | v;
        p = next;
    }
    // Any text after the fourth part, such as ":502", makes the whole address invalid.
    if (p != end) return std::nullopt;
    return ip;
}

std::string DottedText(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string(ip >> 16 & 0xFF) + "." +
           std::to_string(ip >> 8 & 0xFF) + "." + std::to_string(ip & 0xFF);
}

bool IsBroadcastTarget(uint32_t ip) {
    if (ip == 0xFFFFFFFFu) return true;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            if (!entry.broadcast().isNull() && entry.broadcast().toIPv4Address() == ip) return true;
    return false;
}

}  // namespace

std::optional<QNetworkInterface> InterfaceHolding(uint32_t ip) {
    if (ip == 0) return std::nullopt;
    // One snapshot of the interfaces serves both passes, so the loopback fallback sees the same
    // list as the exact search.
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all)
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && entry.ip().toIPv4Address() == ip)
                return iface;
    if (ip >> 24 == 127)
        for (const QNetworkInterface& iface : all)
            if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) return iface;
    return std::nullopt;
}

bool IsMulticastTarget(std::string_view dottedIPv4) {
    const auto ip = ParseIPv4(dottedIPv4);
    return ip && *ip >= kMulticastFirst && *ip <= kMulticastLast;
}

std::string ResolveIPv4Host(const std::string& host) {
    QHostAddress direct;
    // setAddress also accepts IPv6 text, hence the protocol check; an IPv6 literal falls through
    // to the name lookup below.
    if (direct.setAddress(QString::fromStdString(host)) && direct.protocol() == QAbstractSocket::IPv4Protocol)
        return host;
    // fromName blocks until the lookup completes; the first IPv4 result in the resolver's order is
    // taken.
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString().toStdString();
    return {};
}

std::vector<std::string> ListLocalAddresses() {
    std::vector<uint32_t> ips;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) ips.push_back(a.toIPv4Address());
    std::sort(ips.begin(), ips.end());
    ips.erase(std::unique(ips.begin(), ips.end()), ips.end());
    std::vector<std::string> out;
    for (uint32_t ip : ips) out.push_back(DottedText(ip));
    return out;
}

TUdpChannel::TUdpChannel() = default;

TUdpChannel::~TUdpChannel() { ReleaseSocket(); }

// Nothing is checked here; bad text only shows up at the next OpenUdp, and an open socket keeps
// its old settings until then.
int TUdpChannel::SetIpParams(std::string_view target, std::string_view port, std::string_view bind) {
    target_ = std::string(target);
    port_ = std::string(port);
    bind_ = std::string(bind);
    return 0;
}

// Every failure goes through here, so a failed open always leaves no socket and IsOpen() false.
bool TUdpChannel::Fail(const std::string& text) {
    lastError_ = text;
    DebugLog(text);
    ReleaseSocket();
    return false;
}

bool TUdpChannel::OpenUdp() {
    // Reopening starts from nothing: the old socket, error and joined group are dropped first.
    ReleaseSocket();
    lastError_.clear();
    joinedGroup_.clear();

    const auto target = ParseIPv4(target_);
    if (!target) return Fail("UDP: target address \"" + target_ + "\" is not a dotted IPv4 address");
    unsigned port = 0;
    // The whole text must be digits: "502x" and "" fail, as do "0" and "70000".
    const auto [end, ec] = std::from_chars(port_.data(), port_.data() + port_.size(), port);
    if (ec != std::errc() || end != port_.data() + port_.size() || port == 0 || port > 65535)
        return Fail("UDP: target port \"" + port_ + "\" is not a port number");
    QHostAddress bindAddress(QHostAddress::AnyIPv4);
    std::optional<QNetworkInterface> bindInterface;
    if (!bind_.empty() && bind_ != kBindAutomatic) {
        const auto bindIp = ParseIPv4(bind_);
        if (!bindIp) return Fail("UDP: bind address \"" + bind_ + "\" is not a dotted IPv4 address");
        bindAddress = QHostAddress(*bindIp);
        if (*bindIp != 0) bindInterface = InterfaceHolding(*bindIp);
    }
    // The parsed target is stored only after all three texts passed validation.
    targetIp_ = *target;
    targetPort_ = static_cast<uint16_t>(port);

    socket_ = std::make_unique<QUdpSocket>();
    // Port 0 lets the system choose a free local port; LocalPort() reports it.
    if (!socket_->bind(bindAddress, 0))
        return Fail("UDP: bind " + bindAddress.toString().toStdString() + ": " +
                    socket_->errorString().toStdString());
    // Multicast leaves through the interface of the bind address, where the
    // user expects the controllers; otherwise the system's route decides.
    if (bindInterface) socket_->setMulticastInterface(*bindInterface);
    if (multicastTtl_ >= 0) socket_->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(multicastTtl_));
    // The same 224.0.0.1..239.255.255.255 range as IsMulticastTarget.
    const bool multicast = targetIp_ >= kMulticastFirst && targetIp_ <= kMulticastLast;
    if (multicast) {
        const bool joined = bindInterface ? socket_->joinMulticastGroup(QHostAddress(targetIp_), *bindInterface)
                                          : socket_->joinMulticastGroup(QHostAddress(targetIp_));
        if (!joined) return Fail("UDP: join " + target_ + ": " + socket_->errorString().toStdString());
        joinedGroup_ = DottedText(targetIp_);
    }
    // Any host may answer a group or broadcast target, so sender filtering is off; multicast
    // loopback is turned on so datagrams this host sends to the group also reach local sockets.
    acceptAnySender_ = multicast || IsBroadcastTarget(targetIp_);
    if (acceptAnySender_) socket_->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));

    // The counter lets a ReleaseSocket reached from inside BytesArrived defer deletion of the
    // socket whose signal is still running.
    QObject::connect(socket_.get(), &QUdpSocket::readyRead, [this] {
        ++inSocketSignal_;
        BytesArrived();
        --inSocketSignal_;
    });
    QObject::connect(socket_.get(), &QUdpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
        if (socket_) DebugLog("UDP: " + socket_->errorString().toStdString());
    });
    return true;
}

void TUdpChannel::ReleaseSocket() {
    if (!socket_) return;
    // With every connection cut, no lambda can run for a socket that is being closed.
    QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
    // A pending ReadLater() must not outlive the socket it reads.
    QCoreApplication::removePostedEvents(socket_.get(), QEvent::MetaCall);
    // Cleared so that the next socket can schedule its own ReadLater.
    readLaterPending_ = false;
    socket_->close();
    // release() empties socket_ at once, so IsOpen() is false right away even while deletion waits
    // for the event loop.
    if (inSocketSignal_ > 0) socket_.release()->deleteLater();
    else socket_.reset();
}

void TUdpChannel::CloseUdp() { ReleaseSocket(); }

bool TUdpChannel::IsOpen() const { return socket_ != nullptr; }

uint16_t TUdpChannel::LocalPort() const { return socket_ ? socket_->localPort() : 0; }

std::string TUdpChannel::MulticastInterfaceName() const {
    return socket_ ? socket_->multicastInterface().name().toStdString() : std::string();
}

int TUdpChannel::MulticastTtlInUse() const {
    return socket_ ? socket_->socketOption(QAbstractSocket::MulticastTtlOption).toInt() : -1;
}

bool TUdpChannel::Open(std::string& error) {
    if (OpenUdp()) return true;
    error = lastError_;
    return false;
}

// The trace records the attempt before sending, so it shows a frame even when the send fails.
bool TUdpChannel::Write(std::string_view bytes) {
    if (!socket_) return false;
    TraceSent(bytes);
    const qint64 n = socket_->writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()),
                                            QHostAddress(targetIp_), targetPort_);
    // Only a datagram sent whole counts: a short write or -1 returns false.
    return n == static_cast<qint64>(bytes.size());
}

std::string TUdpChannel::Read() {
    if (!socket_) {
        DebugLog("errSOCK=0");
        return {};
    }
    // handled counts the datagrams taken in this call, since only dropped ones come before a
    // return; with the default 256, a queue of 300 foreign datagrams loses 256 now and the rest on
    // a later turn.
    for (int handled = 0; socket_->hasPendingDatagrams(); ++handled) {
        if (handled == maxPerRead_) {
            ReadLater();
            return {};
        }
        const qint64 size = socket_->pendingDatagramSize();
        // A negative size means no datagram is pending after all.
        if (size < 0) break;
        std::string datagram(static_cast<std::size_t>(size), '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 n = socket_->readDatagram(datagram.data(), size, &from, &fromPort);
        if (n < 0) break;
        // The buffer is cut to the length actually read.
        datagram.resize(static_cast<std::size_t>(n));
        bool isIPv4 = false;
        const uint32_t fromIp = from.toIPv4Address(&isIPv4);
        // A unicast answer must come from the controller's address; the port
        // may differ (gateways and some controllers answer from a socket of
        // their own), which is said once per port in the debug log.
        if (!acceptAnySender_ && (!isIPv4 || fromIp != targetIp_)) {
            // Every foreign datagram is counted; the counter grows even after logging stops.
            if (++foreign_ <= kForeignLogLimit)
                DebugLog("UDP: datagram from " + from.toString().toStdString() + ":" +
                         std::to_string(fromPort) + " ignored: not the controller addressed");
            continue;
        }
        // Only the last other port is remembered, so a controller that alternates between two
        // ports logs each switch.
        if (!acceptAnySender_ && fromPort != targetPort_ && fromPort != otherPortNoted_) {
            otherPortNoted_ = fromPort;
            DebugLog("UDP: the controller " + DottedText(fromIp) + " answers from port " + std::to_string(fromPort) +
                     ", not from port " + std::to_string(targetPort_) + " addressed");
        }
        // The sender is recorded before the bytes are returned, so LastSender() names this
        // datagram's source while the engine handles it.
        senderAddress_ = isIPv4 ? DottedText(fromIp) : from.toString().toStdString();
        senderPort_ = std::to_string(fromPort);
        TraceReceived(datagram);
        return datagram;
    }
    return {};
}

// Signals arrival again from the event loop, once, so that datagrams left
// by a bounded Read() are taken on a later turn instead of waiting for the
// next one to arrive.
void TUdpChannel::ReadLater() {
    // At most one call is queued at a time, and none without a socket.
    if (readLaterPending_ || !socket_) return;
    readLaterPending_ = true;
    QMetaObject::invokeMethod(
        socket_.get(),
        [this] {
            // The flag is cleared first so that a Read inside BytesArrived can queue the next
            // call.
            readLaterPending_ = false;
            ++inSocketSignal_;
            BytesArrived();
            --inSocketSignal_;
        },
        Qt::QueuedConnection);
}

// "address:port" of the last accepted datagram; OpenUdp does not clear it, so it outlives a reopen
// until another datagram is accepted.
std::string TUdpChannel::LastSender() const {
    return senderAddress_.empty() ? std::string() : senderAddress_ + ":" + senderPort_;
}

}  // namespace qd
