// A small JSON writer for the command-line tool's one-object-per-line output,
// and the value form shared by its sub-commands:
//   {"value":N,"text":"…","text_hex":"…","texts":[…],"numbers":[…]}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/qd_data.h"

namespace cli {

// A JSON string literal. Valid UTF-8 passes through; control characters,
// quotes and backslashes are escaped; bytes that are not valid UTF-8 become
// U+FFFD (the raw bytes are what "text_hex" is for).
std::string JsonString(std::string_view text);

// Builds one object field by field: JsonObject().Int("error", 0).Str(...).Close().
class JsonObject {
public:
    JsonObject& Str(std::string_view key, std::string_view text);
    JsonObject& Int(std::string_view key, int64_t value);
    JsonObject& UInt(std::string_view key, uint64_t value);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Raw(std::string_view key, std::string_view json);  // already JSON
    std::string Close() const { return body_ + "}"; }

private:
    void Key(std::string_view key);
    std::string body_ = "{";
};

std::string JsonValue(const qd::TQDDataItem& item);
std::string JsonValues(const qd::TQDDataArray& values);  // [value, …]

}  // namespace cli
