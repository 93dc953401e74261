// Numbers as text: the web build's C++ library writes them with printf and
// strtod, and a recording made there must read back the same numbers and
// show the same board as one made on the desktop (std::to_chars).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "engine/number_text.hpp"

namespace {

using lk::shortestTextPortable;

std::string toChars(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

TEST(NumberText, WritesWhatToCharsWrites) {
    // Fixed and exponent forms, the ties between them, digits at the edge of
    // a double's precision, signs, zeros and the largest and smallest values.
    const double cases[] = {0.0, -0.0, 1, -1, 0.1, -0.3, 148.05, -90, 0.5, 1.0 / 3, 2.0 / 3, 100, 1e5, 123456,
                            1234567, 1e15, 1e16, 1e21, 1e22, 1.5e22, 0.001, 0.0001, 1e-5, 1.25e-7, 5e-324,
                            2.2250738585072014e-308, 1.7976931348623157e308, 9007199254740993.0, 0.30000000000000004,
                            33.333333333333336, 1e100, 12345e-300, 100000000000000000000.0, 120, 1200, 12000,
                            2023472729924427776.0, 123456789012345678.0};
    for (double v : cases) EXPECT_EQ(shortestTextPortable(v), toChars(v)) << "value " << toChars(v);
    EXPECT_EQ(shortestTextPortable(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(shortestTextPortable(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(shortestTextPortable(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(NumberText, RandomValuesMatchAndReadBack) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> pos(-1000, 1000);
    std::uniform_int_distribution<int> exp(-320, 308);
    for (int i = 0; i < 20000; ++i) {
        double v = i % 2 ? pos(rng) : std::ldexp(pos(rng), exp(rng) / 3);
        std::string text = shortestTextPortable(v);
        ASSERT_EQ(text, toChars(v));
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
}

}  // namespace
