// decode-event HEX...: one raw event record in, three lines out: the door
// description, the turnstile description and the raw dump.
#include <cstdio>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_text.h"
#include "device/qd_event.h"
#include "protocol/qd_data.h"

namespace cli {

int RunDecodeEvent(const TArgs& args) {
    if (args.empty()) return UsageError("decode-event needs the bytes of one raw event record");
    std::string hex;
    // The words are joined with spaces, so the bytes can be given one per word or several per
    // word.
    for (const std::string& word : args) {
        if (!hex.empty()) hex += ' ';
        hex += word;
    }
    std::string record;
    try {
        record = qd::HexToBytes(hex);
    } catch (const std::exception& e) {
        return UsageError("decode-event: " + Brief(e.what()));
    }
    // Records shorter than kEventRecordMin are refused before DecodeEvent sees them.
    if (record.size() < qd::kEventRecordMin)
        return UsageError("decode-event: a raw event record has at least " +
                          std::to_string(qd::kEventRecordMin) + " bytes, got " +
                          std::to_string(record.size()));

    const std::string text = qd::DecodeEvent(record);
    const std::size_t split = text.find('\n');
    const std::string door = text.substr(0, split);
    // When DecodeEvent's text has no newline, the door line is also printed as the turnstile line.
    const std::string turn = split == std::string::npos ? door : text.substr(split + 1);
    std::printf("%s\n%s\n%s\n", door.c_str(), turn.c_str(), qd::EventRawHex(record).c_str());
    return 0;
}

}  // namespace cli
