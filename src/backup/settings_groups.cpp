/*
 * Describes a controller model's settings as groups of fixed-length byte records, driven by a
 * static group table and the model's capability lookups through ModelCapsFor. GroupLack decides
 * whether a model has a group, GroupRecords lists that group's records with their read commands,
 * and RecordFromKey rebuilds the same specs from the keys a file stores. For a record's raw bytes,
 * RecordFormat and LengthFits describe its layout, RecordFields names its fields, SettingBytes
 * keeps only the bytes compare and restore look at, CheckRecord tests ranges, and WriteFor builds
 * the matching set command. Multi-byte fields are little-endian, and reads past the end of a
 * record yield zero bytes instead of failing.
 */
#include "backup/settings_groups.h"

#include <cstdio>

#include "device/qd_model.h"

namespace qd::backup {

namespace {

// The order of this table is the order AllGroups() returns, so it is the order groups are read,
// reported and restored. GroupInfo falls back to its first entry. The last member marks Memory and
// Ethernet as restored only when chosen by name.
constexpr TGroupInfo kGroups[] = {
    {TGroupId::Mode, "mode", "Режим", false},
    {TGroupId::Loops, "loops", "Шлейфы", false},
    {TGroupId::Readers, "readers", "Считыватели и картоприёмники", false},
    {TGroupId::Outputs, "outputs", "Выходы и пользовательские мигания", false},
    {TGroupId::Doors, "doors", "Двери и приоритеты функций карты", false},
    {TGroupId::Memory, "memory", "Распределение памяти", true},
    {TGroupId::Ethernet, "ethernet", "Ethernet", true},
};

// An index past the end reads as 0, so the decoders below work on short or empty records without
// their own bounds checks; for example Byte of a one-byte record at index 3 is 0.
uint8_t Byte(std::string_view raw, std::size_t i) { return i < raw.size() ? static_cast<uint8_t>(raw[i]) : 0; }

// Assembles `width` bytes starting at `at`, least significant first: bytes 34 12 with width 2 give
// 0x1234. Missing bytes count as zero through Byte. Callers here use widths 2, 3 and 4.
uint64_t LE(std::string_view raw, std::size_t at, std::size_t width) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(Byte(raw, at + i)) << (8 * i);
    return v;
}

// A positive family capability counts as a QD model; zero or a negative value counts as a
// security-only model, which is what the Outputs case of GroupLack reports.
bool IsQdModel(uint16_t code) { return ModelCapsFor(code, cap_Family) > 0; }

// Output rows of the outputs page: outputs 2.. on QD models.
int OutputRowCount(uint16_t code) {
    // Families not listed give 0 rows, so GroupRecords lists no output records for them, although
    // blink records may still follow.
    switch (ModelCapsFor(code, cap_Family)) {
        case 1: return 6;
        case 2: return 8;
        case 4: return 12;
        case 5: return 16;
        default: return 0;
    }
}

int ReaderTypeCount(uint16_t code) {
    // Clamps the reader capability to 0..2: 3 becomes 2 and -1 becomes 0. GroupLack and
    // GroupRecords both use this clamped count.
    const int n = ModelCapsFor(code, cap_ResetReaders);
    return n < 0 ? 0 : n > 2 ? 2 : n;
}

// A spec carries only the read side of a record; the write command is chosen later by WriteFor
// from the kind and index.
TRecordSpec Spec(TGroupId g, TRecordKind k, int index, std::string key, std::string cmd,
                 std::vector<int64_t> args = {}) {
    return {g, k, index, std::move(key), std::move(cmd), std::move(args)};
}

// Numbered("loop", 3) gives "loop3". Keys built here are the ones RecordFromKey must accept again
// when a file is loaded.
std::string Numbered(std::string_view stem, int n) {
    std::string s(stem);
    s += std::to_string(n);
    return s;
}

std::string Dotted(uint32_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return buf;
}

}  // namespace

std::span<const TGroupInfo> AllGroups() { return kGroups; }

// Linear search over the table; an id not in it returns the first entry instead of failing.
const TGroupInfo& GroupInfo(TGroupId id) {
    for (const auto& g : kGroups)
        if (g.id == id) return g;
    return kGroups[0];
}

