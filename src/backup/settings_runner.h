// Backup, restore and compare of a controller's settings as a run of single
// exchanges through the query engine. The runner never owns the engine: it
// submits one query at a time through the owner's submit function (the
// window's host or the command-line session, in its own answer group) and
// the owner hands it the completions of those queries. Progress is reported
// after every exchange; Stop() ends the run at the next completion.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/settings_diff.h"
#include "backup/settings_file.h"
#include "protocol/qd_engine.h"

namespace qd::backup {

enum class TGroupOutcome {
    Written,       // the differing records written and read back equal
    Unchanged,     // nothing differed
    WouldWrite,    // a dry run: records that would be written
    Refused,       // the controller answered a write with a NACK
    Failed,        // an exchange failed or a read-back differed
    NotAttempted,  // after a failure, or stopped
    Skipped,       // not chosen, not in the file, or the model lacks it
};

struct TGroupReport {
    TGroupId id = TGroupId::Mode;
    TGroupOutcome outcome = TGroupOutcome::Skipped;
    std::vector<std::string> records;  // written (or to be written)
    int nack = 0;                      // Refused: the controller's code
    std::string detail;                // why, for Refused, Failed and Skipped
    std::string Text() const;          // one line for the user, in Russian
};

struct TRunReport {
    bool ok = false;       // done without failure (backup: every group read)
    bool stopped = false;  // Stop() ended it
    std::string error;     // why the run as a whole failed or was refused
    std::vector<std::string> warnings;
    TSnapshot snapshot;                // backup: what was read; compare/restore: the controller
    std::optional<TDiff> diff;         // compare and restore (before writing)
    std::vector<TGroupReport> groups;  // restore
};

struct TProgress {
    int done = 0;
    int total = 0;
    std::string text;  // "Шлейфы: loop3"
};

struct TRestoreOptions {
    std::vector<TGroupId> groups;  // empty: every group of the file except the explicit-only ones
    bool dryRun = false;
};

class TSettingsRunner {
public:
    using TSubmitFn = std::function<int(const std::string& cmd, const TQDDataArray& args)>;
    using TProgressFn = std::function<void(const TProgress&)>;
    using TFinishedFn = std::function<void(const TRunReport&)>;

    explicit TSettingsRunner(TSubmitFn submit) : submit_(std::move(submit)) {}

    void SetProgress(TProgressFn fn) { progress_ = std::move(fn); }
    void SetFinished(TFinishedFn fn) { finished_ = std::move(fn); }
    // Local time for the file's "read_at" (default: the system clock).
    void SetNowText(std::function<std::string()> fn) { now_ = std::move(fn); }

    // Each returns false when a run is already going.
    bool StartBackup();
    bool StartCompare(const TSnapshot& file);
    bool StartRestore(const TSnapshot& file, const TRestoreOptions& options);
    void Stop() { stopAsked_ = true; }
    bool Running() const { return phase_ != TPhase::Idle; }

    // Every completion (Done true) of a query this runner submitted.
    void OnQueryDone(const TQueryDone& d);

    const TRunReport& Report() const { return report_; }

private:
    enum class TPhase { Idle, Identify, Read, Write, Verify };
    enum class TKind { Backup, Compare, Restore };

    bool Begin(TKind kind);
    void Submit(const std::string& cmd, const TQDDataArray& args);
    void Finish();
    void Fail(std::string why);
    void Step(std::string text);

    void AfterIdentify();
    void StartReadGroup();
    // A read that ended early: the group being read and every group after it
    // are marked with `why`, so the result never passes for complete.
    void MarkUnreadGroups(const std::string& why);
    void ReadNext();
    void OnRead(const TQueryDone& d);
    void AfterReads();
    void StartWriteGroup();
    void WriteNext();
    void OnWritten(const TQueryDone& d);
    void OnVerified(const TQueryDone& d);
    void EndRestoreWithFailure();
    std::vector<TRecordSpec> RecordsOf(TGroupId g) const;
    TGroupReport* ReportOf(TGroupId g);

    TSubmitFn submit_;
    TProgressFn progress_;
    TFinishedFn finished_;
    std::function<std::string()> now_;

    TKind kind_ = TKind::Backup;
    TPhase phase_ = TPhase::Idle;
    bool stopAsked_ = false;
    TRunReport report_;
    TSnapshot file_;
    TRestoreOptions options_;
    int done_ = 0, total_ = 0;

    // Reading: the groups to read, the one being read and its records.
    std::vector<TGroupId> readGroups_;
    std::size_t readGroup_ = 0;
    std::vector<TRecordSpec> readRecords_;
    std::size_t readRecord_ = 0;
    bool rereading_ = false;  // re-reading a group before writing it

    // Writing: the chosen groups in order, the one being written, its records.
    std::vector<TGroupId> writeGroups_;
    std::size_t writeGroup_ = 0;
    std::vector<const TRecordData*> writeRecords_;
    std::size_t writeRecord_ = 0;
    bool modeWritten_ = false;

    std::string awaiting_;  // the command whose completion is expected; empty: none
};

}  // namespace qd::backup
