// Messages of the command-line tool: one line on standard error, with any
// text that came from the user or from a file quoted and cut short, so that
// a megabyte of garbage never comes back whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "device/qd_answer_fields.h"

namespace cli {

inline constexpr std::size_t kQuoteMax = 80;

// The text itself when it is short; else its first `max` characters
// followed by "…(N bytes)", N the whole text's length.
std::string Cut(std::string_view text, std::size_t max = kQuoteMax);

// "text" in double quotes; longer texts are cut after kQuoteMax characters
// and end in "…" followed by the full length in bytes.
std::string Quoted(std::string_view text);

// A message that may carry quoted input (an exception's text): every
// double-quoted part and the whole message are cut to a sane length.
std::string Brief(std::string_view message);

// "name=value", one named answer field as the readable output shows it: a
// number in decimal, a text as it is, its control characters written as
// \xNN so that every field stays on its line.
std::string FieldLine(const qd::TAnswerField& field, std::string_view namePrefix = {});

// "zelvarprog-cli: <message>" on standard error; returns 1.
int Fail(const std::string& message);

}  // namespace cli
