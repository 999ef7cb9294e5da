/*
 * Counts keys by their code cell and sorts the key table by one column. TKeyCounter keeps the
 * codes seen so far in a TCodes set, so CountKeys and the incremental AddNewRows share one
 * counting path, with AddNewRows carrying on from counts_.rows. DuplicatesText turns a count into
 * the dialog text. SortKeyRows works out one sort key per row, stable-sorts the row indices, then
 * copies the rows into a new table in that order and swaps it in.
 */
#include "keys/key_list_ops.h"

#include "protocol/qd_data.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <cstdio>
#include <numeric>
#include <optional>
#include <unordered_set>
#include <vector>

namespace qd {

namespace {

// The casts to unsigned char are needed because std::toupper accepts only values representable as
// unsigned char (or EOF), and bytes above 127 would otherwise arrive as negative chars.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A validity cell as device time ("24:00" is 00:00 of the next day); nothing
// when it does not read.
std::optional<int64_t> DateKey(std::string_view s) {
    if (s.size() < 14 || s[2] != '-') return std::nullopt;  // cheap refusal of plain text
    // Anything the conversion throws becomes nullopt, so an unreadable date sorts last instead of
    // aborting the whole sort.
    try {
        return static_cast<int64_t>(TextToDevTimeHM(TrimBlanks(s)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<int64_t> NumberKey(std::string_view s) {
    s = TrimBlanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // At most 18 digits keeps v below 10^18, so it cannot overflow int64_t; a longer cell counts
    // as unreadable. The '+' dropped above lets start offsets such as "+3" read as 3.
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// Codes of up to 16 characters (all real ones) are kept as two words of
// upper-case characters, without an allocation each; longer texts as strings.
struct TKeyCounter::TCodes {
    struct TShort {
        uint64_t a = 0, b = 0;
        uint8_t length = 0;
        bool operator==(const TShort&) const = default;
    };
    struct THash {
        std::size_t operator()(const TShort& k) const {
            uint64_t h = k.a * 0x9E3779B97F4A7C15ull ^ (k.b + 0x632BE59BD9B4E019ull + (h_seed << 6));
            h ^= h >> 29;
            h *= 0xBF58476D1CE4E5B9ull;
            return static_cast<std::size_t>(h ^ (h >> 32) ^ k.length);
        }
        static constexpr uint64_t h_seed = 0x51ED27u;
    };
    std::unordered_set<TShort, THash> shortCodes;
    std::unordered_set<std::string> longCodes;

    void Insert(std::string_view code) {
        // Codes longer than 16 characters are kept as upper-cased strings, so they also compare
        // ignoring letter case.
        if (code.size() > 16) {
            longCodes.insert(Upper(code));
            return;
        }
        // Each character is upper-cased and packed one per byte: "ab12" puts 'A','B','1','2' in
        // the low four bytes of a with length 4, and characters 9 to 16 go into b. So "ab12" and
        // "AB12" land on the same key, which makes the distinct count ignore case.
        TShort k;
        k.length = static_cast<uint8_t>(code.size());
        for (std::size_t i = 0; i < code.size(); ++i) {
            const auto c = static_cast<uint64_t>(static_cast<unsigned char>(
                std::toupper(static_cast<unsigned char>(code[i]))));
            if (i < 8) k.a |= c << (8 * i);
            else k.b |= c << (8 * (i - 8));
        }
        shortCodes.insert(k);
    }
    std::size_t Size() const { return shortCodes.size() + longCodes.size(); }
};

TKeyCounter::TKeyCounter() : codes_(std::make_unique<TCodes>()) {}
TKeyCounter::~TKeyCounter() = default;

void TKeyCounter::Reset(const TKeyTable& table) {
    // A fresh TCodes drops every code seen before, and zeroing counts_ makes AddNewRows count from
    // row 0.
    codes_ = std::make_unique<TCodes>();
    codes_->shortCodes.reserve(table.RowCount());
    counts_ = {};
    AddNewRows(table);
}

void TKeyCounter::AddNewRows(const TKeyTable& table) {
    // Fewer rows than were counted means rows were removed, so the running count no longer holds
    // and everything is recounted.
    if (table.RowCount() < counts_.rows) {
        Reset(table);
        return;
    }
    for (std::size_t r = counts_.rows; r < table.RowCount(); ++r) {
        const std::string_view code = TrimBlanks(table.Cell(r, kcol::Code));
        if (code.empty()) ++counts_.withoutCode;
        else codes_->Insert(code);
    }
    counts_.rows = table.RowCount();
    counts_.distinct = codes_->Size();
    // Example: codes "ab", "AB", "", "cd", "ab" give rows 5, distinct 2, withoutCode 1, duplicates
    // 5 - 2 - 1 = 2.
    counts_.duplicates = counts_.rows - counts_.distinct - counts_.withoutCode;
}

TKeyCounts CountKeys(const TKeyTable& table) {
    TKeyCounter counter;
    counter.Reset(table);
    return counter.Counts();
}

std::string DuplicatesText(const TKeyCounts& counts, const std::string& added) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "Кол-во ключей с разным кодом: %zu\nКол-во ключей - дублей: %zu\nКол-во ключей без кода: %zu",
                  counts.distinct, counts.duplicates, counts.withoutCode);
    return std::string("При записи в память QD ключи с одинаковым номером будут перезаписываться.\n"
                       "Ключи с разным номером добавляются в память.\n\n") +
           buf + added;
}

void SortKeyRows(TKeyTable& table, int col, bool descending) {
    const std::size_t n = table.RowCount();
    // Fewer than two rows, or a column outside the key columns, leave the table untouched.
    if (n < 2 || col < 0 || col >= kKeyColumnCount) return;
    const TKeyValueForm form = kKeyColumns[static_cast<std::size_t>(col)].form;
    // Each row's sort key: a number (dates and numbers) or a lower-case text;
    // rows whose cell does not read go last in either direction.
    struct TSortKey {
        bool valid = false;
        int64_t number = 0;
        std::string text;
    };
    std::vector<TSortKey> keys(n);
    for (std::size_t r = 0; r < n; ++r) {
        const std::string_view cell = table.Cell(r, col);
        TSortKey& k = keys[r];
        std::optional<int64_t> v;
        // Only date and numeric columns get a number. For them an unreadable cell stays invalid
        // and does not fall back to text.
        if (form == TKeyValueForm::DateTime) v = DateKey(cell);
        else if (form == TKeyValueForm::Decimal || form == TKeyValueForm::StartOffset) v = NumberKey(cell);
        if (v) {
            k.valid = true;
            k.number = *v;
        } else if (form != TKeyValueForm::DateTime && form != TKeyValueForm::Decimal &&
                   form != TKeyValueForm::StartOffset && !TrimBlanks(cell).empty()) {
            k.valid = true;
            k.text = Lower(TrimBlanks(cell));
        }
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const TSortKey& x = keys[a];
        const TSortKey& y = keys[b];
        // Valid keys go before invalid ones whatever the direction. Two invalid rows compare
        // equal, so stable_sort keeps their order.
        if (x.valid != y.valid) return x.valid;
        if (!x.valid) return false;
        // Both texts are empty only in numeric columns, because a valid text key is never empty,
        // so such pairs compare by number and all others by lower-case text.
        const bool less = x.text.empty() && y.text.empty() ? x.number < y.number : x.text < y.text;
        const bool greater = x.text.empty() && y.text.empty() ? y.number < x.number : y.text < x.text;
        return descending ? greater : less;
    });
    // The rows are copied into a new table in sorted order and swapped in with one ReplaceRows, so
    // a single change notice goes out.
    TKeyTable sorted;
    sorted.Reserve(n);
    std::vector<std::string_view> cells(kKeyColumnCount);
    for (std::size_t r : order) {
        for (int c = 0; c < kKeyColumnCount; ++c) cells[static_cast<std::size_t>(c)] = table.Cell(r, c);
        sorted.AppendRow(cells);
    }
    table.ReplaceRows(std::move(sorted));
}

}  // namespace qd
