// Exchanges per second through the query engine over loopback UDP against an
// instant responder, two ways: answers handled as soon as they arrive (the
// channel's arrival signal runs a poll step) and answers handled only at the
// pacing ticks (1 ms while busy). Also the CPU time an idle connected engine
// uses over 10 s.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "channels/qd_pacing.h"
#include "channels/qd_udp.h"
#include "protocol/qd_com.h"
#include "protocol/qd_engine.h"

namespace {

// Answers every request at once with an 8-byte get_version answer.
class InstantResponder {
public:
    InstantResponder() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~InstantResponder() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string PortText() const { return std::to_string(port_); }

private:
    void Serve() {
        char buf[2048];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // Request: FD addr addr seq code FCS FCS FE (get_version, nothing to unstuff
            // in practice; a stuffed sequence byte is skipped over).
            if (n < 8) continue;
            int i = 3;
            uint8_t seq = static_cast<uint8_t>(buf[i]);
            if (seq == 0xFF) seq = static_cast<uint8_t>(0xFF - static_cast<uint8_t>(buf[++i]));
            std::string frame("\x00\x00", 2);
            frame.push_back(static_cast<char>(seq));
            frame.push_back(static_cast<char>(0xA3));
            frame.append("\x51\x04\x22\x00\x01\x02\x03\x04", 8);
            const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
            frame.push_back(static_cast<char>(fcs & 0xFF));
            frame.push_back(static_cast<char>(fcs >> 8));
            const std::string wire = qd::StuffFrame(frame);
            sendto(fd_, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Rig {
    explicit Rig(bool tickPacedOnly) {
        channel.SetIpParams("127.0.0.1", responder.PortText(), "127.0.0.1");
        engine.SetChannel(&channel);
        // The tick-paced design: nobody is told that bytes arrived.
        if (tickPacedOnly) channel.onBytesArrived = nullptr;
        std::string why;
        if (!engine.OpenChannel(true, &why)) std::fprintf(stderr, "open: %s\n", why.c_str());
        poller.Start();
    }
    ~Rig() {
        poller.Stop();
        engine.CloseChannel();
    }

    // One exchange, start to end.
    bool Exchange() {
        done = false;
        engine.SubmitQuery("get_version", 1);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return error == 0;
    }

    InstantResponder responder;
    qd::TUdpChannel channel;
    qd::TSteadyClock clock;
    bool done = false;
    int error = 0;
    qd::TQDEngine engine{clock, [this](const qd::TQueryDone& d) {
                             if (!d.Done) return;
                             done = true;
                             error = d.ErrorCode;
                         }};
    qd::TPollerThread poller{engine};
};

double g_eventRate = 0, g_tickRate = 0, g_idleCpuPercent = -1;

void RunExchanges(benchmark::State& state, bool tickPaced, double& rate) {
    Rig rig(tickPaced);
    int64_t failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!rig.Exchange()) ++failures;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rate = static_cast<double>(state.iterations()) / seconds;
    state.SetItemsProcessed(state.iterations());
    state.counters["exchanges_per_s"] = benchmark::Counter(rate);
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_ExchangesAnswerOnArrival(benchmark::State& state) { RunExchanges(state, false, g_eventRate); }
BENCHMARK(BM_ExchangesAnswerOnArrival)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ExchangesAnswerAtTicksOnly(benchmark::State& state) { RunExchanges(state, true, g_tickRate); }
BENCHMARK(BM_ExchangesAnswerAtTicksOnly)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A connected, idle engine with its poll timer running, for 10 s.
void BM_IdleConnectedEngineCpu(benchmark::State& state) {
    Rig rig(false);
    rig.Exchange();  // connected and identified, then idle
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_idleCpuPercent = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = g_idleCpuPercent;
    state.counters["polls"] = static_cast<double>(rig.poller.PollCount());
}
BENCHMARK(BM_IdleConnectedEngineCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_eventRate > 0 && g_tickRate > 0)
        std::printf("\nanswer on arrival: %.0f exchanges/s; at ticks only: %.0f exchanges/s; ratio %.1f\n",
                    g_eventRate, g_tickRate, g_eventRate / g_tickRate);
    if (g_idleCpuPercent >= 0) std::printf("idle connected engine: %.3f%% CPU over 10 s\n", g_idleCpuPercent);
    return 0;
}
