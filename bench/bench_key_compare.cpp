// The key list compare with 100,000 keys on each side, not counting the read
// (target: at most 200 ms): a list against the controller's records with a
// tenth of the keys changed, a tenth only in the list and a tenth only in the
// controller, and a list that equals the controller.
#include <benchmark/benchmark.h>

#include <vector>

#include "keys/key_codes.h"
#include "keys/key_compare.h"
#include "keys/key_records.h"

namespace {

constexpr std::size_t kKeys = 100000;

qd::TKeyTable MakeList(std::size_t n, uint32_t first) {
    qd::TKeyTable table;
    table.Reserve(n);
    for (std::size_t i = 0; i < n; ++i) table.AppendRow(qd::MakeNewKeyRow(first + static_cast<uint32_t>(i)));
    return table;
}

// What a classic read walk hands the compare: one read answer per key.
std::vector<qd::TKeyValues> ControllerOf(const qd::TKeyTable& written, bool changeSome) {
    const qd::TKeyWriteListResult list = qd::BuildKeyWriteList(written, qd::TKeyRecordKind::Classic);
    std::vector<qd::TKeyValues> out;
    out.reserve(list.list.size());
    std::size_t i = 0;
    for (const qd::TQDDataItem& e : list.list) {
        qd::TQDDataArray answer(qd::kClassicRecordItems);
        answer[0].Value = e.Value;
        for (std::size_t v = 0; v < e.Numbers.size(); ++v) answer[v + 1].Value = static_cast<uint32_t>(e.Numbers[v]);
        if (changeSome && i++ % 10 == 0) answer[5].Value ^= 1;  // functions 1
        out.push_back(*qd::ControllerKeyValues(answer, qd::TKeyRecordKind::Classic));
    }
    return out;
}

void BM_CompareWithDifferences(benchmark::State& state) {
    // The list: keys 0..99,999; the controller: keys 10,000..109,999.
    const qd::TKeyTable list = MakeList(kKeys, 0);
    const std::vector<qd::TKeyValues> controller = ControllerOf(MakeList(kKeys, kKeys / 10), true);
    qd::TKeyCompareSummary s;
    for (auto _ : state) {
        const qd::TKeyCompareResult r = qd::CompareKeys(list, controller, qd::TKeyRecordKind::Classic);
        s = r.summary;
        benchmark::DoNotOptimize(r.keys.data());
    }
    state.counters["only_in_list"] = static_cast<double>(s.onlyInList);
    state.counters["only_in_qd"] = static_cast<double>(s.onlyInController);
    state.counters["differing"] = static_cast<double>(s.differing);
}
BENCHMARK(BM_CompareWithDifferences)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_CompareEqual(benchmark::State& state) {
    const qd::TKeyTable list = MakeList(kKeys, 0);
    const std::vector<qd::TKeyValues> controller = ControllerOf(list, false);
    for (auto _ : state) {
        const qd::TKeyCompareResult r = qd::CompareKeys(list, controller, qd::TKeyRecordKind::Classic);
        if (!r.summary.Equal()) state.SkipWithError("not equal");
    }
}
BENCHMARK(BM_CompareEqual)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
