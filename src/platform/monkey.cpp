/*
 * Reports on stderr that random play is unavailable and returns 1.
 */
#include "platform/monkey.hpp"

#include <cstdio>

namespace lk {

int runMonkey(const MonkeyOptions&) {
    std::fprintf(stderr, "latchkey: random play is not built yet\n");
    return 1;
}

}  // namespace lk
