// settings backup|restore|diff: a controller's settings to a file, a file to
// a controller (only what differs, each record read back), and differences
// between a file and a controller or two files. The work is the settings
// core's (backup/); this is its command-line face.
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "backup/settings_diff.h"
#include "backup/settings_file.h"
#include "backup/settings_runner.h"
#include "cli/channel_session.h"
#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

using namespace qd::backup;

// Every settings query is submitted with this group, and OnDone passes only completions of this
// group to the runner. The other completions, such as line errors reported with group -1, never
// reach it.
constexpr int kSettingsGroup = 6;

// Chooses which runner start method the event-loop callback in TSettingsRun::Run calls.
enum class TAction { Backup, Restore, Diff };

void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Splits the --groups list at commas and maps each word through GroupByKey. For "a,b" the words
// are "a" (start 0, end 1) and then "b" (start 2, end 3); start becomes 4 and the loop ends.
// Because the loop runs while start <= size, an empty list or a trailing comma still looks up one
// empty word. The first unknown word discards everything parsed so far and yields nullopt, with
// the known keys written into error.
std::optional<std::vector<TGroupId>> ParseGroups(const std::string& list, std::string& error) {
    std::vector<TGroupId> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string word = list.substr(start, end - start);
        const auto id = GroupByKey(word);
        if (!id) {
            error = "--groups: unknown group " + Quoted(word) + " (known: ";
            for (const auto& g : AllGroups()) {
                // A separator goes before every key except the one whose id equals the first
                // group's id, which makes a plain comma-separated list.
                if (g.id != AllGroups().front().id) error += ", ";
                error += g.key;
            }
            error += ")";
            return std::nullopt;
        }
        out.push_back(*id);
        start = end + 1;
    }
    return out;
}

TJson GroupReportJson(const TGroupReport& r) {
    // Indexed by the outcome's integer value, so these strings must stay in the same order as the
    // outcome enumerators. An added outcome needs its string here too.
    static constexpr const char* kOutcome[] = {"written", "unchanged", "would_write", "refused",
                                               "failed",  "not_attempted", "skipped"};
    TJson j = TJson::Object();
    j.Set("group", TJson::Str(std::string(GroupInfo(r.id).key)));
    j.Set("outcome", TJson::Str(kOutcome[static_cast<int>(r.outcome)]));
    TJson records = TJson::Array();
    for (const auto& k : r.records) records.Push(TJson::Str(k));
    j.Set("records", std::move(records));
    // nack is written only when it is nonzero.
    if (r.nack) j.Set("nack", TJson::Int(r.nack));
    j.Set("text", TJson::Str(r.Text()));
    return j;
}

// One JSON object on one line.
std::string OneLine(const TJson& j) { return j.Compact() + "\n"; }

// Joins one channel session to one settings runner. The runner sends each query through the
// session's engine at the engine's current address. Completions come back through OnDone. The
// finished handler stores the report and quits the event loop, which makes session_.Run return.
// session_ is declared before runner_, so it exists before the runner's submit lambda can use it.
class TSettingsRun {
public:
    TSettingsRun(const TCliOptions& o, TAction action, std::optional<TSnapshot> file, TRestoreOptions restore)
        : o_(o),
          action_(action),
          file_(std::move(file)),
          restore_(std::move(restore)),
          session_(o, [this](const qd::TQueryDone& d) { OnDone(d); }),
          runner_([this](const std::string& cmd, const qd::TQDDataArray& args) {
              return session_.Engine().SubmitQuery(session_.Engine().GetAddress(), cmd, kSettingsGroup, args);
          }) {
        runner_.SetFinished([this](const TRunReport& r) {
            report_ = r;
            TChannelSession::Quit();
        });
        // Progress goes to stderr and only in readable mode. In JSON mode stdout carries nothing
        // but the one result line.
        if (!o.json)
            runner_.SetProgress([](const TProgress& p) {
                std::fprintf(stderr, "[%d/%d] %s\n", p.done, p.total, p.text.c_str());
            });
    }

    // The run's report, or nothing when the channel could not be set up
    // (the status is then in `status`).
    std::optional<TRunReport> Run(int& status) {
        // The callback starts the chosen action once the session runs. If the runner refuses to
        // start, the loop is quit at once, report_ stays empty and Run returns nothing while
        // status may still be 0.
        status = session_.Run([this] {
            const bool started = action_ == TAction::Backup    ? runner_.StartBackup()
                                 : action_ == TAction::Restore ? runner_.StartRestore(*file_, restore_)
                                                               : runner_.StartCompare(*file_);
            if (!started) TChannelSession::Quit();
        });
        // report_ is empty when the runner never called its finished handler.
        if (status != 0 || !report_) return std::nullopt;
        return report_;
    }

private:
    void OnDone(const qd::TQueryDone& d) {
        if (d.Group != kSettingsGroup) return;
        runner_.OnQueryDone(d);
    }

