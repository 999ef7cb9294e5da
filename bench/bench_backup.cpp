// A full settings backup of a VI8 (38 records: mode, loops, readers, outputs
// and blink patterns, doors and priorities, memory, Ethernet) through the
// settings runner, the query engine and a real channel, to the simulator in
// this process:
//   - on a pseudo-terminal whose answers are paced at 19,200 baud (10 bits a
//     byte), with the serial channel: the elapsed time next to the wire time
//     of the frames that crossed the line. The simulator paces its answers
//     only, so "wire_share" is the answers' wire time over the elapsed time
//     (goal: at least 0.9); "both_ways_share" counts the requests as well, as
//     a half-duplex line would carry them.
//   - on loopback UDP (127.0.0.1): the time of the whole backup (goal: under 0.5 s).
// Every run must end with a complete backup; a failed one shows in "errors".
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "backup/settings_runner.h"
#include "channels/qd_pacing.h"
#include "counting_channel.h"
#include "channels/qd_serial.h"
#include "channels/qd_udp.h"
#include "device/qd_answer_texts.h"
#include "protocol/qd_engine.h"
#include "sim/sim_server.h"

namespace {

constexpr double kBaud = 19200.0;
constexpr int kRunLimitMs = 120000;
constexpr int kGroup = 6;

using bench::TCountingChannel;

struct TRig {
    explicit TRig(bool serial) {
        sim = std::make_unique<qd::sim::TSimServer>();
        qd::sim::TControllerConfig c;
        c.events = 0;
        sim->Add(c);
        std::string error;
        inner = bench::StartLine(*sim, serial, static_cast<uint32_t>(kBaud), static_cast<int>(kBaud), dir);
        counting = std::make_unique<TCountingChannel>(*inner);
        engine.SetChannel(counting.get());
        engine.SetAnswerDecoders(qd::ApplyAnswerDecoders);
        if (!engine.OpenChannel(true, &error)) std::fprintf(stderr, "open: %s\n", error.c_str());
        engine.SetAddress("0001");
        poller = std::make_unique<qd::TPollerThread>(engine);
        poller->Start();
    }
    ~TRig() {
        poller->Stop();
        engine.CloseChannel();
        engine.SetChannel(nullptr);
    }

    // One backup; true when every group was read.
    bool Backup() {
        report.reset();
        runner.SetFinished([this](const qd::backup::TRunReport& r) { report = r; });
        if (!runner.StartBackup()) return false;
        QElapsedTimer t;
        t.start();
        while (!report && t.elapsed() < kRunLimitMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return report && report->ok;
    }

    QTemporaryDir dir;
    std::unique_ptr<qd::sim::TSimServer> sim;
    std::unique_ptr<qd::IChannel> inner;
    std::unique_ptr<TCountingChannel> counting;
    qd::TSteadyClock clock;
    qd::backup::TSettingsRunner runner{[this](const std::string& cmd, const qd::TQDDataArray& args) {
        return engine.SubmitQuery(cmd, kGroup, args);
    }};
    std::optional<qd::backup::TRunReport> report;
    qd::TQDEngine engine{clock, [this](const qd::TQueryDone& d) {
                             if (d.Done && d.Group == kGroup) runner.OnQueryDone(d);
                         }};
    std::unique_ptr<qd::TPollerThread> poller;
};

struct TFigures {
    double elapsed = 0, wire = 0, answerWire = 0;
    uint64_t exchanges = 0;
};
TFigures g_serial, g_udp;

void Run(benchmark::State& state, bool serial) {
    TRig rig(serial);
    int64_t errors = 0;
    double elapsed = 0;
    for (auto _ : state) {
        rig.counting->Reset();
        const auto t0 = std::chrono::steady_clock::now();
        if (!rig.Backup()) ++errors;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(elapsed);
    }
    const TCountingChannel& c = *rig.counting;
    TFigures& f = serial ? g_serial : g_udp;
    f.elapsed = elapsed;
    f.wire = static_cast<double>(c.requestBytes + c.answerBytes) * 10.0 / kBaud;
    f.answerWire = static_cast<double>(c.answerBytes) * 10.0 / kBaud;
    f.exchanges = c.answerFrames;
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["exchanges"] = static_cast<double>(c.answerFrames);
    state.counters["ms_per_exchange"] = c.answerFrames ? elapsed * 1000.0 / static_cast<double>(c.answerFrames) : 0;
    if (serial) {
        state.counters["elapsed_s"] = elapsed;
        state.counters["wire_s"] = f.wire;
        state.counters["wire_share"] = f.answerWire / elapsed;
        state.counters["both_ways_share"] = f.wire / elapsed;
    }
}

void BM_BackupSerial19200(benchmark::State& state) { Run(state, true); }
void BM_BackupUdpLoopback(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_BackupSerial19200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BackupUdpLoopback)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_serial.elapsed > 0)
        std::printf("19,200 baud, VI8 backup (%llu exchanges): %.2f s elapsed; on the wire %.2f s both ways, "
                    "%.2f s of answers (paced share %.3f)\n",
                    static_cast<unsigned long long>(g_serial.exchanges), g_serial.elapsed, g_serial.wire,
                    g_serial.answerWire, g_serial.answerWire / g_serial.elapsed);
    if (g_udp.elapsed > 0)
        std::printf("UDP loopback, VI8 backup (%llu exchanges): %.3f s\n",
                    static_cast<unsigned long long>(g_udp.exchanges), g_udp.elapsed);
    return 0;
}
