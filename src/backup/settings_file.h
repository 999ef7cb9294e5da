// A controller's settings as one document: where they came from and, group by
// group, each record's raw bytes (what a restore sends) with its named fields
// (what a person reads and diffs). Saved as JSON:
//
//   {"format": "zelvarprog-settings", "version": 1,
//    "controller": {"model_code": "3322", "model": "VI8 (с 13.10.2020)", "revision": 34,
//                   "serial": 21000, "address": "0001", "read_at": "2026-12-18 10:15:00"},
//    "complete": true,
//    "groups": {"loops": {"title": "Шлейфы", "records": {"loop1": {"hex": "...", "fields": {...}}}},
//               "ethernet": {"title": "Ethernet", "error": "..."}}}
//
// Loading is strict about what it uses (format, version, hex, lengths, ranges,
// fields that contradict the bytes) and ignores members it does not know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/json_value.h"
#include "backup/settings_groups.h"

namespace qd::backup {

constexpr std::string_view kFileFormat = "zelvarprog-settings";
constexpr int kFileVersion = 1;
constexpr std::size_t kMaxFileBytes = 1u << 20;

struct TRecordData {
    TRecordSpec spec;
    std::string raw;
};

struct TGroupData {
    TGroupId id = TGroupId::Mode;
    std::string error;  // set: the group could not be read; no records
    std::vector<TRecordData> records;
    const TRecordData* Find(std::string_view key) const;
};

struct TControllerInfo {
    uint16_t code = 0;    // the version code, marker bit cleared
    int serial = -1;      // -1: the controller does not report one
    int address = 0;      // as the engine addresses it
    std::string readAt;   // "YYYY-MM-DD HH:MM:SS", local time
};

struct TSnapshot {
    TControllerInfo controller;
    std::vector<TGroupData> groups;  // in the order of AllGroups()
    const TGroupData* Find(TGroupId id) const;
    TGroupData* Find(TGroupId id);
    bool Complete() const;  // no group carries an error
};

std::string ModelCodeText(uint16_t code);  // four upper-case hexadecimal digits

TJson SnapshotToJson(const TSnapshot& s);
std::string SnapshotToText(const TSnapshot& s);
// Nothing and a message when the document is not a settings file this
// program can use.
std::optional<TSnapshot> SnapshotFromJson(const TJson& doc, std::string& error);
std::optional<TSnapshot> SnapshotFromText(std::string_view text, std::string& error);

// Whole files: written atomically, read with a size limit.
bool SaveSnapshot(const std::string& path, const TSnapshot& s, std::string& error);
std::optional<TSnapshot> LoadSnapshot(const std::string& path, std::string& error);

}  // namespace qd::backup
