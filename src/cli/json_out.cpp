/*
 * Builds JSON text by hand for the command-line output. JsonString turns arbitrary bytes into a
 * quoted JSON string: valid UTF-8 sequences are copied as they are, ASCII is escaped where JSON
 * needs it, and each invalid byte becomes U+FFFD. TJsonObject appends keyed members into one text.
 * JsonValue, JsonValues, JsonFields and JsonCompletion compose these pieces into the objects the
 * query and report commands print.
 */
#include "cli/json_out.h"

#include <cstdio>

#include "cli/cli_text.h"
#include "device/qd_answer_fields.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_errors.h"

namespace cli {

namespace {

// Appends one item to the text of a JSON array that so far holds "[" and its items.
void AppendArrayItem(std::string& array, std::string_view item) {
    // The comma is added only once the array text holds more than its opening "[".
    if (array.size() > 1) array += ',';
    array += item;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one
// (overlong forms, surrogates and code points beyond U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    std::size_t n = 0;
    uint32_t cp = 0;
    // A first byte from 0x80 to 0xBF, or from 0xF8 up, fits no pattern and gives 0.
    if (b0 < 0x80) return 1;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07u;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Indexed by the sequence length, it gives the smallest code point that length may carry. For
    // example, C0 80 decodes to 0, which is below 0x80, so the overlong form is rejected.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void AppendEscaped(std::string& out, char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04X", b);
        out += code;
        return;
    }
    out += c;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            // Only the one bad byte is replaced. Scanning resumes at the next byte, so a broken
            // sequence of three bytes can yield up to three replacement characters.
            out += "\\uFFFD";
            ++i;
        } else if (n == 1) {
            AppendEscaped(out, text[i++]);
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out + "\"";
}

void TJsonObject::Key(std::string_view key) {
    // A comma goes before every key except the first, judged by body_ holding more than one
    // character.
    if (body_.size() > 1) body_ += ',';
    body_ += JsonString(key);
    body_ += ':';
}

TJsonObject& TJsonObject::Str(std::string_view key, std::string_view text) {
    Key(key);
    body_ += JsonString(text);
    return *this;
}

TJsonObject& TJsonObject::Int(std::string_view key, int64_t value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

TJsonObject& TJsonObject::UInt(std::string_view key, uint64_t value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

TJsonObject& TJsonObject::Bool(std::string_view key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

TJsonObject& TJsonObject::Raw(std::string_view key, std::string_view json) {
    Key(key);
    body_ += json;
    return *this;
}

// The text is written twice: once through JsonString, which replaces invalid bytes, and once as
// hex, so the exact bytes stay recoverable.
std::string JsonValue(const qd::TQDDataItem& item) {
    std::string texts = "[";
    for (const auto& t : item.Texts) AppendArrayItem(texts, JsonString(t));
    std::string numbers = "[";
    for (int32_t n : item.Numbers) AppendArrayItem(numbers, std::to_string(n));
    return TJsonObject()
        .UInt("value", item.Value)
        .Str("text", item.Text)
        .Str("text_hex", qd::BytesToHex(item.Text))
        .Raw("texts", texts + "]")
        .Raw("numbers", numbers + "]")
        .Close();
}

std::string JsonValues(const qd::TQDDataArray& values) {
    std::string out = "[";
    for (const auto& v : values) AppendArrayItem(out, JsonValue(v));
    return out + "]";
}

std::string JsonFields(const qd::TAnswerFields& fields) {
    TJsonObject o;
    for (const qd::TAnswerField& f : fields) {
        if (f.isText) o.Str(f.name, f.text);
        else o.UInt(f.name, f.number);
    }
    return o.Close();
}

// Carries every completion field whatever the outcome, so a consumer can read the error, group and
// address of failed exchanges too.
std::string JsonCompletion(const qd::TQueryDone& d, bool late) {
    // A name that is no command is the user's input: it comes back cut short.
    const bool unknown = d.ErrorCode == qd::qderr_CmdUnknown;
    TJsonObject o;
    o.Bool("done", d.Done)
        .Str("cmd", unknown ? Cut(d.CmdName) : d.CmdName)
        .Int("error", d.ErrorCode)
        .Str("error_text", d.ErrorCode == 0 ? std::string() : qd::DoneErrorText(d))
        .Int("group", d.Group)
        .Int("address", d.Address)
        .Str("sender", d.Sender)
        .Str("query", unknown ? Cut(d.QueryText) : d.QueryText)
        .Raw("answer", JsonValues(d.Answer));
    // Only a finished exchange's answer is named; a line error has no command.
    if (d.ErrorCode == 0)
        if (auto fields = qd::NameAnswerFields(d.CmdName, d.Answer)) o.Raw("fields", JsonFields(*fields));
    o.Raw("args", JsonValues(d.Args))
        .Raw("tags", JsonValues(d.Tags));
    // The late key appears only on late answers; a missing key means the answer was not late.
    if (late) o.Bool("late", true);
    return o.Close();
}

}  // namespace cli
