// The events tab with a long list: flushing decoded rows into SG_Events that
// already holds 100,000, the answer handler with the row text, Ctrl+A then
// Ctrl+K, switching the description column, "Очистить", the memory of one
// row, and a "Все" re-read of 10,000 records through the real engine and
// page against the in-process simulator over loopback UDP, next to the same
// chain of exchanges without the page.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/channel_panel.h"
#include "app/dialog_service.h"
#include "eventlog/events_reading.h"
#include "app/form_main.h"
#include "events/page_events.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "channels/qd_pacing.h"
#include "channels/qd_udp.h"
#include "device/qd_answer_texts.h"
#include "protocol/qd_engine.h"
#include "sim/sim_server.h"
#include "widgets/string_grid.h"

namespace {

// Each grid benchmark first fills the grid with this many rows. The flush benchmark then removes
// its batch starting at kFilled + 1, so every timed flush meets a grid of the same size.
constexpr int kFilled = 100000;

using Clock = std::chrono::steady_clock;
// Converts any steady_clock span to fractional milliseconds; the flush benchmark uses it for its
// worst_ms figure.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A row like a real one: both descriptions about 60 characters, the raw dump.
QString RowText(int n, bool withKey) {
    // The key is n times a fixed multiplier, written as 16 zero-padded upper-case hex digits, so n
    // = 0 gives sixteen zeros. The product of a non-negative int and this 32-bit constant fits in
    // 64 bits, so different row numbers give different keys.
    const QString key = QStringLiteral("%1").arg(static_cast<qulonglong>(n) * 2654435761ULL, 16, 16, QLatin1Char('0')).toUpper();
    // Even rows (withKey) carry a door text with the key. Odd rows carry a loop text of about the
    // same length, so the mix stays close to a real list.
    const QString door = withKey ? QStringLiteral("Канал 1 - Дверь 1 - Проход завершен (ключ: %1)").arg(key)
                                 : QStringLiteral("Шлейф 3 - поставлен на охрану по расписанию, зона 2 ....");
    // The row is newline-separated fields. The minutes come from n / 60 % 60 and the seconds from
    // n % 60, so n = 3725 gives 12:02:05. The same door text fills both description fields,
    // followed by a fixed raw dump.
    return QStringLiteral("15-12-26  12:%1:%2\n022 16h\n%3\n%4\n%5\n")
        .arg(n / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .arg(door, door)
        .arg(QStringLiteral("A0 1E DD 1F 16 00 11 00  02  6C 7D B3  00 00 00 00  "));
}

QStringList Rows(int count, int from = 0) {
    QStringList rows;
    rows.reserve(count);
    // withKey follows the absolute index from + i, so a batch built from kFilled carries on the
    // even/odd pattern of the filled rows.
    for (int i = 0; i < count; ++i) rows << RowText(from + i, (from + i) % 2 == 0);
    return rows;
}

// A window on a folder of its own, offscreen, the events tab in front.
struct Window {
    // The program files point into the temporary folder, and the scripted dialogs mean no dialog
    // waits for a user. Processing events after show and the tab switch lets the first measurement
    // start on a laid-out window.
    Window() {
        files.dir = dir.path();
        files.name = QStringLiteral("zelvarprog");
        form = std::make_unique<app::TFormMain>(files, std::make_unique<app::TScriptedDialogs>(
                                                           std::make_shared<app::TDialogScript>()));
        // A fixed window size keeps the visible part of the grid, and so the cost of each repaint,
        // the same from run to run.
        form->resize(1200, 800);
        form->show();
        form->ShowTab(app::tabEvents);
        QApplication::processEvents();
    }
    app::TEventsPage& Page() { return *form->EventsPage(); }
    widgets::TStringGrid& Grid() { return *Page().SG_Events; }
    // Every benchmark shares one window, so Fill resets it to a known state: it clears the list
    // through the page's own handler, appends all rows in one call, then lets pending layout work
    // run.
    void Fill(int rows) {
        Page().Btn_EventsClearClick();
        Grid().AppendRowTexts(Rows(rows));
        QApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the form goes before the files and the folder are
    // destroyed last.
    QTemporaryDir dir;
    app::TProgramFiles files;
    std::unique_ptr<app::TFormMain> form;
};

// Made on first use, gone before the application object.
std::unique_ptr<Window> g_window;
// The window is built lazily so that the QApplication made in main already exists. main resets it
// before that application object is destroyed.
Window& TheWindow() {
    if (!g_window) g_window = std::make_unique<Window>();
    return *g_window;
}

// The batch is queued before t0, so only the flush and a synchronous repaint are timed. Removing
// the appended rows afterwards returns the grid to kFilled rows for the next of the 30 iterations.
// worst keeps the slowest iteration; run with batches of 65 and 1000.
void BM_FlushIntoFullGrid(benchmark::State& state) {
    Window& w = TheWindow();
    w.Fill(kFilled);
    const int batch = static_cast<int>(state.range(0));
    const QStringList rows = Rows(batch, kFilled);
    double worst = 0;
    for (auto _ : state) {
        for (const QString& r : rows) w.form->PendingEventRows().Add(r);
        const auto t0 = Clock::now();
        w.form->FlushPendingRows();
        w.Grid().viewport()->repaint();
        const auto spent = Clock::now() - t0;
        worst = std::max(worst, Ms(spent));
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        state.PauseTiming();
        w.Grid().RemoveRows(kFilled + 1, batch);
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_FlushIntoFullGrid)->Arg(65)->Arg(1000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// A decoded raw record as the engine hands it over.
qd::TQueryDone RecordAnswer() {
    // The raw record is decoded with the "dbbwdd" layout and given its event texts, the same way
    // the engine fills an answer. Args holds the record index 5.
    qd::TQueryDone done;
    done.Done = true;
    done.CmdName = "get_event_raw_idx";
    done.Group = 3;
    const std::string raw("\xA0\x1E\xDD\x1F\x16\x00\x11\x00\x02\x6C\x7D\xB3\x00\x00\x00\x00", 16);
    done.Answer = qd::DecodeData(raw, "dbbwdd");
    qd::ApplyEventTexts(raw, done.Answer, nullptr);
    done.Args = qd::MakeData({uint32_t{5}});
    done.Tags = qd::MakeData({int32_t{0}, int32_t{1000}});  // the last of a re-read: nothing more is sent
    return done;
}

double g_handlerRate = 0;

// Each iteration feeds 1000 answers to the page. The pending-row queue is cleared outside timing
// so it does not grow across iterations. records_per_s_wall divides by the whole wall time, clears
// included, so it reads lower than items_per_second.
void BM_AnswerHandlerAndRowText(benchmark::State& state) {
    Window& w = TheWindow();
    const qd::TQueryDone done = RecordAnswer();
    int64_t records = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) w.Page().HandleAnswer(done);
        records += 1000;
        state.PauseTiming();
        w.form->PendingEventRows().Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(records);
    g_handlerRate = static_cast<double>(records) / std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["records_per_s_wall"] = g_handlerRate;
}
BENCHMARK(BM_AnswerHandlerAndRowText)->Unit(benchmark::kMicrosecond);

void BM_SelectAllThenCopyKeys(benchmark::State& state) {
    Window& w = TheWindow();
    w.Fill(kFilled);
    for (auto _ : state) {
        // Each iteration selects all 100,000 rows, then copies their keys, which measures both
        // shortcuts on a full list.
        w.Page().SG_EventsKeyDown(Qt::Key_A, Qt::ControlModifier);
        w.Page().SG_EventsKeyDown(Qt::Key_K, Qt::ControlModifier);
    }
}
BENCHMARK(BM_SelectAllThenCopyKeys)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SwitchDescriptionColumn(benchmark::State& state) {
    Window& w = TheWindow();
    w.Fill(kFilled);
    bool turn = false;
    // The choice alternates so every iteration really changes the checked button; checking an
    // already checked button would change nothing. The repaint forces the redrawn column to be
    // drawn.
    for (auto _ : state) {
        turn = !turn;
        (turn ? w.Page().RB_DescrForTurn : w.Page().RB_DescrForDoors)->setChecked(true);
        w.Grid().viewport()->repaint();
    }
}
BENCHMARK(BM_SwitchDescriptionColumn)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ClearFullList(benchmark::State& state) {
    Window& w = TheWindow();
    for (auto _ : state) {
        // Refilling is excluded from timing. Clicking the button, rather than calling the handler,
        // times the signal path as well as the clear and repaint.
        state.PauseTiming();
        w.Fill(kFilled);
        state.ResumeTiming();
        w.Page().Btn_EventsClear->click();
        w.Grid().viewport()->repaint();
    }
}
BENCHMARK(BM_ClearFullList)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MemoryPerRow(benchmark::State& state) {
    Window& w = TheWindow();
    for (auto _ : state) w.Fill(kFilled);
    // StorageBytes of the grid model divided by the data row count after a full fill gives the
    // average cost of one row.
    state.counters["bytes_per_row"] =
        static_cast<double>(w.Grid().GridModel()->StorageBytes()) / static_cast<double>(w.Grid().DataRowCount());
}
BENCHMARK(BM_MemoryPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The re-read of 10,000 records against the simulator -------------------------------

constexpr uint32_t kReRead = 10000;

// One controller at address 1, holding kReRead events in a store of kReRead + 2 records. port
// stays 0 when the UDP start fails, which is what the message check below relies on.
struct Simulator {
    Simulator() {
        qd::sim::TControllerConfig c;
        c.address = 1;
        c.events = kReRead;
        c.eventCapacity = kReRead + 2;
        std::string error;
        sim.Run([&](qd::sim::TSimServer& server) {
            server.Add(c);
            if (server.StartUdp("127.0.0.1", 0, error)) port = server.UdpPort();
        });
        if (port == 0) std::fprintf(stderr, "simulator: %s\n", error.c_str());
    }
    app::TSimThread sim;
    uint16_t port = 0;
};

double g_pageRate = 0, g_bareRate = 0;

void BM_ReReadAllThroughThePage(benchmark::State& state) {
    Simulator s;
    Window w;
    w.form->ChannelPanel()->ConnectTo(QStringLiteral("127.0.0.1"), QString::number(s.port));
    w.form->ChannelPanel()->CB_A485->setEditText(QStringLiteral("0001"));
    w.form->Search()->ApplyCurrentAddress();
    // The engine is drained until it is idle with an empty queue, so the timed re-read starts with
    // no earlier work still waiting.
    w.form->Engine().SubmitCommandLine("del_events_older 0", 1);  // nothing new: no bursts
    while (w.form->Engine().IsBusy() || w.form->Engine().QueueSize() > 0) QApplication::processEvents();
    w.form->ShowTab(app::tabEvents);
    for (auto _ : state) {
        w.Page().Btn_EventsClearClick();
        const auto t0 = Clock::now();
        w.Page().Btn_EventsLastAll->click();
        // The loop waits until reading has stopped and at least kReRead - 1 rows are shown, with a
        // 120 s cap. The rate uses the rows actually present, so a timed-out run shows as a lower
        // rate, not a failure.
        while (w.Page().Reading() || w.Grid().DataRowCount() < static_cast<int>(kReRead) - 1) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (Clock::now() - t0 > std::chrono::seconds(120)) break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        g_pageRate = w.Grid().DataRowCount() / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["records_per_s"] = g_pageRate;
    state.counters["rows"] = w.Grid().DataRowCount();
}
BENCHMARK(BM_ReReadAllThroughThePage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same chain of get_event_raw_idx exchanges with nothing but the engine.
void BM_ReReadAllBareEngine(benchmark::State& state) {
    Simulator s;
    qd::TUdpChannel channel;
    channel.SetIpParams("127.0.0.1", std::to_string(s.port), "127.0.0.1");
    qd::TSteadyClock clock;
    uint32_t fetched = 0;
    bool finished = false;
    std::unique_ptr<qd::TQDEngine> engine;
    // The engine sits in a unique_ptr so the callback can reach it through the captured pointer.
    // The callback only runs after a query is submitted, by which time the pointer is set.
    engine = std::make_unique<qd::TQDEngine>(clock, [&](const qd::TQueryDone& d) {
        if (!d.Done) return;
        if (d.ErrorCode != 0 || ++fetched >= kReRead - 1) {
            finished = true;
            return;
        }
        // Each answer asks for the next index modulo kReRead + 2, so index 10001 wraps to 0. The
        // chain stops on an error or after kReRead - 1 answers, the same count the page benchmark
        // waits for.
        engine->SubmitQuery("get_event_raw_idx", 3, qd::MakeData({uint32_t((d.Args[0].Value + 1) % (kReRead + 2))}));
    });
    engine->SetAnswerDecoders(qd::ApplyAnswerDecoders);
    engine->SetChannel(&channel);
    engine->OpenChannel(true);
    qd::TPollerThread poller(*engine);
    poller.Start();
    for (auto _ : state) {
        fetched = 0;
        finished = false;
        const auto t0 = Clock::now();
        engine->SubmitQuery("get_event_raw_idx", 3, qd::MakeData({uint32_t{0}}));
        while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        g_bareRate = fetched / seconds;
        state.SetIterationTime(seconds);
    }
    // Teardown follows the same order as the other rigs: the poller stops first, then the channel
    // closes, then the engine drops it.
    poller.Stop();
    engine->CloseChannel();
    engine->SetChannel(nullptr);
    state.counters["records_per_s"] = g_bareRate;
}
BENCHMARK(BM_ReReadAllBareEngine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window's widgets must go while the QApplication still exists; the static unique_ptr
    // would otherwise outlive it.
    g_window.reset();
    // The handler's microseconds per record is 1e6 / g_handlerRate. The percentage is bare rate
    // over handler rate: with 5,000 exchanges/s and 100,000 records/s, that is 10 us a record and
    // 5.0 % of an exchange.
    if (g_pageRate > 0 && g_bareRate > 0 && g_handlerRate > 0)
        std::printf("\n\"Все\" re-read: %.0f records/s through the window, %.0f records/s with the engine alone;\n"
                    "the events page's handler and row text take %.1f us a record, %.1f%% of an exchange\n",
                    g_pageRate, g_bareRate, 1e6 / g_handlerRate, 100.0 * g_bareRate / g_handlerRate);
    std::fflush(stdout);
    return 0;
}
