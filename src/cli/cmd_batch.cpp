// batch OPERATION [--targets FILE] [--parallel N] [ARGS]: one operation on
// every controller of an address list, channels side by side. One line (or
// one JSON object) per controller as each ends, then a summary line. The
// work is the batch core's (batch/); this is its command-line face.
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "backup/settings_file.h"
#include "batch/batch_runner.h"
#include "batch/qt/batch_links.h"
#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "cli/json_out.h"
#include "device/qd_firmware.h"
#include "keys/key_files.h"
#include "keys/key_list_ops.h"

namespace cli {

namespace {

using namespace qd::batch;

// Only the signal handler sets this flag, and the only thing it does is store a sig_atomic_t. A
// 100 ms timer in RunBatch reads the flag and asks the runner to stop.
volatile std::sig_atomic_t gBatchInterrupted = 0;
void OnBatchSignal(int) { gBatchInterrupted = 1; }

// The first word of the command picks one of these. The factory given to TBatchRunner switches on
// it to build one operation for each controller.
enum class TOp { Inventory, Clock, Backup, Restore, Events, Keys, Firmware };

// These are the options of the batch command itself. The shared options (--baud, --retry, --rc4,
// --json, --trace, --groups, --dry-run) are parsed separately by ParseCliOptions.
struct TBatchArgs {
    TOp op = TOp::Inventory;
    std::string opName;
    std::string targets;
    // The --parallel check keeps this within 1..kMaxParallel before it reaches the runner.
    int parallel = kDefaultParallel;
    std::string csv;   // inventory and events: the table into this file
    std::string path;  // backup: the folder; restore: the file
    // No option changes this value, so every events operation is built with this cap.
    uint32_t maxEvents = 100000;
    bool duplicatesOk = false;  // keys: write a list with repeated codes or keys without one
};

// Flushing after each write lets a reader on a pipe see each controller's line as that controller
// ends, not when the buffer fills.
void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Whole file or nothing: a temporary next to it, renamed over it.
bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
    // The temporary sits beside the target, so the rename stays within one folder. On any failure
    // it is removed, and the target keeps its previous contents.
    const std::string temp = path + ".part";
    {
        // The inner scope closes the stream before the rename runs.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // The stream state after the flush catches a failed open as well as a failed write.
        if (!out) {
            error = "cannot write ";
            error += Quoted(path);
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing target file.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = "cannot write ";
        error += Quoted(path);
        error += ": ";
        error += ec.message();
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Builds one text row, e.g. "[3/10] TARGET  QD-200 12345  STATE: text". `done` is how many
// controllers have ended so far, not the target's place in the list.
std::string RowText(const TControllerResult& r, std::size_t done, std::size_t total) {
    std::string line = "[";
    line += std::to_string(done);
    line += '/';
    line += std::to_string(total);
    line += "] ";
    line += r.target.Text();
    line += "  ";
    // Only the first word of the model is kept, so "QD-200 rev B" gives "QD-200". An empty model
    // prints "?", and with no space the whole model is kept.
    line += r.model.empty() ? std::string("?") : r.model.substr(0, r.model.find(' '));
    line += ' ';
    line += r.serial.empty() ? std::string("-") : r.serial;
    line += "  ";
    line += StateText(r.state);
    line += ": ";
    line += r.text;
    line += '\n';
    return line;
}

// Builds one JSON object per controller. The result fields become an object of string values, and
// the rows become an "events" array of such objects.
std::string RowJson(const std::string& op, const TControllerResult& r) {
    std::string fields = "{";
    for (const TField& f : r.fields) {
        // A size above 1 means something follows the "{", so a comma goes before every pair except
        // the first.
        if (fields.size() > 1) fields += ',';
        fields += JsonString(f.name);
        fields += ':';
        fields += JsonString(f.value);
    }
    fields += '}';
    TJsonObject o;
    o.Str("operation", op)
        .Str("target", r.target.Text())
        .Str("channel", r.target.ChannelKey())
        .Str("address", r.target.addrText)
        .Str("state", StateKey(r.state))
        .Str("model", r.model)
        .Str("serial", r.serial)
        .Str("text", r.text)
        .Raw("fields", fields);
    // The "file" and "events" keys appear only when they have content.
    if (!r.file.empty()) o.Str("file", r.file);
    if (!r.rows.empty()) {
        std::string events = "[";
        for (const auto& row : r.rows) {
            if (events.size() > 1) events += ',';
            std::string e = "{";
            for (const TField& f : row) {
                if (e.size() > 1) e += ',';
                e += JsonString(f.name);
                e += ':';
                e += JsonString(f.value);
            }
            events += e + "}";
        }
        events += ']';
        o.Raw("events", events);
    }
    return o.Close() + "\n";
}

int BatchUsageError(const std::string& message) {
    std::string text = "batch: ";
    text += message;
    return UsageError(text);
}

}  // namespace

std::string BatchUsage() {
    return "batch options (zelvarprog-cli batch OPERATION --targets FILE [OPTIONS] [ARG]):\n"
           "  --targets FILE      the controllers, one a line: serial PATH ADDR | d2xx LOCATION ADDR |\n"
           "                      udp HOST[:PORT] ADDR; # comments\n"
           "  --parallel N        channels at a time, 1..64 (default 8)\n"
           "  --csv FILE          inventory, events: the table also into FILE\n"
           "  --duplicates-ok     keys: write a list with repeated codes or keys without a code\n"
           "  operations: inventory, clock, backup FOLDER, restore FILE [--groups LIST] [--dry-run],\n"
           "  events, keys FILE, firmware FILE; --baud, --retry, --rc4, --rc4-file, --json and --trace\n"
           "  apply as above\n";
}

int RunBatch(const TArgs& args) {
    // The first argument must be the operation. Everything after it is options or the operation's
    // own argument.
    if (args.empty()) return BatchUsageError("an operation is needed: inventory, clock, backup, restore, events, keys or firmware");
    TBatchArgs b;
    b.opName = args[0];
    if (b.opName == "inventory") b.op = TOp::Inventory;
    else if (b.opName == "clock") b.op = TOp::Clock;
    else if (b.opName == "backup") b.op = TOp::Backup;
    else if (b.opName == "restore") b.op = TOp::Restore;
    else if (b.opName == "events") b.op = TOp::Events;
    else if (b.opName == "keys") b.op = TOp::Keys;
    else if (b.opName == "firmware") b.op = TOp::Firmware;
    else {
        std::string why = "unknown operation ";
        why += Quoted(b.opName);
        why += " (inventory, clock, backup, restore, events, keys, firmware)";
        return BatchUsageError(why);
    }

    // `rest` collects the shared options for ParseCliOptions, and `words` collects the positional
    // arguments.
    TArgs rest;
    std::vector<std::string> words;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value by advancing the loop index. It returns
        // false when the option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        if (a == "--targets") {
            if (!value(b.targets)) return BatchUsageError("--targets needs a file");
        } else if (a == "--csv") {
            if (!value(b.csv)) return BatchUsageError("--csv needs a file");
        } else if (a == "--parallel") {
            std::string v;
            if (!value(v)) return BatchUsageError("--parallel needs a number");
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // Rejects an empty value, trailing characters ("8x" leaves `end` on 'x') and anything
            // outside 1..kMaxParallel (such as "0").
            if (v.empty() || *end != '\0' || n < 1 || n > kMaxParallel)
            {
                std::string why = "--parallel wants 1..";
                why += std::to_string(kMaxParallel);
                why += ", got ";
                why += Quoted(v);
                return BatchUsageError(why);
            }
            b.parallel = static_cast<int>(n);
        } else if (a == "--duplicates-ok") {
            b.duplicatesOk = true;
        } else if (a == "--udp" || a == "--serial" || a == "--d2xx") {
            return BatchUsageError("the channels come from --targets; --udp, --serial and --d2xx do not go with batch");
        } else if (!a.empty() && a[0] == '-') {
            rest.push_back(a);
            // The shared options that take a value keep it.
            if ((a == "--baud" || a == "--retry" || a == "--rc4" || a == "--rc4-file" || a == "--groups" ||
                 a == "--bind") && i + 1 < args.size())
                rest.push_back(args[++i]);
        } else {
            words.push_back(a);
        }
    }
    const TCliOptions o = ParseCliOptions(kCmdSettings, rest);
    if (!o.error.empty()) return BatchUsageError(o.error);
    // A channel chosen through the shared options is refused too, since each target line names its
    // own channel.
    if (o.channel != TChannelChoice::None)
        return BatchUsageError("the channels come from --targets; --udp, --serial and --d2xx do not go with batch");
    if (b.targets.empty()) return BatchUsageError("--targets FILE is needed");
    const bool wantsPath = b.op == TOp::Backup || b.op == TOp::Restore || b.op == TOp::Keys || b.op == TOp::Firmware;
    // backup, restore, keys and firmware need exactly one positional argument; the other
    // operations take none.
    if (words.size() != (wantsPath ? 1u : 0u))
        return BatchUsageError(b.opName + (wantsPath ? (b.op == TOp::Backup ? " wants one FOLDER" : " wants one FILE")
                                                     : " takes no further arguments"));
    if (b.duplicatesOk && b.op != TOp::Keys) return BatchUsageError("--duplicates-ok goes with keys");
    // The count check above guarantees that words[0] exists here.
    if (wantsPath) b.path = words[0];
    if (!b.csv.empty() && b.op != TOp::Inventory && b.op != TOp::Events)
        return BatchUsageError("--csv goes with inventory and events");
    if ((!o.groups.empty() || o.dryRun) && b.op != TOp::Restore)
        return BatchUsageError("--groups and --dry-run go with restore");

