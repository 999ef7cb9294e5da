/*
 * Compares two settings snapshots and renders the result as text or as JSON. DiffSnapshots walks
 * groups in AllGroups order. For groups readable on both sides, it walks records in left order,
 * then appends records found only on the right. Records are compared through SettingBytes; a
 * differing record is broken down into named fields with RecordFields. DiffText and DiffJson only
 * read the resulting TDiff, and both skip records in the Same state.
 */
#include "backup/settings_diff.h"

namespace qd::backup {

namespace {

// Turns both text and integer fields into strings so the two sides compare and print alike; a
// value of 42 becomes "42".
std::string FieldText(const TField& f) { return f.IsText() ? f.text : std::to_string(f.value); }

// Names left out of field comparison by IsSettingField. Matching is exact, and any name not listed
// counts as a setting.
constexpr std::string_view kNotSettings[] = {"mac",  "lock_jumper",   "module_works", "module_wiz850io", "memory_kb",
                                             "total_sectors", "keys", "key_capacity", "events", "event_capacity"};

}  // namespace

// Only the name decides; the kind is not consulted, so a listed name is skipped in every record
// kind.
bool IsSettingField(TRecordKind, std::string_view name) {
    for (auto n : kNotSettings)
        if (n == name) return false;
    return true;
}

// Compares only what SettingBytes yields for each record, so raw bytes that differ elsewhere still
// count as the same settings.
bool SameSettings(const TRecordData& a, const TRecordData& b) {
    return SettingBytes(a.spec.kind, a.raw) == SettingBytes(b.spec.kind, b.raw);
}

// A group with a missing or unread side holds no records, so Differing is zero there; the missing
// texts alone make it unequal.
bool TGroupDiff::Equal() const { return leftMissing.empty() && rightMissing.empty() && Differing() == 0; }

// For a group with three records, one Differs and one OnlyRight, this returns 2.
int TGroupDiff::Differing() const {
    int n = 0;
    for (const auto& r : records) n += r.state != TRecordDiff::State::Same;
    return n;
}

bool TDiff::Equal() const {
    for (const auto& g : groups)
        if (!g.Equal()) return false;
    return true;
}

TDiff DiffSnapshots(const TSnapshot& left, const TSnapshot& right) {
    TDiff d;
    for (const TGroupInfo& info : AllGroups()) {
        const TGroupData* l = left.Find(info.id);
        const TGroupData* r = right.Find(info.id);
        // A group absent from both snapshots produces no entry, so TDiff holds only groups seen on
        // at least one side.
        if (!l && !r) continue;
        TGroupDiff g;
        g.id = info.id;
        // An absent side gets a fixed marker text and an unread side gets its read error; either
        // one skips the record comparison below.
        if (!l) g.leftMissing = "нет";
        else if (!l->error.empty()) g.leftMissing = l->error;
        if (!r) g.rightMissing = "нет";
        else if (!r->error.empty()) g.rightMissing = r->error;
        if (g.leftMissing.empty() && g.rightMissing.empty()) {
            for (const auto& lr : l->records) {
                TRecordDiff rd;
                rd.key = lr.spec.key;
                const TRecordData* rr = r->Find(lr.spec.key);
                if (!rr) {
                    rd.state = TRecordDiff::State::OnlyLeft;
                } else if (!SameSettings(lr, *rr)) {
                    rd.state = TRecordDiff::State::Differs;
                    const auto lf = RecordFields(lr.spec.kind, lr.raw);
                    const auto rf = RecordFields(rr->spec.kind, rr->raw);
                    for (const auto& f : lf) {
                        if (!IsSettingField(lr.spec.kind, f.name)) continue;
                        std::string other = "—";
                        // There is no break here, so the last right field with that name wins. A
                        // name absent on the right keeps the dash and shows as changed.
                        for (const auto& x : rf)
                            if (x.name == f.name) other = FieldText(x);
                        if (other != FieldText(f)) rd.fields.push_back({f.name, FieldText(f), other});
                    }
                    if (rd.fields.empty())  // differing bytes no field names (e.g. a short output record)
                        rd.fields.push_back({"hex", BytesToHex(lr.raw), BytesToHex(rr->raw)});
                }
                g.records.push_back(std::move(rd));
            }
            // Records only on the right follow all left records, in right order, with no field
            // list.
            for (const auto& rr : r->records)
                if (!l->Find(rr.spec.key)) g.records.push_back({rr.spec.key, TRecordDiff::State::OnlyRight, {}});
        }
        d.groups.push_back(std::move(g));
    }
    return d;
}

// Each group gives one header line. It then shows why it could not be compared, a single equal
// marker, or a count followed by one indented line per differing field or one-sided record.
std::string DiffText(const TDiff& d, const std::string& leftName, const std::string& rightName) {
    std::string out;
    for (const auto& g : d.groups) {
        const TGroupInfo& info = GroupInfo(g.id);
        out += info.title;
        out += " (";
        out += info.key;
        out += "): ";
        if (!g.leftMissing.empty() || !g.rightMissing.empty()) {
            out += "не сравнить:";
            if (!g.leftMissing.empty()) out += " " + leftName + " — " + g.leftMissing + ";";
            if (!g.rightMissing.empty()) out += " " + rightName + " — " + g.rightMissing + ";";
            out += '\n';
            continue;
        }
        if (g.Equal()) {
            out += "совпадает\n";
            continue;
        }
        out += "различий: ";
        out += std::to_string(g.Differing());
        out += '\n';
        for (const auto& r : g.records) {
            switch (r.state) {
                case TRecordDiff::State::Same: break;
                case TRecordDiff::State::OnlyLeft:
                    out += "  " + r.key + ": " + leftName + " — есть, " + rightName + " — нет\n";
                    break;
                case TRecordDiff::State::OnlyRight:
                    out += "  " + r.key + ": " + leftName + " — нет, " + rightName + " — есть\n";
                    break;
                case TRecordDiff::State::Differs:
                    for (const auto& f : r.fields)
                        out += "  " + r.key + "." + f.field + ": " + leftName + " " + f.left + ", " + rightName + " " +
                               f.right + "\n";
                    break;
            }
        }
    }
    return out;
}

// Member order follows the Set calls, so the output is stable. Records list only the non-Same
// entries.
TJson DiffJson(const TDiff& d) {
    TJson out = TJson::Object();
    out.Set("equal", TJson::Bool(d.Equal()));
    TJson groups = TJson::Array();
    for (const auto& g : d.groups) {
        TJson gj = TJson::Object();
        gj.Set("group", TJson::Str(std::string(GroupInfo(g.id).key)));
        gj.Set("equal", TJson::Bool(g.Equal()));
        if (!g.leftMissing.empty()) gj.Set("left_missing", TJson::Str(g.leftMissing));
        if (!g.rightMissing.empty()) gj.Set("right_missing", TJson::Str(g.rightMissing));
        TJson records = TJson::Array();
        for (const auto& r : g.records) {
            if (r.state == TRecordDiff::State::Same) continue;
            TJson rj = TJson::Object();
            rj.Set("record", TJson::Str(r.key));
            rj.Set("state", TJson::Str(r.state == TRecordDiff::State::Differs   ? "differs"
                                       : r.state == TRecordDiff::State::OnlyLeft ? "only_left"
                                                                                 : "only_right"));
            TJson fields = TJson::Array();
            for (const auto& f : r.fields) {
                TJson fj = TJson::Object();
                fj.Set("field", TJson::Str(f.field));
                fj.Set("left", TJson::Str(f.left));
                fj.Set("right", TJson::Str(f.right));
                fields.Push(std::move(fj));
            }
            // One-sided records have no fields, so they get no fields member.
            if (!r.fields.empty()) rj.Set("fields", std::move(fields));
            records.Push(std::move(rj));
        }
        // A group unequal only because a side is missing still gets records, as an empty array.
        if (!g.Equal()) gj.Set("records", std::move(records));
        groups.Push(std::move(gj));
    }
    out.Set("groups", std::move(groups));
    return out;
}

}  // namespace qd::backup
