// Key transfers with the controller: the read walks, the QD2.43 count walk,
// the list write, erase, delete runs and the single-key commands (find,
// anti-passback read and reset). Every step is one query in answer group 5;
// the window hands each group-5 completion to Handle(), which submits the
// next step. No Qt here: the keys page gives the runs a host for the few
// things they touch outside the key table.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "keys/key_records.h"
#include "keys/key_table.h"
#include "protocol/qd_data.h"
#include "protocol/qd_engine.h"

namespace qd {

constexpr int kKeysGroup = 5;

// Which kind of run ended (IKeyRunHost::RunEnded).
enum class TKeyRunKind { Read, Write, Delete };

class IKeyRunHost {
public:
    virtual ~IKeyRunHost() = default;
    // A query in group 5 to the configured address; 0 or an error code.
    virtual int Submit(std::string_view name, const TQDDataArray& args, const TQDDataArray& tags) = 0;
    virtual int SubmitKeyWrite(std::string_view name, std::shared_ptr<const TKeyWriteList> list) = 0;
    virtual void SearchLog(const std::string& line) = 0;  // FLog2
    virtual void Status2(const std::string& text) = 0;    // status line 2
    virtual void ShowCountQD(const std::string& text) = 0;  // StaticText_KeysCountQD
    virtual void ShowApb(const std::string& text) = 0;      // Label_KeyAPB
    virtual bool KeysPageActive() const = 0;
    virtual std::string NowText() const = 0;  // "DD-MM-YY HH:MM:SS"
    // Rows read: kept until the next flush moves them into the table.
    virtual void ClearPendingRows() = 0;
    virtual void AddPendingRow(const std::string& rowText) = 0;
    // A run started or ended (the Stop button follows it).
    virtual void RunningChanged(bool running) = 0;
    // The key counter of the QD2.43 walks (shared with the engine's key write).
    virtual int& KeyCounter() = 0;
    // A key record a read walk got (its decoded answer). By default its row
    // text joins the pending rows; a host that wants the records themselves
    // (the key list compare) takes them here instead.
    virtual void KeyRecordRead(const TQDDataArray& items) {
        AddPendingRow(KeyRecordToRowText(items, [this](const std::string& line) { SearchLog(line); }));
    }
    // A read, write or delete run ended, after it has logged its end; `ok`
    // when it ran to its normal end. A new run may be started from here.
    virtual void RunEnded(TKeyRunKind /*run*/, bool /*ok*/) {}
};

// A key code cell that is not hexadecimal: the text of the refusal box.
std::string BadCodeMessage(std::string_view cell);

// A key to delete: its code and the table row it was selected in.
struct TKeyToDelete {
    uint64_t code = 0;
    std::size_t row = 0;
};

class TKeyRuns {
public:
    TKeyRuns(IKeyRunHost& host, TKeyTable& table) : host_(host), table_(table) {}

    bool Running() const { return run_ != TRun::None; }

    // Read all keys; `qd243` picks the QD2.43 walk.
    void StartRead(bool qd243);
    // The QD2.43 count walk (the caller asked the question).
    void StartCount243();
    // Write the list built beforehand (BuildKeyWriteList).
    void StartWrite(TKeyRecordKind kind, TQDDataArray list);
    // Erase the key memory; the QD2.43 takes its guard values.
    void StartErase();
    void StartErase243(uint32_t guard0, uint32_t guard1, uint8_t guardByte);
    // Delete keys by code, in order. `removeRows`: remove each key's own row
    // (the one the user selected, not another row holding the same code) once
    // the key is gone from the controller. The codes are taken now, so later
    // changes to the table cannot pick other keys; should the table change
    // under the run, the row holding the code nearest the one selected goes.
    void StartDelete(std::deque<TKeyToDelete> keys, bool removeRows, bool qd243);
    void ReadApb(uint64_t code);
    void ResetApb(uint64_t code);
    void FindKey(uint64_t code);
    void RequestCount();  // get_keys_count

    // A group-5 completion.
    void Handle(const TQueryDone& done);

    // The queue was dropped (tab switch, Stop): a run in progress ends
    // with `reason` in its log line; rows read stay.
    void Dropped(const std::string& reason);

private:
    enum class TRun { None, Read, Read243, Count243, Write, Write243, Delete, Delete243 };

    // A controller that executes a repeated read_key_next again (its answer
    // was lost, the engine resent the frame) steps past a key, and the walk
    // still ends normally. So a finished walk asks get_keys_count and
    // compares: rows read in this walk, and whether the next count answer
    // is to be compared with them.
    std::size_t readRows_ = 0;
    bool checkReadCount_ = false;

    void SetRun(TRun run);
    void EndRead(int error);
    void EndWrite(int error, bool qd243);
    void EndDelete(int error);
    void NextDelete();
    void RemoveRowOf(const TKeyToDelete& key);
    void HandleCountAnswer(const TQDDataArray& answer);
    void CompareReadCount(const TQDDataArray& answer);

    IKeyRunHost& host_;
    TKeyTable& table_;
    TRun run_ = TRun::None;
    std::deque<TKeyToDelete> deleteKeys_;
    bool deleteRows_ = false;
    std::size_t deleteTotal_ = 0;
    std::size_t deleteDone_ = 0;
    uint64_t writeSent_ = 0;   // frames of the key write sent so far
    uint64_t writeTotal_ = 0;  // keys in the key write

    std::string WriteInterruptedText() const;
};

}  // namespace qd
