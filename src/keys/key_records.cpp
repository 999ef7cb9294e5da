/*
 * Converts between key records and key table rows in both directions. KeyRecordToRowText turns one
 * decoded read answer into newline-joined row text, picking the layout by item count. For writing,
 * KeyRecordKindFor picks the record kind from model capabilities and KeyWriteCommand names its
 * command. BuildKeyWriteList then checks every row and turns it into a TQDDataItem through
 * TRowBuilder, and PackKeyRecord lays one entry out as little-endian bytes. The order in which
 * BuildKeyWriteList fills Numbers for each kind is the order PackKeyRecord reads them in.
 */
#include "keys/key_records.h"

#include <cstdio>
#include <exception>

#include "keys/key_codes.h"

namespace qd {

namespace {

constexpr const char* kDatePattern = "dd-mm-yyyy hh:nn";

void AddCell(std::string& row, std::string_view cell) {
    row += '\n';
    row += cell;
}

void AddNumber(std::string& row, uint64_t value) { AddCell(row, std::to_string(value)); }

void AddDate(std::string& row, uint64_t devTime) {
    AddCell(row, DevTimeToText(kDatePattern, static_cast<uint32_t>(devTime)));
}

void AddOffset(std::string& row, uint64_t value) {
    row += "\n+";
    // Offsets are written modulo 15 with a '+' sign: a value of 17 shows as "+2".
    row += std::to_string(value % 15);
}

}  // namespace

std::string KeyRecordToRowText(const TQDDataArray& items, const TLogFn& log) {
    // The row starts with two newlines and each AddCell puts one more before its cell, so
    // splitting on '\n' gives three empty cells (cols 0-2) before the code.
    std::string row = "\n\n";
    const std::size_t n = items.size();
    auto v = [&](std::size_t i) { return items[i].Value; };
    if (n > 0) AddCell(row, Int64ToHex16(v(0)));
    else AddCell(row, "");
    if (n == kClassicRecordItems) {
        AddDate(row, v(1));
        AddDate(row, v(2));
        for (std::size_t i = 3; i <= 6; ++i) AddNumber(row, v(i));  // rights, functions
        AddOffset(row, v(7));
        AddOffset(row, v(8));
        for (std::size_t i = 9; i <= 11; ++i) AddNumber(row, v(i));  // schedules, options
    } else if (n == kShortRecordItems) {
        AddDate(row, v(1));
        AddDate(row, v(2));
        AddCell(row, "0");  // items 3 and 4 are unused bytes; the rights read as 0
        AddCell(row, "0");
        AddNumber(row, v(5));
        AddNumber(row, v(6));
        AddOffset(row, v(7));
        AddOffset(row, v(8));
        AddNumber(row, v(9));
        AddNumber(row, v(9));  // see the header: one schedule for both channels
        AddCell(row, "0");
    } else if (n == kQD243RecordItems) {
        // A QD2.43 record has no dates, rights, offsets or options, so those cells get a single
        // blank. The items come as functions 1, time zone 1, functions 2, time zone 2, so items 1
        // and 3 fill the function columns and items 2 and 4 fill the zone columns.
        for (int c = kcol::ValidFrom; c <= kcol::Rights2; ++c) AddCell(row, " ");
        AddNumber(row, v(1));  // functions 1
        AddNumber(row, v(3));  // functions 2
        for (int c = kcol::Offset1; c <= kcol::ExtOptions2; ++c) AddCell(row, " ");
        AddNumber(row, v(2));  // time zone 1
        AddNumber(row, v(4));  // time zone 2
    } else if (log) {
        log("Key not supported [" + std::to_string(n) + "]");
    }
    return row;
}

TKeyRecordKind KeyRecordKindFor(const std::function<int(int selector)>& modelCaps) {
    // An empty capability function gives None. Selector 24 is asked only for families 1, 2, 4 and
    // 5.
    if (!modelCaps) return TKeyRecordKind::None;
    switch (modelCaps(0)) {
    case 1:
    case 2:
    case 4:
    case 5:
        return modelCaps(24) == 1 ? TKeyRecordKind::Extended : TKeyRecordKind::Classic;
    case -2:
        return TKeyRecordKind::QD243;
    default:
        return TKeyRecordKind::None;
    }
}

const char* KeyWriteCommand(TKeyRecordKind kind) {
    switch (kind) {
    case TKeyRecordKind::Classic:
    case TKeyRecordKind::Extended:
        return "write_keys_ptr";
    case TKeyRecordKind::QD243:
        return "QD243_write_keys_ptr";
    case TKeyRecordKind::None:
        break;
    }
    return "";
}

namespace {

// Cell text for a message: cut and without control characters.
std::string Shown(std::string_view cell) {
    std::string s;
    // Control characters become '?' so the message keeps its line layout. Cells longer than 40
    // bytes are cut and end in "...".
    for (char c : cell.substr(0, 40)) s += static_cast<unsigned char>(c) < ' ' ? '?' : c;
    if (cell.size() > 40) s += "...";
    return s;
}

std::string CellError(std::size_t row, int col, std::string_view cell, const char* what) {
    // row + 1 gives the row number as the grid shows it, counting from 1.
    return "Запись ключей не начата: строка " + std::to_string(row + 1) + ", столбец \"" +
           kKeyColumns[col].caption + "\": " + what + " (\"" + Shown(cell) + "\")";
}

// Trimmed decimal with an optional sign ("+N" reads as N), inside 0..255.
std::optional<int32_t> ParseByteCell(std::string_view cell) {
    std::string_view t = TrimBlanks(cell);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    int32_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // Stops as soon as the value passes 255, so a long run of digits cannot overflow. "+7"
        // reads as 7 and "-0" as 0, while "-3" and "256" are refused.
        if (v > 255) return std::nullopt;
    }
    if (negative && v != 0) return std::nullopt;
    return v;
}

struct TRowBuilder {
    const TKeyTable& table;
    std::size_t row;
    std::string error;

