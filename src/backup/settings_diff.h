// Differences between two settings snapshots (a file and a controller, or
// two files), group by group, record by record, field by field. Records are
// compared on their setting bytes only (SettingBytes), so counters and a
// controller's own MAC never show as differences.
#pragma once

#include <string>
#include <vector>

#include "backup/json_value.h"
#include "backup/settings_file.h"

namespace qd::backup {

struct TFieldDiff {
    std::string field;
    std::string left, right;
};

struct TRecordDiff {
    enum class State { Same, Differs, OnlyLeft, OnlyRight };
    std::string key;
    State state = State::Same;
    std::vector<TFieldDiff> fields;  // for Differs
};

struct TGroupDiff {
    TGroupId id = TGroupId::Mode;
    // Set when the group cannot be compared: missing on one side, or not read.
    std::string leftMissing, rightMissing;
    std::vector<TRecordDiff> records;  // every record, the same ones included
    bool Equal() const;
    int Differing() const;  // records that differ or exist on one side only
};

struct TDiff {
    std::vector<TGroupDiff> groups;  // in the order of AllGroups()
    bool Equal() const;
};

// Whether a named field is a setting (and not a counter or read-only state).
bool IsSettingField(TRecordKind kind, std::string_view name);
bool SameSettings(const TRecordData& a, const TRecordData& b);

TDiff DiffSnapshots(const TSnapshot& left, const TSnapshot& right);
// Readable text: one line per differing field, equal groups collapsed to one
// line; `leftName` and `rightName` head the two value columns.
std::string DiffText(const TDiff& d, const std::string& leftName, const std::string& rightName);
TJson DiffJson(const TDiff& d);

}  // namespace qd::backup
