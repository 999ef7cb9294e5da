// 1,000 keys written with write_keys_ptr and read back with read_key_first /
// read_key_next, through the query engine and a real channel, to the
// simulator in this process:
//   - on a pseudo-terminal whose answers are paced at 19,200 baud (10 bits a
//     byte), with the serial channel: the elapsed time next to the wire time
//     of every request and answer frame that crossed the line (stuffed bytes
//     × 10 / 19,200 s). Target: at least 95 % of the wire rate for the write
//     and for the read, that is the engine sends the next frame as soon as an
//     answer is complete and never waits for a pacing tick in between.
//     The simulator paces its answers only (a request crosses the
//     pseudo-terminal at once), so "wire_share" is the answers' wire time over
//     the elapsed time; "gap_*" and "engine_share" are the engine's own part:
//     the time from the read that completed an answer to the next request
//     written; "rest_ms_per_exchange" is what the line, the simulator's 1 ms
//     pump and the event loop add to each exchange.
//   - on the same pseudo-terminal unpaced: what the line path itself costs
//     an exchange ("ms_per_exchange").
//   - on loopback UDP (127.0.0.1): keys a second, both ways, with the engine
//     alone and through the window (the keys tab's "read from QD" and "write
//     to QD", the rows in the grid and the counts shown), side by side.
// Each run starts from an empty key memory; every key read back is checked
// against the list, and a mismatch or a failed run shows in "errors".
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/channel_panel.h"
#include "app/dialog_service.h"
#include "app/form_main.h"
#include "app/page_search.h"
#include "app/search_logic.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "channels/qd_pacing.h"
#include "keys/key_codes.h"
#include "keys/key_table.h"
#include "keyspage/page_keys.h"
#include "counting_channel.h"
#include "channels/qd_serial.h"
#include "channels/qd_udp.h"
#include "device/qd_answer_texts.h"
#include "protocol/qd_engine.h"
#include "sim/sim_server.h"