    const TCliOptions& o_;
    TAction action_;
    std::optional<TSnapshot> file_;
    TRestoreOptions restore_;
    TChannelSession session_;
    TSettingsRunner runner_;
    std::optional<TRunReport> report_;
};

// Returns the session's status when the channel failed. It returns 1 when the run ended without a
// report.
int Backup(const TCliOptions& o, const std::string& path) {
    TSettingsRun run(o, TAction::Backup, std::nullopt, {});
    int status = 0;
    const auto report = run.Run(status);
    if (!report) return status ? status : 1;
    bool saved = false;
    std::string saveError;
    // A snapshot is saved only when it names a controller model code and holds at least one group.
    // An incomplete run (ok false) is still saved, and the readable output marks it as incomplete.
    if (report->snapshot.controller.code != 0 && !report->snapshot.groups.empty())
        saved = SaveSnapshot(path, report->snapshot, saveError);
    if (o.json) {
        TJson j = TJson::Object();
        j.Set("action", TJson::Str("backup"));
        // ok needs both a complete read and a successful save. complete and saved report the two
        // separately.
        j.Set("ok", TJson::Bool(report->ok && saved));
        j.Set("file", TJson::Str(path));
        j.Set("saved", TJson::Bool(saved));
        j.Set("complete", TJson::Bool(report->ok));
        // A save error is reported in place of the runner's error.
        j.Set("error", TJson::Str(!saveError.empty() ? saveError : report->error));
        TJson groups = TJson::Array();
        for (const auto& g : report->snapshot.groups) {
            TJson gj = TJson::Object();
            gj.Set("group", TJson::Str(std::string(GroupInfo(g.id).key)));
            gj.Set("records", TJson::Int(static_cast<int64_t>(g.records.size())));
            if (!g.error.empty()) gj.Set("error", TJson::Str(g.error));
            groups.Push(std::move(gj));
        }
        j.Set("groups", std::move(groups));
        Print(OneLine(j));
    } else {
        for (const auto& g : report->snapshot.groups) {
            std::string line(GroupInfo(g.id).title);
            line += g.error.empty() ? ": записей " + std::to_string(g.records.size()) : ": не прочитано, " + g.error;
            Print(line + "\n");
        }
        if (saved) Print("сохранено в " + path + (report->ok ? "\n" : " (неполное)\n"));
    }
    // A save error decides the exit first, and a failed read comes second. Each prints its message
    // through Fail.
    if (!saveError.empty()) return Fail(saveError);
    if (!report->ok) return Fail(report->error);
    return 0;
}

// With dryRun the options reach the runner unchanged. The printing here does not depend on it;
// only the JSON dry_run flag shows it.
int Restore(const TCliOptions& o, TSnapshot file, const TRestoreOptions& options) {
    TSettingsRun run(o, TAction::Restore, std::move(file), options);
    int status = 0;
    const auto report = run.Run(status);
    if (!report) return status ? status : 1;
    if (o.json) {
        TJson j = TJson::Object();
        j.Set("action", TJson::Str("restore"));
        j.Set("ok", TJson::Bool(report->ok));
        j.Set("dry_run", TJson::Bool(options.dryRun));
        j.Set("stopped", TJson::Bool(report->stopped));
        j.Set("error", TJson::Str(report->error));
        TJson warnings = TJson::Array();
        for (const auto& w : report->warnings) warnings.Push(TJson::Str(w));
        j.Set("warnings", std::move(warnings));
        if (report->diff) j.Set("changes", DiffJson(*report->diff));
        TJson groups = TJson::Array();
        for (const auto& g : report->groups) groups.Push(GroupReportJson(g));
        j.Set("groups", std::move(groups));
        Print(OneLine(j));
    } else {
        for (const auto& w : report->warnings) Print("внимание: " + w + "\n");
        // The change list is printed only when it has differences. The group lines follow either
        // way.
        if (report->diff && !report->diff->Equal()) {
            Print("изменения (файл → контроллер):\n");
            Print(DiffText(*report->diff, "файл", "контроллер"));
        }
        for (const auto& g : report->groups) Print(g.Text() + "\n");
    }
    if (!report->ok) return Fail(report->error);
    return 0;
}

