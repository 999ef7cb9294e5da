/*
 * Assembles the status-tab report by naming each answer's values through NameAnswerFields and then
 * copying chosen names into the output. BuildInfoReport builds the flat top section and takes a
 * separate branch when a QD243 version answer is present. BuildStatusReport splits prefixed names
 * such as loop3_state into numbered rows, attaches ADC readings to existing loop rows and gathers
 * one row per reader answer. Missing answers or fields are skipped, so a partial chain still
 * yields a report.
 */
#include "device/qd_device_report.h"

#include <algorithm>
#include <map>

#include "device/qd_model.h"

namespace qd {

namespace {

// Returns the first answer for the command that has values; empty answers are passed over, so a
// later, filled answer of the same command is used instead.
const TReportAnswer* Find(const std::vector<TReportAnswer>& answers, std::string_view cmd) {
    for (const TReportAnswer& a : answers)
        if (a.cmd == cmd && !a.answer.empty()) return &a;
    return nullptr;
}

TAnswerFields FieldsOf(const TReportAnswer* a) {
    if (!a) return {};
    // An answer without a table entry contributes no fields rather than failing, so Pick and
    // SplitRows simply find nothing.
    return NameAnswerFields(a->cmd, a->answer).value_or(TAnswerFields{});
}

// Copies the named fields, those present, in the order given.
void Pick(TAnswerFields& out, const TAnswerFields& from, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (const TAnswerField* f = FindField(from, name)) out.push_back(*f);
}

void AddText(TAnswerFields& out, std::string_view name, std::string text) {
    out.push_back({std::string(name), true, 0, std::move(text)});
}

// Splits "<kind><n>_<name>" fields into rows by n, the prefix dropped.
void SplitRows(const TAnswerFields& fields, std::string_view kind, std::map<int, TAnswerFields>& rows) {
    for (const TAnswerField& f : fields) {
        if (f.name.compare(0, kind.size(), kind) != 0) continue;
        const std::size_t underscore = f.name.find('_', kind.size());
        // The number must be one to three characters between the prefix and the first underscore
        // after it. "door12_state" gives row 12 with the field "state", while "loop_state" and
        // names with no underscore are skipped. The length limit keeps stoi far from int overflow.
        if (underscore == std::string::npos || underscore == kind.size() || underscore - kind.size() > 3) continue;
        const std::string digits = f.name.substr(kind.size(), underscore - kind.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const int n = std::stoi(digits);
        TAnswerField field = f;
        field.name = f.name.substr(underscore + 1);
        rows[n].push_back(std::move(field));
    }
}

std::vector<TReportRow> Rows(std::map<int, TAnswerFields>& rows, int limit) {
    std::vector<TReportRow> out;
    for (auto& [n, fields] : rows) {
        // rows is a std::map ordered by number, so the first number above limit ends the loop; a
        // limit of 0 or less keeps every row. Fields are moved out, which leaves the map's vectors
        // valid but unspecified.
        if (limit > 0 && n > limit) break;
        out.push_back({n, std::move(fields)});
    }
    return out;
}

}  // namespace

// A four-value answer means the alarm-only model whatever its code, and fewer than two values give
// 0. Otherwise the code is value 1 with bit 15 cleared: 0x8123 gives 0x0123.
uint16_t ModelCodeOfVersion(const TQDDataArray& versionAnswer) {
    if (versionAnswer.size() == 4) return kCodeAlarmOnly;
    if (versionAnswer.size() < 2) return 0;
    return static_cast<uint16_t>(versionAnswer[1].Value & 0x7FFF);
}

TAnswerFields BuildInfoReport(const std::vector<TReportAnswer>& answers) {
    TAnswerFields out;
    // A QD243 version answer selects that model's own commands, and the general answers are not
    // read in this branch.
    if (const TReportAnswer* v = Find(answers, "QD243_get_version")) {
        Pick(out, FieldsOf(Find(answers, "QD243_get_time")), {"time"});
        Pick(out, FieldsOf(v), {"address_hex", "serial", "version"});
        AddText(out, "model", std::string(ModelName(kCodeQD243)));
        Pick(out, FieldsOf(Find(answers, "QD243_get_mode")), {"door_config", "door_config_text"});
        return out;
    }
    Pick(out, FieldsOf(Find(answers, "get_time")), {"time", "time_raw"});
    if (const TReportAnswer* v = Find(answers, "get_version")) {
        const TAnswerFields version = FieldsOf(v);
        Pick(out, version, {"address", "address_hex", "version", "version_code", "revision", "marker", "model"});
        Pick(out, version, {"serial"});
        // The serial panel text is only built when the answer has at least five values.
        if (v->answer.size() >= 5) AddText(out, "serial_text", SerialPanelText(v->answer));
        const uint16_t code = ModelCodeOfVersion(v->answer);
        // The low byte of value 5 is used when there are six or more values; otherwise -1 is
        // passed to DoorConfigText and the raw door_config field is not copied.
        const int doorConfig = v->answer.size() >= 6 ? static_cast<int>(v->answer[5].Value & 0xFF) : -1;
        if (doorConfig >= 0) Pick(out, version, {"door_config"});
        if (auto text = DoorConfigText(doorConfig, code)) AddText(out, "door_config_text", *text);
    }
    if (const TReportAnswer* fw = Find(answers, "get_fw_id")) {
        Pick(out, FieldsOf(fw), {"build_time", "build_time_raw", "boot_loader_hex", "flash_chip_text"});
    }
    if (const TReportAnswer* arm = Find(answers, "get_status_arm")) {
        Pick(out, FieldsOf(arm), {"new_events"});
        AddText(out, "new_events_text",
                (arm->answer[0].Value & 0x80) ? "Есть новые события" : "Нет новых событий");
    }
    Pick(out, FieldsOf(Find(answers, "get_adc")), {"input_12v", "supply", "battery"});
    return out;
}

TStatusReport BuildStatusReport(const std::vector<TReportAnswer>& answers, uint16_t modelCode) {
    TStatusReport r;
    // The model's loop count caps the loop rows; Rows treats 0 or less as no cap.
    const int loops = ModelCapsFor(modelCode, cap_Loops);
    std::map<int, TAnswerFields> loopRows, zoneRows, doorRows;
    if (const TReportAnswer* arm = Find(answers, "get_status_arm")) {
        const TAnswerFields fields = FieldsOf(arm);
        Pick(r.controller, fields, {"status", "new_events"});
        SplitRows(fields, "loop", loopRows);
    }
    // Voltages only for loops the status answer has a row for.
    if (const TReportAnswer* adc = Find(answers, "get_adc")) {
        std::map<int, TAnswerFields> adcRows;
        SplitRows(FieldsOf(adc), "loop", adcRows);
        for (auto& [n, fields] : adcRows) {
            auto row = loopRows.find(n);
            if (row == loopRows.end()) continue;
            // The ADC fields are appended after the status fields of the same loop, so each loop
            // row reads status first, then voltage, resistance and raw.
            Pick(row->second, fields, {"voltage", "resistance", "raw"});
        }
    }
    SplitRows(FieldsOf(Find(answers, "get_st_zones")), "zone", zoneRows);
    SplitRows(FieldsOf(Find(answers, "get_status_doors")), "door", doorRows);
    r.loops = Rows(loopRows, loops);
    r.zones = Rows(zoneRows, 0);
    r.doors = Rows(doorRows, 0);
    // A reader answer carries its number in its first argument. A later answer for the same reader
    // replaces the earlier fields, and answers without arguments or values are skipped.
    for (const TReportAnswer& a : answers) {
        if (a.cmd != "get_reader_st" || a.answer.empty() || a.args.empty()) continue;
        const auto n = static_cast<int>(a.args[0].Value);
        auto row = std::find_if(r.readers.begin(), r.readers.end(), [&](const TReportRow& x) { return x.number == n; });
        if (row == r.readers.end()) row = r.readers.insert(r.readers.end(), TReportRow{n, {}});
        row->fields = FieldsOf(&a);
    }
    // Readers keep the chain's order until this sort, so the rows come out by reader number.
    std::sort(r.readers.begin(), r.readers.end(),
              [](const TReportRow& x, const TReportRow& y) { return x.number < y.number; });
    return r;
}

}  // namespace qd
