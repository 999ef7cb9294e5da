// The key list against the keys a controller holds: per key, whether it is
// only in the list, only in the controller, in both with differing fields
// (which ones) or the same, and a summary.
//
// Keys are compared in the values a write of the model's record sends (the
// key write list), so that "the same" means "writing this key would change
// nothing". The controller's side comes from the read walk's decoded answers:
// a short record (older firmware) does not carry every field, and a field the
// controller does not tell is not compared. Dates are compared to the minute,
// the list's own resolution.
//
// A code on several list rows: the last of those rows is compared, because
// that is what the controller keeps once the list is written (a later record
// of a code overwrites the earlier one). The earlier rows are marked as
// duplicates and counted apart; they take no part in a write of differences.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keys/key_records.h"
#include "keys/key_table.h"
#include "protocol/qd_data.h"

namespace qd {

constexpr std::size_t kMaxKeyValues = 12;

// One key in the values of a write-list entry (BuildKeyWriteList's Numbers).
struct TKeyValues {
    uint64_t code = 0;
    std::array<int32_t, kMaxKeyValues> values{};
    uint16_t known = 0;  // bit i: values[i] is known
};

// A read walk's answer (classic, short or QD2.43 record) as the values of
// `kind`; nothing when the answer holds no code. An answer that does not fit
// the kind gives the code with no value known.
std::optional<TKeyValues> ControllerKeyValues(const TQDDataArray& readAnswer, TKeyRecordKind kind);

enum class TKeyMatch : uint8_t {
    OnlyInList,
    OnlyInController,
    Differs,
    Same,
    Duplicate,  // an earlier list row of a code that a later row holds too
};

struct TKeyDiff {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    uint64_t code = 0;
    TKeyMatch match = TKeyMatch::Same;
    std::size_t listRow = kNone;       // the row compared (the last row of the code)
    std::size_t controllerIndex = kNone;  // position in the controller's read order
    uint16_t differing = 0;            // bit i: value i differs (Differs only)
};

struct TKeyCompareSummary {
    std::size_t listRows = 0;
    std::size_t listKeys = 0;  // distinct codes of the list
    std::size_t controllerKeys = 0;
    std::size_t onlyInList = 0;
    std::size_t onlyInController = 0;
    std::size_t differing = 0;
    std::size_t same = 0;
    std::size_t duplicateRows = 0;
    bool Equal() const { return onlyInList == 0 && onlyInController == 0 && differing == 0; }
};

struct TKeyCompareResult {
    bool ok = false;
    std::string error;  // why the list could not be compared (a cell that does not convert)
    TKeyRecordKind kind = TKeyRecordKind::None;
    // The list's keys in list order (each at its last row), then the keys
    // only in the controller in the controller's order.
    std::vector<TKeyDiff> keys;
    // Per list row: the index into `keys` of its code.
    std::vector<uint32_t> rowKey;
    TKeyCompareSummary summary;

    // What a row shows: its key's match, or Duplicate for an earlier row.
    TKeyMatch RowMatch(std::size_t row) const;
    const TKeyDiff* RowDiff(std::size_t row) const;
};

TKeyCompareResult CompareKeys(const TKeyTable& list, const std::vector<TKeyValues>& controller,
                              TKeyRecordKind kind);

// The list column of value `index` of a kind's write-list entry; -1 for a
// value no column holds.
int KeyValueColumn(TKeyRecordKind kind, std::size_t index);

// "Права 1, Функ. 2": the captions of the differing values.
std::string DifferingFieldsText(TKeyRecordKind kind, uint16_t differing);

// The row hint: "Только в списке", "Различается с QD: ..." and so on.
std::string KeyMatchText(const TKeyCompareResult& result, std::size_t row);

// "Сравнение с QD: ..." with every count of the summary.
std::string CompareSummaryText(const TKeyCompareSummary& summary);

// What "only the differences" writes: the rows of the keys only in the list
// or differing, in list order; and the codes only in the controller.
std::vector<std::size_t> RowsToWrite(const TKeyCompareResult& result);
std::vector<uint64_t> CodesOnlyInController(const TKeyCompareResult& result);

}  // namespace qd
