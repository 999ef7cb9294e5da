// Binary key records and the key table: answers of the read walks turned
// into row texts, and rows turned into the key write list a write run hands
// to the engine.
//
// Records, all fields little-endian, dates in device time:
//   classic  25 bytes: code, start, end, rights 1-2, functions 1-2,
//                      start offsets 1-2, schedules 1-2, options
//   short    24 bytes (read only): code, start, end, 2 unused, functions 1-2,
//                      start offset 1 (word), start offset 2, schedule 1
//   extended 26 bytes (write only): code, start, end, then per channel
//                      readers mask, functions, schedule, options; 2 zero bytes
//   QD2.43   16 bytes: code, functions 1, time zone 1, functions 2,
//                      time zone 2, 4 bytes zero/ignored
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "keys/key_table.h"
#include "protocol/qd_com.h"
#include "protocol/qd_data.h"

namespace qd {

// Answer item counts of the read walks.
constexpr std::size_t kClassicRecordItems = 12;  // "q dd bb bb bb bb b"
constexpr std::size_t kShortRecordItems = 10;    // "q dd bb bb wb b"
constexpr std::size_t kQD243RecordItems = 6;     // "q b b b b d"

// The row text (cells joined by "\n", cols 0-2 empty) of one decoded key
// answer, chosen by its item count. Another count gives a row holding only
// the code and the log line "Key not supported [n]".
//
// The short record has no second schedule and no options byte: its row gets
// the one schedule number in both schedule cells (the record has a single
// schedule for the key) and "0" (no options) in col 14, so that the row
// writes back to a classic controller unchanged.
std::string KeyRecordToRowText(const TQDDataArray& items, const TLogFn& log = {});

// Which record a write run builds.
enum class TKeyRecordKind {
    None,      // the model takes no key writes
    Classic,   // 11 values, write_keys_ptr
    Extended,  // 12 values, write_keys_ptr
    QD243,     // 4 values, QD243_write_keys_ptr
};

// Capability 0 (family) 1, 2, 4 or 5 -> Classic, or Extended when capability
// 24 is 1; -2 -> QD243; anything else -> None. A model with capability 23 but
// not 24 (the four-reader model on older firmware) takes the classic record:
// the list is built with the classic values and must be packed that way too.
TKeyRecordKind KeyRecordKindFor(const std::function<int(int selector)>& modelCaps);

// "write_keys_ptr", "QD243_write_keys_ptr", or "" for None.
const char* KeyWriteCommand(TKeyRecordKind kind);

struct TKeyWriteListResult {
    bool ok = false;
    std::string error;  // names the row (as numbered in the grid) and the column
    TQDDataArray list;  // Value = code, Numbers = the record values
};

// One entry per row, in order; empty rows are not skipped. Codes are
// hexadecimal, dates go through TextToDevTimeHM (classic) or
// TextToDevTimeHMLong (extended, clamped), other fields are trimmed decimal
// bytes ("+N" reads as N). Any cell that does not convert refuses the whole
// list: a key written with a made-up value would be corrupted in the
// controller.
TKeyWriteListResult BuildKeyWriteList(const TKeyTable& table, TKeyRecordKind kind);

// The record bytes of one write-list entry, or nothing when its values do not
// fit the kind (classic needs 11 values, extended 12, QD2.43 4).
std::optional<std::string> PackKeyRecord(TKeyRecordKind kind, const TQDDataItem& entry);

}  // namespace qd
