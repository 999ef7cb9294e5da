// events CHANNEL [--new | --last N | --all] [--mark-read] [--follow] [--csv | --json] [--turnstile]:
// the controller's event records decoded as the events tab shows them.
//
// New records are read by ring position ("get_event_raw_idx" from the read
// position on), which marks nothing; only --mark-read reads them with the
// burst that marks each record as read ("get_event_raw", "del_event_get_raw",
// "del_event"). --follow then polls the ring and prints every record written
// after the first read once, until SIGINT or SIGTERM (exit 0).
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/channel_session.h"
#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "eventlog/event_log.h"
#include "eventlog/events_reading.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

// Every query is sent with this group, and OnDone ignores answers from any other group.
constexpr int kEventsGroup = 3;  // as the events tab's queries
constexpr int kFollowPollMs = 500;
// After this many del_event_get_raw follow-ups, del_event ends the burst and the ring is read
// again.
constexpr int kBurstFollowUps = 64;

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

enum class TWhich { New, Last, All };
enum class TOut { Text, Csv, Json };

struct TEventsOptions {
    TWhich which = TWhich::New;
    int last = 0;
    bool markRead = false;
    bool follow = false;
    bool turnstile = false;
    TOut out = TOut::Text;
};

using TRing = app::TEventRingState;

// The ring as the events tab reads it, refused when the positions this run
// computes from it could not be (the four-value answer's oldest position,
// write + 1, is 0 for a write position at the ring's end).
std::optional<TRing> ReadRing(const qd::TQDDataArray& a) {
    // Refuses a zero-sized ring, a write position outside it, more fresh records than it holds, or
    // more than 0x10000 records. An oldest position at or beyond the end wraps: with memory 1000,
    // oldest 1000 becomes 0.
    std::optional<TRing> r = app::ReadEventRing(a);
    if (!r || r->memory == 0 || r->write >= r->memory || r->fresh > r->memory || r->memory > 0x10000)
        return std::nullopt;
    if (r->oldest >= r->memory) r->oldest %= r->memory;
    return r;
}

// Records the ring holds: what a re-read of all of them fetches.
uint32_t Stored(const TRing& r) { return app::PlanReRead(r, -1).count; }

// Packs plain integers into the argument array that a query takes.
qd::TQDDataArray Ints(std::initializer_list<int32_t> values) {
    std::vector<qd::TLooseValue> loose;
    for (int32_t v : values) loose.emplace_back(v);
    return qd::MakeData(loose);
}

class TEventsRun {
public:
    // The session hands every finished query to OnDone, which drives the whole run.
    TEventsRun(const TCliOptions& o, const TEventsOptions& e)
        : o_(o), e_(e), session_(o, [this](const qd::TQueryDone& d) { OnDone(d); }) {}

    int Run() {
        // The run begins with get_mode. When the session ends, a failure seen along the way turns
        // into exit code 1.
        const int status = session_.Run([this] { Send("get_mode"); });
        if (status != 0) return status;
        std::fflush(stdout);
        return failed_ ? 1 : 0;
    }

private:
    enum class TPhase { Mode, First, Reading, Burst, Polling };

    // The interrupt is checked before every send, so a pending chain of queries ends instead of
    // sending.
    void Send(const char* name, const qd::TQDDataArray& args = {}) {
        if (gInterrupted) {
            TChannelSession::Quit();
            return;
        }
        session_.Engine().SubmitQuery(name, kEventsGroup, args, {});
    }
    void Later(int ms, const char* name) {
        // The name pointer is captured. Every caller passes a string literal, which lives for the
        // whole program.
        QTimer::singleShot(ms, [this, name] { Send(name); });
    }

    void Fail(const qd::TQueryDone& d) {
        std::fprintf(stderr, "zelvarprog-cli: %s: error %d (%s)\n", d.CmdName.c_str(), d.ErrorCode,
                     qd::QueryErrorText(d.ErrorCode, d.Address).c_str());
        failed_ = true;
        TChannelSession::Quit();
    }

