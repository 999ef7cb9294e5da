// The events tab's filter and export with 100,000 rows in SG_Events: one
// keystroke in the text filter (target: at most 50 ms, the grid's rows hidden
// and shown and the view repainted), a key filter and a code filter of the
// same list, and "Экспорт" of every row to CSV (target: at most 1 s, the file
// written).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "app/dialog_service.h"
#include "eventlog/event_log.h"
#include "app/form_main.h"
#include "events/page_events.h"
#include "widgets/string_grid.h"

namespace {

constexpr int kRows = 100000;

using Clock = std::chrono::steady_clock;

// A row like a real one: both descriptions about 60 characters, the raw dump.
QString RowText(int n) {
    const bool withKey = n % 2 == 0;
    const QString key =
        QStringLiteral("%1").arg(static_cast<qulonglong>(n) * 2654435761ULL, 16, 16, QLatin1Char('0')).toUpper();
    const QString door = withKey ? QStringLiteral("Канал %1 - Дверь %1 - Проход завершен (ключ: %2)").arg(n % 2 + 1).arg(key)
                                 : QStringLiteral("Шлейф 3 - поставлен на охрану по расписанию, зона 2 ....");
    return QStringLiteral("15-12-26  %1:%2:%3\n%4\n%5\n%5\n%6\n")
        .arg(n / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(n / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .arg(withKey ? QStringLiteral("022 16h") : QStringLiteral("033 21h"))
        .arg(door)
        .arg(QStringLiteral("A0 1E DD 1F 16 00 11 00  02  6C 7D B3  00 00 00 00  "));
}

struct Window {
    Window() {
        files.dir = dir.path();
        files.name = QStringLiteral("zelvarprog");
        form = std::make_unique<app::TFormMain>(files, std::make_unique<app::TScriptedDialogs>(script));
        form->resize(1200, 800);
        form->show();
        form->ShowTab(app::tabEvents);
        QStringList rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) rows << RowText(i);
        Page().SG_Events->AppendRowTexts(rows);
        Page().Btn_EventsFilterResetClick();  // reads the rows in
        QApplication::processEvents();
    }
    app::TEventsPage& Page() { return *form->EventsPage(); }

    QTemporaryDir dir;
    app::TProgramFiles files;
    std::shared_ptr<app::TDialogScript> script = std::make_shared<app::TDialogScript>();
    std::unique_ptr<app::TFormMain> form;
};

std::unique_ptr<Window> g_window;
Window& TheWindow() {
    if (!g_window) g_window = std::make_unique<Window>();
    return *g_window;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Types `typed` one character at a time into a field, timing each keystroke
// with the repaint that follows it: the mean and the worst, on the wall clock
// and in the thread's CPU time (what a loaded machine does not inflate).
void TypeTimed(benchmark::State& state, QLineEdit* field, const QString& typed) {
    Window& w = TheWindow();
    double worst = 0, worstCpu = 0, sum = 0, sumCpu = 0;
    int keystrokes = 0;
    for (auto _ : state) {
        field->clear();
        double spent = 0;
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            const auto t0 = Clock::now();
            const double c0 = ThreadCpuMs();
            field->setText(typed.left(n));
            w.Page().SG_Events->viewport()->repaint();
            const double cpu = ThreadCpuMs() - c0;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            worst = std::max(worst, ms);
            worstCpu = std::max(worstCpu, cpu);
            sum += ms;
            sumCpu += cpu;
            spent += ms;
            ++keystrokes;
        }
        state.SetIterationTime(spent / 1000.0 / static_cast<double>(typed.size()));
    }
    field->clear();
    state.counters["mean_ms"] = sum / keystrokes;
    state.counters["worst_ms"] = worst;
    state.counters["mean_cpu_ms"] = sumCpu / keystrokes;
    state.counters["worst_cpu_ms"] = worstCpu;
}

void BM_TextFilterKeystroke(benchmark::State& state) {
    TypeTimed(state, TheWindow().Page().Edit_EventsFilterText, QStringLiteral("дверь 2"));
}
BENCHMARK(BM_TextFilterKeystroke)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeyFilterKeystroke(benchmark::State& state) {
    TypeTimed(state, TheWindow().Page().Edit_EventsFilterKey, QStringLiteral("9e37"));
}
BENCHMARK(BM_KeyFilterKeystroke)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The filter's own share of a keystroke: the Qt-free matcher over the rows,
// without the grid hiding and showing rows.
void BM_MatcherPassOnly(benchmark::State& state) {
    std::vector<evlog::TEventRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const QStringList cells = RowText(i).split(QLatin1Char('\n'));
        rows.push_back(evlog::RowFromCells(cells[0].toStdString(), cells[1].toStdString(), cells[2].toStdString(),
                                           cells[3].toStdString(), cells[4].toStdString()));
    }
    evlog::TEventFilter filter;
    filter.text = "дверь 2";
    const evlog::TEventMatcher matcher(filter);
    std::size_t shown = 0;
    for (auto _ : state) {
        shown = 0;
        for (const evlog::TEventRow& row : rows) shown += matcher.Matches(row) ? 1 : 0;
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_MatcherPassOnly)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_CodeFilterTick(benchmark::State& state) {
    Window& w = TheWindow();
    QMenu* menu = w.Page().PopupMenu_EventsFilterCodes;
    w.Page().FillCodeMenu();
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
    if (!first) {
        state.SkipWithError("no code in the menu");
        return;
    }
    for (auto _ : state) {
        first->setChecked(!first->isChecked());
        w.Page().SG_Events->viewport()->repaint();
    }
    first->setChecked(false);
}
BENCHMARK(BM_CodeFilterTick)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ExportCsvAll(benchmark::State& state) {
    Window& w = TheWindow();
    const QString path = w.dir.filePath(QStringLiteral("events.csv"));
    qint64 size = 0;
    for (auto _ : state) {
        w.script->AnswerSaveFile(app::TFileChoice{path, 0});
        w.Page().Btn_EventsExportClick();
        state.PauseTiming();
        size = QFile(path).size();
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.counters["file_mb"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_ExportCsvAll)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window.reset();
    return 0;
}
