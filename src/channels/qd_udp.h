// The UDP channel: frames in datagrams to a controller with an Ethernet
// interface, or to a multicast group of controllers.
//
// The sender of every datagram is recorded before its bytes reach the
// engine, so a completion can tell which controller answered. When the
// target is a single (unicast) address, datagrams from any other host are
// dropped: only the controller we talk to may answer, from any port of its
// address (an Ethernet gateway may answer from a socket of its own). A multicast or
// broadcast target accepts every sender, as the search needs.
//
// When the bind address is an address of this PC, multicast goes out through
// the interface that holds it and the group is joined there; with any local
// address the system picks the interface.
//
// Read() handles a bounded number of datagrams per call, so a flood of
// foreign datagrams cannot hold the thread: what is left is read on a later
// turn of the event loop (the channel signals arrival again).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/qd_channel_base.h"

class QNetworkInterface;
class QUdpSocket;

namespace qd {

// The bind text that stands for any local address.
inline constexpr const char* kBindAutomatic = "<автоматически>";

// 224.0.0.1 .. 239.255.255.255, compared as 32-bit numbers.
bool IsMulticastTarget(std::string_view dottedIPv4);

// The PC's IPv4 addresses, dotted, in ascending numeric order.
std::vector<std::string> ListLocalAddresses();

// A host name as its first IPv4 address, dotted; a dotted address stays as it
// is. Empty when the name does not resolve to an IPv4 address.
std::string ResolveIPv4Host(const std::string& host);

// The interface that holds a local IPv4 address (host byte order); an
// address of 127.0.0.0/8 that no interface lists still belongs to the
// loopback. Nothing for the any-address and for addresses of no interface.
std::optional<QNetworkInterface> InterfaceHolding(uint32_t ip);

class TUdpChannel final : public TChannelBase {
public:
    static constexpr int kMaxDatagramsPerRead = 256;

    TUdpChannel();
    ~TUdpChannel() override;
    TUdpChannel(const TUdpChannel&) = delete;
    TUdpChannel& operator=(const TUdpChannel&) = delete;

    // Target address (dotted IPv4), target port (decimal text) and bind
    // address (dotted IPv4, empty or "<автоматически>" for any). Always 0.
    int SetIpParams(std::string_view target, std::string_view port, std::string_view bind);

    // The hop limit of multicast datagrams, applied at the next open;
    // negative (the default) leaves the system's value. 0 keeps them on
    // this PC.
    void SetMulticastTtl(int ttl) { multicastTtl_ = ttl; }
    // The most datagrams one Read() takes from the socket (at least 1).
    void SetMaxDatagramsPerRead(int count) { maxPerRead_ = count < 1 ? 1 : count; }

    // A new socket bound to the bind address and a free port, joined to the
    // target's group when it is multicast (on the bind address's interface
    // when there is one). False (the reason in the debug log and in
    // LastError()) when it cannot be used.
    bool OpenUdp();
    void CloseUdp();
    const std::string& LastError() const { return lastError_; }

    const std::string& LastSenderAddress() const { return senderAddress_; }
    const std::string& LastSenderPort() const { return senderPort_; }
    uint16_t LocalPort() const;
    const std::string& JoinedGroup() const { return joinedGroup_; }
    // The interface the socket sends multicast through, as the socket reports
    // it; empty when the system chooses (or no socket is open).
    std::string MulticastInterfaceName() const;
    // The multicast hop limit the socket uses; -1 without a socket.
    int MulticastTtlInUse() const;
    // Datagrams dropped because they did not come from the unicast target.
    uint64_t ForeignDatagrams() const { return foreign_; }

    // ---- IChannel -------------------------------------------------------------------
    TChannelKind Kind() const override { return TChannelKind::Udp; }
    bool Open(std::string& error) override;
    void Close() override { CloseUdp(); }
    bool IsOpen() const override;
    bool Write(std::string_view bytes) override;
    std::string Read() override;
    std::string LastSender() const override;

private:
    bool Fail(const std::string& text);
    void ReleaseSocket();
    void ReadLater();

    std::string target_;
    std::string port_;
    std::string bind_;

    std::unique_ptr<QUdpSocket> socket_;
    uint32_t targetIp_ = 0;
    uint16_t targetPort_ = 0;
    bool acceptAnySender_ = false;
    std::string joinedGroup_;
    std::string lastError_;
    std::string senderAddress_;
    std::string senderPort_;
    uint64_t foreign_ = 0;
    uint16_t otherPortNoted_ = 0;  // the last answering port other than the target's, already logged
    int multicastTtl_ = -1;
    int maxPerRead_ = kMaxDatagramsPerRead;
    bool readLaterPending_ = false;
    int inSocketSignal_ = 0;
};

}  // namespace qd
