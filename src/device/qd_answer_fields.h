// Names for the items of an answer.
//
// A decoded answer is a positional list of values; what each value means is
// written down where the program uses it (the status tab, the events tab, the
// settings pages). This table gathers those meanings per command, so that a
// script can read "time" or "memory" instead of counting positions, and gives
// the value in the form the window shows (a device time as
// "DD-MM-YY HH:MM:SS" next to its raw number, a version code in hexadecimal,
// a state as its text).
//
// Names are snake_case English. Items the controller sends but nobody
// interprets are named "unused_N" (N the item's position). Repeated groups
// (loops, zones, doors) carry their 1-based number in the name: "loop3_state".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/qd_data.h"

namespace qd {

struct TAnswerField {
    std::string name;
    bool isText = false;
    uint64_t number = 0;  // when !isText
    std::string text;     // when isText: UTF-8 as the window shows it, or raw bytes of a text field
};
using TAnswerFields = std::vector<TAnswerField>;

// The named fields of an answer to `cmdName` (a request name, without the
// "!" of a background poll). Nothing when the command has no table entry or
// the answer has no values: the caller then keeps the positional form.
std::optional<TAnswerFields> NameAnswerFields(std::string_view cmdName, const TQDDataArray& answer);

// The commands the table names, in table order.
std::vector<std::string_view> NamedCommands();

// The value of a named field, for callers that pick a few (nothing when absent).
const TAnswerField* FindField(const TAnswerFields& fields, std::string_view name);

}  // namespace qd
