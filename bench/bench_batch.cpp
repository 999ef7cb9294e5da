// Inventory and clock set of 32 controllers on 4 UDP endpoints (8 on each)
// through the batch runner, one engine per endpoint, against the simulator
// in this process on the loopback: the wall time of the whole run with the
// endpoints side by side (--parallel 8) next to the same run one endpoint at
// a time (--parallel 1). Goal: at least 3 times faster. The simulator
// answers at once ("0 ms") or, as a controller behind a gateway does, after
// a turnaround of a few milliseconds ("5 ms"); with the simulator on the same
// thread as the engines, the instant case is bound by the processor.
// Every run must end with every controller succeeded; a failed one shows in
// "failed".
//
// BM_InventoryOnOneLine: 32 controllers on one RS-485 line (a pseudo-terminal
// whose answers the simulator paces at 19,200 baud), one after the other as a
// line allows: the wall time next to the wire time of the bytes that crossed
// the line both ways (10 bits a byte). Goal: within 10 % of the wire time.
// The requests cross the pseudo-terminal at once, so the wall time holds
// none of their wire time; "overhead" gives the time beyond the answers' bytes as a
// share of the whole wire time: the goal is an overhead of at most 0.1.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "batch/qt/batch_links.h"
#include "sim/sim_server.h"

