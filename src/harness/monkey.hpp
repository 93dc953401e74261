// Random play: presses, drags, tilts and app switches on every room, with the
// game's invariants checked after every display update.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>

namespace lk {

class Game;

struct MonkeyOptions {
    double seconds = 60;
    std::uint64_t randomSeed = 1;
    int stage = 0;  // 0: walk through whatever can be reached
    std::string assetDir;
    std::string arch;  // empty: "ARM", so the back key and app switches have handlers
    // Actions in the printed replay when the last few are enough to break it.
    int replayActions = 30;
    // Runs on every fresh game right after start-up (tests plant faults here).
    std::function<void(Game&)> onStart;
    // Every line played, as it is played (runMonkey: the file named by the
    // environment variable LATCHKEY_MONKEY_LOG).
    std::ostream* log = nullptr;
};

struct MonkeyResult {
    bool held = true;
    std::string kind;    // which invariant broke: "exception", "handlers", "guard", ...
    std::string broken;  // what was found, in words
    std::uint64_t updates = 0;  // display updates run
    std::uint64_t actions = 0;  // script lines other than "tick" carried out
    double gameSeconds = 0;
    std::set<int> stages;  // stages entered
    // A script (for --script) that replays the failure, and whether the
    // replay was checked to break the same invariant from a fresh start.
    std::string replay;
    bool replayChecked = false;
};

// Plays at random for o.seconds of game time (deterministic for a seed).
MonkeyResult playMonkey(const MonkeyOptions& o);

// Carries out a script from a fresh start, as --script does (seed and
// architecture from its "# args:" line), with the invariants checked after
// every line and every display update ("tick N" counts as N lines). A line
// the script runner rejects counts as broken, kind "script"; a failed
// expectation, kind "expect". Only o.assetDir and o.onStart are used.
MonkeyResult checkScript(const MonkeyOptions& o, const std::string& scriptText);

// The command-line front: plays, prints the figures or the failure with its
// replay; returns 0 when every invariant held, 1 otherwise.
int runMonkey(const MonkeyOptions& o);

}  // namespace lk
