// The decoders that run after an answer's format decoding: event commands get
// their door and turnstile texts, status commands the Texts of their values.
// The query engine calls this through its decode hook; the command-line tool
// calls it directly.
#pragma once

#include <string_view>

#include "protocol/qd_com.h"
#include "protocol/qd_data.h"

namespace qd {

void ApplyAnswerDecoders(std::string_view cmdName, const TAnswerBuffer& answer,
                         TQDDataArray& values, const TLogFn& debugLog);

}  // namespace qd
