// The simulator on real channels: a bus of controllers answering on a UDP
// socket (unicast, plus a multicast group where every controller answers with
// its own datagram from its own socket) and on a pseudo-terminal that stands
// for an RS-485 line (answers of several controllers collide there).
// In-process use: the tests and the program's demo mode create one, start it
// on a free loopback port or a pseudo-terminal, and drive it from the Qt
// event loop of the thread that owns it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "protocol/qd_channel.h"
#include "sim/sim_bus.h"

namespace qd::sim {

class TSimServer : public QObject {
public:
    explicit TSimServer(const TFaults& faults = {}, QObject* parent = nullptr);
    ~TSimServer() override;

    TSimBus& Bus() { return bus_; }
    TSimController& Add(const TControllerConfig& config) { return bus_.Add(config); }

    // UDP on address:port; port 0 takes a free port (see UdpPort()).
    bool StartUdp(const std::string& address, uint16_t port, std::string& error);
    // Joins a multicast group on the UDP port, on the interface of the UDP
    // address (the system's choice for the any-address); needs StartUdp
    // first. Answers to the group come from that address too.
    bool JoinMulticast(const std::string& group, std::string& error);
    // The interface the group was joined on; empty: the system's choice.
    const std::string& MulticastInterface() const { return multicastInterface_; }
    // A pseudo-terminal; its slave path is published as the symbolic link
    // `link` when one is given. An existing file that is not a symbolic link
    // is never replaced.
    bool StartPty(const std::string& link, std::string& error);
    // Unicast answers leave from a socket of each controller's own instead of
    // the port the request went to, as some Ethernet gateways answer.
    void SetAnswerFromOtherPort(bool on) { answerFromOtherPort_ = on; }
    // Paces the answers on the pseudo-terminal at 10 bits per byte; 0: no pacing.
    // Each byte reaches the line when its last bit would have crossed it, on a
    // nanosecond schedule, so a frame of N bytes ends N byte times after it
    // started, whatever the event loop's timer granularity.
    void SetBaud(uint32_t baud) { baud_ = baud; }

    uint16_t UdpPort() const;
    std::string UdpAddress() const;
    std::string PtyPath() const { return ptyPath_; }
    // Bytes that crossed the pseudo-terminal since it started: the requests
    // read and the answers queued, for the wire time of a run.
    uint64_t PtyBytesIn() const { return ptyBytesIn_; }
    uint64_t PtyBytesOut() const { return ptyBytesOut_; }
    std::string PtyLink() const { return ptyLink_; }

    // Stops answering for good: the pseudo-terminal is closed (the program
    // sees the line vanish) and the sockets are released.
    void Vanish();

    // One line: where it listens and who is on the bus.
    std::string Describe() const;

private:
    void OnUdpReadable(QUdpSocket* socket, bool multicast);
    void OnPtyReadable();
    void Schedule(std::vector<TSimOutput> outputs, const std::function<void(const TSimOutput&)>& send);
    void PtyQueue(const std::string& bytes);
    void PtyPump();
    void ArmPump(int64_t atNs);
    void ClosePty();
    QUdpSocket* ReplySocket(int controller);

    TSimBus bus_;
    TSteadyClock clock_;
    QPointer<QUdpSocket> udp_;
    QPointer<QUdpSocket> multicast_;
    std::string multicastGroup_;
    std::string multicastInterface_;
    std::map<int, QUdpSocket*> replySockets_;
    bool answerFromOtherPort_ = false;

    int master_ = -1;
    uint64_t ptyBytesIn_ = 0, ptyBytesOut_ = 0;
    int slaveKeeper_ = -1;  // keeps the line open while no program has it open
    std::string ptyPath_, ptyLink_;
    QSocketNotifier* ptyNotifier_ = nullptr;
    // The pump wakes on a timerfd armed at the absolute time the next byte is due.
    int pumpFd_ = -1;
    QSocketNotifier* pumpNotifier_ = nullptr;
    bool pumpArmed_ = false;
    std::string ptyOut_;
    uint32_t baud_ = 0;
    int64_t lineFreeNs_ = 0;  // when the last byte written has crossed the line
};

}  // namespace qd::sim
