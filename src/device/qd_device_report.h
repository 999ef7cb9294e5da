// What the status tab shows, as named fields: the controller's identity,
// clock, firmware and voltages (the top of the tab), and one row per loop,
// zone, door and reader (its grids). Built from the answers of the status
// chain with the same decoders and the same answer names as everywhere else,
// so a report and the window never disagree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/qd_answer_fields.h"
#include "protocol/qd_data.h"

namespace qd {

// One answer of the chain: the command, its arguments (the reader number of
// "get_reader_st") and its decoded values.
struct TReportAnswer {
    std::string cmd;
    TQDDataArray args;
    TQDDataArray answer;
};

// The model a "get_version" answer names: an 8-byte answer is the alarm-only
// model whatever its code says; the marker bit is cleared. 0 when unknown.
uint16_t ModelCodeOfVersion(const TQDDataArray& versionAnswer);

// The top of the status tab: identification, version texts, build time,
// voltages, clock and the new-events flag; for a QD2.43 its own answers.
TAnswerFields BuildInfoReport(const std::vector<TReportAnswer>& answers);

struct TReportRow {
    int number = 0;  // 1-based loop, zone, door or reader number
    TAnswerFields fields;
};

struct TStatusReport {
    TAnswerFields controller;  // the status byte and the new-events flag
    std::vector<TReportRow> loops, zones, doors, readers;
};

// The grids of the status tab. Loops: as many as the model has (every group
// the controller sends when the model is unknown), each with its voltage and
// resistance from "get_adc"; zones and doors: every one the controller
// reports; readers: one row per "get_reader_st" answer.
TStatusReport BuildStatusReport(const std::vector<TReportAnswer>& answers, uint16_t modelCode);

}  // namespace qd
