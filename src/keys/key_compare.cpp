/*
 * Compares the key list with the keys read from a controller. ControllerKeyValues turns each read
 * answer into a TKeyValues in the value order of the write list for the record kind. CompareKeys
 * builds that write list, indexes it by code so the last row of a code wins, and walks the
 * controller's keys to mark each one as matching, differing (with a bit per differing value) or
 * only in the controller. List keys never met are then marked only in the list, and the summary is
 * counted. The rowKey array maps list rows back to their key; the text functions and the two write
 * selectors read only the finished result.
 */
#include "keys/key_compare.h"

#include <algorithm>
#include <unordered_map>

namespace qd {

namespace {

// Marks a rowKey slot that points at no key.
constexpr uint32_t kNoKey = static_cast<uint32_t>(-1);

// Keeps the low 32 bits of the item's value, taken as signed.
int32_t Word(const TQDDataItem& item) { return static_cast<int32_t>(static_cast<uint32_t>(item.Value)); }

// Stores one value and sets its bit in the known mask; index must stay below kMaxKeyValues (12),
// so the bit fits the 16-bit mask.
void Set(TKeyValues& k, std::size_t index, const TQDDataItem& item) {
    k.values[index] = Word(item);
    k.known = static_cast<uint16_t>(k.known | (1u << index));
}

// Write-list value index -> list column, per kind.
constexpr std::array<int, kMaxKeyValues> kClassicCols = {kcol::ValidFrom, kcol::ValidTo, kcol::Rights1,
                                                         kcol::Rights2,   kcol::Func1,   kcol::Func2,
                                                         kcol::Offset1,   kcol::Offset2, kcol::Sched1,
                                                         kcol::Sched2,    kcol::Options, -1};
// Value 10 has no column in the extended kind, so a difference there is shown as a byte number
// rather than a caption.
constexpr std::array<int, kMaxKeyValues> kExtendedCols = {
    kcol::ValidFrom,   kcol::ValidTo,     kcol::ExtReaders1, kcol::ExtFunc1,  kcol::ExtSched1, kcol::ExtOptions1,
    kcol::ExtReaders2, kcol::ExtFunc2,    kcol::ExtSched2,   kcol::ExtOptions2, -1,            -1};
// Only the first four values have columns for QD2.43; the rest are -1.
constexpr std::array<int, kMaxKeyValues> kQD243Cols = {kcol::Func1, kcol::Func2, kcol::TimeZone1, kcol::TimeZone2,
                                                       -1,          -1,          -1,              -1,
                                                       -1,          -1,          -1,              -1};

// Dates count to the minute: the list holds no seconds, so a key read into
// the list and compared again is the same even when the controller's date
// carries seconds (the prefilled end of validity, for one).
bool SameValue(TKeyRecordKind kind, std::size_t index, int32_t controller, int32_t list) {
    // Values 0 and 1 are the dates of the classic and extended kinds and are compared by whole
    // minutes. For example, 3661 and 3600 both divide to 61, so they count as the same.
    if (kind != TKeyRecordKind::QD243 && index < 2)
        return static_cast<uint32_t>(controller) / 60 == static_cast<uint32_t>(list) / 60;
    return controller == list;
}

}  // namespace

// Returns nothing only for an empty answer. An answer whose size fits none of the layouts for the
// kind keeps its code with known left at 0, so none of its values is ever compared.
std::optional<TKeyValues> ControllerKeyValues(const TQDDataArray& a, TKeyRecordKind kind) {
    if (a.empty()) return std::nullopt;
    TKeyValues k;
    k.code = a[0].Value;
    const bool wide = kind == TKeyRecordKind::Classic || kind == TKeyRecordKind::Extended;
    // Items 1 onward go to values 0 onward, one place lower.
    if (wide && a.size() == kClassicRecordItems) {
        // The read gives the first 25 record bytes. For the extended record
        // those are its dates and its first nine bytes, in the order the
        // write list holds them; the tenth is never read back.
        for (std::size_t i = 0; i + 1 < kClassicRecordItems; ++i) Set(k, i, a[i + 1]);
    } else if (wide && a.size() == kShortRecordItems) {
        // Dates, then record bytes 2 to 6 (items 3 and 4 stand for bytes the
        // short record leaves out).
        Set(k, 0, a[1]);
        Set(k, 1, a[2]);
        // Items 5-9 fill values 4-8. Values 2 and 3 stay unknown, so a short record can never
        // differ there.
        for (std::size_t i = 4; i <= 8; ++i) Set(k, i, a[i + 1]);
    } else if (kind == TKeyRecordKind::QD243 && a.size() == kQD243RecordItems) {
        // The record holds functions 1, time zone 1, functions 2, time zone 2;
        // the write list functions 1 and 2, then the time zones.
        Set(k, 0, a[1]);
        Set(k, 1, a[3]);
        Set(k, 2, a[2]);
        Set(k, 3, a[4]);
    }
    return k;
}

// Rows past the end of rowKey, or with no key, read as only in the list. A row that is not the
// compared last row of its code reads as Duplicate.
TKeyMatch TKeyCompareResult::RowMatch(std::size_t row) const {
    const TKeyDiff* d = RowDiff(row);
    if (!d) return TKeyMatch::OnlyInList;
    return d->listRow == row ? d->match : TKeyMatch::Duplicate;
}

// Returns null for a row out of range or with no key; otherwise the pointer is into keys and stays
// valid while the result is unchanged.
const TKeyDiff* TKeyCompareResult::RowDiff(std::size_t row) const {
    if (row >= rowKey.size() || rowKey[row] == kNoKey) return nullptr;
    return &keys[rowKey[row]];
}

TKeyCompareResult CompareKeys(const TKeyTable& list, const std::vector<TKeyValues>& controller,
                              TKeyRecordKind kind) {
    // The list is compared in its write-list form, so a cell that fails to convert stops the
    // comparison with the write list's error text.
    TKeyCompareResult result;
    result.kind = kind;
    TKeyWriteListResult built = BuildKeyWriteList(list, kind);
    if (!built.ok) {
        result.error = std::move(built.error);
        const std::string writePrefix = "Запись ключей не начата: ";
        // The write error is reworded only when it starts with the write prefix: the prefix is
        // swapped and the remainder is kept.
        if (result.error.rfind(writePrefix, 0) == 0) {
            std::string text = "Сравнение не начато: ";
            text.append(result.error, writePrefix.size());
            result.error = std::move(text);
        }
        return result;
    }
    const TQDDataArray& entries = built.list;
    TKeyCompareSummary& s = result.summary;
    s.listRows = entries.size();

    // The last row of each code.
    std::unordered_map<uint64_t, uint32_t> listIndex;
    listIndex.reserve(entries.size());
    result.rowKey.assign(entries.size(), kNoKey);
    // This is only a capacity guess; push_back grows past it.
    result.keys.reserve(entries.size() + controller.size() / 8);
    for (std::size_t r = 0; r < entries.size(); ++r) {
        // The first row of a code creates its key entry. A later row only counts as a duplicate,
        // but every row moves listRow on, so listRow ends at the last row. For example, code X at
        // rows 0 and 3 gives keys[0].listRow = 3 and rowKey[0] = rowKey[3] = 0, so row 0 then
        // shows Duplicate.
        const auto [it, added] = listIndex.try_emplace(entries[r].Value, static_cast<uint32_t>(result.keys.size()));
        if (added) {
            TKeyDiff d;
            d.code = entries[r].Value;
            result.keys.push_back(d);
        } else {
            ++s.duplicateRows;
        }
        result.keys[it->second].listRow = r;
        result.rowKey[r] = it->second;
    }
    s.listKeys = result.keys.size();
    // Indices below listKeys are list keys; indices from listKeys on are keys only in the
    // controller.
    const std::size_t listKeys = result.keys.size();
    std::vector<bool> seen(listKeys, false);

    // The compared width is one past the highest value index with a column, plus index 10 for the
    // non-QD243 kinds. That gives 11 for classic and extended, and 4 for QD2.43.
    std::size_t width = 0;
    for (std::size_t i = 0; i < kMaxKeyValues; ++i)
        if (KeyValueColumn(kind, i) >= 0 || (kind != TKeyRecordKind::QD243 && i == 10)) width = i + 1;
    for (std::size_t ci = 0; ci < controller.size(); ++ci) {
        const TKeyValues& k = controller[ci];
        const auto it = listIndex.find(k.code);
        if (it == listIndex.end()) {
            TKeyDiff d;
            d.code = k.code;
            d.match = TKeyMatch::OnlyInController;
            d.controllerIndex = ci;
            result.keys.push_back(d);
            // Because the code now maps to an index at or above listKeys, a second read of the
            // same code hits the skip below instead of adding another entry.
            listIndex.emplace(k.code, static_cast<uint32_t>(result.keys.size() - 1));  // a code read twice counts once
            continue;
        }
        if (it->second >= listKeys) continue;
        TKeyDiff& d = result.keys[it->second];
        seen[it->second] = true;
        d.controllerIndex = ci;
        // Each controller key is compared with the Numbers of its last list row.
        const TIntegerArray& mine = entries[d.listRow].Numbers;
        uint16_t differing = 0;
        // A value is compared only when the controller reported it and it lies within both the
        // width and the list entry.
        for (std::size_t i = 0; i < width && i < mine.size(); ++i)
            if ((k.known >> i & 1u) && !SameValue(kind, i, k.values[i], mine[i]))
                differing = static_cast<uint16_t>(differing | (1u << i));
        d.differing = differing;
        d.match = differing ? TKeyMatch::Differs : TKeyMatch::Same;
    }
    // Keys start as Same, so list keys the controller never returned must be set to OnlyInList
    // here, or they would be counted as the same.
    for (std::size_t i = 0; i < listKeys; ++i) {
        TKeyDiff& d = result.keys[i];
        if (!seen[i]) d.match = TKeyMatch::OnlyInList;
        switch (d.match) {
        case TKeyMatch::OnlyInList: ++s.onlyInList; break;
        case TKeyMatch::Differs: ++s.differing; break;
        case TKeyMatch::Same: ++s.same; break;
        default: break;
        }
    }
    // Keys beyond listKeys are exactly the codes only in the controller, each counted once.
    s.onlyInController = result.keys.size() - listKeys;
    // Counts distinct controller codes, not read answers.
    s.controllerKeys = s.same + s.differing + s.onlyInController;
    result.ok = true;
    return result;
}

// Returns -1 for an index of 12 or more and for kind None.
int KeyValueColumn(TKeyRecordKind kind, std::size_t index) {
    if (index >= kMaxKeyValues) return -1;
    switch (kind) {
    case TKeyRecordKind::Classic: return kClassicCols[index];
    case TKeyRecordKind::Extended: return kExtendedCols[index];
    case TKeyRecordKind::QD243: return kQD243Cols[index];
    case TKeyRecordKind::None: break;
    }
    return -1;
}

// Lists the differing values in index order. A value with no column is shown as "байт" and its
// index minus one; for example, extended bit 10 gives "байт 9".
std::string DifferingFieldsText(TKeyRecordKind kind, uint16_t differing) {
    std::string text;
    for (std::size_t i = 0; i < kMaxKeyValues; ++i) {
        if (!(differing >> i & 1u)) continue;
        const int col = KeyValueColumn(kind, i);
        if (!text.empty()) text += ", ";
        if (col >= 0) {
            text += kKeyColumns[static_cast<std::size_t>(col)].caption;
        } else {
            text += "байт ";
            text += std::to_string(i - 1);
        }
    }
    return text;
}

// In the Duplicate and Differs cases RowDiff is non-null, because RowMatch returns those only when
// a key exists. A duplicate names the compared row 1-based, so listRow 3 shows "строка 4".
std::string KeyMatchText(const TKeyCompareResult& result, std::size_t row) {
    switch (result.RowMatch(row)) {
    case TKeyMatch::OnlyInList: return "Только в списке";
    case TKeyMatch::OnlyInController: return "Только в QD";
    case TKeyMatch::Same: return "Совпадает с QD";
    case TKeyMatch::Duplicate: {
        std::string text = "Повтор кода: сравнивается строка ";
        text += std::to_string(result.RowDiff(row)->listRow + 1);
        return text;
    }
    case TKeyMatch::Differs: {
        std::string text = "Отличается от QD: ";
        text += DifferingFieldsText(result.kind, result.RowDiff(row)->differing);
        return text;
    }
    }
    // Reached only by a value outside the enum.
    return {};
}

std::string CompareSummaryText(const TKeyCompareSummary& s) {
    std::string text = "Сравнение с QD: ключей в списке ";
    text += std::to_string(s.listKeys);
    text += ", в QD ";
    text += std::to_string(s.controllerKeys);
    text += "; только в списке: ";
    text += std::to_string(s.onlyInList);
    text += ", только в QD: ";
    text += std::to_string(s.onlyInController);
    text += ", различаются: ";
    text += std::to_string(s.differing);
    text += ", совпадают: ";
    text += std::to_string(s.same);
    // The duplicate count is added only when there are duplicates.
    if (s.duplicateRows) {
        text += "; повторов в списке: ";
        text += std::to_string(s.duplicateRows);
    }
    return text;
}

// Keys follow the first row of each code while listRow is the last, so the rows need sorting. For
// example, code A at rows 0 and 2 and code B at row 1 give keys A(2), B(1), which sort to 1, 2.
std::vector<std::size_t> RowsToWrite(const TKeyCompareResult& result) {
    std::vector<std::size_t> rows;
    for (const TKeyDiff& d : result.keys)
        if (d.match == TKeyMatch::OnlyInList || d.match == TKeyMatch::Differs) rows.push_back(d.listRow);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Codes come out in the controller's read order, because such keys were appended in that order.
std::vector<uint64_t> CodesOnlyInController(const TKeyCompareResult& result) {
    std::vector<uint64_t> codes;
    for (const TKeyDiff& d : result.keys)
        if (d.match == TKeyMatch::OnlyInController) codes.push_back(d.code);
    return codes;
}

}  // namespace qd