    std::string error;
    auto targets = LoadTargets(b.targets, error);
    if (!targets) return Fail(error);

    std::shared_ptr<const qd::backup::TSnapshot> file;
    qd::backup::TRestoreOptions restore;
    restore.dryRun = o.dryRun;
    if (b.op == TOp::Restore) {
        auto loaded = qd::backup::LoadSnapshot(b.path, error);
        if (!loaded) return Fail(error);
        // One loaded snapshot is shared, read-only, by every restore operation the factory builds.
        file = std::make_shared<const qd::backup::TSnapshot>(std::move(*loaded));
        std::size_t start = 0;
        // Splits the comma list. For "a,b": start 0, end 1 gives "a"; start 2, end min(npos, 3) =
        // 3 gives "b"; start 4 then exceeds the size 3 and the loop stops. An empty list skips the
        // loop.
        while (!o.groups.empty() && start <= o.groups.size()) {
            const std::size_t end = std::min(o.groups.find(',', start), o.groups.size());
            const auto id = qd::backup::GroupByKey(o.groups.substr(start, end - start));
            if (!id) {
                std::string why = "--groups: unknown group ";
                why += Quoted(o.groups.substr(start, end - start));
                return BatchUsageError(why);
            }
            restore.groups.push_back(*id);
            start = end + 1;
        }
    }
    std::string signature;
    if (b.op == TOp::Firmware) {
        // The image is checked once; each controller's model is checked against its signature.
        const qd::TFirmwareSignature sig = qd::ReadFirmwareSignature(b.path);
        if (!sig.error.empty()) {
            std::string why = Quoted(b.path);
            why += ": ";
            why += sig.error;
            return Fail(why);
        }
        signature = sig.signature;
    }
    std::shared_ptr<const qd::TKeyTable> keys;
    if (b.op == TOp::Keys) {
        // A .csv is the personnel-database file, anything else the key text file.
        const bool personnel = b.path.size() >= 4 && (b.path.substr(b.path.size() - 4) == ".csv" ||
                                                      b.path.substr(b.path.size() - 4) == ".CSV");
        auto table = std::make_shared<qd::TKeyTable>();
        const qd::TKeyFileLoad load =
            qd::LoadKeyFile(personnel ? qd::TKeyFileFormat::Personnel : qd::TKeyFileFormat::Text, b.path, *table);
        if (load.status == qd::TKeyFileLoad::Status::Failed) return Fail(load.error);
        // A file that loads but holds no keys is refused before any controller is contacted.
        if (table->Empty()) {
            std::string why = Quoted(b.path);
            why += " holds no keys";
            return Fail(why);
        }
        // The duplicates question, once for the whole run.
        const qd::TKeyCounts counts = qd::CountKeys(*table);
        // The counts go to stderr and the run stops before any channel opens, unless
        // --duplicates-ok was given.
        if (counts.HasErrors() && !b.duplicatesOk) {
            std::fprintf(stderr, "%s\n%s\n", qd::kDuplicatesCaption, qd::DuplicatesText(counts).c_str());
            return Fail("the list is not written; --duplicates-ok writes it anyway");
        }
        // The single key table is then shared by every keys operation.
        keys = std::move(table);
    }
    if (b.op == TOp::Backup) {
        std::error_code ec;
        // This is false for a missing path as well as for an error; the error_code keeps it from
        // throwing.
        if (!std::filesystem::is_directory(b.path, ec)) {
            std::string why = "backup: ";
            why += Quoted(b.path);
            why += " is not a folder";
            return Fail(why);
        }
    }

