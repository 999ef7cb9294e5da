// Exchanges per second through the query engine over loopback UDP against an
// instant responder, two ways: answers handled as soon as they arrive (the
// channel's arrival signal runs a poll step) and answers handled only at the
// pacing ticks (1 ms while busy). Also the CPU time an idle connected engine
// uses over 10 s.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "channels/qd_pacing.h"
#include "channels/qd_udp.h"
#include "protocol/qd_com.h"
#include "protocol/qd_engine.h"
// The benchmarks share the tests' loopback responder.
#include "../tests/support/udp_responder.h"

namespace {

// Answers every request at once with an 8-byte get_version answer.
std::vector<std::string> InstantAnswer(std::string_view request) {
    // Request: FD addr addr seq code FCS FCS FE (get_version, nothing to unstuff
    // in practice; a stuffed sequence byte is skipped over).
    if (request.size() < 8) return {};
    std::size_t i = 3;
    uint8_t seq = static_cast<uint8_t>(request[i]);
    if (seq == 0xFF) seq = static_cast<uint8_t>(0xFF - static_cast<uint8_t>(request[++i]));
    std::string frame("\x00\x00", 2);
    frame.push_back(static_cast<char>(seq));
    frame.push_back(static_cast<char>(0xA3));
    frame.append("\x51\x04\x22\x00\x01\x02\x03\x04", 8);
    const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
    frame.push_back(static_cast<char>(fcs & 0xFF));
    frame.push_back(static_cast<char>(fcs >> 8));
    return {qd::StuffFrame(frame)};
}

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

    testsupport::TUdpResponder responder{InstantAnswer};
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