// With two files the comparison needs no channel and no event loop. With one file the runner reads
// the controller and compares it with the file. The exit status is 0 when equal, and 1 when they
// differ or the run reported an error.
int Diff(const TCliOptions& o, const TSnapshot& left, const std::string& leftName,
         const std::optional<TSnapshot>& right, const std::string& rightName) {
    TDiff diff;
    std::string error;
    if (right) {
        diff = DiffSnapshots(left, *right);
    } else {
        TSettingsRun run(o, TAction::Diff, left, {});
        int status = 0;
        const auto report = run.Run(status);
        if (!report) return status ? status : 1;
        // With no diff at all there is nothing to print, so only the error is reported.
        if (!report->diff) return Fail(report->error);
        diff = *report->diff;
        // A diff that comes with an error is still printed, and the error then decides the exit
        // status.
        error = report->error;
    }
    if (o.json) {
        TJson j = TJson::Object();
        j.Set("action", TJson::Str("diff"));
        j.Set("equal", TJson::Bool(diff.Equal()));
        j.Set("left", TJson::Str(leftName));
        j.Set("right", TJson::Str(rightName));
        if (!error.empty()) j.Set("error", TJson::Str(error));
        j.Set("diff", DiffJson(diff));
        Print(OneLine(j));
    } else {
        Print(DiffText(diff, leftName, rightName));
    }
    if (!error.empty()) return Fail(error);
    return diff.Equal() ? 0 : 1;
}

}  // namespace

// The first argument picks the action, and the rest are parsed as options and file words. Each
// action checks its word count and that a channel is present or absent as it needs before any file
// is loaded.
int RunSettings(const TArgs& args) {
    if (args.empty()) return UsageError("settings needs an action: backup, restore or diff");
    const std::string& verb = args[0];
    const TArgs rest(args.begin() + 1, args.end());
    TCliOptions o = ParseCliOptions(kCmdSettings, rest);
    if (!o.error.empty()) return UsageError(o.error);
    const bool channel = o.channel != TChannelChoice::None;
    // The engine runs on Qt's event loop whenever a controller is involved.
    int argc = 1;
    char name[] = "zelvarprog-cli";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    // The application object is created only when a channel is given, before the action checks. It
    // stays alive in this scope until the action returns, so the session's event loop can run.
    if (channel) app = std::make_unique<QCoreApplication>(argc, argv);
    if (verb == "backup") {
        if (o.words.size() != 1) return UsageError("settings backup needs exactly one FILE");
        if (!channel) return UsageError("a channel is needed: --udp, --serial or --d2xx");
        // Backup accepts no group selection and no dry run; these options are rejected here rather
        // than ignored.
        if (!o.groups.empty() || o.dryRun) return UsageError("--groups and --dry-run go with settings restore");
        return Backup(o, o.words[0]);
    }
    if (verb == "restore") {
        if (o.words.size() != 1) return UsageError("settings restore needs exactly one FILE");
        if (!channel) return UsageError("a channel is needed: --udp, --serial or --d2xx");
        TRestoreOptions options;
        options.dryRun = o.dryRun;
        // With no --groups, options.groups stays as TRestoreOptions sets it by default.
        if (!o.groups.empty()) {
            std::string error;
            auto groups = ParseGroups(o.groups, error);
            if (!groups) return UsageError(error);
            options.groups = *groups;
        }
        std::string error;
        auto file = LoadSnapshot(o.words[0], error);
        if (!file) return Fail(error);
        return Restore(o, std::move(*file), options);
    }
    if (verb == "diff") {
        if (!o.groups.empty() || o.dryRun) return UsageError("--groups and --dry-run go with settings restore");
        if (o.words.empty() || o.words.size() > 2) return UsageError("settings diff needs FILE or FILE FILE2");
        if (o.words.size() == 1 && !channel)
            return UsageError("settings diff FILE compares with a controller: a channel is needed");
        if (o.words.size() == 2 && channel) return UsageError("settings diff FILE FILE2 takes no channel");
        std::string error;
        auto left = LoadSnapshot(o.words[0], error);
        if (!left) return Fail(error);
        std::optional<TSnapshot> right;
        if (o.words.size() == 2) {
            right = LoadSnapshot(o.words[1], error);
            if (!right) return Fail(error);
        }
        // With one file the right side is the controller, and its display name is the fixed text.
        return Diff(o, *left, o.words[0], right, o.words.size() == 2 ? o.words[1] : "контроллер");
    }
    return UsageError("settings: unknown action " + Quoted(verb) + " (backup, restore or diff)");
}

}  // namespace cli