    // The application object is built only after every check has passed. argc and argv are locals
    // declared before it, so they outlive it.
    int argc = 1;
    char name[] = "zelvarprog-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    TLinkSettings settings;
    // A baud of 0 from the shared options means none was given, and 19200 is used.
    settings.baud = o.baud ? o.baud : 19200;
    settings.retries = o.retries;
    settings.cipher = o.cipher;
    if (o.trace) settings.debugLog = [](const std::string& s) { std::fprintf(stderr, "%s\n", Brief(s).c_str()); };
    TQtBatchHost host(settings);
    // This clock is handed to the inventory and clock operations.
    const auto now = [] { return qd::NowDateTime(); };
    // The factory is called once per target. It captures b, file, restore, keys and signature by
    // reference; they all live until RunBatch returns, which is after the event loop ends.
    TBatchRunner runner(host, [&](const TTarget&) -> std::unique_ptr<TControllerOp> {
        switch (b.op) {
            case TOp::Inventory: return MakeInventory(now);
            case TOp::Clock: return MakeSetClock(now);
            case TOp::Backup: return MakeBackup(b.path, {});
            case TOp::Restore: return MakeRestore(file, restore);
            case TOp::Events: return MakeReadEvents(b.maxEvents);
            case TOp::Keys: return MakeWriteKeys(keys);
            case TOp::Firmware: return MakeFirmware(b.path, signature);
        }
        return nullptr;
    });
    runner.SetParallel(b.parallel);
    // `ended` counts in callback order, so "[n/total]" shows the order in which controllers
    // finished, not their place in the list.
    std::size_t ended = 0;
    const std::size_t total = targets->size();
    runner.SetEnded([&](std::size_t, const TControllerResult& r) {
        ++ended;
        Print(o.json ? RowJson(b.opName, r) : RowText(r, ended, total));
        // In text mode, each event record follows its controller's row on its own line: indented,
        // with tab-separated values.
        if (!o.json && b.op == TOp::Events)
            for (const auto& row : r.rows) {
                std::string line = "    ";
                for (const TField& f : row) {
                    line += f.value;
                    line += '\t';
                }
                // The trailing tab becomes the newline. An empty record leaves four spaces, and
                // the last of them becomes the newline.
                line.back() = '\n';
                Print(line);
            }
    });
    // The runner's finish callback ends the event loop, so exec returns.
    runner.SetFinished([] { QCoreApplication::quit(); });