    void Print(const evlog::TEventRow& row) {
        std::string line;
        if (e_.out == TOut::Text) {
            line = row.timeText;
            line += '\t';
            line += row.codeText;
            line += '\t';
            line += e_.turnstile ? row.turnText : row.doorText;
            line += '\n';
        } else {
            evlog::TExportOptions options;
            options.format = e_.out == TOut::Csv ? evlog::TExportFormat::Csv : evlog::TExportFormat::JsonLines;
            // The CSV or JSON head is written once, before the first row.
            if (!headDone_) line = evlog::ExportHead(options);
            headDone_ = true;
            evlog::AppendExportRow(line, row, options);
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        if (e_.follow) std::fflush(stdout);
    }

    // Reads `count` records from ring position `index` on, marking nothing.
    void ReadRange(uint32_t index, uint32_t count) {
        next_ = index;
        left_ = count;
        // A range of zero records goes straight on to following or quitting.
        if (left_ == 0) return AfterRead();
        phase_ = TPhase::Reading;
        Send("get_event_raw_idx", Ints({static_cast<int32_t>(next_)}));
    }

    void AfterRead() {
        if (!e_.follow) {
            TChannelSession::Quit();
            return;
        }
        phase_ = TPhase::Polling;
        Later(kFollowPollMs, "get_events_info");
    }

    void OnDone(const qd::TQueryDone& d) {
        // Only completed queries of the events group move the run forward.
        if (!d.Done || d.Group != kEventsGroup) return;
        if (gInterrupted) {
            TChannelSession::Quit();
            return;
        }
        if (d.CmdName == "get_mode") {  // the tab's automatic choice, unless --turnstile says
            // A mode value of 3 switches to the turnstile descriptions; a --turnstile given on the
            // command line stays set.
            if (d.ErrorCode == 0 && !d.Answer.empty() && d.Answer[0].Value == 3) e_.turnstile = true;
            phase_ = TPhase::First;
            Send("get_events_info");
            return;
        }
        if (d.ErrorCode != 0) {
            // The controller's "nothing more" ends a burst; anything else is a failure.
            if (phase_ == TPhase::Burst && d.ErrorCode == 4) return Send("get_events_info");
            return Fail(d);
        }
        if (d.CmdName == "get_events_info") return OnRing(d);
        if (d.CmdName == "get_event_raw_idx") {
            PrintAnswer(d.Answer);
            // The read position wraps at the ring size: with memory 1000, position 999 is followed
            // by 0.
            next_ = (next_ + 1) % ring_.memory;
            if (--left_ == 0) return AfterRead();
            return Send("get_event_raw_idx", Ints({static_cast<int32_t>(next_)}));
        }
        if (d.CmdName == "get_event_raw" || d.CmdName == "del_event_get_raw") {
            // An empty answer ends the burst early.
            if (d.Answer.empty()) return Send("get_events_info");
            PrintAnswer(d.Answer);
            ++seen_;
            // burst_ counts the records printed in this burst. With the cap of 64, the 65th record
            // is followed by del_event instead of another del_event_get_raw.
            if (++burst_ <= kBurstFollowUps) return Send("del_event_get_raw");
            return Send("del_event");
        }
        if (d.CmdName == "del_event") return Send("get_events_info");
    }

    void PrintAnswer(const qd::TQDDataArray& a) {
        // Answers with fewer than four values are skipped without printing a row.
        if (a.size() < 4) return;
        const std::string& texts = a[0].Text;
        const std::size_t cut = texts.find('\n');
        const std::string door = texts.substr(0, cut);
        const std::string turn = cut == std::string::npos ? door : texts.substr(cut + 1);
        const std::string time = qd::DevTimeToText("dd-mm-yy  hh:mm:ss", static_cast<uint32_t>(a[0].Value));
        char code[16];
        // The low byte of the code is printed as three decimal digits and two hex digits: 65
        // becomes "065 41h".
        const unsigned c = static_cast<unsigned>(a[1].Value & 0xFF);
        std::snprintf(code, sizeof code, "%.03u %.02Xh", c, c);
        Print(evlog::RowFromCells(time, code, door, turn, a[1].Text));
    }

    void OnRing(const qd::TQueryDone& d) {
        const auto ring = ReadRing(d.Answer);
        if (!ring) {
            std::fprintf(stderr, "zelvarprog-cli: get_events_info: a ring state that cannot be\n");
            failed_ = true;
            TChannelSession::Quit();
            return;
        }
        ring_ = *ring;
        if (phase_ == TPhase::First) {
            lastWrite_ = ring_.write;
            if (e_.which != TWhich::New) {
                uint32_t n = Stored(ring_);
                // --last N is capped by the number of stored records.
                if (e_.which == TWhich::Last && static_cast<uint32_t>(e_.last) < n) n = static_cast<uint32_t>(e_.last);
                // The range ends at the write position. For example, memory 1000, write 5 and n 10
                // start at 995 and read 995..999, then 0..4.
                return ReadRange((ring_.write + ring_.memory - n) % ring_.memory, n);
            }
            if (!e_.markRead)
                return ReadRange((ring_.write + ring_.memory - ring_.fresh) % ring_.memory, ring_.fresh);
            phase_ = TPhase::Burst;
        }
        if (phase_ == TPhase::Burst) {
            // When nothing is fresh, the burst is over: the write position becomes the reference
            // for following.
            if (ring_.fresh == 0) {
                lastWrite_ = ring_.write;
                return AfterRead();
            }
            burst_ = 0;
            return Send("get_event_raw");
        }
        if (phase_ == TPhase::Polling) {
            // Records written since the last look, each printed once.
            const uint32_t added = (ring_.write + ring_.memory - lastWrite_) % ring_.memory;
            lastWrite_ = ring_.write;
            if (added == 0) return Later(kFollowPollMs, "get_events_info");
            // With --mark-read, new records are taken with the marking burst instead of by index.
            if (e_.markRead) {
                phase_ = TPhase::Burst;
                burst_ = 0;
                return Send("get_event_raw");
            }
            return ReadRange((ring_.write + ring_.memory - added) % ring_.memory, added);
        }
    }

    const TCliOptions& o_;
    TEventsOptions e_;
    TChannelSession session_;
    TPhase phase_ = TPhase::Mode;
    TRing ring_;
    uint32_t lastWrite_ = 0;
    uint32_t next_ = 0;
    uint32_t left_ = 0;
    int burst_ = 0;
    uint32_t seen_ = 0;
    bool headDone_ = false;
    bool failed_ = false;
};

}  // namespace

