// What a controller's settings consist of, group by group, as the settings
// pages read and write them: which groups a model has (from its version code
// and capabilities), the records of each group with the command that reads
// a record and the one that writes it back, the named fields of a record,
// which bytes of a record are settings (and not counters or read-only state),
// and the checks a record must pass before it is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/qd_data.h"

namespace qd::backup {

// The groups in the order a restore writes them: the mode first, because it
// decides how many door records exist and what they mean.
enum class TGroupId { Mode, Loops, Readers, Outputs, Doors, Memory, Ethernet };

struct TGroupInfo {
    TGroupId id;
    std::string_view key;    // in files and on the command line
    std::string_view title;  // for the user
    // Restored only when chosen by name: a wrong Ethernet address cuts the
    // link, a new memory split erases every key and event.
    bool explicitOnly;
};

std::span<const TGroupInfo> AllGroups();
const TGroupInfo& GroupInfo(TGroupId id);
std::optional<TGroupId> GroupByKey(std::string_view key);

enum class TRecordKind { Mode, Loop, ReaderTypes, CardReceiver, Output, Blink, Door, Priorities, Memory, Ethernet };

struct TRecordSpec {
    TGroupId group;
    TRecordKind kind;
    int index = 0;       // loop 1..8, receiver 1..2, output, pattern 0..3, door 1..2
    std::string key;     // "loop1", "receiver2", "output5", "blink0", "door1", "types", ...
    std::string readCmd;
    std::vector<int64_t> readArgs;
};

// Why a model lacks a group; nothing when it has it. QD2.43 controllers and
// unknown codes lack every group.
std::optional<std::string> GroupLack(uint16_t code, TGroupId group);

// The records of a group on a model, in reading order. The door records
// follow the operating mode `mode` where the model's door count does.
std::vector<TRecordSpec> GroupRecords(uint16_t code, TGroupId group, int mode);
// Door records a controller keeps: fixed by the model, or by the mode
// (1: one door, 2..6: two; 0 or unknown modes: none).
int DoorRecordCount(uint16_t code, int mode);

// A record's spec from its key within a group (a file's record); nothing for
// a key the group does not have.
std::optional<TRecordSpec> RecordFromKey(TGroupId group, std::string_view key);

// Whether an answer of `length` bytes is a record of this kind.
bool LengthFits(TRecordKind kind, std::size_t length);
// The answer format the record is read with, for its length.
std::string_view RecordFormat(TRecordKind kind, std::size_t length);

// The bytes of a record that are settings: what compare and restore look at.
// Read-only state (the lock jumper, the Ethernet module bits), counters of
// the memory record and the controller's own MAC address are masked out.
std::string SettingBytes(TRecordKind kind, std::string_view raw);

// The write that makes the controller's record equal to `raw`. `current` is
// what the controller holds now (the Ethernet write keeps its own MAC).
struct TWriteCall {
    std::string cmd;
    TQDDataArray args;
};
TWriteCall WriteFor(const TRecordSpec& spec, std::string_view raw, std::string_view current);

// The named fields of a record, as the pages show them.
struct TField {
    std::string name;
    int64_t value = 0;
    std::string text;  // set for addresses: "192.168.1.10", "00-08-DC-01-02-03"
    bool IsText() const { return !text.empty(); }
};
std::vector<TField> RecordFields(TRecordKind kind, std::string_view raw);

// Checks a record from a file before anything is sent: its length and the
// ranges the controller accepts. Empty when it is good, else why not.
std::string CheckRecord(const TRecordSpec& spec, std::string_view raw, uint16_t code);

}  // namespace qd::backup
