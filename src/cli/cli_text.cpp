/*
 * Builds the tool's message texts. Cut and Quoted shorten text from the user or a file and append
 * its full length, Brief applies them to the quoted part of a message and then to the whole
 * message, FieldLine renders one answer field on a single line, and Fail prints to standard error.
 */
#include "cli/cli_text.h"

#include <cstdio>

#include "protocol/qd_data.h"

namespace cli {

namespace {

constexpr std::size_t kMessageMax = 400;

}  // namespace

std::string Cut(std::string_view text, std::size_t max) {
    std::string out = qd::CutForMessage(text, max);
    // The length note is added only when CutForMessage changed the text, so a short text comes
    // back as it was.
    if (out != text) {
        out += "(";
        out += std::to_string(text.size());
        out += " bytes)";
    }
    return out;
}

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted += Cut(text, kQuoteMax);
    quoted += '"';
    return quoted;
}

std::string Brief(std::string_view message) {
    std::string out;
    std::size_t pos = 0;
    while (pos < message.size()) {
        const std::size_t open = message.find('"', pos);
        if (open == std::string_view::npos) {
            out.append(message.substr(pos));
            break;
        }
        // The closing quote is the last one of the message when quotes nest
        // (a quoted text may hold quotes of its own).
        const std::size_t close = message.rfind('"');
        out.append(message.substr(pos, open - pos));
        // With a single quote left, everything from it on is cut to 81 characters: the quote plus
        // 80.
        if (close == open) {
            out.append(Cut(message.substr(open), kQuoteMax + 1));
            break;
        }
        out += Quoted(message.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    // The unquoted parts are not cut above, so the whole result is cut to 400 characters.
    return Cut(out, kMessageMax);
}

std::string FieldLine(const qd::TAnswerField& field, std::string_view namePrefix) {
    std::string line(namePrefix);
    line += field.name;
    line += '=';
    if (!field.isText) {
        line += std::to_string(field.number);
        return line;
    }
    for (char c : field.text) {
        const auto b = static_cast<unsigned char>(c);
        // A backslash is written as \x5C, so it cannot be mistaken for the start of an escape;
        // bytes from 0x80 up pass unchanged.
        if (b < 0x20 || b == 0x7F || c == '\\') {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", b);
            line += code;
        } else {
            line += c;
        }
    }
    return line;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zelvarprog-cli: %s\n", message.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace cli
