// A small JSON writer for the command-line tool's one-object-per-line output,
// and the value form shared by its sub-commands:
//   {"value":N,"text":"…","text_hex":"…","texts":[…],"numbers":[…]}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/qd_answer_fields.h"
#include "protocol/qd_data.h"
#include "protocol/qd_engine.h"

namespace cli {

// A JSON string literal. Valid UTF-8 passes through; control characters,
// quotes and backslashes are escaped; bytes that are not valid UTF-8 become
// U+FFFD (the raw bytes are what "text_hex" is for).
std::string JsonString(std::string_view text);

// Builds one object field by field: TJsonObject().Int("error", 0).Str(...).Close().
class TJsonObject {
public:
    TJsonObject& Str(std::string_view key, std::string_view text);
    TJsonObject& Int(std::string_view key, int64_t value);
    TJsonObject& UInt(std::string_view key, uint64_t value);
    TJsonObject& Bool(std::string_view key, bool value);
    TJsonObject& Raw(std::string_view key, std::string_view json);  // already JSON
    std::string Close() const { return body_ + "}"; }

private:
    void Key(std::string_view key);
    std::string body_ = "{";
};

std::string JsonValue(const qd::TQDDataItem& item);
std::string JsonValues(const qd::TQDDataArray& values);  // [value, …]

// Named fields as one object: {"name":number or "text",…}.
std::string JsonFields(const qd::TAnswerFields& fields);

// One completion of the engine: {"done":…,"cmd":…,"error":…,"error_text":…,
// "group":…,"address":…,"sender":…,"query":…,"answer":[…],"args":[…],
// "tags":[…]}, with "fields":{…} after "answer" when the command has named
// answer items, and "late":true added for an answer that came after its
// exchange had ended.
std::string JsonCompletion(const qd::TQueryDone& d, bool late = false);

}  // namespace cli
