// The key editor's state and how it is taken from the key table and written
// back: the validity texts, the five edited values (rights, functions and
// options of the classic record), the masks of bits that differ over the
// selected keys, and the set/keep masks that apply an edit of several keys at
// once (new value = (old and keep) or set). The check boxes of the editor
// window are loaded from and stored into this state.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "keys/key_table.h"

namespace qd {

// The edited values in the order of their columns.
enum TKeyEditValue : int { kevRights1 = 0, kevRights2, kevFunc1, kevFunc2, kevOptions, kevCount };
inline constexpr std::array<int, kevCount> kKeyEditColumns = {kcol::Rights1, kcol::Rights2, kcol::Func1,
                                                               kcol::Func2, kcol::Options};

// Bits of the options byte that the editor's option boxes stand for.
inline constexpr int kOptHolidaysOk = 1;
inline constexpr int kOptUseApb = 2;
inline constexpr int kOptLoopRights = 4;  // rights bits are loop bits, not zone bits
inline constexpr int kOptTrigger = 8;
inline constexpr int kOptSoftApb = 16;
inline constexpr int kOptOneTime = 32;

// A run of selected data rows, top to bottom.
struct TKeyRange {
    std::size_t first = 0;
    std::size_t count = 0;
};

struct TKeyEditState {
    // The key code, or "\n%d ключ%s" when several keys are edited.
    std::string keyText;
    // Validity cells; empty: the keys differ (several) or leave the cell as it is.
    std::string startText, endText;
    std::array<int, kevCount> values{};   // of the first selected key
    std::array<int, kevCount> differs{};  // bits not equal over the selected keys
    std::array<int, kevCount> set{};      // several keys: bits to set
    std::array<int, kevCount> keep{255, 255, 255, 255, 255};  // several keys: bits kept
    // Values the edit writes; the cells of the others stay exactly as they
    // are (a QD2.43 row has no rights or options: those cells hold a blank).
    std::array<bool, kevCount> edited{true, true, true, true, true};

    bool SeveralKeys() const { return !keyText.empty() && keyText.front() == '\n'; }
};

// "\n3 ключа", "\n5 ключей".
std::string SeveralKeysText(std::size_t count);

// A cell read as a decimal number; 0 when it is not one.
int CellNumber(std::string_view cell);

// The state for editing the rows of `range` (nothing when the range holds no
// data row). Only the cells are read, so a large selection costs one pass.
std::optional<TKeyEditState> MakeKeyEditState(const TKeyTable& table, TKeyRange range);

// Writes an accepted edit into the rows: one row takes the values, several
// rows take (old and keep) or set; values not marked edited are not touched,
// and a validity text is written only when it is not empty. One change
// notice; nothing is recounted.
void ApplyKeyEdit(TKeyTable& table, TKeyRange range, const TKeyEditState& state);

// ---- Validity texts ------------------------------------------------------------

// A validity cell as the editor's two edits show it: the date as
// "DD-MM-YYYY" (a two-digit year 20YY) and the time after the blank. Nothing
// when the text has no date and time in that form.
struct TValidityParts {
    std::string date;  // "DD-MM-YYYY"
    std::string time;  // "HH:MM"
};
std::optional<TValidityParts> SplitValidity(std::string_view text);

// "DD-MM-YYYY" as day, month and year when it is a real calendar date.
struct TDayMonthYear {
    int day = 0, month = 0, year = 0;
};
std::optional<TDayMonthYear> ParseEditDate(std::string_view date);

// "HH:MM" from 00:00 to 23:59, or "24:00" (the end of that day).
bool IsValidEditTime(std::string_view time);

}  // namespace qd
