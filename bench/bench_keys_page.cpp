// The keys tab with 100,000 keys: every step the user waits for, through the
// page and its grid. Targets (on the reference machine):
//   load a key file (file -> table -> grid -> recount -> numbers)  < 1 s
//   recount                                                         < 50 ms
//   flush of 25 read rows into 100,000, with recount and numbers    < 5 ms
//   sort by code, by "Действителен по"                              < 300 ms
//   write list, classic and extended                                < 150 ms
//   remove 50,000 selected rows from the list                       < 100 ms
//   defaults on 100,000 selected rows                               < 300 ms
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "app/dialog_service.h"
#include "app/form_main.h"
#include "keyspage/page_keys.h"
#include "keys/key_codes.h"
#include "keys/key_files.h"
#include "keys/key_list_ops.h"
#include "keys/key_records.h"
#include "widgets/string_grid.h"

namespace {

constexpr std::size_t kKeys = 100000;

// dir is declared first, so it is destroyed after form. Dialogs go through TScriptedDialogs
// sharing script, so a benchmark queues answers through w.script before the click that asks for
// them.
struct TWindow {
    QTemporaryDir dir;
    std::shared_ptr<app::TDialogScript> script = std::make_shared<app::TDialogScript>();
    std::unique_ptr<app::TFormMain> form;
    TWindow() {
        app::TProgramFiles files;
        files.dir = dir.path();
        files.name = QStringLiteral("zelvarprog");
        form = std::make_unique<app::TFormMain>(files, std::make_unique<app::TScriptedDialogs>(script));
        form->resize(1200, 800);
        form->show();
    }
    app::TKeysPage& Page() { return *form->KeysPage(); }
};

// The window lives until main ends it, while the application still exists.
std::unique_ptr<TWindow>& WindowHolder() {
    // A function-local static, created by the first Window() call rather than at program start.
    static std::unique_ptr<TWindow> window;
    return window;
}

TWindow& Window() {
    std::unique_ptr<TWindow>& window = WindowHolder();
    if (!window) window = std::make_unique<TWindow>();
    return *window;
}

// Key codes come from i times the constant, wrapping in 32 bits. The end year cycles through
// 2010..2089, so i = 85 gives "31-12-2015 23:59".
qd::TKeyTable MakeKeys(std::size_t n) {
    qd::TKeyTable table;
    table.Reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        qd::TKeyRow row = qd::MakeNewKeyRow(static_cast<uint32_t>(i * 2654435761u));
        row[qd::kcol::ValidTo] = "31-12-20" + std::to_string(10 + i % 80) + " 23:59";
        table.AppendRow(row);
    }
    return table;
}

// Replaces the page's table and then calls RefreshList. Every benchmark that changes the rows
// refills through this function.
void FillPage(std::size_t n) {
    Window().Page().Table().ReplaceRows(MakeKeys(n));
    Window().Page().RefreshList();
}

void BM_LoadKeyFileThroughPage(benchmark::State& state) {
    TWindow& w = Window();
    const QString path = w.dir.path() + QStringLiteral("/keys.txt");
    std::string error;
    // The file is saved once before the loop, and its error text is not checked.
    qd::SaveKeyFile(MakeKeys(kKeys), qd::TKeyFileFormat::Text, path.toStdString(), error);
    for (auto _ : state) {
        // The clear is inside the timed part. The open-file answer must be queued before
        // Btn_KeysFromFileClick, which consumes it.
        w.Page().Btn_KeysClearClick();
        w.script->AnswerOpenFile(app::TFileChoice{path, 0});
        w.Page().Btn_KeysFromFileClick();
        QApplication::processEvents();  // the grid's redraw
    }
    state.counters["rows"] = static_cast<double>(w.Page().Table().RowCount());
}

// The page is filled once, and only CountKeys over the page's table is timed.
void BM_Recount(benchmark::State& state) {
    FillPage(kKeys);
    for (auto _ : state) benchmark::DoNotOptimize(qd::CountKeys(Window().Page().Table()));
}

void BM_Flush25Into100k(benchmark::State& state) {
    TWindow& w = Window();
    for (auto _ : state) {
        state.PauseTiming();
        FillPage(kKeys);
        // Twenty-five records from twelve values each, turned into row text. The first value steps
        // by 256 per record, so no two records share it. Building them and refilling the page are
        // paused, so only the flush and the events after it are timed.
        for (int i = 0; i < 25; ++i)
            w.form->PendingKeyRows().Add(QString::fromStdString(qd::KeyRecordToRowText(
                qd::MakeData({uint64_t{0x0200000000000002ull + static_cast<uint64_t>(i) * 256}, uint32_t{0},
                              uint32_t{100}, uint32_t{0}, uint32_t{0}, uint32_t{1}, uint32_t{1}, uint32_t{0},
                              uint32_t{0}, uint32_t{255}, uint32_t{255}, uint32_t{0}}))));
        state.ResumeTiming();
        w.form->FlushPendingRows();
        QApplication::processEvents();
    }
}

// range(0) is the grid column to sort. The page is refilled untimed before every sort, so each
// sort starts from the unsorted order rather than from the previous result.
void BM_Sort(benchmark::State& state) {
    const int col = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        FillPage(kKeys);
        state.ResumeTiming();
        Window().Page().SG_Keys->SortRows(col, Qt::AscendingOrder);
        QApplication::processEvents();
    }
}

void BM_WriteList(benchmark::State& state) {
    // Argument 0 selects the classic record kind, and any other value selects the extended kind.
    const auto kind = state.range(0) == 0 ? qd::TKeyRecordKind::Classic : qd::TKeyRecordKind::Extended;
    FillPage(kKeys);
    for (auto _ : state) benchmark::DoNotOptimize(qd::BuildKeyWriteList(Window().Page().Table(), kind));
}

void BM_RemoveHalfFromList(benchmark::State& state) {
    app::TKeysPage& page = Window().Page();
    for (auto _ : state) {
        state.PauseTiming();
        FillPage(kKeys);
        // The selection and BuildKeysMenu run before the menu handler and outside the timing. Each
        // iteration refills the page, because the removal shrinks the table.
        page.SG_Keys->SelectRows(1, static_cast<int>(kKeys / 2));
        page.BuildKeysMenu(0, 1);
        state.ResumeTiming();
        page.MenuKeys_DelFromListClick();
        QApplication::processEvents();
    }
}

void BM_DefaultsOnAll(benchmark::State& state) {
    app::TKeysPage& page = Window().Page();
    for (auto _ : state) {
        state.PauseTiming();
        FillPage(kKeys);
        page.SG_KeysKeyDown();  // Ctrl+A
        page.BuildKeysMenu(0, 1);
        state.ResumeTiming();
        page.MenuKeys_SetDefaultClick();
        QApplication::processEvents();
    }
}

BENCHMARK(BM_LoadKeyFileThroughPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Recount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flush25Into100k)->Unit(benchmark::kMillisecond)->Iterations(5);
// Runs twice: sorting by the Code column and by the ValidTo column.
BENCHMARK(BM_Sort)->Arg(qd::kcol::Code)->Arg(qd::kcol::ValidTo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveHalfFromList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DefaultsOnAll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the window while QApplication still exists. Otherwise the static holder would
    // destroy it after app is gone.
    WindowHolder().reset();
    return 0;
}
