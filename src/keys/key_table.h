// The key table: the working list of keys as rows of 26 text cells. It is the
// only key store of the program; reads from a controller, key files, the
// editor and the keys page all go through it. The keys page shows it through
// the shared string grid; the grid's title row is not part of this model, so
// row 0 here is the first data row.
//
// Rows are kept compactly (one string per row plus cell end offsets) so that
// 100,000 keys stay small, and every bulk operation raises one change notice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qd {

constexpr int kKeyColumnCount = 26;
constexpr int kKeyFixedColumns = 2;

// Column indices of the key row.
namespace kcol {
constexpr int RowNo = 0;       // "№", drawn by the grid
constexpr int Record = 1;      // not used, always empty
constexpr int Number = 2;      // key number, derived from the code
constexpr int Code = 3;        // 16 hex digits
constexpr int ValidFrom = 4;   // "DD-MM-YYYY HH:MM"
constexpr int ValidTo = 5;
constexpr int Rights1 = 6;
constexpr int Rights2 = 7;
constexpr int Func1 = 8;       // classic and QD2.43 records
constexpr int Func2 = 9;
constexpr int Offset1 = 10;    // "+N"
constexpr int Offset2 = 11;
constexpr int Sched1 = 12;
constexpr int Sched2 = 13;
constexpr int Options = 14;    // classic record
constexpr int Rights = 15;     // models without doors; never sent or read
constexpr int ExtReaders1 = 16;
constexpr int ExtReaders2 = 17;
constexpr int ExtFunc1 = 18;
constexpr int ExtFunc2 = 19;
constexpr int ExtSched1 = 20;
constexpr int ExtSched2 = 21;
constexpr int ExtOptions1 = 22;
constexpr int ExtOptions2 = 23;
constexpr int TimeZone1 = 24;  // QD2.43 record
constexpr int TimeZone2 = 25;
}  // namespace kcol

enum class TKeyValueForm {
    RowNumber,    // drawn by the grid
    Unused,       // always empty
    KeyNumber,    // hex digits, read-only
    KeyCode,      // 16 upper-case hex digits
    DateTime,     // "DD-MM-YYYY HH:MM"
    Decimal,      // decimal byte
    StartOffset,  // "+N", N 0-14
};

struct TKeyColumnInfo {
    const char* caption;
    TKeyValueForm form;
    bool shownAtStart;
};

extern const std::array<TKeyColumnInfo, kKeyColumnCount> kKeyColumns;

// One row as separate cells, for building rows outside the table.
using TKeyRow = std::array<std::string, kKeyColumnCount>;

struct TKeyTableChange {
    enum class Kind {
        Reset,         // everything may have changed
        RowsAppended,  // rows [firstRow, firstRow + rowCount) are new
        RowsRemoved,   // rows [firstRow, firstRow + rowCount) are gone
        CellsChanged,  // the cells of rows [firstRow, +rowCount) x cols [firstCol, lastCol]
    };
    Kind kind = Kind::Reset;
    std::size_t firstRow = 0;
    std::size_t rowCount = 0;
    int firstCol = 0;
    int lastCol = kKeyColumnCount - 1;
};

class TKeyTable {
public:
    using ObserverFn = std::function<void(const TKeyTableChange&)>;

    TKeyTable() = default;
    TKeyTable(const TKeyTable&) = default;
    TKeyTable& operator=(const TKeyTable&) = default;
    TKeyTable(TKeyTable&&) noexcept = default;
    TKeyTable& operator=(TKeyTable&&) noexcept = default;

    void SetObserver(ObserverFn observer) { observer_ = std::move(observer); }

    std::size_t RowCount() const { return rows_.size(); }
    bool Empty() const { return rows_.empty(); }

    // The cell text; valid until that row changes. Out-of-range gives "".
    std::string_view Cell(std::size_t row, int col) const;
    TKeyRow Row(std::size_t row) const;

    void SetCell(std::size_t row, int col, std::string_view text);

    // Appends: one notice per call. Cells beyond the 26 columns are ignored,
    // missing ones are empty.
    void AppendRow(std::span<const std::string_view> cells);
    void AppendRow(const TKeyRow& row);
    void AppendRows(std::span<const TKeyRow> rows);
    // Row texts whose lines ("\n"-separated) are the cells in column order,
    // as the key record reader produces them.
    void AppendRowTexts(std::span<const std::string> rowTexts);

    void RemoveRows(std::size_t first, std::size_t count);
    void Clear();
    void Reserve(std::size_t rows) { rows_.reserve(rows); }
    // Gives back spare row slots when they are worth a reallocation.
    void ShrinkToFit() {
        if (rows_.capacity() > rows_.size() + rows_.size() / 32 + 16) rows_.shrink_to_fit();
    }

    // Takes the other table's rows (a load replaces the table); this table's
    // observer stays and receives one Reset.
    void ReplaceRows(TKeyTable&& other);

    // Holds notices back until the matching EndUpdate, which raises one:
    // CellsChanged over the changed range, or Reset after structural changes.
    // Nests.
    void BeginUpdate();
    void EndUpdate();

    // Heap and object bytes held by the rows (for the memory benchmark).
    std::size_t MemoryBytes() const;

private:
    struct TRow {
        std::string text;                           // the cells back to back
        std::array<uint32_t, kKeyColumnCount> end{};  // end offset of each cell
    };

    static TRow MakeRow(std::span<const std::string_view> cells);
    void Grow(std::size_t more);
    void Notify(const TKeyTableChange& change);

    std::vector<TRow> rows_;
    ObserverFn observer_;
    int updateDepth_ = 0;
    bool heldStructural_ = false;
    bool heldCells_ = false;
    std::size_t heldRowMin_ = 0, heldRowMax_ = 0;
    int heldColMin_ = 0, heldColMax_ = 0;
};

// Scoped BeginUpdate/EndUpdate.
class TKeyTableUpdate {
public:
    explicit TKeyTableUpdate(TKeyTable& table) : table_(table) { table_.BeginUpdate(); }
    ~TKeyTableUpdate() { table_.EndUpdate(); }
    TKeyTableUpdate(const TKeyTableUpdate&) = delete;
    TKeyTableUpdate& operator=(const TKeyTableUpdate&) = delete;

private:
    TKeyTable& table_;
};

// Blanks as the key files and the record builders trim them: every
// character up to and including the space.
std::string_view TrimBlanks(std::string_view text);

}  // namespace qd