namespace {

constexpr int kKeys = 1000;
constexpr double kBaud = 19200.0;
constexpr int kRunLimitMs = 300000;

using bench::TCountingChannel;

qd::TQDDataArray KeyList() {
    qd::TQDDataArray keys;
    for (int i = 0; i < kKeys; ++i) {
        qd::TQDDataItem k;
        k.Value = 0x0200000001ull + static_cast<uint64_t>(i) * 0x100;
        const int32_t bytes[] = {i % 256, (i * 7) % 256, 1, 8, i % 15, 3, 255, i % 200, i % 64};
        k.Numbers = {100000 + i, 900000000 - i};
        k.Numbers.insert(k.Numbers.end(), std::begin(bytes), std::end(bytes));
        keys.push_back(k);
    }
    return keys;
}

// The simulator, the real channel under a counting one, and the engine with
// the window's poll pacer, all on this thread's event loop.
struct TRig {
    TRig(bool serial, bool paced) {
        sim = std::make_unique<qd::sim::TSimServer>();
        qd::sim::TControllerConfig c;
        c.events = 0;
        c.eraseMs = 0;
        controller = &sim->Add(c);
        std::string error;
        inner = bench::StartLine(*sim, serial, paced ? static_cast<uint32_t>(kBaud) : 0, static_cast<int>(kBaud), dir);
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

    bool WaitFor(const bool& flag) {
        QElapsedTimer t;
        t.start();
        while (!flag && t.elapsed() < kRunLimitMs)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return flag;
    }

    // Writes the list into an empty key memory; true when every key is stored.
    bool WriteKeys(const qd::TQDDataArray& keys) {
        finished = false;
        onDone = [this](const qd::TQueryDone& d) {
            if (!d.Done || d.CmdName != "write_keys_ptr") return;
            if (d.ErrorCode != 0 || d.Answer.empty()) {
                failed = d.ErrorCode != 0;
                finished = true;
            }
        };
        failed = false;
        if (engine.SubmitKeyWrite("write_keys_ptr", std::make_shared<const qd::TQDDataArray>(keys), 5) !=
            0)
            return false;
        const bool ok = WaitFor(finished) && !failed && controller->KeyCount() == keys.size();
        onDone = nullptr;
        return ok;
    }

    // Walks the key memory as the keys tab does, each step submitted from the
    // completion of the one before; true when the walk returns the list.
    bool ReadKeys(const qd::TQDDataArray& keys) {
        finished = failed = false;
        std::size_t n = 0;
        onDone = [&](const qd::TQueryDone& d) {
            if (!d.Done || (d.CmdName != "read_key_first" && d.CmdName != "read_key_next")) return;
            if (d.ErrorCode == 0 && d.Answer.size() == 12) {
                if (n >= keys.size() || d.Answer[0].Value != keys[n].Value ||
                    d.Answer[2].Value != static_cast<uint64_t>(keys[n].Numbers[1]))
                    failed = true;
                ++n;
                if (const int e = engine.SubmitQuery("read_key_next", 5); e != 0) {
                    std::fprintf(stderr, "read_key_next: error %d\n", e);
                    failed = finished = true;
                }
                return;
            }
            if (d.ErrorCode != 4)
                std::fprintf(stderr, "%s after %zu keys: error %d\n", d.CmdName.c_str(), n, d.ErrorCode);
            failed = failed || d.ErrorCode != 4;  // 4: past the last key
            finished = true;
        };
        if (const int e = engine.SubmitQuery("read_key_first", 5); e != 0) {
            std::fprintf(stderr, "read_key_first: error %d\n", e);
            return false;
        }
        const bool ok = WaitFor(finished) && !failed && n == keys.size();
        onDone = nullptr;
        return ok;
    }

    void EraseKeys() {
        finished = false;
        onDone = [this](const qd::TQueryDone& d) {
            if (d.CmdName == "erase_keys" && d.Done) finished = true;
        };
        engine.SubmitQuery("erase_keys", 5);
        WaitFor(finished);
        onDone = nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<qd::sim::TSimServer> sim;
    qd::sim::TSimController* controller = nullptr;
    std::unique_ptr<qd::IChannel> inner;
    std::unique_ptr<TCountingChannel> counting;
    qd::TSteadyClock clock;
    bool finished = false, failed = false;
    std::function<void(const qd::TQueryDone&)> onDone;
    qd::TQDEngine engine{clock, [this](const qd::TQueryDone& d) {
                             if (onDone) onDone(d);
                         }};
    std::unique_ptr<qd::TPollerThread> poller;
};

enum TDirection { kWrite = 0, kRead = 1 };

struct TFigures {
    double elapsed = 0, wire = 0, answerWire = 0, gapMeanMs = 0;
};
TFigures g_serial[2], g_udp[2], g_window[2];

void Run(benchmark::State& state, bool serial, bool paced = true) {
    const auto direction = static_cast<TDirection>(state.range(0));
    const qd::TQDDataArray keys = KeyList();
    TRig rig(serial, paced);
    int64_t errors = 0;
    double elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.EraseKeys();
        if (direction == kRead && !rig.WriteKeys(keys)) ++errors;
        rig.counting->Reset();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = direction == kWrite ? rig.WriteKeys(keys) : rig.ReadKeys(keys);
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        if (!ok) ++errors;
    }
    const TCountingChannel& c = *rig.counting;
    const double wire = static_cast<double>(c.requestBytes + c.answerBytes) * 10.0 / kBaud;
    TFigures scratch;
    TFigures& f = !paced ? scratch : (serial ? g_serial : g_udp)[direction];
    f.elapsed = elapsed;
    f.wire = wire;
    f.gapMeanMs = c.gaps ? c.gapSumMs / static_cast<double>(c.gaps) : 0;
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["keys_per_s"] = kKeys / elapsed;
    state.counters["request_frames"] = static_cast<double>(c.requestFrames);
    state.counters["answer_frames"] = static_cast<double>(c.answerFrames);
    state.counters["ms_per_exchange"] =
        c.answerFrames ? elapsed * 1000.0 / static_cast<double>(c.answerFrames) : 0.0;
    if (serial && paced) {
        const double requestWire = static_cast<double>(c.requestBytes) * 10.0 / kBaud;
        const double answerWire = static_cast<double>(c.answerBytes) * 10.0 / kBaud;
        state.counters["elapsed_s"] = elapsed;
        state.counters["wire_s"] = wire;
        state.counters["request_wire_s"] = requestWire;
        state.counters["answer_wire_s"] = answerWire;
        // The pseudo-terminal paces the answers only; the requests cross at
        // once. So the share of the paced line is answer wire time over the
        // elapsed time, and what is left per exchange is the latency of the
        // line, the simulator's 1 ms pump and the event loop (the engine's
        // own part is the gap).
        state.counters["wire_share"] = answerWire / elapsed;
        state.counters["engine_share"] = c.gapSumMs / 1000.0 / elapsed;
        state.counters["rest_ms_per_exchange"] = c.answerFrames
                                                     ? (elapsed - answerWire - c.gapSumMs / 1000.0) *
                                                           1000.0 / static_cast<double>(c.answerFrames)
                                                     : 0.0;
        f.answerWire = answerWire;
    }
    state.counters["gap_mean_ms"] = f.gapMeanMs;
    state.counters["gap_max_ms"] = c.gapMaxMs;
}

// The window connected to the simulator (its own thread) over loopback UDP,
// the keys tab in front, the same 1,000 keys.
struct TWindowRig {
    TWindowRig() {
        sim.Run([&](qd::sim::TSimServer& server) {
            qd::sim::TControllerConfig c;
            c.address = 1;
            c.events = 0;
            c.eraseMs = 0;
            server.Add(c);
            std::string error;
            if (server.StartUdp("127.0.0.1", 0, error)) port = server.UdpPort();
            else std::fprintf(stderr, "udp: %s\n", error.c_str());
        });
        app::TProgramFiles files;
        files.dir = dir.path();
        files.name = QStringLiteral("zelvarprog");
        form = std::make_unique<app::TFormMain>(files, std::make_unique<app::TScriptedDialogs>(script));
        form->CreateLogWindows();
        form->resize(1200, 800);
        form->show();
        form->ChannelPanel()->ConnectTo(QStringLiteral("127.0.0.1"), QString::number(port));
        form->ChannelPanel()->CB_A485->setEditText(QStringLiteral("0001"));
        form->Search()->ApplyCurrentAddress();
        WaitIdle();
        form->ShowTab(app::tabKeys);
        WaitIdle();
    }
    ~TWindowRig() { form.reset(); }

