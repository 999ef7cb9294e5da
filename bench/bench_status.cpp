// The status tab handling one full VI8 refresh chain of answers, offscreen:
// clock, version, firmware identity, loops, supply readings, two readers,
// zones and doors, decoded as the engine decodes them. Expect under 1 ms.
// Then the window left alone on the status tab, connected over loopback UDP
// to a VI8 of the in-process simulator: the CPU time the window's thread
// takes while it only polls (target: under 1 % of a core).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/channel_panel.h"
#include "app/dialog_service.h"
#include "app/form_main.h"
#include "app/page_search.h"
#include "app/search_logic.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "sim/sim_server.h"
#include "status/page_status.h"
#include "device/qd_answer_texts.h"
#include "protocol/qd_cmd.h"

namespace {

// A finished query of group 2 as the engine reports it.
qd::TQueryDone Answer(const char* name, const std::string& payload, qd::TQDDataArray args = {}) {
    qd::TQueryDone d;
    d.Done = true;
    d.CmdName = name;
    d.Group = 2;
    d.Address = 1;
    d.Args = std::move(args);
    qd::TAnswerBuffer buffer;
    buffer.Assign(payload);
    if (const auto format = qd::FindAnswerFormat(name, static_cast<int32_t>(payload.size())))
        d.Answer = qd::DecodeData(buffer.bytes.data(), *format);
    qd::ApplyAnswerDecoders(name, buffer, d.Answer, {});
    return d;
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

std::string Words(std::initializer_list<int> words) {
    std::string s;
    for (int w : words) {
        s.push_back(static_cast<char>(w & 0xFF));
        s.push_back(static_cast<char>((w >> 8) & 0xFF));
    }
    return s;
}

std::vector<qd::TQueryDone> Vi8Chain() {
    std::string loops = Bytes({0x80});
    for (int l = 1; l <= 8; ++l) loops += Bytes({l == 8 ? 0 : 1, l == 8 ? 0x22 : 0x11, 0});
    return {
        Answer("get_time", Bytes({0x88, 0x9B, 0x89, 0x16})),
        Answer("get_version", Words({1, 0x3322}) + Bytes({0, 0, 0, 0}) + Words({21001}) + Bytes({2})),
        Answer("get_fw_id", Bytes({0x22, 0x33, 0, 0, 0, 0xE0, 0, 0, 0x80, 0x9B, 0x89, 0x16}) + "QD_3REL1" +
                                Words({0x0105, 0x1234}) + Bytes({0x1F, 0x24, 0, 0}) + Words({2})),
        Answer("get_status_arm", loops),
        Answer("get_adc", Words({1638, 1489, 1568, 1568, 1568, 1568, 1568, 1568, 1568, 2600, 4030})),
        Answer("get_reader_st", Bytes({2, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0x88, 0x9B, 0x89, 0x16, 3, 7, 7, 0}),
               qd::MakeData({int32_t{1}})),
        Answer("get_reader_st", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), qd::MakeData({int32_t{2}})),
        Answer("get_st_zones", Bytes({1, 1, 0, 0, 2, 0})),
        Answer("get_status_doors", Bytes({0, 0, 0, 16, 0x31, 5})),
    };
}

void BM_StatusPageVi8Chain(benchmark::State& state) {
    QTemporaryDir dir;
    app::TProgramFiles files;
    files.dir = dir.path();
    files.name = QStringLiteral("zelvarprog");
    auto script = std::make_shared<app::TDialogScript>();
    app::TFormMain form(files, std::make_unique<app::TScriptedDialogs>(script));
    form.ShowTab(app::tabStatus);
    const std::vector<qd::TQueryDone> chain = Vi8Chain();
    app::TStatusPage* page = form.StatusPage();
    page->HandleAnswer(chain[1]);  // the model is known before the clock starts
    for (auto _ : state)
        for (const qd::TQueryDone& d : chain) page->HandleAnswer(d);
    state.counters["chains_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StatusPageVi8Chain)->Unit(benchmark::kMicrosecond);

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The event loop for `ms`, waiting for events as the program's own loop does.
void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window shown, connected to a VI8 and left on the status tab: the share
// of a core its thread uses over `kIdleSeconds` of polling (the simulator's
// thread is counted apart, in "process_cpu_share").
void BM_IdleWindowOnStatusTab(benchmark::State& state) {
    constexpr double kIdleSeconds = 5.0;
    app::TSimThread sim;
    uint16_t port = 0;
    sim.Run([&](qd::sim::TSimServer& server) {
        qd::sim::TControllerConfig c;
        c.address = 1;
        server.Add(c);
        std::string error;
        if (server.StartUdp("127.0.0.1", 0, error)) port = server.UdpPort();
    });
    QTemporaryDir dir;
    app::TProgramFiles files;
    files.dir = dir.path();
    files.name = QStringLiteral("zelvarprog");
    app::TFormMain form(files, std::make_unique<app::TScriptedDialogs>(std::make_shared<app::TDialogScript>()));
    form.CreateLogWindows();
    form.resize(1200, 800);
    form.show();
    form.ChannelPanel()->ConnectTo(QStringLiteral("127.0.0.1"), QString::number(port));
    form.ChannelPanel()->CB_A485->setEditText(QStringLiteral("0001"));
    form.Search()->ApplyCurrentAddress();
    form.ShowTab(app::tabStatus);
    // The first refresh chain and the identification run before the clock starts.
    RunEventLoop(2000);
    double share = 0, processShare = 0;
    for (auto _ : state) {
        const double cpu0 = ThreadCpuSeconds(), proc0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        RunEventLoop(static_cast<int>(kIdleSeconds * 1000));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        share = (ThreadCpuSeconds() - cpu0) / wall;
        processShare = (ProcessCpuSeconds() - proc0) / wall;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_share"] = share;
    state.counters["process_cpu_share"] = processShare;
    state.counters["connected"] = form.IsConnected() ? 1 : 0;
    std::printf("idle window on the status tab: %.2f %% of a core (window thread), %.2f %% with the simulator\n",
                100.0 * share, 100.0 * processShare);
}
BENCHMARK(BM_IdleWindowOnStatusTab)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
