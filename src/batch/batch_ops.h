// What a batch run does to each controller: a small state machine per
// controller that sends one query at a time through its channel's engine and
// moves on at each completion, with the controller's row (state, progress,
// result text and named fields) kept up to date.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/settings_file.h"
#include "backup/settings_runner.h"
#include "batch/batch_targets.h"
#include "device/qd_answer_fields.h"
#include "keys/key_table.h"
#include "protocol/qd_engine.h"

namespace qd::batch {

// The answer group of every batch query.
inline constexpr int kBatchGroup = 11;

enum class TState { Waiting, Running, Succeeded, Failed, Skipped, Stopped };
std::string_view StateKey(TState s);   // "succeeded"
std::string_view StateText(TState s);  // "успешно"

struct TField {
    std::string name;
    std::string value;
};

struct TControllerResult {
    TTarget target;
    TState state = TState::Waiting;
    int done = 0, total = 0;  // exchanges
    std::string model;        // as identified, e.g. "VI8 (с 13.10.2020)"
    uint16_t modelCode = 0;
    std::string serial;
    std::string text;             // the result, one line for the user
    std::vector<TField> fields;   // inventory: identity, versions, clock, voltages, Ethernet
    std::vector<std::vector<TField>> rows;  // events: one per event read
    std::string file;             // backup: the file written
    const TField* Find(std::string_view name) const;
};

class TControllerOp {
public:
    virtual ~TControllerOp() = default;

    // The runner's wiring, before Start().
    void Attach(TQDEngine& engine, TControllerResult& result, std::function<void()> changed,
                std::function<void()> ended);
    // Sends the first query (or ends at once).
    virtual void Start() { Identify(); }
    // Every completion (Done true) of this controller's queries.
    void OnDone(const TQueryDone& d);
    // Ends the controller at its next completion; what was sent is finished.
    virtual void Stop() { stopAsked_ = true; }
    bool Ended() const { return ended_; }

protected:
    // After the identification (model and serial number in the row).
    virtual void AfterIdentify() = 0;
    // A completion after the identification.
    virtual void OnAnswer(const TQueryDone& d) = 0;
    // True: the operation ends a stopped run itself (else it ends at the next completion).
    virtual bool OwnStop() const { return false; }
    // True for a completion that does not end the exchange (a key write's progress).
    virtual bool Intermediate(const TQueryDone&) { return false; }

    void Identify();
    void Send(std::string_view cmd, const TQDDataArray& args = {});
    void SendTagged(std::string_view cmd, const TQDDataArray& args, const TQDDataArray& tags);
    void SubmitKeys(std::string_view cmd, std::shared_ptr<const TKeyWriteList> keys);
    void End(TState state, std::string text);
    void Progress(int done, int total);
    void AddField(std::string name, std::string value);
    bool QD243() const { return result_->target.address < 0; }
    bool StopAsked() const { return stopAsked_; }
    // "get_time: нет ответа (1002)".
    static std::string ErrorText(const TQueryDone& d);

    TQDEngine& Engine() { return *engine_; }
    TControllerResult& Result() { return *result_; }
    std::vector<TQDDataArray> versionAnswer_;

private:
    TQDEngine* engine_ = nullptr;
    TControllerResult* result_ = nullptr;
    std::function<void()> changedFn_, endedFn_;
    bool identified_ = false, stopAsked_ = false, ended_ = false;
    bool awaiting_ = false;
    bool ownProgress_ = false;  // Progress() counts, not the exchanges
};

// Local date-time of the PC, for clock drift and setting the clock.
using TNowFn = std::function<TDateTime()>;

// Identification, versions, build time, serial number, voltages, clock and
// its drift against the PC, and the Ethernet settings where the model has them.
std::unique_ptr<TControllerOp> MakeInventory(TNowFn now);
// The PC's clock into the controller, then read back: succeeded when the
// controller's clock is then within two seconds of the PC's.
std::unique_ptr<TControllerOp> MakeSetClock(TNowFn now);
// The settings into `folder`, one file per controller named by its model and
// serial number. An existing file is never replaced: the name takes a number.
std::unique_ptr<TControllerOp> MakeBackup(std::string folder, std::function<std::string()> nowText);
// One settings file into every controller of the file's model; the others
// are skipped.
std::unique_ptr<TControllerOp> MakeRestore(std::shared_ptr<const backup::TSnapshot> file,
                                           backup::TRestoreOptions options);
// The new events of the controller, each marked as read once received.
std::unique_ptr<TControllerOp> MakeReadEvents(uint32_t maxEvents);

// One key list written to every controller, in chunks of `chunk` keys: a
// stopped run ends between two chunks, so every key is either written whole
// or not sent. Each controller gets the list in its model's record form.
inline constexpr std::size_t kKeyChunk = 16;
std::unique_ptr<TControllerOp> MakeWriteKeys(std::shared_ptr<const TKeyTable> keys, std::size_t chunk = kKeyChunk);

// A firmware image file into every controller whose model its signature
// fits (the others are skipped): fw_prepare, the image through fw_write,
// then fw_update. The caller has checked the file and read its signature.
// A stop during the upload ends the controller before fw_update, so the
// controller keeps running the firmware it had.
std::unique_ptr<TControllerOp> MakeFirmware(std::string imagePath, std::string signature);

// The file name of a controller's backup: "VI8_21018.json" (model and serial
// number, characters unsafe in file names replaced).
std::string BackupFileName(const std::string& model, const std::string& serial);

// The rows as CSV (RFC 4180, UTF-8, a header line): address, model, serial,
// state, result and every field any row has, in the order first met.
std::string ResultsCsv(const std::vector<TControllerResult>& results);
// The events of every controller as CSV, a controller column first.
std::string EventsCsv(const std::vector<TControllerResult>& results);

}  // namespace qd::batch
