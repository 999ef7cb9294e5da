// The status tab handling one full VI8 refresh chain of answers, offscreen:
// clock, version, firmware identity, loops, supply readings, two readers,
// zones and doors, decoded as the engine decodes them. Expect under 1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include "app/dialog_service.h"
#include "app/form_main.h"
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
