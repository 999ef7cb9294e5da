// A controller stand-in on the loopback for tests and benchmarks: a UDP
// socket on 127.0.0.1 (a free port) served by its own thread, which hands
// every datagram it receives to a function and sends back what that
// function returns, one datagram per string.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

class TUdpResponder {
public:
    using TAnswerFn = std::function<std::vector<std::string>(std::string_view datagram)>;

    explicit TUdpResponder(TAnswerFn answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t len = sizeof a;
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~TUdpResponder() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    TUdpResponder(const TUdpResponder&) = delete;
    TUdpResponder& operator=(const TUdpResponder&) = delete;

    uint16_t Port() const { return port_; }  // 0 when the socket could not be bound
    std::string PortText() const { return std::to_string(port_); }
    std::string Target() const { return "127.0.0.1:" + PortText(); }
    int Datagrams() const { return datagrams_; }  // received so far

private:
    void Serve() {
        char buf[2048];
        while (!stop_ && fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            ++datagrams_;
            for (const std::string& out : answer_(std::string_view(buf, static_cast<std::size_t>(n))))
                sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    TAnswerFn answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> datagrams_{0};
    std::thread thread_;
};

}  // namespace testsupport