namespace {

using namespace qd::batch;

constexpr int kEndpoints = 4;
constexpr int kPerEndpoint = 8;
constexpr int kRunLimitMs = 120000;

struct TSite {
    explicit TSite(uint32_t delayMs) {
        for (int e = 0; e < kEndpoints; ++e) {
            auto s = std::make_unique<qd::sim::TSimServer>(qd::sim::TFaults{0.0, 0.0, delayMs, false, 1});
            for (int k = 0; k < kPerEndpoint; ++k) {
                qd::sim::TControllerConfig c;
                c.model = k % 2 ? qd::sim::TModelKind::Qd6 : qd::sim::TModelKind::Vi8;
                c.address = k + 1;
                c.index = e * kPerEndpoint + k;
                c.events = 0;
                s->Add(c);
            }
            std::string error;
            if (!s->StartUdp("127.0.0.1", 0, error)) std::fprintf(stderr, "sim: %s\n", error.c_str());
            for (int k = 0; k < kPerEndpoint; ++k) {
                TTarget t;
                t.kind = TLinkKind::Udp;
                t.where = "127.0.0.1";
                t.port = s->UdpPort();
                char addr[8];
                std::snprintf(addr, sizeof addr, "%04X", k + 1);
                t.addrText = addr;
                t.address = k + 1;
                targets.push_back(t);
            }
            servers.push_back(std::move(s));
        }
    }
    std::vector<std::unique_ptr<qd::sim::TSimServer>> servers;
    std::vector<TTarget> targets;
};

// Runs the runner until it ends or the limit passes; the seconds it took.
double RunToEnd(TBatchRunner& runner, const std::vector<TTarget>& targets) {
    bool finished = false;
    runner.SetFinished([&] { finished = true; });
    QElapsedTimer t;
    t.start();
    runner.Start(targets);
    while (!finished && t.elapsed() < kRunLimitMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Seconds of the last run of each case, for the closing comparison.
std::map<std::string, double> g_seconds;

void RunBatch(benchmark::State& state, bool clock) {
    const int parallel = static_cast<int>(state.range(0));
    const auto delay = static_cast<uint32_t>(state.range(1));
    TSite site(delay);
    int failed = 0;
    double total = 0;
    for (auto _ : state) {
        TQtBatchHost host(TLinkSettings{});
        const auto now = [] { return qd::NowDateTime(); };
        TBatchRunner runner(host, [&](const TTarget&) { return clock ? MakeSetClock(now) : MakeInventory(now); });
        runner.SetParallel(parallel);
        const double seconds = RunToEnd(runner, site.targets);
        state.SetIterationTime(seconds);
        total += seconds;
        failed += runner.Summary().total - runner.Summary().succeeded;
    }
    state.counters["controllers"] = static_cast<double>(site.targets.size());
    state.counters["failed"] = failed;
    std::string key = clock ? "clock" : "inventory";
    key += delay ? ", 5 ms" : ", 0 ms";
    key += parallel == 1 ? ", parallel 1" : ", parallel 8";
    g_seconds[key] = total / static_cast<double>(state.iterations());
}

void BM_InventoryOnOneLine(benchmark::State& state) {
    constexpr int kControllers = 32;
    constexpr uint32_t kBaud = 19200;
    qd::sim::TSimServer server;
    for (int k = 0; k < kControllers; ++k) {
        qd::sim::TControllerConfig c;
        c.model = k % 2 ? qd::sim::TModelKind::Qd6 : qd::sim::TModelKind::Vi8;
        c.address = k + 1;
        c.index = k;
        c.events = 0;
        server.Add(c);
    }
    std::string error;
    if (!server.StartPty({}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    server.SetBaud(kBaud);
    std::vector<TTarget> targets;
    for (int k = 0; k < kControllers; ++k) {
        TTarget t;
        t.kind = TLinkKind::Serial;
        t.where = server.PtyPath();
        char addr[8];
        std::snprintf(addr, sizeof addr, "%04X", k + 1);
        t.addrText = addr;
        t.address = k + 1;
        targets.push_back(t);
    }
    int failed = 0;
    double wall = 0, wire = 0, answerWire = 0;
    for (auto _ : state) {
        TLinkSettings settings;
        settings.baud = static_cast<int>(kBaud);
        TQtBatchHost host(settings);
        TBatchRunner runner(host, [](const TTarget&) { return MakeInventory([] { return qd::NowDateTime(); }); });
        const uint64_t in0 = server.PtyBytesIn(), out0 = server.PtyBytesOut();
        const double seconds = RunToEnd(runner, targets);
        state.SetIterationTime(seconds);
        wall += seconds;
        const auto in = static_cast<double>(server.PtyBytesIn() - in0);
        const auto out = static_cast<double>(server.PtyBytesOut() - out0);
        wire += (in + out) * 10.0 / kBaud;
        answerWire += out * 10.0 / kBaud;
        failed += runner.Summary().total - runner.Summary().succeeded;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["controllers"] = kControllers;
    state.counters["failed"] = failed;
    state.counters["wire_s"] = wire / n;
    state.counters["share"] = wall > 0 ? wire / wall : 0;
    state.counters["answer_share"] = wall > 0 ? answerWire / wall : 0;
    // What the run spent beyond the answers' bytes (turnarounds, the program's
    // own work), as a share of the whole wire time: on a real line, where the
    // requests take their bytes' time too, the run lasts wire × (1 + this).
    state.counters["overhead"] = wire > 0 ? (wall - answerWire) / wire : 0;
}
BENCHMARK(BM_InventoryOnOneLine)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Inventory(benchmark::State& state) { RunBatch(state, false); }
void BM_SetClock(benchmark::State& state) { RunBatch(state, true); }

// Arguments: parallel channels, the simulator's answer delay in milliseconds.
BENCHMARK(BM_Inventory)->Args({8, 0})->Args({1, 0})->Args({8, 5})->Args({1, 5})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetClock)->Args({8, 0})->Args({1, 0})->Args({8, 5})->Args({1, 5})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* op : {"inventory", "clock"})
        for (const char* delay : {"0 ms", "5 ms"}) {
            const std::string base = std::string(op) + ", " + delay;
            const auto p8 = g_seconds.find(base + ", parallel 8"), p1 = g_seconds.find(base + ", parallel 1");
            if (p8 == g_seconds.end() || p1 == g_seconds.end() || p8->second <= 0) continue;
            std::printf("32 controllers on 4 UDP endpoints, %s, answers after %s: parallel 8 %.3f s, "
                        "parallel 1 %.3f s, %.1fx faster\n",
                        op, delay, p8->second, p1->second, p1->second / p8->second);
        }
    return 0;
}
