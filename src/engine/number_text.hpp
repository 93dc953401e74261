// Numbers as text, the shortest decimal that reads back as the same double:
// what the session recorder writes and a board shows (0, -0.3, 1, 1e+21).
#pragma once

#include <string>

namespace lk {

// std::to_chars(double) where the standard library has it, else
// shortestTextPortable.
std::string shortestText(double v);

// The same text made with printf and strtod alone (the web build's C++
// library has no floating-point to_chars): the fewest significant digits
// that read back exactly, written fixed or with an exponent, whichever is
// shorter (fixed when both are as long), as to_chars writes them.
std::string shortestTextPortable(double v);

}  // namespace lk
