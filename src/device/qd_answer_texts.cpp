/*
 * Adds readable Texts to the values of a decoded answer, choosing the decoder by command name. Raw
 * event records get a door line and a turnstile line in value 0 and a hex dump in value 1.
 * Text-format event commands get only a fixed notice and the dump. Status commands pass their
 * values through the matching state decoder. ApplyAnswerDecoders reads the payload once and
 * dispatches; ApplyEventTexts can also be called alone, with a substitute decoder.
 */
#include "device/qd_answer_texts.h"

#include <exception>

#include "device/qd_event.h"
#include "device/qd_fmt.h"
#include "device/qd_status.h"

namespace qd {

namespace {

bool IsRawEventCommand(std::string_view name) {
    return name == "get_event_raw" || name == "del_event_get_raw" || name == "get_event_raw_idx";
}

// Records in the controller's own text format carry no raw layout to decode.
bool IsTextEventCommand(std::string_view name) { return name == "get_event" || name == "del_event_get"; }

}  // namespace

void ApplyEventTexts(std::string_view payload, TQDDataArray& values, const TLogFn& debugLog,
                     TEventDecoder decode) {
    // A record below the minimum gives an empty array rather than partial texts; this also keeps
    // the read of byte 4 in the catch block in range.
    if (payload.size() < kEventRecordMin) {
        values.clear();
        return;
    }
    if (!decode) decode = DecodeEvent;
    // Values 0 and 1 always receive texts, so the array is grown when format decoding produced
    // fewer.
    if (values.size() < 2) values.resize(2);
    try {
        values[0].Text = decode(payload);
    } catch (...) {
        // Byte 4 is the event code, the same byte DecodeEvent looks up; the log shows it in
        // decimal and hex.
        const unsigned code = static_cast<uint8_t>(payload[4]);
        values[0].Text = std::string(kEventDecodeFailed);
        if (debugLog) debugLog(Fmt("Exception in decode event %u (%.2X)", code, code));
    }
    values[1].Text = EventRawHex(payload);
}

void ApplyAnswerDecoders(std::string_view cmdName, const TAnswerBuffer& answer,
                         TQDDataArray& values, const TLogFn& debugLog) {
    const std::string payload = answer.Payload();

    if (IsRawEventCommand(cmdName)) {
        ApplyEventTexts(payload, values, debugLog);
    } else if (IsTextEventCommand(cmdName)) {
        if (values.size() < 2) values.resize(2);
        values[0].Text = std::string(kEventTextOnlyRaw);
        values[1].Text = EventRawHex(payload);
    } else if (cmdName == "get_status_arm") {
        // Value 0 is left as it is; only the values after it are decoded as loop states.
        for (std::size_t i = 1; i < values.size(); ++i) DecodeLoopState(values[i]);
    } else if (cmdName == "get_st_zones") {
        // Up to 2 bytes: one mode byte per zone; longer: one group per zone.
        for (TQDDataItem& item : values) {
            // length belongs to the whole answer, so every item is decoded the same way: a length
            // of 2 treats each item as a mode byte, a length of 3 treats each as a zone state
            // group.
            if (answer.length <= 2) DecodeZoneModeByte(item);
            else DecodeZoneState(item);
        }
    } else if (cmdName == "get_status_doors") {
        for (TQDDataItem& item : values) DecodeDoorState(item);
    } else if (cmdName == "get_reader_st") {
        DecodeReaderButton(values);
    }
}

}  // namespace qd
