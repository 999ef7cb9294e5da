#include "device/qd_answer_fields.h"

#include <algorithm>

#include "device/qd_fmt.h"
#include "device/qd_model.h"
#include "device/qd_status.h"

namespace qd {

namespace {

constexpr std::string_view kTimePattern = "dd-mm-yy hh:nn:ss";
constexpr std::string_view kLongTimePattern = "dd-mm-yyyy hh:nn:ss";

// Collects the fields of one answer; every accessor skips an item the answer
// does not hold, so a short answer simply has fewer fields.
class TNamer {
public:
    explicit TNamer(const TQDDataArray& a) : a_(a) {}

    std::size_t Size() const { return a_.size(); }
    bool Has(std::size_t i) const { return i < a_.size(); }
    const TQDDataItem& At(std::size_t i) const { return a_[i]; }
    uint64_t Value(std::size_t i) const { return Has(i) ? a_[i].Value : 0; }

    void Number(std::string_view name, uint64_t n) { out_.push_back({std::string(name), false, n, {}}); }
    void Text(std::string_view name, std::string text) {
        out_.push_back({std::string(name), true, 0, std::move(text)});
    }

    // Item i as a number.
    void Num(std::string_view name, std::size_t i) {
        if (Has(i)) Number(name, a_[i].Value);
    }
    // Item i in hexadecimal, `digits` wide, upper case.
    void Hex(std::string_view name, std::size_t i, int digits) {
        if (!Has(i)) return;
        if (digits == 16) Text(name, Int64ToHex16(a_[i].Value));
        else Text(name, Fmt("%.*llX", digits, static_cast<unsigned long long>(a_[i].Value)));
    }
    // Item i, a device time: the text and, as "<name>_raw", the number.
    void Time(std::string_view name, std::size_t i, std::string_view pattern = kTimePattern) {
        if (!Has(i)) return;
        const auto t = static_cast<uint32_t>(a_[i].Value);
        Text(name, DevTimeToText(pattern, t));
        Number(std::string(name) + "_raw", t);
    }
    // Item i, an IPv4 address with the first octet in the most significant byte.
    void Ip(std::string_view name, std::size_t i) {
        if (!Has(i)) return;
        const auto v = static_cast<uint32_t>(a_[i].Value);
        Text(name, Fmt("%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
    }
    // The raw bytes of a text item.
    void RawText(std::string_view name, std::size_t i) {
        if (Has(i)) Text(name, a_[i].Text);
    }
    void Unused(std::size_t i) { Num("unused_" + std::to_string(i), i); }

    // Field k of a group item ("(bbb)"); a single byte counts as field 0.
    void GroupNum(std::string_view name, std::size_t i, std::size_t k) {
        if (!Has(i)) return;
        const TQDDataItem& item = a_[i];
        if (!item.Numbers.empty()) {
            if (k < item.Numbers.size()) Number(name, static_cast<uint8_t>(item.Numbers[k]));
        } else if (k == 0) {
            Number(name, item.Value);
        }
    }
    // Text k a status decoder wrote into item i.
    void DecodedText(std::string_view name, std::size_t i, std::size_t k) {
        if (Has(i) && k < a_[i].Texts.size()) Text(name, a_[i].Texts[k]);
    }

    TAnswerFields Take() { return std::move(out_); }

private:
    const TQDDataArray& a_;
    TAnswerFields out_;
};

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string Numbered(std::string_view prefix, std::size_t n, std::string_view suffix) {
    std::string name(prefix);
    name += std::to_string(n);
    name += '_';
    name += suffix;
    return name;
}

// ---- Identification ----------------------------------------------------------------

// The version code's parts: the code as the window shows it, the model, the revision.
void VersionCodeFields(TNamer& f, uint64_t raw, uint16_t modelCode) {
    f.Text("version", VersionPanelText(raw & ~uint64_t{kVersionMarkerBit}));
    f.Number("version_code", raw & 0xFFFF);
    f.Number("revision", raw & 0xFF);
    f.Number("marker", (raw & kVersionMarkerBit) ? 1 : 0);
    const std::string_view model = ModelName(modelCode);
    f.Text("model", model.empty() ? std::string("???") : std::string(model));
}

// "get_version": address, version code, two items nobody reads, serial
// number (10 and 11 bytes), door configuration (11 bytes). An 8-byte answer
// always names the alarm-only model, whatever its code says.
void VersionFields(TNamer& f) {
    f.Num("address", 0);
    f.Hex("address_hex", 0, 4);
    const uint64_t raw = f.Value(1);
    const auto code = static_cast<uint16_t>(raw & ~uint64_t{kVersionMarkerBit});
    const uint16_t model = f.Size() == 4 ? kCodeAlarmOnly : code;
    if (f.Has(1)) VersionCodeFields(f, raw, model);
    f.Unused(2);
    f.Unused(3);
    f.Num("serial", 4);
    if (f.Has(5)) {
        f.Num("door_config", 5);
        f.Text("door_config_text", DoorConfigText(static_cast<int>(f.Value(5) & 0xFF), model).value_or(""));
    }
}

// "get_version2" and its search forms: address, version code, the 96-bit ID
// (16 bytes), or the 8-byte form of "get_version".
void Version2Fields(TNamer& f) {
    if (f.Size() != 5) {
        VersionFields(f);
        return;
    }
    f.Num("address", 0);
    f.Hex("address_hex", 0, 4);
    const uint64_t raw = f.Value(1);
    VersionCodeFields(f, raw, static_cast<uint16_t>(raw & ~uint64_t{kVersionMarkerBit}));
    f.Hex("id0", 2, 8);
    f.Hex("id1", 3, 8);
    f.Hex("id2", 4, 8);
}

void AddressFields(TNamer& f) {
    f.Num("address", 0);
    f.Hex("address_hex", 0, 4);
}

// "get_fw_id": build time (item 2), boot loader (item 5), flash chip and its flags (7, 8).
void FirmwareIdFields(TNamer& f) {
    f.Unused(0);
    f.Unused(1);
    f.Time("build_time", 2, kLongTimePattern);
    f.RawText("unused_3", 3);
    f.RawText("unused_4", 4);
    f.Num("boot_loader", 5);
    f.Hex("boot_loader_hex", 5, 4);
    f.Unused(6);
    f.Num("flash_chip", 7);
    f.Num("flash_flags", 8);
    if (f.Has(7))
        f.Text("flash_chip_text", FlashChipText(static_cast<uint32_t>(f.Value(7)), static_cast<uint32_t>(f.Value(8))));
}

void QD243VersionFields(TNamer& f, const TQDDataArray& a) {
    const TQD243VersionTexts t = QD243VersionTexts(a);  // version and serial come byte-swapped
    if (f.Has(0)) f.Text("version", t.version);
    f.Unused(1);
    if (f.Has(2)) f.Text("serial", t.serial);
    if (f.Has(3)) f.Text("address_hex", t.address);
    f.Unused(4);
    f.Unused(5);
}

void QD243TimeFields(TNamer& f, const TQDDataArray& a) {
    f.Unused(0);
    if (f.Size() >= 6) f.Text("time", QD243ClockText(a));
    f.Num("day_count", 1);
    f.Num("weekday", 2);
    f.Num("hours", 3);
    f.Num("minutes", 4);
    f.Num("seconds", 5);
}

void QD243ModeFields(TNamer& f) {
    f.Unused(0);
    if (!f.Has(1)) return;
    f.Num("door_config", 1);
    f.Text("door_config_text", QD243ModeText(static_cast<int64_t>(f.Value(1) & 0xFF)));
}

// ---- Clock, events, keys -----------------------------------------------------------

void TimeFields(TNamer& f) { f.Time("time", 0); }

// "get_events_info": four values (new, first shown, write position, memory;
// the ring taken as full) or five (new, oldest, write position, middle
// shown, memory). "stored" is the number of records the ring holds.
void EventsInfoFields(TNamer& f) {
    const uint64_t w = f.Value(2);
    uint64_t oldest = 0, memory = 0;
    if (f.Size() == 4) {
        f.Num("new", 0);
        f.Num("first_shown", 1);
        f.Num("write_position", 2);
        f.Num("memory", 3);
        memory = f.Value(3);
        oldest = w + 1;
    } else if (f.Size() == 5) {
        f.Num("new", 0);
        f.Num("oldest", 1);
        f.Num("write_position", 2);
        f.Num("middle_shown", 3);
        f.Num("memory", 4);
        memory = f.Value(4);
        oldest = f.Value(1);
    } else {
        for (std::size_t i = 0; i < f.Size(); ++i) f.Unused(i);
        return;
    }
    // A ring state that does not add up (positions beyond the memory) gives 0, not a wrapped number.
    uint64_t stored = 0;
    if (oldest <= w) stored = w - oldest;
    else if (memory + w >= oldest) stored = memory - oldest + w;
    f.Number("stored", std::min(stored, memory));
}

// A raw event record: time, code, the object (loop, zone, door; low nibble)
// and channel (high nibble) of item 3, the eight argument bytes, and the
// door and turnstile descriptions with the raw dump.
void EventFields(TNamer& f) {
    f.Time("time", 0);
    f.Num("code", 1);
    f.Unused(2);
    if (f.Has(3)) {
        f.Number("object", f.Value(3) & 0x0F);
        f.Number("channel", (f.Value(3) >> 4) & 0x0F);
    }
    if (f.Has(5)) f.Text("arguments_hex", Int64ToHex16((f.Value(5) << 32) | (f.Value(4) & 0xFFFFFFFF)));
    if (f.Has(0)) {
        const std::string& both = f.At(0).Text;
        const std::size_t nl = both.find('\n');
        f.Text("door_text", both.substr(0, nl));
        f.Text("turnstile_text", nl == std::string::npos ? std::string() : both.substr(nl + 1));
    }
    if (f.Has(1)) f.Text("raw_hex", f.At(1).Text);
}

void KeysCountFields(TNamer& f) {
    f.Num("count", 0);
    f.Num("capacity", 1);
}

// "get_keys_sectors": memory (in units of 64 KB), key sectors of the total, keys and events.
void KeysSectorsFields(TNamer& f) {
    if (f.Has(0)) f.Number("memory_kb", f.Value(0) * 64);
    f.Num("key_sectors", 1);
    f.Num("total_sectors", 2);
    f.Num("keys", 3);
    f.Num("key_capacity", 4);
    f.Num("events", 5);
    f.Num("event_capacity", 6);
}

// A 25-byte key record ("q dd bb bb bb bb b").
void KeyRecordFields(TNamer& f) {
    if (f.Size() != 11) {
        for (std::size_t i = 0; i < f.Size(); ++i) f.Unused(i);
        return;
    }
    f.Hex("code", 0, 16);
    f.Time("valid_from", 1);
    f.Time("valid_to", 2);
    f.Num("rights1", 3);
    f.Num("rights2", 4);
    f.Num("functions1", 5);
    f.Num("functions2", 6);
    f.Num("start_offset1", 7);
    f.Num("start_offset2", 8);
    f.Num("schedule1", 9);
    f.Num("schedule2", 10);
}

// ---- Live state --------------------------------------------------------------------

// "get_status_arm": the status byte (bit 7: unread events), then one group per loop.
void StatusArmFields(TNamer& f) {
    f.Num("status", 0);
    if (f.Has(0)) f.Number("new_events", (f.Value(0) & 0x80) ? 1 : 0);
    for (std::size_t i = 1; i < f.Size(); ++i) {
        f.DecodedText(Numbered("loop", i, "state"), i, 0);
        f.DecodedText(Numbered("loop", i, "readiness"), i, 1);
        f.DecodedText(Numbered("loop", i, "circuit"), i, 2);
        f.Text(Numbered("loop", i, "timeout"), f.At(i).Text);
        f.GroupNum(Numbered("loop", i, "state_code"), i, 0);
        f.GroupNum(Numbered("loop", i, "condition_code"), i, 1);
        f.GroupNum(Numbered("loop", i, "timeout_s"), i, 2);
    }
}

// "get_st_zones": one mode byte per zone (short forms) or one group (long forms).
void ZonesFields(TNamer& f) {
    for (std::size_t i = 0; i < f.Size(); ++i) {
        f.DecodedText(Numbered("zone", i + 1, "state"), i, 0);
        f.DecodedText(Numbered("zone", i + 1, "readiness"), i, 1);
        f.Text(Numbered("zone", i + 1, "params"), f.At(i).Text);
        f.GroupNum(Numbered("zone", i + 1, "mode_code"), i, 0);
        f.GroupNum(Numbered("zone", i + 1, "condition_code"), i, 1);
    }
}

// "get_status_doors": one group per door (mode, sensors, time-out).
void DoorsFields(TNamer& f) {
    for (std::size_t i = 0; i < f.Size(); ++i) {
        f.DecodedText(Numbered("door", i + 1, "mode"), i, 0);
        f.DecodedText(Numbered("door", i + 1, "state"), i, 1);
        f.Text(Numbered("door", i + 1, "timeout"), f.At(i).Text);
        f.GroupNum(Numbered("door", i + 1, "mode_code"), i, 0);
        f.GroupNum(Numbered("door", i + 1, "sensors"), i, 1);
        f.GroupNum(Numbered("door", i + 1, "timeout_s"), i, 2);
    }
}

// "get_reader_st": last key, its time, the "Key" button, presses, card receiver.
void ReaderStateFields(TNamer& f) {
    f.Hex("last_key", 0, 16);
    f.Time("time", 1);
    if (f.Has(2)) {
        f.Text("button", f.At(2).Text);
        f.Num("button_code", 2);
    }
    f.Num("presses", 3);
    if (f.Has(4)) {
        f.Text("card_receiver", CardReceiverText(f.Value(4)));
        f.Num("card_receiver_code", 4);
    }
    f.Unused(5);
}

// "get_adc": the raw counts and the voltages and loop resistances as the status tab shows them.
void AdcFields(TNamer& f, const TQDDataArray& a) {
    if (f.Size() < 3) {
        for (std::size_t i = 0; i < f.Size(); ++i) f.Unused(i);
        return;
    }
    const TAdcReadings adc = ConvertAdc(a);
    f.Num("reference", 0);
    f.Num("input_12v_raw", 1);
    for (std::size_t i = 2; i + 1 < f.Size(); ++i) f.Num(Numbered("loop", i - 1, "raw"), i);
    f.Num("battery_raw", f.Size() - 1);
    f.Text("supply", Trimmed(adc.supply));
    f.Text("input_12v", Trimmed(adc.input12));
    f.Text("battery", Trimmed(adc.battery));
    for (const TAdcLoop& loop : adc.loops) {
        if (loop.skip) continue;
        f.Text(Numbered("loop", static_cast<std::size_t>(loop.loop), "voltage"), Trimmed(loop.voltage));
        f.Text(Numbered("loop", static_cast<std::size_t>(loop.loop), "resistance"), Trimmed(loop.resistance));
    }
}

// ---- Settings ----------------------------------------------------------------------

void ModeFields(TNamer& f) { f.Num("mode", 0); }

void ReadersFields(TNamer& f) {
    f.Num("reader1_type", 0);
    f.Num("reader2_type", 1);
}

void CardReceiverFields(TNamer& f) {
    f.Num("loop", 0);
    f.Unused(1);
}

// "get_last_key r": the key and how it was read; the 25-byte form adds the
// time, the raw code and the channel's reader type.
void LastKeyFields(TNamer& f) {
    f.Hex("key", 0, 16);
    f.Num("d0_pulses", 1);
    f.Num("d1_pulses", 2);
    f.Num("wiegand_bits", 3);
    f.Num("result", 4);
    f.Time("time", 5);
    f.Hex("raw_code", 6, 16);
    f.Num("reader_type", 7);
}

// "get_shleif n": flags, guard type and zone, restore time, exit and entry delays.
void LoopSettingsFields(TNamer& f) {
    f.Num("flags", 0);
    if (f.Has(1)) {
        f.Number("type", f.Value(1) & 0x0F);
        f.Number("zone", (f.Value(1) >> 4) & 0x0F);
    }
    f.Num("restore_s", 2);
    f.Num("exit_delay_s", 3);
    f.Num("entry_delay_s", 4);
}

// "get_ETH_settings": the MAC from items 1 (bytes 1..4) and 0 (bytes 5, 6),
// the addresses, the port and the flags with the module they report.
void EthernetFields(TNamer& f) {
    if (f.Has(1)) {
        const uint64_t hi = f.Value(1), lo = f.Value(0);
        f.Text("mac", Fmt("%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", static_cast<unsigned>((hi >> 24) & 0xFF),
                          static_cast<unsigned>((hi >> 16) & 0xFF), static_cast<unsigned>((hi >> 8) & 0xFF),
                          static_cast<unsigned>(hi & 0xFF), static_cast<unsigned>((lo >> 8) & 0xFF),
                          static_cast<unsigned>(lo & 0xFF)));
    }
    f.Ip("ip", 2);
    f.Ip("mask", 3);
    f.Ip("gateway", 4);
    f.Ip("group_ip", 5);
    f.Num("port", 6);
    f.Num("flags", 7);
    if (!f.Has(7)) return;
    const uint64_t flags = f.Value(7);
    std::string module;
    if (flags & 0x08) module = (flags & 0x10) ? ((flags & 0x40) ? "WIZ850io" : "WIZ820io") : "НЕ РАБОТАЕТ";
    f.Text("module", module);
}

// ---- The table ---------------------------------------------------------------------

using TNameFn = void (*)(TNamer& f, const TQDDataArray& a);

struct TFieldRow {
    std::string_view cmd;
    TNameFn name;
};

template <void (*Fn)(TNamer&)>
void Simple(TNamer& f, const TQDDataArray&) {
    Fn(f);
}

constexpr TFieldRow kFieldTable[] = {
    {"get_time", Simple<TimeFields>},
    {"get_version", Simple<VersionFields>},
    {"get_version2", Simple<Version2Fields>},
    {"get_version2_by_serial", Simple<Version2Fields>},
    {"get_version2_by_devid", Simple<Version2Fields>},
    {"set_a485", Simple<AddressFields>},
    {"set_a485_by_serial", Simple<AddressFields>},
    {"set_a485_by_devid", Simple<AddressFields>},
    {"get_fw_id", Simple<FirmwareIdFields>},
    {"get_events_info", Simple<EventsInfoFields>},
    {"get_event_raw", Simple<EventFields>},
    {"del_event_get_raw", Simple<EventFields>},
    {"get_event_raw_idx", Simple<EventFields>},
    {"get_keys_count", Simple<KeysCountFields>},
    {"get_keys_sectors", Simple<KeysSectorsFields>},
    {"read_key_first", Simple<KeyRecordFields>},
    {"read_key_next", Simple<KeyRecordFields>},
    {"get_status_arm", Simple<StatusArmFields>},
    {"get_st_zones", Simple<ZonesFields>},
    {"get_status_doors", Simple<DoorsFields>},
    {"get_reader_st", Simple<ReaderStateFields>},
    {"get_adc", AdcFields},
    {"get_mode", Simple<ModeFields>},
    {"get_readers", Simple<ReadersFields>},
    {"get_cr_settings", Simple<CardReceiverFields>},
    {"get_last_key", Simple<LastKeyFields>},
    {"get_shleif", Simple<LoopSettingsFields>},
    {"get_ETH_settings", Simple<EthernetFields>},
    {"QD243_get_version", QD243VersionFields},
    {"QD243_search", QD243VersionFields},
    {"QD243_get_time", QD243TimeFields},
    {"QD243_get_mode", Simple<QD243ModeFields>},
};

}  // namespace

std::optional<TAnswerFields> NameAnswerFields(std::string_view cmdName, const TQDDataArray& answer) {
    if (answer.empty()) return std::nullopt;
    for (const TFieldRow& row : kFieldTable) {
        if (row.cmd != cmdName) continue;
        TNamer namer(answer);
        row.name(namer, answer);
        return namer.Take();
    }
    return std::nullopt;
}

std::vector<std::string_view> NamedCommands() {
    std::vector<std::string_view> out;
    for (const TFieldRow& row : kFieldTable) out.push_back(row.cmd);
    return out;
}

const TAnswerField* FindField(const TAnswerFields& fields, std::string_view name) {
    for (const TAnswerField& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace qd
