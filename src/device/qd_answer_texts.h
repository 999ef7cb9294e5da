// The decoders that run after an answer's format decoding: event commands get
// their door and turnstile texts, status commands the Texts of their values.
// The query engine calls this through its decode hook; the command-line tool
// calls it directly.
#pragma once

#include <string>
#include <string_view>

#include "protocol/qd_com.h"
#include "protocol/qd_data.h"

namespace qd {

void ApplyAnswerDecoders(std::string_view cmdName, const TAnswerBuffer& answer,
                         TQDDataArray& values, const TLogFn& debugLog);

// The event part on its own: Text of value 0 = the door and turnstile lines,
// Text of value 1 = the raw dump; a record shorter than 6 bytes gives no
// values. A decoder that throws leaves "Exception in decode event!" and a
// debug-log line. `decode` is DecodeEvent unless a caller substitutes it.
using TEventDecoder = std::string (*)(std::string_view raw);
void ApplyEventTexts(std::string_view payload, TQDDataArray& values, const TLogFn& debugLog,
                     TEventDecoder decode = nullptr);

}  // namespace qd
