// The desktop card reader's line protocol: every card number comes as
// hexadecimal text ended by a carriage return; blanks, line feeds and other
// control characters around it are ignored. Bytes arrive in pieces as the
// port is polled; the splitter keeps an unfinished line for the next piece.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/qd_com.h"  // TLogFn

namespace qd {

class TReaderLineSplitter {
public:
    // A reader line is a card number of at most 16 digits: text that grows
    // far beyond that without a carriage return is not a reader talking. Such
    // a line is dropped whole, up to and including the carriage return that
    // ends it, so no piece of it can pass for a card number.
    static constexpr std::size_t kMaxPending = 256;

    struct TResult {
        std::vector<std::string> lines;  // complete, trimmed, not empty
        std::size_t dropped = 0;         // characters of overlong lines thrown away
    };

    TResult Feed(std::string_view bytes);
    const std::string& Pending() const { return pending_; }
    void Clear() {
        pending_.clear();
        overlong_ = false;
    }

private:
    std::string pending_;
    bool overlong_ = false;  // inside a line past the limit: skip to its carriage return
};

// The text trimmed of blanks and control characters at both ends.
std::string TrimReaderLine(std::string_view text);

// The "Код QD" text of a reader line: the 16 digits of the reader's key code,
// or "?" when the line is not a hexadecimal number.
// The checksums it computes go to `log` when given.
std::string ReaderCodeText(std::string_view line, const TLogFn& log = {});

// Whether `line` is among `numbers`, compared without regard to letter case.
bool ContainsNumberNoCase(const std::vector<std::string>& numbers, std::string_view line);

}  // namespace qd
