// Key lists of 100,000 keys: loading and saving the text file (targets: load
// under 1 s, save under 0.5 s) and the memory a key takes in the key table
// (target: under 500 bytes).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "keys/key_codes.h"
#include "keys/key_files.h"
#include "protocol/qd_data.h"

namespace {

constexpr std::size_t kKeys = 100000;

// Every cell filled, as after the defaults action: the largest rows a list holds.
qd::TKeyTable MakeTable(std::size_t n) {
    // Starts from MakeNewKeyRow(i) and overwrites the Number column with the number derived from
    // the index code for i.
    qd::TKeyTable table;
    table.Reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        qd::TKeyRow row = qd::MakeNewKeyRow(static_cast<uint32_t>(i));
        row[qd::kcol::Number] = qd::KeyNumberFromCode(qd::MakeIndexCode(static_cast<uint32_t>(i)));
        table.AppendRow(row);
    }
    return table;
}

// The process id in the name keeps runs started at the same time from sharing a file.
std::string TempPath(const char* name) {
    return "/tmp/zp_bench_keys_" + std::to_string(::getpid()) + "_" + name;
}

// The file is written once before the loop, so only loading is timed. Each iteration loads into a
// new, empty table. A row count other than kKeys marks the benchmark as failed.
void BM_LoadTextFile(benchmark::State& state) {
    const std::string path = TempPath("load.txt");
    std::string error;
    if (!qd::SaveKeyFile(MakeTable(kKeys), qd::TKeyFileFormat::Text, path, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        qd::TKeyTable table;
        const auto r = qd::LoadKeyFile(qd::TKeyFileFormat::Text, path, table);
        if (r.rows != kKeys) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(table.RowCount());
    }
    // Reports keys per second: iterations times 100,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadTextFile)->Unit(benchmark::kMillisecond);

// Each iteration overwrites the same file. The file is removed after the last iteration.
void BM_SaveTextFile(benchmark::State& state) {
    const qd::TKeyTable table = MakeTable(kKeys);
    const std::string path = TempPath("save.txt");
    for (auto _ : state) {
        std::string error;
        if (!qd::SaveKeyFile(table, qd::TKeyFileFormat::Text, path, error))
            state.SkipWithError(error.c_str());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveTextFile)->Unit(benchmark::kMillisecond);

// Builds the personnel file in memory and parses it back into a new table. The return values are
// ignored, and NowDateTime is taken inside the timed loop on every iteration.
void BM_PersonnelFileRoundTrip(benchmark::State& state) {
    const qd::TKeyTable table = MakeTable(kKeys);
    for (auto _ : state) {
        std::string bytes, error;
        qd::PersonnelFileContent(table, qd::NowDateTime(), bytes, error);
        qd::TKeyTable back;
        qd::ParsePersonnelFile(bytes, back);
        benchmark::DoNotOptimize(back.RowCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_PersonnelFileRoundTrip)->Unit(benchmark::kMillisecond);

// The heap a loaded table of 100,000 keys holds, per key, as the allocator
// counts it (block overheads included) and as the table counts itself.
void BM_MemoryPerKey(benchmark::State& state) {
    const std::string path = TempPath("mem.txt");
    std::string error;
    if (!qd::SaveKeyFile(MakeTable(kKeys), qd::TKeyFileFormat::Text, path, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double heapPerKey = 0, ownPerKey = 0;
    for (auto _ : state) {
        malloc_trim(0);
        // The baseline is taken after the previous iteration's table has left scope. The
        // difference is then read while this table is still alive, so it counts only the heap the
        // loaded table holds.
        const std::size_t before = mallinfo2().uordblks;
        qd::TKeyTable table;
        qd::LoadKeyFile(qd::TKeyFileFormat::Text, path, table);
        state.PauseTiming();
        const std::size_t after = mallinfo2().uordblks;
        // For example, 42,000,000 bytes more in use after the load gives 420 bytes per key.
        heapPerKey = static_cast<double>(after - before) / static_cast<double>(kKeys);
        // The table's own byte count, reported beside the allocator's for comparison.
        ownPerKey = static_cast<double>(table.MemoryBytes()) / static_cast<double>(kKeys);
        state.ResumeTiming();
    }
    state.counters["heap_bytes_per_key"] = heapPerKey;
    state.counters["table_bytes_per_key"] = ownPerKey;
    std::remove(path.c_str());
}
BENCHMARK(BM_MemoryPerKey)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