    // The flag is cleared before the handlers go in, so a stale value cannot stop this run.
    gBatchInterrupted = 0;
    std::signal(SIGINT, OnBatchSignal);
    std::signal(SIGTERM, OnBatchSignal);
    QTimer watch;
    // Stop is called once: StopAsked guards against calling it again on later ticks.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (gBatchInterrupted && !runner.StopAsked()) runner.Stop();
    });
    watch.start(100);
    // When Start refuses the list, "nothing to do" is reported and the event loop is never
    // entered.
    if (!runner.Start(std::move(*targets))) return Fail("nothing to do");
    QCoreApplication::exec();
    // The default handlers come back once the loop has ended.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    int status = 0;
    if (!b.csv.empty()) {
        // The CSV is built from all results after the run, not row by row, so the file appears
        // whole or not at all.
        const std::string text = b.op == TOp::Events ? EventsCsv(runner.Results()) : ResultsCsv(runner.Results());
        // A failed CSV write keeps its status, but the summary is still printed.
        if (!WriteWhole(b.csv, text, error)) status = Fail(error);
    }
    const TSummary s = runner.Summary();
    if (o.json) {
        Print(TJsonObject()
                  .Str("operation", b.opName)
                  .Bool("summary", true)
                  .Bool("ok", s.failed == 0 && s.stopped == 0 && s.succeeded > 0)
                  .Int("total", s.total)
                  .Int("succeeded", s.succeeded)
                  .Int("failed", s.failed)
                  .Int("skipped", s.skipped)
                  .Int("stopped", s.stopped)
                  .Close() +
              "\n");
    } else {
        Print(s.Text() + "\n");
    }
    // Skipped controllers (another model than the file's) are not the operation's targets.
    if (s.failed != 0 || s.stopped != 0 || s.succeeded == 0) return 1;
    return status;
}

}  // namespace cli
