#include "protocol/qd_cmdline.h"

#include <cstdio>
#include <vector>

#include "protocol/qd_cmd.h"

namespace qd {

namespace {

// Control characters (a tab, a stray line end) separate items as a blank
// does; bytes of UTF-8 sequences do not.
bool IsBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u != 0 && u <= ' ';
}

// Items separated by commas and blanks: blanks around a comma and runs of
// blanks separate once, ",," gives an empty item, and so does a trailing
// comma; a double-quoted item keeps its commas and blanks ("" inside stands
// for one quote character).
std::vector<std::string> SplitItems(std::string_view s) {
    std::vector<std::string> items;
    std::size_t p = 0;
    while (p < s.size() && IsBlank(s[p])) ++p;
    while (p < s.size()) {
        std::string item;
        if (s[p] == '"') {
            ++p;
            while (p < s.size()) {
                if (s[p] == '"') {
                    if (p + 1 < s.size() && s[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += s[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < s.size() && !IsBlank(s[p]) && s[p] != ',') ++p;
            item.assign(s.substr(start, p - start));
        }
        items.push_back(std::move(item));
        while (p < s.size() && IsBlank(s[p])) ++p;
        if (p < s.size() && s[p] == ',') {
            if (p + 1 == s.size()) items.emplace_back();
            ++p;
            while (p < s.size() && IsBlank(s[p])) ++p;
        }
    }
    return items;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decimal with an optional sign, or "$" and hexadecimal digits; the 64 bits
// of the number (negative numbers in two's complement).
std::optional<uint64_t> ParseInteger(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s[0] == '$') {
        s.remove_prefix(1);
        while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
        if (s.empty() || s.size() > 16) return std::nullopt;
        uint64_t v = 0;
        for (char c : s) {
            const int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            v = (v << 4) | static_cast<uint64_t>(d);
        }
        return v;
    }
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    if (negative) {
        if (v > (uint64_t{1} << 63)) return std::nullopt;
        v = ~v + 1;
    }
    return v;
}

// What an item turned out to be.
enum class TItemKind { Empty, Number, Time, Date, TooLarge, Text };

struct TParsedItem {
    TQDDataItem value;
    TItemKind kind = TItemKind::Text;
    std::string typed;  // the item as it stood on the line
};

// Digits with an optional sign, or "$" and hexadecimal digits: a number,
// whether or not it fits 64 bits.
bool LooksNumeric(std::string_view s) {
    if (!s.empty() && s[0] == '$') {
        s.remove_prefix(1);
        if (s.empty()) return false;
        for (char c : s)
            if (HexDigit(c) < 0) return false;
        return true;
    }
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

TParsedItem ParseItem(const std::string& item, TDateTime now) {
    TParsedItem parsed;
    TQDDataItem& value = parsed.value;
    value.Text = item;
    parsed.typed = item;
    if (item.empty()) {
        parsed.kind = TItemKind::Empty;
    } else if (item[0] == '@') {
        value.Value = item == "@now" ? DateTimeToDevTime(now) : TextToDevTime(item.substr(1));
        parsed.kind = TItemKind::Time;
    } else if (item[0] == '&') {
        value.Value = item == "&now" ? DateTimeToDevDate(now) : TextToDevDate(item.substr(1));
        parsed.kind = TItemKind::Date;
    } else if (const auto number = ParseInteger(item)) {
        value.Value = *number;
        value.Text.clear();
        parsed.kind = TItemKind::Number;
    } else {
        parsed.kind = LooksNumeric(item) ? TItemKind::TooLarge : TItemKind::Text;
    }
    return parsed;
}

std::vector<TParsedItem> ParseItems(std::string_view text, TDateTime now) {
    std::vector<TParsedItem> values;
    for (const auto& item : SplitItems(text)) values.push_back(ParseItem(item, now));
    return values;
}

TQDDataArray ValuesOf(std::vector<TParsedItem> items) {
    TQDDataArray values;
    values.reserve(items.size());
    for (auto& item : items) values.push_back(std::move(item.value));
    return values;
}

int RequestFieldWidth(char letter) {
    switch (letter) {
        case 'b': return 1;
        case 'w': return 2;
        case 'f': return 3;
        case 'd': case 't': return 4;
        case 'q': case 'k': return 8;
        default: return 0;
    }
}

// Whether the 64 bits of a parsed number fit a field of `width` bytes: as an
// unsigned number, or (negative decimals, two's complement) as a signed one.
bool FitsField(uint64_t value, int width, bool allowNegative) {
    if (width >= 8) return true;
    const unsigned bits = static_cast<unsigned>(width) * 8;
    if (value <= (uint64_t{1} << bits) - 1) return true;
    if (!allowNegative) return false;
    const auto s = static_cast<int64_t>(value);
    return s < 0 && s >= -(int64_t{1} << (bits - 1));
}

std::string RangeText(int width, bool allowNegative) {
    const unsigned bits = static_cast<unsigned>(width) * 8;
    std::string text;
    if (allowNegative) {
        text += '-';
        text += std::to_string(uint64_t{1} << (bits - 1));
    } else {
        text += '0';
    }
    text += "..";
    text += std::to_string((uint64_t{1} << bits) - 1);
    return text;
}

[[noreturn]] void ThrowArgument(std::string_view command, std::size_t index, const std::string& item,
                                const std::string& why) {
    throw ArgumentError(static_cast<int>(index + 1), std::string(command) + ": argument " +
                                                        std::to_string(index + 1) + " " +
                                                        QuoteForMessage(item) + " " + why);
}

// Checks every argument that meets a field of the command's request format
// and turns the values of "t" fields into the calendar times they stand for.
void FitArguments(std::string_view command, std::string_view format, std::vector<TParsedItem>& args) {
    std::size_t index = 0;
    for (char letter : format) {
        if (index >= args.size()) break;
        if (letter == ' ') continue;
        TParsedItem& arg = args[index];
        const int width = RequestFieldWidth(letter);
        if (arg.kind == TItemKind::Text)
            ThrowArgument(command, index, arg.typed, "is not a number (decimal, or hexadecimal after \"$\")");
        if (arg.kind == TItemKind::TooLarge)
            ThrowArgument(command, index, arg.typed,
                          "is too large for its " + std::to_string(width) + "-byte field");
        if (width > 0) {
            const bool time = letter == 't';
            const bool negativeOk = arg.kind == TItemKind::Number && !time;
            if (!FitsField(arg.value.Value, width, negativeOk)) {
                std::string why = "does not fit its ";
                why += std::to_string(width);
                why += "-byte field (";
                why += RangeText(width, negativeOk);
                why += ')';
                ThrowArgument(command, index, arg.typed, why);
            }
            if (time) {
                // Seconds (or, for a date, days) since the device epoch, held
                // as the calendar time the encoder turns back into seconds.
                const TDateTime t = arg.kind == TItemKind::Date
                                        ? kDevEpoch + static_cast<double>(arg.value.Value)
                                        : DevTimeToDateTime(static_cast<uint32_t>(arg.value.Value));
                arg.value.Value = DateTimeToValue(t);
                arg.value.Text = arg.typed;  // the log shows what was typed, not the bits of a double
            }
        }
        ++index;
    }
}

// One-byte addresses go down to -255, two-byte addresses up to 0xFFFF; the
// frame has no room for anything else. 0 is left to the submission, which
// refuses it with its own error code.
bool AddressFits(int64_t address) { return address >= -255 && address <= 0xFFFF; }

// The values with their texts cut for a log line (a firmware text, a runaway item).
TQDDataArray CutTexts(const TQDDataArray& values) {
    TQDDataArray out;
    out.reserve(values.size());
    for (const auto& v : values) {
        TQDDataItem item;
        item.Value = v.Value;
        item.Text = CutForMessage(v.Text);
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

TCommandLine ParseCommandLine(std::string_view line, TDateTime now) {
    TCommandLine result;
    std::string_view command = line;
    std::string_view tagText;
    if (const auto bar = line.find('|'); bar != std::string_view::npos) {
        command = line.substr(0, bar);
        tagText = line.substr(bar + 1);
    }
    while (!command.empty() && IsBlank(command.front())) command.remove_prefix(1);
    std::string_view name = command;
    std::string_view argText;
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (IsBlank(command[i])) {
            name = command.substr(0, i);
            argText = command.substr(i + 1);
            break;
        }
    }
    if (const auto dot = name.find('.'); dot != std::string_view::npos) {
        const std::string_view addressText = name.substr(0, dot);
        const auto number = ParseInteger(addressText);
        const auto address = number ? static_cast<int64_t>(*number) : int64_t{0};
        const bool hex = !addressText.empty() && addressText[0] == '$';
        if (!number || (hex && *number > 0xFFFF) || !AddressFits(address))
            throw ConvertError(QuoteForMessage(addressText) + " is not a valid address");
        result.address = static_cast<int>(address);
        name.remove_prefix(dot + 1);
    }
    result.name = std::string(name);
    std::vector<TParsedItem> args = ParseItems(argText, now);
    const std::string_view bare = !name.empty() && name.front() == '!' ? name.substr(1) : name;
    if (const auto request = FindRequest(bare)) FitArguments(bare, request->format, args);
    result.args = ValuesOf(std::move(args));
    result.tags = ValuesOf(ParseItems(tagText, now));
    return result;
}

int AddressFromText(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    const auto fail = [&]() -> int {
        throw ConvertError(QuoteForMessage(text) + " is not a valid hexadecimal address");
    };
    if (text.empty()) return fail();
    uint64_t v = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) return fail();
        v = (v << 4) | static_cast<uint64_t>(d);
        if (v > 0xFFFF) return fail();
    }
    if (text.size() < 4) {
        if (v > 0xFF) return fail();
        return -static_cast<int>(v);
    }
    return static_cast<int>(v);
}

std::string MakeQueryText(int address, std::string_view nameAsSubmitted, const TQDDataArray& args,
                          const TQDDataArray& tags, int group) {
    char head[32];
    if (address >= 0)
        std::snprintf(head, sizeof head, "[%.4X], ", static_cast<unsigned>(address));
    else
        std::snprintf(head, sizeof head, "[%.2X] ", static_cast<unsigned>(-static_cast<int64_t>(address)));
    std::string text = head;
    text += CutForMessage(nameAsSubmitted);
    text += DataToText(CutTexts(args));
    text += "  @  ";
    text += DataToText(CutTexts(tags));
    text += "  => ";
    text += std::to_string(group);
    return text;
}

}  // namespace qd
