// Whole-list operations of the keys page that need no window: the duplicate
// count, the duplicates text, sorting by a column and removing a block of
// rows in one go.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "keys/key_table.h"

namespace qd {

struct TKeyCounts {
    std::size_t rows = 0;
    std::size_t distinct = 0;     // codes compared without regard to letter case
    std::size_t duplicates = 0;   // rows - distinct - withoutCode
    std::size_t withoutCode = 0;  // code cell empty after trimming
    bool HasErrors() const { return duplicates > 0 || withoutCode > 0; }
};

TKeyCounts CountKeys(const TKeyTable& table);

// The same count kept up to date cheaply while rows are only appended (a
// read adds its rows in batches): Add takes the rows after those counted.
class TKeyCounter {
public:
    TKeyCounter();
    ~TKeyCounter();
    TKeyCounter(const TKeyCounter&) = delete;
    TKeyCounter& operator=(const TKeyCounter&) = delete;

    void Reset(const TKeyTable& table);  // counts every row
    void AddNewRows(const TKeyTable& table);  // counts the rows after CountedRows()
    std::size_t CountedRows() const { return counts_.rows; }
    const TKeyCounts& Counts() const { return counts_; }

private:
    struct TCodes;
    std::unique_ptr<TCodes> codes_;
    TKeyCounts counts_;
};

// The duplicates dialog: caption and text (with `added` at its end).
inline constexpr const char* kDuplicatesCaption =
    "В списке есть ключи с повторяющимся номером или без номера";
std::string DuplicatesText(const TKeyCounts& counts, const std::string& added = {});

// Stable sort of the rows by one column: dates by time, numbers by value,
// other texts ignoring letter case; cells that do not read as the column's
// kind (empty ones included) go last. One change notice (Reset).
void SortKeyRows(TKeyTable& table, int col, bool descending);

}  // namespace qd
