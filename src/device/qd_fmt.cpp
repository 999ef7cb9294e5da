/*
 * Builds the device texts as std::string. Fmt formats once into a 256-byte stack buffer and
 * formats a second time, into a string of exact size, only when the output is longer. FixedText
 * uses std::to_chars, which never depends on the locale.
 */
#include "device/qd_fmt.h"

#include <cstdarg>
#include <charconv>
#include <cstdio>

namespace qd {

std::string Fmt(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up `args`, so the second pass needs this copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    // On an encoding error the result is an empty string.
    if (n < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        // The extra byte holds the terminating null; a 300-character result gets 301 bytes and is
        // then trimmed to 300.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

std::string FixedText(double value, int decimals, int width) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // A conversion failure prints "?"; padding adds spaces on the left and never cuts a longer
    // text.
    std::string out = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
    if (static_cast<int>(out.size()) < width)
        out.insert(0, static_cast<std::size_t>(width) - out.size(), ' ');
    return out;
}

}  // namespace qd
