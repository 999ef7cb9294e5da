// Event records decoded per second: DecodeEvent + EventRawHex over a mix of
// codes like a busy access-control controller's log (mostly key and door
// events, some loop and health records, a few service and unknown codes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "device/qd_event.h"

namespace {

std::vector<std::string> MakeRecords(std::size_t count) {
    // (code, weight): the share of each code in the mix.
    const std::pair<uint8_t, int> mix[] = {
        {0x14, 20}, {0x16, 20}, {0x0B, 8},  {0x0D, 4}, {0x24, 10}, {0x21, 6}, {0x1A, 1},
        {0x28, 3},  {0x2A, 3},  {0x2B, 3},  {0x36, 2}, {0x46, 2},  {0xB2, 6}, {0xB1, 1},
        {0x20, 1},  {0xA1, 1},  {0x25, 2},  {0xA7, 1}, {0xE1, 3},  {0x3D, 1},
    };
    std::vector<uint8_t> codes;
    for (auto [code, weight] : mix) codes.insert(codes.end(), static_cast<std::size_t>(weight), code);

    std::mt19937 rng(12345);
    std::vector<std::string> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string r(16, '\0');
        for (char& ch : r) ch = static_cast<char>(rng() & 0xFF);
        r[4] = static_cast<char>(codes[rng() % codes.size()]);
        r[6] = static_cast<char>(((rng() % 3) << 4) | (1 + rng() % 2));
        records.push_back(std::move(r));
    }
    return records;
}

void BM_DecodeEventRecords(benchmark::State& state) {
    const std::vector<std::string> records = MakeRecords(4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& r = records[i++ & 4095];
        std::string text = qd::DecodeEvent(r);
        std::string dump = qd::EventRawHex(r);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(dump);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel("records/s = items_per_second");
}
BENCHMARK(BM_DecodeEventRecords);

}  // namespace

BENCHMARK_MAIN();