int RunEvents(const TArgs& args) {
    TEventsOptions e;
    TArgs rest;
    int choices = 0;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--new") {
            e.which = TWhich::New;
            ++choices;
        } else if (a == "--all") {
            e.which = TWhich::All;
            ++choices;
        } else if (a == "--last") {
            if (i + 1 >= args.size()) return UsageError("--last needs a value (N)");
            const std::string& n = args[++i];
            // The value must be digits only, at most 6 of them, so std::stoi cannot overflow; 0 is
            // refused.
            if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) < 1)
                return UsageError("--last wants a number of records from 1 to 999999");
            e.which = TWhich::Last;
            e.last = std::stoi(n);
            ++choices;
        } else if (a == "--mark-read") {
            e.markRead = true;
        } else if (a == "--follow") {
            e.follow = true;
        } else if (a == "--turnstile") {
            e.turnstile = true;
        } else if (a == "--csv") {
            e.out = TOut::Csv;
        } else {
            // --json is also passed on to the shared parser.
            if (a == "--json") json = true;
            rest.push_back(a);
        }
    }
    if (choices > 1) return UsageError("events takes one of --new, --last N and --all");
    if (json && e.out == TOut::Csv) return UsageError("events takes --csv or --json, not both");
    if (json) e.out = TOut::Json;
    // Marking as read works only on new records, not on --last or --all.
    if (e.markRead && e.which != TWhich::New) return UsageError("--mark-read goes with --new");
    const TCliOptions o = ParseCliOptions(kCmdReport, rest);
    if (!o.error.empty()) {
        std::string error = o.error;
        // An error message that starts with "info and status" is rewritten to start with "events".
        if (error.rfind("info and status", 0) == 0) error.replace(0, 15, "events");
        return UsageError(error);
    }
    int argc = 1;
    char name[] = "zelvarprog-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // The handlers stay installed until the process ends.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // A poll that notices an interrupt ends the run even while nothing is sent.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        if (gInterrupted) TChannelSession::Quit();
    });
    // The timer ends the session within about 100 ms of a signal, even while no query is waiting
    // for an answer.
    watch.start(100);
    TEventsRun run(o, e);
    return run.Run();
}

}  // namespace cli
