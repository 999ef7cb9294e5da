/*
 * Converts settings snapshots to and from the JSON settings file, and reads and writes that file.
 * Saving runs SnapshotToJson, then Dump, then an atomic write. Loading runs a size-limited read,
 * then ParseJson, then SnapshotFromJson. SnapshotFromJson checks format and version and parses the
 * model code before any group, since CheckRecord needs that code; it then rebuilds each record
 * from its hex bytes. Decoded fields are written for reading only; on load they are checked
 * against the bytes, never used as values.
 */
#include "backup/settings_file.h"

#include <cstdio>

#include "base/atomic_file.h"
#include "device/qd_model.h"

namespace qd::backup {

// Linear search by key; returns the first match, or nullptr if there is none.
const TRecordData* TGroupData::Find(std::string_view key) const {
    for (const auto& r : records)
        if (r.spec.key == key) return &r;
    return nullptr;
}

// Returns the first group with that id, or nullptr.
const TGroupData* TSnapshot::Find(TGroupId id) const {
    for (const auto& g : groups)
        if (g.id == id) return &g;
    return nullptr;
}

TGroupData* TSnapshot::Find(TGroupId id) {
    for (auto& g : groups)
        if (g.id == id) return &g;
    return nullptr;
}

// A snapshot is complete when no group carries a read error; an empty snapshot counts as complete.
bool TSnapshot::Complete() const {
    for (const auto& g : groups)
        if (!g.error.empty()) return false;
    return true;
}

std::string ModelCodeText(uint16_t code) {
    char buf[8];
    // Precision 4 zero-pads to at least four uppercase hex digits, e.g. 0x1A gives "001A". A
    // 16-bit value never needs more digits, so the buffer with its terminator always suffices.
    std::snprintf(buf, sizeof buf, "%.4X", static_cast<unsigned>(code));
    return buf;
}

namespace {

TJson FieldJson(const TField& f) { return f.IsText() ? TJson::Str(f.text) : TJson::Int(f.value); }

// Builds the location prefix of load errors; an empty record name leaves out the record part.
std::string Where(std::string_view group, std::string_view record) {
    std::string s = "группа \"";
    s += group;
    s += "\"";
    if (!record.empty()) {
        s += ", запись \"";
        s += record;
        s += "\"";
    }
    return s;
}

}  // namespace

TJson SnapshotToJson(const TSnapshot& s) {
    TJson doc = TJson::Object();
    doc.Set("format", TJson::Str(std::string(kFileFormat)));
    doc.Set("version", TJson::Int(kFileVersion));
    TJson c = TJson::Object();
    c.Set("model_code", TJson::Str(ModelCodeText(s.controller.code)));
    c.Set("model", TJson::Str(std::string(ModelName(s.controller.code))));
    // The revision is the low byte of the model code, e.g. 0x0A12 gives 18.
    c.Set("revision", TJson::Int(s.controller.code & 0xFF));
    // A negative serial is written as JSON null.
    c.Set("serial", s.controller.serial >= 0 ? TJson::Int(s.controller.serial) : TJson());
    char addr[8];
    // Masking to 16 bits keeps the text within four digits and the buffer.
    std::snprintf(addr, sizeof addr, "%.4X", static_cast<unsigned>(s.controller.address & 0xFFFF));
    c.Set("address", TJson::Str(addr));
    c.Set("read_at", TJson::Str(s.controller.readAt));
    doc.Set("controller", std::move(c));
    doc.Set("complete", TJson::Bool(s.Complete()));
    // Groups are keyed by group key in the snapshot's own order. A group with a read error gets
    // only its title and error.
    TJson groups = TJson::Object();
    for (const auto& g : s.groups) {
        const TGroupInfo& info = GroupInfo(g.id);
        TJson gj = TJson::Object();
        gj.Set("title", TJson::Str(std::string(info.title)));
        if (!g.error.empty()) {
            gj.Set("error", TJson::Str(g.error));
        } else {
            TJson records = TJson::Object();
            for (const auto& r : g.records) {
                TJson rj = TJson::Object();
                // hex holds the bytes that a load uses; fields is a decoded copy for reading.
                rj.Set("hex", TJson::Str(BytesToHex(r.raw)));
                TJson fields = TJson::Object();
                for (const auto& f : RecordFields(r.spec.kind, r.raw)) fields.Set(f.name, FieldJson(f));
                rj.Set("fields", std::move(fields));
                records.Set(r.spec.key, std::move(rj));
            }
            gj.Set("records", std::move(records));
        }
        groups.Set(std::string(info.key), std::move(gj));
    }
    doc.Set("groups", std::move(groups));
    return doc;
}

// The pretty form keeps saved files readable and their key order stable.
std::string SnapshotToText(const TSnapshot& s) { return SnapshotToJson(s).Dump(); }

std::optional<TSnapshot> SnapshotFromJson(const TJson& doc, std::string& error) {
    if (!doc.IsObject()) {
        error = "это не файл настроек: ожидался объект JSON";
        return std::nullopt;
    }
    // Checks run in a fixed order: format, version, controller, then groups. The first failure
    // ends the load with its own message.
    const TJson* format = doc.Find("format");
    if (!format || !format->IsString() || format->AsString() != kFileFormat) {
        error = "это не файл настроек ZelvarProg (нет \"format\": \"zelvarprog-settings\")";
        return std::nullopt;
    }
    const TJson* version = doc.Find("version");
    if (!version || !version->IsInt() || version->AsInt() < 1) {
        error = "в файле настроек нет версии формата";
        return std::nullopt;
    }
    // Newer formats are refused outright; any version from 1 up to kFileVersion is read.
    if (version->AsInt() > kFileVersion) {
        error = "файл настроек записан более новой версией программы (формат ";
        error += std::to_string(version->AsInt());
        error += ", эта версия читает до ";
        error += std::to_string(kFileVersion);
        error += "); обновите программу";
        return std::nullopt;
    }
    TSnapshot s;
    const TJson* c = doc.Find("controller");
    const TJson* code = c && c->IsObject() ? c->Find("model_code") : nullptr;
    bool codeOk = code && code->IsString() && code->AsString().size() == 4;
    uint16_t value = 0;
    if (codeOk) {
        // Each character shifts in one hex digit, in either case, e.g. "0a1F" gives 0x0A1F. Any
        // other character rejects the code.
        for (char ch : code->AsString()) {
            value = static_cast<uint16_t>(value << 4);
            if (ch >= '0' && ch <= '9') value = static_cast<uint16_t>(value | (ch - '0'));
            else if (ch >= 'A' && ch <= 'F') value = static_cast<uint16_t>(value | (ch - 'A' + 10));
            else if (ch >= 'a' && ch <= 'f') value = static_cast<uint16_t>(value | (ch - 'a' + 10));
            else codeOk = false;
        }
    }
    // A code of zero is treated the same as a missing one.
    if (!codeOk || value == 0) {
        error = "в файле настроек нет кода модели контроллера (\"controller\".\"model_code\", 4 шестнадцатеричные цифры)";
        return std::nullopt;
    }
    // Clears the version marker bit, so CheckRecord below sees the code without it.
    s.controller.code = static_cast<uint16_t>(value & ~kVersionMarkerBit);
    // Serial, address and read time are optional; a missing or mistyped one leaves the default.
    if (const TJson* serial = c->Find("serial"); serial && serial->IsInt()) s.controller.serial = static_cast<int>(serial->AsInt());
    if (const TJson* addr = c->Find("address"); addr && addr->IsString()) {
        try {
            const int64_t a = HexToInt64(addr->AsString());
            // Out-of-range addresses and a ConvertError are both ignored rather than failing the
            // load.
            if (a >= 0 && a <= 0xFFFF) s.controller.address = static_cast<int>(a);
        } catch (const ConvertError&) {
        }
    }
    if (const TJson* at = c->Find("read_at"); at && at->IsString()) s.controller.readAt = at->AsString();

    const TJson* groups = doc.Find("groups");
    if (!groups || !groups->IsObject()) {
        error = "в файле настроек нет групп (\"groups\")";
        return std::nullopt;
    }
    // Groups are looked up by the known keys, so unknown group keys in the file are ignored. A
    // missing group is simply absent from the snapshot.
    for (const TGroupInfo& info : AllGroups()) {
        const TJson* gj = groups->Find(info.key);
        if (!gj) continue;
        if (!gj->IsObject()) {
            error = Where(info.key, {}) + ": ожидался объект";
            return std::nullopt;
        }
        TGroupData g;
        g.id = info.id;
        // A non-empty error makes this an unread group, and its records are not read.
        if (const TJson* e = gj->Find("error"); e && e->IsString() && !e->AsString().empty()) {
            g.error = e->AsString();
            s.groups.push_back(std::move(g));
            continue;
        }
        const TJson* records = gj->Find("records");
        if (!records || !records->IsObject()) {
            error = Where(info.key, {}) + ": нет записей (\"records\")";
            return std::nullopt;
        }
        // Each record key must be known for its group; one unknown key rejects the whole file.
        for (const auto& [key, rj] : records->Members()) {
            auto spec = RecordFromKey(info.id, key);
            if (!spec) {
                error = Where(info.key, key) + ": такой записи в группе нет";
                return std::nullopt;
            }
            const TJson* hex = rj.IsObject() ? rj.Find("hex") : nullptr;
            if (!hex || !hex->IsString()) {
                error = Where(info.key, key) + ": нет байтов записи (\"hex\")";
                return std::nullopt;
            }
            TRecordData r{*spec, {}};
            try {
                r.raw = HexToBytes(hex->AsString());
            } catch (const ConvertError&) {
                error = Where(info.key, key) + ": \"hex\" не шестнадцатеричные байты: " + QuoteForMessage(hex->AsString());
                return std::nullopt;
            }
            // Checks the bytes against the model code parsed above, not against any connected
            // controller.
            if (std::string why = CheckRecord(*spec, r.raw, s.controller.code); !why.empty()) {
                error = Where(info.key, key) + ": " + why;
                return std::nullopt;
            }
            // Fields are for reading; the bytes are what is sent. A field
            // that says something else than the bytes was edited by hand:
            // refuse it rather than guess which of the two is meant.
            if (const TJson* fields = rj.Find("fields"); fields && fields->IsObject()) {
                // Only decoded fields present in the file are compared, and extra names in the
                // file are ignored. A value of the wrong JSON type counts as a mismatch.
                for (const TField& f : RecordFields(spec->kind, r.raw)) {
                    const TJson* fv = fields->Find(f.name);
                    if (!fv) continue;
                    const bool same = f.IsText() ? (fv->IsString() && fv->AsString() == f.text)
                                                 : (fv->IsInt() && fv->AsInt() == f.value);
                    if (!same) {
                        error = Where(info.key, key) + ": поле \"" + f.name + "\" не совпадает с байтами записи (";
                        error += f.IsText() ? f.text : std::to_string(f.value);
                        error += " по \"hex\"); исправьте \"hex\" или удалите поле";
                        return std::nullopt;
                    }
                }
            }
            g.records.push_back(std::move(r));
        }
        s.groups.push_back(std::move(g));
    }
    return s;
}

std::optional<TSnapshot> SnapshotFromText(std::string_view text, std::string& error) {
    // Uses the same byte cap as the file read, with a nesting depth of 32.
    auto doc = ParseJson(text, error, {kMaxFileBytes, 32});
    if (!doc) return std::nullopt;
    return SnapshotFromJson(*doc, error);
}

bool SaveSnapshot(const std::string& path, const TSnapshot& s, std::string& error) {
    return WriteFileAtomically(path, SnapshotToText(s), error);
}

std::optional<TSnapshot> LoadSnapshot(const std::string& path, std::string& error) {
    std::string text;
    // Read errors arrive as ReadFileLimited sets them; parse errors below get the path prepended.
    if (!ReadFileLimited(path, kMaxFileBytes, text, error)) return std::nullopt;
    std::string why;
    auto s = SnapshotFromText(text, why);
    if (!s) {
        error = path + ": " + why;
        return std::nullopt;
    }
    return s;
}

}  // namespace qd::backup
