// The key dialogs over 100,000 keys: what the user waits for when searching
// the list and when editing every key at once. Targets (on the reference
// machine):
//   TForm4 shown with a number found in every key, grid filled      < 100 ms
//   one search finding a few keys (typed into the number field)     < 10 ms
//   key editor opened on 100,000 selected rows (the differs masks)  < 100 ms
//   key editor OK applied to 100,000 selected rows                  < 300 ms
//
// The search runs through the dialog itself (its show and its number field).
// The editor is a modal shell over qd::MakeKeyEditState and qd::ApplyKeyEdit:
// opening times the state taken from the table plus the dialog's FormShow
// loading its boxes; OK times ApplyKeyEdit with the masks FormClose leaves.
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "app/dialog_service.h"
#include "keyspage/form_edit_keys.h"
#include "keyspage/form_find_key.h"
#include "app/form_main.h"
#include "keys/key_codes.h"
#include "keys/key_edit.h"
#include "keys/key_table.h"
#include "protocol/qd_data.h"
#include "widgets/string_grid.h"

namespace {

constexpr std::size_t kKeys = 100000;

struct TWindow {
    QTemporaryDir dir;
    std::shared_ptr<app::TDialogScript> script = std::make_shared<app::TDialogScript>();
    std::unique_ptr<app::TFormMain> form;
    std::unique_ptr<app::TForm4> search;
    std::unique_ptr<app::TForm_EditKeys> editor;
    TWindow() {
        app::TProgramFiles files;
        files.dir = dir.path();
        files.name = QStringLiteral("zelvarprog");
        form = std::make_unique<app::TFormMain>(files, std::make_unique<app::TScriptedDialogs>(script));
        search = std::make_unique<app::TForm4>();
        editor = std::make_unique<app::TForm_EditKeys>(*form);
    }
};

// Made on first use, gone before the application object.
std::unique_ptr<TWindow> gWindow;

TWindow& Window() {
    if (!gWindow) gWindow = std::make_unique<TWindow>();
    return *gWindow;
}

// Key numbers 0000A00000 .. 0000A1869F: "x0A" is found in every key,
// "xA1234" in sixteen. Rights, functions and options differ from key to key,
// so every differs mask has bits set.
qd::TKeyTable MakeKeys(std::size_t n) {
    qd::TKeyTable table;
    table.Reserve(n);
    char number[16];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(number, sizeof number, "%010X", static_cast<unsigned>(0xA00000u + i));
        const auto code = qd::MakeReaderCode(number);
        qd::TKeyRow row = qd::MakeReaderKeyRow(number, code ? qd::Int64ToHex16(*code) : std::string("?"));
        row[qd::kcol::ValidFrom] = "01-01-20" + std::to_string(10 + i % 10) + " 00:00";
        row[qd::kcol::Rights1] = std::to_string(i % 16);
        row[qd::kcol::Rights2] = std::to_string((i / 16) % 16);
        row[qd::kcol::Func1] = std::to_string(i % 2 == 0 ? 1 : 9);
        row[qd::kcol::Func2] = std::to_string(i % 3 == 0 ? 1 : 129);
        row[qd::kcol::Options] = std::to_string(i % 64);
        table.AppendRow(row);
    }
    return table;
}

const qd::TKeyTable& Keys() {
    static const qd::TKeyTable keys = MakeKeys(kKeys);
    return keys;
}

void BM_SearchShowAllFound(benchmark::State& state) {
    app::TForm4& dialog = *Window().search;
    {
        const QSignalBlocker block(dialog.Edit_Number);
        dialog.Edit_Number->setText(QStringLiteral("x0A"));
    }
    for (auto _ : state) {
        dialog.TakeKeys(Keys());
        dialog.show();  // FormShow: the search and the grid
        QApplication::processEvents();
        state.PauseTiming();
        dialog.hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["found"] = dialog.SG_FoundKeys->RowCount() - 1;
}

void BM_SearchFewFound(benchmark::State& state) {
    app::TForm4& dialog = *Window().search;
    dialog.TakeKeys(Keys());
    {
        const QSignalBlocker block(dialog.Edit_Number);
        dialog.Edit_Number->setText(QStringLiteral("x0A"));
    }
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        {
            const QSignalBlocker block(dialog.Edit_Number);
            dialog.Edit_Number->clear();
        }
        state.ResumeTiming();
        dialog.Edit_Number->setText(QStringLiteral("xA1234"));  // Edit_NumberChange
        QApplication::processEvents();
    }
    state.counters["found"] = dialog.SG_FoundKeys->RowCount() - 1;
    dialog.hide();
    QApplication::processEvents();
}

void BM_EditorOpenAll(benchmark::State& state) {
    app::TForm_EditKeys& editor = *Window().editor;
    const qd::TKeyRange all{0, kKeys};
    for (auto _ : state) {
        auto made = qd::MakeKeyEditState(Keys(), all);
        editor.state = std::move(*made);
        editor.show();  // FormShow: the boxes from the state
        QApplication::processEvents();
        state.PauseTiming();
        editor.hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["differs_opts"] = editor.state.differs[qd::kevOptions];
}

void BM_EditorApplyAll(benchmark::State& state) {
    const qd::TKeyRange all{0, kKeys};
    // What FormClose leaves after new dates, one zone box set, one cleared
    // and the trigger option set on every key.
    qd::TKeyEditState edit = *qd::MakeKeyEditState(Keys(), all);
    edit.startText = "01-02-2025 08:00";
    edit.endText = "31-12-2030 24:00";
    edit.set[qd::kevRights1] = 1;
    edit.keep[qd::kevRights1] = 255 & ~2;
    edit.set[qd::kevOptions] = qd::kOptTrigger;
    qd::TKeyTable table;
    for (auto _ : state) {
        state.PauseTiming();
        table = Keys();
        state.ResumeTiming();
        qd::ApplyKeyEdit(table, all, edit);
    }
    state.counters["rows"] = static_cast<double>(table.RowCount());
}

BENCHMARK(BM_SearchShowAllFound)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchFewFound)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EditorOpenAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EditorApplyAll)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWindow.reset();
    return 0;
}