    app::TKeysPage& Page() { return *form->KeysPage(); }
    bool Idle() { return !form->Engine().IsBusy() && form->Engine().QueueSize() == 0; }
    bool WaitFor(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < kRunLimitMs) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    }
    void WaitIdle() {
        // The identification and the page's first queries: quiet for 300 ms.
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer limit;
        limit.start();
        while (quiet.elapsed() < 300 && limit.elapsed() < kRunLimitMs) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
            if (!Idle()) quiet.restart();
        }
    }
    uint32_t SimKeys() {
        uint32_t n = 0;
        sim.Run([&](qd::sim::TSimServer& server) { n = static_cast<uint32_t>(server.Bus().At(0).KeyCount()); });
        return n;
    }
    void EraseSim() {
        form->Engine().SubmitQuery("erase_keys", 1);
        WaitIdle();
    }
    QString CountQD() { return form->findChild<QLabel*>(QStringLiteral("StaticText_KeysCountQD"))->text(); }

    // The list of `n` keys in the table, as loaded from a file.
    void FillList(int n) {
        qd::TKeyTable keys;
        for (int i = 0; i < n; ++i) {
            qd::TKeyRow row = qd::MakeNewKeyRow(0);
            row[qd::kcol::Code] = qd::Int64ToHex16(0x0200000001ull + static_cast<uint64_t>(i) * 0x100);
            keys.AppendRow(row);
        }
        Page().Table().ReplaceRows(std::move(keys));
        Page().RefreshList();
        QApplication::processEvents();
    }
    // "Write to QD" of the list, until the page shows the new count.
    bool Write(int n) {
        const QString done = QStringLiteral("%1 из ").arg(n);
        Page().Btn_KeysToQDClick();
        return WaitFor([&] { return Idle() && CountQD().startsWith(done); }) && SimKeys() == static_cast<uint32_t>(n);
    }
    // "Read from QD" into an empty list, until the rows are in the grid.
    bool Read(int n) {
        Page().Btn_KeysClearClick();
        Page().Btn_KeysFromQDClick();
        const bool ended = WaitFor([&] { return Idle() && form->Sinks().StatusText(2) == "Чтение ключей завершено"; });
        form->FlushPendingRows();
        return ended && Page().Table().RowCount() == static_cast<std::size_t>(n);
    }

