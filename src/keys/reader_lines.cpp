/*
 * Splits the reader's byte stream into trimmed lines at each carriage return. Feed keeps an
 * unfinished line in pending_ between calls, and a line that grows past the limit is skipped up to
 * the carriage return that ends it. Helpers turn a line into its key code text and compare it with
 * listed numbers regardless of letter case.
 */
#include "keys/reader_lines.h"

#include "keys/key_codes.h"
#include "protocol/qd_data.h"

namespace qd {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

TReaderLineSplitter::TResult TReaderLineSplitter::Feed(std::string_view bytes) {
    TResult result;
    for (char c : bytes) {
        if (overlong_) {
            ++result.dropped;
            if (c == '\r') overlong_ = false;
            continue;
        }
        // A line that trims to nothing, such as a lone line feed before the carriage return,
        // yields no entry.
        if (c == '\r') {
            std::string line = TrimReaderLine(pending_);
            pending_.clear();
            if (!line.empty()) result.lines.push_back(std::move(line));
            continue;
        }
        // The byte that would push the kept text past kMaxPending is dropped along with it: 256
        // kept plus this one counts 257. Skipping then lasts to the next carriage return, which is
        // counted as dropped too.
        if (pending_.size() >= kMaxPending) {
            result.dropped += pending_.size() + 1;
            pending_.clear();
            overlong_ = true;
            continue;
        }
        pending_ += c;
    }
    return result;
}

std::string TrimReaderLine(std::string_view text) {
    // Every byte up to and including space counts as blank, as does DEL. This covers tab, line
    // feed and NUL; bytes above 0x7F are kept.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string ReaderCodeText(std::string_view line, const TLogFn& log) {
    const auto code = MakeReaderCode(line, log);
    return code ? Int64ToHex16(*code) : std::string("?");
}

bool ContainsNumberNoCase(const std::vector<std::string>& numbers, std::string_view line) {
    for (const auto& n : numbers)
        if (SameNoCase(n, line)) return true;
    return false;
}

}  // namespace qd
