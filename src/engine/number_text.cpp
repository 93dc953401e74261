#include "engine/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lk {

std::string shortestTextPortable(double v) {
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    const std::string sign = std::signbit(v) ? "-" : "";
    if (v == 0) return sign + "0";
    // The fewest significant digits that read back as v.
    char buf[400];
    for (int p = 1; p <= 17; ++p) {
        std::snprintf(buf, sizeof buf, "%.*e", p - 1, std::fabs(v));
        if (std::strtod(buf, nullptr) == std::fabs(v)) break;
    }
    // buf is d[.ddd]e±XX: the digits and the exponent of the first one.
    std::string text = buf;
    const size_t e = text.find('e');
    std::string digits = text.substr(0, 1) + (e > 2 ? text.substr(2, e - 2) : "");
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int exp = std::atoi(text.c_str() + e + 1);
    const int n = int(digits.size());

    std::string sci = digits;
    if (n > 1) sci.insert(1, 1, '.');
    const int a = std::abs(exp);
    sci.append(exp < 0 ? "e-" : "e+").append(a < 10 ? "0" : "").append(std::to_string(a));

    std::string fixed;
    if (exp >= n - 1) {
        // A whole number: as long as its digits padded with zeros, and, of
        // texts that long, to_chars writes the one nearest: the exact value.
        std::snprintf(buf, sizeof buf, "%.0f", std::fabs(v));
        fixed = buf;
    } else if (exp >= 0) {
        fixed = digits;
        fixed.insert(size_t(exp + 1), 1, '.');
    } else {
        fixed.assign("0.").append(size_t(-exp - 1), '0').append(digits);
    }
    return sign + (sci.size() < fixed.size() ? sci : fixed);
}

std::string shortestText(double v) {
#if defined(__cpp_lib_to_chars)
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
#else
    return shortestTextPortable(v);
#endif
}

}  // namespace lk
