// Random play: presses, drags, tilts and app switches on every room, with the
// game's invariants checked after every display update.
#pragma once

#include <cstdint>
#include <string>

namespace lk {

struct MonkeyOptions {
    double seconds = 60;
    std::uint64_t randomSeed = 1;
    int stage = 0;  // 0: walk through whatever can be reached
    std::string assetDir;
    std::string arch;
};

// Returns 0 when every invariant held, 1 with a replay script printed otherwise.
int runMonkey(const MonkeyOptions& o);

}  // namespace lk
