#include "protocol/qd_cmdline.h"

#include <cstdio>
#include <vector>

namespace qd {

namespace {

// Control characters count as blanks, as in the runtime's delimited lists;
// bytes of UTF-8 sequences do not.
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

TQDDataItem ParseItem(const std::string& item, TDateTime now) {
    TQDDataItem value;
    value.Text = item;
    if (!item.empty() && item[0] == '@') {
        value.Value = item == "@now" ? DateTimeToDevTime(now) : TextToDevTime(item.substr(1));
    } else if (!item.empty() && item[0] == '&') {
        value.Value = item == "&now" ? DateTimeToDevDate(now) : TextToDevDate(item.substr(1));
    } else if (const auto number = ParseInteger(item)) {
        value.Value = *number;
        value.Text.clear();
    }
    return value;
}

TQDDataArray ParseItems(std::string_view text, TDateTime now) {
    TQDDataArray values;
    for (const auto& item : SplitItems(text)) values.push_back(ParseItem(item, now));
    return values;
}

// One-byte addresses go down to -255, two-byte addresses up to 0xFFFF; the
// frame has no room for anything else. 0 is left to the submission, which
// refuses it with its own error code.
bool AddressFits(int64_t address) { return address >= -255 && address <= 0xFFFF; }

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
            throw ConvertError("\"" + std::string(addressText) + "\" is not a valid address");
        result.address = static_cast<int>(address);
        name.remove_prefix(dot + 1);
    }
    result.name = std::string(name);
    result.args = ParseItems(argText, now);
    result.tags = ParseItems(tagText, now);
    return result;
}

int AddressFromText(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    const auto fail = [&]() -> int {
        throw ConvertError("\"" + std::string(text) + "\" is not a valid hexadecimal address");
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
    text += nameAsSubmitted;
    text += DataToText(args);
    text += "  @  ";
    text += DataToText(tags);
    text += "  => ";
    text += std::to_string(group);
    return text;
}

}  // namespace qd
