// The key and event grids must stay smooth with 100,000 rows: appending them in
// batches of 1000 (as the pending-row flush does), painting a screenful while
// scrolling, and the memory the cells take.
#include "widgets/string_grid.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

// 100,000 rows in batches of 1000 make 100 batches of 26 cells a row.
constexpr int kRows = 100000;
constexpr int kBatch = 1000;
constexpr int kCols = 26;

// Rows shaped like key rows: a code, dates, and small numbers.
std::vector<std::vector<QStringList>> MakeBatches() {
    // n runs across all batches, so the rows are numbered 0 to 99,999 in order.
    std::vector<std::vector<QStringList>> batches(kRows / kBatch);
    int n = 0;
    for (auto& batch : batches) {
        batch.reserve(kBatch);
        for (int i = 0; i < kBatch; ++i, ++n) {
            QStringList row;
            row.reserve(kCols);
            // Columns 0 and 1 are empty. Column 2 holds n as 8 zero-padded hex digits, column 3
            // holds 16 upper-case hex digits of n times the constant, and columns 4 and 5 hold
            // fixed dates. Columns 6 to 25 hold (n + c) % 256, so for n = 300 column 6 reads "50".
            row << QString() << QString() << QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0'))
                << QStringLiteral("%1")
                       .arg(static_cast<qulonglong>(n) * 2654435761ULL, 16, 16, QLatin1Char('0'))
                       .toUpper()
                << QStringLiteral("01-01-2010 00:00") << QStringLiteral("31-12-2038 23:59");
            for (int c = 6; c < kCols; ++c) row << QString::number((n + c) % 256);
            batch.push_back(std::move(row));
        }
    }
    return batches;
}

// A function-local static, built on the first call and shared by every benchmark, so making the
// rows is never inside a timing.
const std::vector<std::vector<QStringList>>& Batches() {
    static const auto all = MakeBatches();
    return all;
}

void SetUpKeyGrid(widgets::TStringGrid& grid) {
    grid.SetColCount(kCols);
    grid.SetFixedCols(2);
    grid.SetRowNumbering(true);
    grid.SetRowSelect(true);
    grid.SetRangeSelect(true);
    // Fourteen columns are hidden, leaving twelve shown, two of them fixed.
    for (int c : {1, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23}) grid.SetColHidden(c, true);
    grid.resize(1200, 700);
}

// Appends to the bare model without a widget. StorageBytes is read after the last batch of each
// iteration, and the kIsRate counter divides the rows appended by the elapsed time.
void BM_ModelAppend100k(benchmark::State& state) {
    const auto& all = Batches();
    size_t bytes = 0;
    for (auto _ : state) {
        // The model is created inside the loop, so every iteration starts from an empty model.
        widgets::TStringGridModel model;
        model.SetColCount(kCols);
        for (const auto& batch : all) model.AppendRows(batch);
        bytes = model.StorageBytes();
        benchmark::DoNotOptimize(model.TotalRows());
    }
    state.counters["cell_bytes"] = static_cast<double>(bytes);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModelAppend100k)->Unit(benchmark::kMillisecond);

// Each batch is appended and then laid out and painted once, as the window does.
void BM_GridAppend100k(benchmark::State& state) {
    const auto& all = Batches();
    double worstBatchMs = 0;
    for (auto _ : state) {
        // A new grid each iteration, so every iteration appends into an empty grid.
        widgets::TStringGrid grid(QStringLiteral("SG_Keys"));
        SetUpKeyGrid(grid);
        grid.show();
        QApplication::processEvents();
        for (const auto& batch : all) {
            const auto t0 = std::chrono::steady_clock::now();
            // Append, scroll to the end, let layout events run, then repaint synchronously. The
            // four steps are timed together per batch, and the worst is kept across all iterations
            // because worstBatchMs is declared outside the loop.
            grid.AppendRows(batch);
            grid.scrollToBottom();
            QApplication::processEvents();
            grid.viewport()->repaint();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            worstBatchMs = std::max(worstBatchMs, ms);
        }
        benchmark::DoNotOptimize(grid.RowCount());
    }
    state.counters["worst_batch_ms"] = worstBatchMs;
}
BENCHMARK(BM_GridAppend100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// One screenful painted after a jump to a random place of 100,000 rows.
void BM_GridScrollPaint(benchmark::State& state) {
    widgets::TStringGrid grid(QStringLiteral("SG_Keys"));
    SetUpKeyGrid(grid);
    // The rows are appended before show and outside the loop, so only the jump and the paint are
    // timed.
    for (const auto& batch : Batches()) grid.AppendRows(batch);
    grid.show();
    QApplication::processEvents();
    std::mt19937 random(7);
    QScrollBar* bar = grid.verticalScrollBar();
    for (auto _ : state) {
        // The value falls in 0..maximum inclusive, so with a maximum of 500 the modulus is 501.
        // The fixed seed gives the same sequence of jumps on every run.
        bar->setValue(static_cast<int>(random() % static_cast<unsigned>(bar->maximum() + 1)));
        grid.viewport()->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_GridScrollPaint)->Unit(benchmark::kMillisecond);

void BM_CellRead(benchmark::State& state) {
    widgets::TStringGridModel model;
    model.SetColCount(kCols);
    for (const auto& batch : Batches()) model.AppendRows(batch);
    std::mt19937 random(11);
    for (auto _ : state) {
        // Rows are read from 1 to kRows, never row 0, and columns from 0 to kCols - 1. Both are
        // drawn from a fixed seed.
        const int row = 1 + static_cast<int>(random() % kRows);
        benchmark::DoNotOptimize(model.Cell(static_cast<int>(random() % kCols), row));
    }
}
BENCHMARK(BM_CellRead);

}  // namespace

int main(int argc, char** argv) {
    // Offscreen is used only when no platform is set, so a platform given in the environment still
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
