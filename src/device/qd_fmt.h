// printf-style formatting into std::string for the device texts.
//
// The device texts follow fixed conventions, whatever the locale: "%x" digits
// are upper case, "%f" without a precision prints two decimals, and the decimal
// separator is always a point.
#pragma once

#include <string>

namespace qd {

// Integers and texts only: floating-point values go through FixedText, which
// does not depend on the process locale (the window's toolkit sets it from
// the environment, and a Russian locale would print a decimal comma).
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A value with a fixed number of decimals, right-aligned in at least `width`
// characters: FixedText(2.5, 2, 5) is " 2.50".
std::string FixedText(double value, int decimals, int width = 0);

}  // namespace qd