// Matches the exact key as stored in files and given on the command line; any other text gives
// nothing.
std::optional<TGroupId> GroupByKey(std::string_view key) {
    for (const auto& g : kGroups)
        if (g.key == key) return g.id;
    return std::nullopt;
}

std::optional<std::string> GroupLack(uint16_t code, TGroupId group) {
    // The marker bit is cleared so callers may pass the code as reported. QD2.43 and code 0 are
    // tested before the group switch, so for them every group is lacking.
    code = static_cast<uint16_t>(code & ~kVersionMarkerBit);
    if (code == kCodeQD243) return "у QD2.43 свой набор команд, его настройки не сохраняются";
    if (code == 0) return "модель контроллера не известна";
    switch (group) {
        case TGroupId::Mode:
        case TGroupId::Doors:
            // Mode and Doors share one condition: without access directions neither group exists.
            if (ModelCapsFor(code, cap_AccessDirections) < 1) return "у модели нет дверей";
            return std::nullopt;
        case TGroupId::Loops:
            // Both a loop page and at least one loop are required.
            if (ModelCapsFor(code, cap_LoopPage) < 1 || ModelCapsFor(code, cap_Loops) < 1)
                return "у модели нет страницы шлейфов";
            return std::nullopt;
        case TGroupId::Readers:
            // The group exists if there are reader types or card receivers. GroupRecords uses the
            // same two tests to decide which records it lists.
            if (ReaderTypeCount(code) == 0 && !ModelCapsFor(code, cap_CardReceivers))
                return "у модели нет настроек считывателей";
            return std::nullopt;
        case TGroupId::Outputs:
            if (!IsQdModel(code)) return "охранная модель не отдаёт настройки выходов";
            return std::nullopt;
        case TGroupId::Memory:
            // Memory is never lacking once the model is known and is not QD2.43.
            return std::nullopt;
        case TGroupId::Ethernet:
            if (!ModelCapsFor(code, cap_Ethernet)) return "у модели нет Ethernet";
            return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

// A fixed door count of 1 or 2 wins over the mode; any other fixed value defers to the mode. With
// fixed count 0, mode 3 gives 2 doors, mode 1 gives 1, and mode 7 gives 0.
int DoorRecordCount(uint16_t code, int mode) {
    if (ModelCapsFor(code, cap_AccessDirections) < 1) return 0;
    const int fixed = ModelCapsFor(code, cap_DoorCount);
    if (fixed == 1 || fixed == 2) return fixed;
    if (mode == 1) return 1;
    if (mode >= 2 && mode <= 6) return 2;
    return 0;
}

std::vector<TRecordSpec> GroupRecords(uint16_t code, TGroupId group, int mode) {
    std::vector<TRecordSpec> out;
    // A lacking group gives an empty list, which the runner treats as a group with nothing to
    // read.
    if (GroupLack(code, group)) return out;
    switch (group) {
        case TGroupId::Mode:
            out.push_back(Spec(group, TRecordKind::Mode, 0, "mode", "get_mode"));
            break;
        case TGroupId::Loops:
            // Capped at 8 even if the model reports more loops, matching the loop1..loop8 range
            // RecordFromKey accepts.
            for (int n = 1; n <= ModelCapsFor(code, cap_Loops) && n <= 8; ++n)
                out.push_back(Spec(group, TRecordKind::Loop, n, Numbered("loop", n), "get_shleif", {n}));
            break;
        case TGroupId::Readers:
            if (ReaderTypeCount(code) > 0)
                out.push_back(Spec(group, TRecordKind::ReaderTypes, 0, "types", "get_readers"));
            // Both receivers are listed whenever the capability is nonzero.
            if (ModelCapsFor(code, cap_CardReceivers))
                for (int r = 1; r <= 2; ++r)
                    out.push_back(
                        Spec(group, TRecordKind::CardReceiver, r, Numbered("receiver", r), "get_cr_settings", {r}));
            break;
        case TGroupId::Outputs:
            // Rows start at output 2: with 6 rows the keys are output2..output7, and the index and
            // read argument are 2..7.
            for (int row = 0; row < OutputRowCount(code); ++row)
                out.push_back(
                    Spec(group, TRecordKind::Output, row + 2, Numbered("output", row + 2), "get_port_alg", {row + 2}));
            // Four patterns, blink0..blink3, each read with its number as the argument.
            if (ModelCapsFor(code, cap_BlinkPatterns))
                for (int i = 0; i < 4; ++i)
                    out.push_back(Spec(group, TRecordKind::Blink, i, Numbered("blink", i), "get_user_blink", {i}));
            break;
        case TGroupId::Doors:
            // The mode passed in decides the door count; the runner passes the mode it read, or 2
            // before one is known.
            for (int d = 1; d <= DoorRecordCount(code, mode); ++d)
                out.push_back(Spec(group, TRecordKind::Door, d, Numbered("door", d), "get_door", {d}));
            // The priorities record is listed even when the door count is 0, because the group
            // itself exists whenever access directions do.
            out.push_back(Spec(group, TRecordKind::Priorities, 0, "priorities", "get_funcs_prio"));
            break;
        case TGroupId::Memory:
            out.push_back(Spec(group, TRecordKind::Memory, 0, "sectors", "get_keys_sectors", {0}));
            break;
        case TGroupId::Ethernet:
            out.push_back(Spec(group, TRecordKind::Ethernet, 0, "settings", "get_ETH_settings"));
            break;
    }
    return out;
}

std::optional<TRecordSpec> RecordFromKey(TGroupId group, std::string_view key) {
    // Accepts the stem followed by one or two decimal digits whose value is in lo..hi. Comparing
    // with Numbered rejects leading zeros, so "loop01" fails while "loop1" passes, and "loop9"
    // fails the range.
    auto numbered = [&](std::string_view stem, int lo, int hi) -> std::optional<int> {
        if (key.substr(0, stem.size()) != stem) return std::nullopt;
        const std::string_view digits = key.substr(stem.size());
        if (digits.empty() || digits.size() > 2) return std::nullopt;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n < lo || n > hi || Numbered(stem, n) != key) return std::nullopt;
        return n;
    };
    // Builds the same spec GroupRecords would for the key, but without consulting a model. A key
    // accepted here may still be missing on the controller, which the runner reports as a skipped
    // record.
    switch (group) {
        case TGroupId::Mode:
            if (key == "mode") return Spec(group, TRecordKind::Mode, 0, "mode", "get_mode");
            break;
        case TGroupId::Loops:
            if (auto n = numbered("loop", 1, 8)) return Spec(group, TRecordKind::Loop, *n, std::string(key), "get_shleif", {*n});
            break;
        case TGroupId::Readers:
            if (key == "types") return Spec(group, TRecordKind::ReaderTypes, 0, "types", "get_readers");
            if (auto r = numbered("receiver", 1, 2))
                return Spec(group, TRecordKind::CardReceiver, *r, std::string(key), "get_cr_settings", {*r});
            break;
        case TGroupId::Outputs:
            // Output numbers 0..32 are accepted, a wider range than the rows from 2 upward that
            // GroupRecords lists.
            if (auto o = numbered("output", 0, 32))
                return Spec(group, TRecordKind::Output, *o, std::string(key), "get_port_alg", {*o});
            if (auto i = numbered("blink", 0, 3))
                return Spec(group, TRecordKind::Blink, *i, std::string(key), "get_user_blink", {*i});
            break;
        case TGroupId::Doors:
            if (auto d = numbered("door", 1, 2)) return Spec(group, TRecordKind::Door, *d, std::string(key), "get_door", {*d});
            if (key == "priorities") return Spec(group, TRecordKind::Priorities, 0, "priorities", "get_funcs_prio");
            break;
        case TGroupId::Memory:
            if (key == "sectors") return Spec(group, TRecordKind::Memory, 0, "sectors", "get_keys_sectors", {0});
            break;
        case TGroupId::Ethernet:
            if (key == "settings") return Spec(group, TRecordKind::Ethernet, 0, "settings", "get_ETH_settings");
            break;
    }
    return std::nullopt;
}

// One letter per field, and the letters add up to the record length: b is one byte, w two, f
// three, d four. For example "wdddddww" is 2+20+2+2 = 26 bytes for Ethernet, and "bbbffff" is 3+12
// = 15 for Memory.
std::string_view RecordFormat(TRecordKind kind, std::size_t length) {
    switch (kind) {
        case TRecordKind::Mode: return "b";
        case TRecordKind::Loop: return "wbbbb";
        // The length chooses the layout: one or two reader-type bytes, and 8 or 10 output bytes.
        case TRecordKind::ReaderTypes: return length == 1 ? "b" : "bb";
        case TRecordKind::CardReceiver: return "bb";
        case TRecordKind::Output: return length == 8 ? "bbbbbbbb" : "bbbbbbbbbb";
        case TRecordKind::Blink: return "wwwww";
        case TRecordKind::Door: return "bbbbbb";
        case TRecordKind::Priorities: return "bbbbbbbb";
        case TRecordKind::Memory: return "bbbffff";
        case TRecordKind::Ethernet: return "wdddddww";
    }
    // Reached only for a value outside the listed kinds.
    return "";
}

// Only these exact lengths are accepted; any other length, 0 included, is rejected. AnswerBytes in
// the runner searches over these lengths, and CheckRecord tests them first.
bool LengthFits(TRecordKind kind, std::size_t n) {
    switch (kind) {
        case TRecordKind::Mode: return n == 1;
        case TRecordKind::Loop: return n == 6;
        case TRecordKind::ReaderTypes: return n == 1 || n == 2;
        case TRecordKind::CardReceiver: return n == 2;
        case TRecordKind::Output: return n == 8 || n == 10;
        case TRecordKind::Blink: return n == 10;
        case TRecordKind::Door: return n == 6;
        case TRecordKind::Priorities: return n == 8;
        case TRecordKind::Memory: return n == 15;
        case TRecordKind::Ethernet: return n == 26;
    }
    return false;
}

// Works on a copy and leaves raw alone. File and controller records both pass through here before
// they are compared, so both sides are masked the same way.
std::string SettingBytes(TRecordKind kind, std::string_view raw) {
    std::string s(raw);
    switch (kind) {
        case TRecordKind::CardReceiver: return s.substr(0, 1);  // the second byte is not written
        case TRecordKind::Door:
            if (!s.empty()) s[0] = static_cast<char>(Byte(s, 0) & 0x7F);  // the jumper is read-only
            return s;
        case TRecordKind::Priorities: return s.substr(0, 5);  // bytes 5..7 are always written as 0
        // Only byte 1 is kept; the size and counter bytes are dropped. A record shorter than 2
        // bytes gives an empty string, so two such records compare as equal.
        case TRecordKind::Memory: return s.size() > 1 ? s.substr(1, 1) : std::string();  // the key sectors
        case TRecordKind::Ethernet:
            // A short Ethernet record is returned unmasked, so the indexing below stays in bounds.
            if (s.size() < 26) return s;
            s[24] = static_cast<char>(Byte(s, 24) & 0x0F);  // bits 4 and 6 describe the module
            s[25] = 0;
            // The result is the 20 bytes from offset 6 onward: byte 24 keeps only its low four
            // bits, and byte 25 is zeroed.
            return s.substr(6);  // the MAC belongs to the controller, not to its settings
        default: return s;
    }
}

// Each kind maps to one set command. Kinds with an index send that index as the first argument,
// followed by the record's values. A short raw reads as zeros through Byte.
TWriteCall WriteFor(const TRecordSpec& spec, std::string_view raw, std::string_view current) {
    TWriteCall w;
    // Multi-byte records are decoded with their read format, so each word or double word goes out
    // as one argument and not as separate bytes.
    auto fromRaw = [&](std::string_view format, std::string_view bytes) {
        return DecodeData(std::string(bytes), format);
    };
    auto push = [&](uint64_t v) {
        TQDDataItem item;
        item.Value = v;
        w.args.push_back(item);
    };
    switch (spec.kind) {
        case TRecordKind::Mode:
            w.cmd = "set_mode";
            push(Byte(raw, 0));
            push(0);  // keep loops, doors and outputs as they are
            break;
        case TRecordKind::Loop:
            w.cmd = "set_shleif";
            push(static_cast<uint64_t>(spec.index));
            for (auto& v : fromRaw("wbbbb", raw)) w.args.push_back(v);
            break;
        case TRecordKind::ReaderTypes:
            // One byte selects the one-reader command and two bytes the two-reader command, with
            // one argument per byte.
            w.cmd = raw.size() == 1 ? "set_readers" : "set_readers2";
            for (std::size_t i = 0; i < raw.size(); ++i) push(Byte(raw, i));
            break;
        case TRecordKind::CardReceiver:
            w.cmd = "set_cr_settings";
            push(static_cast<uint64_t>(spec.index));
            push(Byte(raw, 0));
            break;
        case TRecordKind::Output:
            // An 8-byte record goes out as set_port_alg5 and a 10-byte one as set_port_alg7, each
            // as the index followed by one argument per byte.
            w.cmd = raw.size() == 8 ? "set_port_alg5" : "set_port_alg7";
            push(static_cast<uint64_t>(spec.index));
            for (std::size_t i = 0; i < raw.size(); ++i) push(Byte(raw, i));
            break;
        case TRecordKind::Blink:
            w.cmd = "set_user_blink";
            push(static_cast<uint64_t>(spec.index));
            for (auto& v : fromRaw("wwwww", raw)) w.args.push_back(v);
            break;
        case TRecordKind::Door:
            w.cmd = "set_door";
            push(static_cast<uint64_t>(spec.index));
            // The jumper bit 0x80 is cleared here, just as SettingBytes clears it.
            push(Byte(raw, 0) & 0x7F);
            for (std::size_t i = 1; i < 6; ++i) push(Byte(raw, i));
            break;
        case TRecordKind::Priorities:
            w.cmd = "set_funcs_prio";
            // Always eight arguments. Bytes 5..7 are sent as 0, matching the five bytes
            // SettingBytes compares.
            for (std::size_t i = 0; i < 8; ++i) push(i < 5 ? Byte(raw, i) : 0);
            break;
        case TRecordKind::Memory:
            w.cmd = "set_keys_sectors";
            // Sends only byte 1, the key sector count, which CheckRecord limits to 1..7.
            push(Byte(raw, 1));
            break;
        case TRecordKind::Ethernet: {
            w.cmd = "set_ETH_settings";
            std::string bytes(raw);
            // A record of any other length is decoded as it stands, without the MAC or flag
            // handling.
            if (bytes.size() == 26) {
                // Keep the controller's own MAC: a copied MAC would put two
                // controllers with one address on the network.
                if (current.size() == 26) bytes.replace(0, 6, current.substr(0, 6));
                // The same masking as SettingBytes, so the verifying read compares equal.
                bytes[24] = static_cast<char>(Byte(bytes, 24) & 0x0F);
                bytes[25] = 0;
            }
            for (auto& v : fromRaw("wdddddww", bytes)) w.args.push_back(v);
            break;
        }
    }
    return w;
}

// Numbers go into value and addresses into text. Missing bytes decode as 0 through Byte and LE, so
// a short record yields zero fields instead of an error.
std::vector<TField> RecordFields(TRecordKind kind, std::string_view raw) {
    std::vector<TField> f;
    auto add = [&](std::string name, int64_t v) { f.push_back({std::move(name), v, {}}); };
    auto bit = [&](std::string name, uint64_t value, uint64_t mask) { add(std::move(name), (value & mask) ? 1 : 0); };
    switch (kind) {
        case TRecordKind::Mode: add("mode", Byte(raw, 0)); break;
        case TRecordKind::Loop: {
            // The flags are the first two bytes, little-endian; auto_bypass, 0x100, is the low bit
            // of the second byte.
            const uint64_t flags = LE(raw, 0, 2);
            // Byte 2 packs the type in its low nibble and the zone in its high nibble: 0x32 gives
            // type 2 and zone 3.
            add("type", Byte(raw, 2) & 0x0F);
            add("zone", Byte(raw, 2) >> 4);
            bit("series_r", flags, 0x20);
            bit("parallel_r", flags, 0x10);
            bit("normally_open", flags, 0x40);
            bit("rearm_after_alarm", flags, 0x08);
            bit("ready_events", flags, 0x04);
            bit("bypass", flags, 0x01);
            bit("auto_bypass", flags, 0x100);
            add("restore_s", Byte(raw, 3));
            add("exit_delay_s", Byte(raw, 4));
            add("entry_delay_s", Byte(raw, 5));
            break;
        }
        case TRecordKind::ReaderTypes:
            // One field per byte, named reader1 and reader2.
            for (std::size_t i = 0; i < raw.size(); ++i) add(Numbered("reader", static_cast<int>(i + 1)), Byte(raw, i));
            break;
        case TRecordKind::CardReceiver: add("loop", Byte(raw, 0)); break;
        case TRecordKind::Output:
            add("function", Byte(raw, 0));
            // After the function byte, each further byte becomes param1, param2 and so on, so a
            // 10-byte record gives param1..param9.
            for (std::size_t i = 1; i < raw.size(); ++i) add(Numbered("param", static_cast<int>(i)), Byte(raw, i));
            break;
        case TRecordKind::Blink: {
            const char* names[] = {"type", "period", "pulse", "pause", "pulses"};
            // Five little-endian words at offsets 0, 2, 4, 6 and 8, in the order of the names.
            for (std::size_t i = 0; i < 5; ++i) add(names[i], static_cast<int64_t>(LE(raw, 2 * i, 2)));
            break;
        }
        case TRecordKind::Door: {
            const uint8_t flags = Byte(raw, 0);
            // Byte 1 packs two loop numbers: the door sensor in the low nibble and the passage
            // sensor in the high nibble.
            add("door_loop", Byte(raw, 1) & 0x0F);
            add("passage_loop", Byte(raw, 1) >> 4);
            bit("exit_button", flags, 0x04);
            bit("forced_events", flags, 0x08);
            bit("use_lock_jumper", flags, 0x10);
            bit("lock_jumper", flags, 0x80);
            bit("lock_type", flags, 0x20);
            bit("lock_by_outputs", flags, 0x40);
            bit("open_events", flags, 0x02);
            bit("block_when_armed", flags, 0x01);
            add("open_time_s", Byte(raw, 2));
            add("close_time_s", Byte(raw, 3));
            add("open_time_back_s", Byte(raw, 4));
            add("close_time_back_s", Byte(raw, 5));
            break;
        }
        case TRecordKind::Priorities:
            // Fields presses0..presses4 come from bytes 0..4; bytes 5..7 are not shown.
            for (int i = 0; i < 5; ++i) add(Numbered("presses", i), Byte(raw, static_cast<std::size_t>(i)));
            break;
        case TRecordKind::Memory:
            // Byte 0 counts 64-unit steps, so 4 gives 256.
            add("memory_kb", Byte(raw, 0) * 64);
            add("key_sectors", Byte(raw, 1));
            add("total_sectors", Byte(raw, 2));
            // Four three-byte little-endian counters at offsets 3, 6, 9 and 12.
            add("keys", static_cast<int64_t>(LE(raw, 3, 3)));
            add("key_capacity", static_cast<int64_t>(LE(raw, 6, 3)));
            add("events", static_cast<int64_t>(LE(raw, 9, 3)));
            add("event_capacity", static_cast<int64_t>(LE(raw, 12, 3)));
            break;
        case TRecordKind::Ethernet: {
            // The MAC is printed from the four-byte value at offset 2, most significant byte
            // first, followed by the two-byte value at offset 0. With 0x0008DC01 at offset 2 and
            // 0x0203 at offset 0, the result is "00-08-DC-01-02-03".
            const auto macHigh = static_cast<uint32_t>(LE(raw, 0, 2));
            const auto macLow = static_cast<uint32_t>(LE(raw, 2, 4));
            char mac[24];
            std::snprintf(mac, sizeof mac, "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", (macLow >> 24) & 0xFF,
                          (macLow >> 16) & 0xFF, (macLow >> 8) & 0xFF, macLow & 0xFF, (macHigh >> 8) & 0xFF,
                          macHigh & 0xFF);
            f.push_back({"mac", 0, mac});
            // Address fields are four-byte little-endian values at offsets 6, 10, 14 and 18, each
            // printed by Dotted.
            f.push_back({"ip", 0, Dotted(static_cast<uint32_t>(LE(raw, 6, 4)))});
            f.push_back({"mask", 0, Dotted(static_cast<uint32_t>(LE(raw, 10, 4)))});
            f.push_back({"gateway", 0, Dotted(static_cast<uint32_t>(LE(raw, 14, 4)))});
            f.push_back({"group_ip", 0, Dotted(static_cast<uint32_t>(LE(raw, 18, 4)))});
            add("port", static_cast<int64_t>(LE(raw, 22, 2)));
            // The flags come from bytes 24..25. Bits 0x10 and 0x40 are the ones SettingBytes and
            // WriteFor clear along with byte 25.
            const uint64_t flags = LE(raw, 24, 2);
            bit("send_fire_in_group", flags, 0x01);
            bit("accept_fire_by_udp", flags, 0x02);
            bit("no_link_events", flags, 0x04);
            bit("module_installed", flags, 0x08);
            bit("module_works", flags, 0x10);
            bit("module_wiz850io", flags, 0x40);
            break;
        }
    }
    return f;
}

// The length is checked first, so the range checks below never read past the record. Only the
// first failure is returned.
std::string CheckRecord(const TRecordSpec& spec, std::string_view raw, uint16_t code) {
    if (!LengthFits(spec.kind, raw.size())) {
        std::string e = "неверная длина записи: ";
        e += std::to_string(raw.size());
        e += " байт";
        return e;
    }
    // Returns empty when v is within lo..hi inclusive, else a message naming the value and the
    // range.
    auto range = [](std::string_view what, int v, int lo, int hi) -> std::string {
        if (v >= lo && v <= hi) return {};
        std::string e(what);
        e += " = ";
        e += std::to_string(v);
        e += ", допустимо ";
        e += std::to_string(lo);
        e += "..";
        e += std::to_string(hi);
        return e;
    };
    // The model's loop count is the upper bound wherever a record refers to a loop; 0 is accepted
    // as well.
    const int loops = ModelCapsFor(code, cap_Loops);
    std::string e;
    switch (spec.kind) {
        case TRecordKind::Mode: {
            const int m = Byte(raw, 0);
            // Four-reader models accept modes 4..5, and all others accept 1..3.
            if (ModelCapsFor(code, cap_FourReaders)) return range("режим", m, 4, 5);
            return range("режим", m, 1, 3);
        }
        case TRecordKind::Loop:
            e = range("тип шлейфа", Byte(raw, 2) & 0x0F, 0, 5);
            // The zone's upper bound is the model's zone capability, or 8 when the model reports
            // none.
            if (e.empty()) e = range("зона", Byte(raw, 2) >> 4, 0, ModelCapsFor(code, cap_Zones) > 0 ? ModelCapsFor(code, cap_Zones) : 8);
            return e;
        case TRecordKind::ReaderTypes:
            for (std::size_t i = 0; i < raw.size() && e.empty(); ++i) e = range("тип считывателя", Byte(raw, i), 0, 2);
            return e;
        case TRecordKind::CardReceiver: return range("шлейф картоприёмника", Byte(raw, 0), 0, loops);
        case TRecordKind::Output:
            // A model with the lock-output capability accepts function 21 as well as 0..20.
            return range("функция выхода", Byte(raw, 0), 0, ModelCapsFor(code, cap_LockOutput) ? 21 : 20);
        case TRecordKind::Blink: {
            const auto type = LE(raw, 0, 2);
            // The type word must be exactly 0, 16 or 48.
            if (type != 0 && type != 16 && type != 48) return "тип мигания " + std::to_string(type) + ", допустимо 0, 16, 48";
            return {};
        }
        case TRecordKind::Door:
            e = range("шлейф датчика двери", Byte(raw, 1) & 0x0F, 0, loops);
            if (e.empty()) e = range("шлейф датчика прохода", Byte(raw, 1) >> 4, 0, loops);
            return e;
        case TRecordKind::Priorities:
            // Each of the first five bytes must be 0..5; bytes 5..7 are not checked.
            for (std::size_t i = 0; i < 5 && e.empty(); ++i) e = range("номер функции карты", Byte(raw, i), 0, 5);
            return e;
        case TRecordKind::Memory: return range("секторов для ключей", Byte(raw, 1), 1, 7);
        // Beyond its 26-byte length, an Ethernet record is not range-checked.
        case TRecordKind::Ethernet: return {};
    }
    return {};
}

}  // namespace qd::backup