    app::TSimThread sim;
    uint16_t port = 0;
    QTemporaryDir dir;
    std::shared_ptr<app::TDialogScript> script = std::make_shared<app::TDialogScript>();
    std::unique_ptr<app::TFormMain> form;
};

void BM_KeysThroughWindowUdp(benchmark::State& state) {
    const auto direction = static_cast<TDirection>(state.range(0));
    TWindowRig rig;
    int64_t errors = 0;
    double elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.EraseSim();
        rig.FillList(kKeys);
        if (direction == kRead && !rig.Write(kKeys)) ++errors;
        if (direction == kWrite) rig.EraseSim();
        rig.WaitIdle();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = direction == kWrite ? rig.Write(kKeys) : rig.Read(kKeys);
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        if (!ok) ++errors;
    }
    g_window[direction].elapsed = elapsed;
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["keys_per_s"] = kKeys / elapsed;
}

void BM_KeysSerial19200(benchmark::State& state) { Run(state, true); }
void BM_KeysUdpLoopback(benchmark::State& state) { Run(state, false); }
// The pseudo-terminal unpaced: what the line path costs an exchange without the wire.
void BM_KeysSerialUnpaced(benchmark::State& state) { Run(state, true, false); }

BENCHMARK(BM_KeysSerial19200)
    ->ArgName("read")
    ->Arg(kWrite)
    ->Arg(kRead)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_KeysSerialUnpaced)
    ->ArgName("read")
    ->Arg(kWrite)
    ->Arg(kRead)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeysUdpLoopback)
    ->ArgName("read")
    ->Arg(kWrite)
    ->Arg(kRead)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeysThroughWindowUdp)
    ->ArgName("read")
    ->Arg(kWrite)
    ->Arg(kRead)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char* names[2] = {"write", "read"};
    for (int d = 0; d < 2; ++d) {
        if (g_serial[d].elapsed > 0)
            std::printf(
                "19,200 baud, %d keys %s: %.2f s elapsed; on the wire %.2f s both ways, %.2f s of "
                "answers "
                "(paced share %.3f); engine gap %.3f ms\n",
                kKeys, names[d], g_serial[d].elapsed, g_serial[d].wire, g_serial[d].answerWire,
                g_serial[d].answerWire / g_serial[d].elapsed, g_serial[d].gapMeanMs);
        if (g_udp[d].elapsed > 0)
            std::printf("UDP loopback, %d keys %s: %.3f s, %.0f keys/s with the engine alone\n", kKeys, names[d],
                        g_udp[d].elapsed, g_udp[d].elapsed > 0 ? kKeys / g_udp[d].elapsed : 0.0);
        if (g_window[d].elapsed > 0)
            std::printf("UDP loopback, %d keys %s: %.3f s, %.0f keys/s through the window\n", kKeys, names[d],
                        g_window[d].elapsed, kKeys / g_window[d].elapsed);
    }
    return 0;
}