    bool Byte(int col, TIntegerArray& out) {
        const std::string_view cell = table.Cell(row, col);
        const auto v = ParseByteCell(cell);
        if (!v) {
            error = CellError(row, col, cell, "нужно число от 0 до 255");
            return false;
        }
        out.push_back(*v);
        return true;
    }

    bool Date(int col, bool clamped, TIntegerArray& out) {
        const std::string_view cell = table.Cell(row, col);
        try {
            const std::string_view t = TrimBlanks(cell);
            // clamped picks TextToDevTimeHMLong. Either conversion reports an unreadable date by
            // throwing, and the catch below turns that into the cell error.
            const uint32_t dev = clamped ? TextToDevTimeHMLong(t) : TextToDevTimeHM(t);
            out.push_back(static_cast<int32_t>(dev));
            return true;
        } catch (const std::exception&) {
            error = CellError(row, col, cell, "неверная дата");
            return false;
        }
    }
};

}  // namespace

TKeyWriteListResult BuildKeyWriteList(const TKeyTable& table, TKeyRecordKind kind) {
    TKeyWriteListResult result;
    // None is refused before any row is read; ok stays false.
    if (kind == TKeyRecordKind::None) {
        result.error = "Запись ключей в этот контроллер не поддерживается";
        return result;
    }
    result.list.reserve(table.RowCount());
    for (std::size_t r = 0; r < table.RowCount(); ++r) {
        TQDDataItem entry;
        const std::string_view codeCell = table.Cell(r, kcol::Code);
        const auto code = ParseKeyCode(codeCell);
        // The first cell that fails stops the build and clears the list, so an error result
        // carries no partial list.
        if (!code) {
            result.error = CellError(r, kcol::Code, codeCell, "код ключа не шестнадцатеричный");
            result.list.clear();
            return result;
        }
        entry.Value = *code;
        TRowBuilder b{table, r, {}};
        TIntegerArray& n = entry.Numbers;
        bool ok = true;
        switch (kind) {
        case TKeyRecordKind::Classic:
            n.reserve(11);
            // && short-circuits, so after the first bad cell no later column is read and b.error
            // keeps that first message. Classic takes two dates, then one byte for each column
            // from Rights1 through Options in column order.
            ok = b.Date(kcol::ValidFrom, false, n) && b.Date(kcol::ValidTo, false, n);
            for (int c = kcol::Rights1; ok && c <= kcol::Options; ++c) ok = b.Byte(c, n);
            break;
        case TKeyRecordKind::Extended: {
            n.reserve(12);
            ok = b.Date(kcol::ValidFrom, true, n) && b.Date(kcol::ValidTo, true, n);
            // Extended values go per channel: readers mask, functions, schedule, options, first
            // for channel 1 and then for channel 2.
            static constexpr int kCols[] = {kcol::ExtReaders1, kcol::ExtFunc1,  kcol::ExtSched1,
                                            kcol::ExtOptions1, kcol::ExtReaders2, kcol::ExtFunc2,
                                            kcol::ExtSched2,   kcol::ExtOptions2};
            for (int c : kCols) {
                if (!ok) break;
                ok = b.Byte(c, n);
            }
            // Two zero values close the extended record and make 12 values in all.
            n.push_back(0);
            n.push_back(0);
            break;
        }
        case TKeyRecordKind::QD243:
            n.reserve(4);
            // The list keeps functions 1, functions 2, zone 1, zone 2; PackKeyRecord swaps them
            // into record order.
            ok = b.Byte(kcol::Func1, n) && b.Byte(kcol::Func2, n) && b.Byte(kcol::TimeZone1, n) &&
                 b.Byte(kcol::TimeZone2, n);
            break;
        case TKeyRecordKind::None:
            break;
        }
        if (!ok) {
            result.error = std::move(b.error);
            result.list.clear();
            return result;
        }
        result.list.push_back(std::move(entry));
    }
    result.ok = true;
    return result;
}

std::optional<std::string> PackKeyRecord(TKeyRecordKind kind, const TQDDataItem& entry) {
    const TIntegerArray& n = entry.Numbers;
    std::string out;
    // Writes the low `width` bytes of v, lowest byte first.
    auto put = [&out](uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Going through uint32_t zero-extends the value to 64 bits instead of sign-extending it.
    auto u32 = [](int32_t v) { return static_cast<uint64_t>(static_cast<uint32_t>(v)); };
    put(entry.Value, 8);
    switch (kind) {
    case TKeyRecordKind::Classic:
    case TKeyRecordKind::Extended: {
        // Classic is an 8-byte code, two 4-byte dates and 9 single bytes, 25 bytes in all;
        // extended has 10 single bytes, 26 in all.
        const std::size_t count = kind == TKeyRecordKind::Classic ? 11 : 12;
        if (n.size() != count) return std::nullopt;
        put(u32(n[0]), 4);
        put(u32(n[1]), 4);
        for (std::size_t i = 2; i < count; ++i) put(u32(n[i]), 1);
        return out;
    }
    case TKeyRecordKind::QD243:
        if (n.size() != 4) return std::nullopt;
        // Record order is functions 1, time zone 1, functions 2, time zone 2, so n[2] comes before
        // n[1]. The 8 code bytes, 4 value bytes and 4 zero bytes make 16.
        put(u32(n[0]), 1);
        put(u32(n[2]), 1);
        put(u32(n[1]), 1);
        put(u32(n[3]), 1);
        put(0, 4);
        return out;
    case TKeyRecordKind::None:
        break;
    }
    return std::nullopt;
}

}  // namespace qd
