// The game in a window on the desktop (and, built for Android, on a phone).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lk {

class Engine;

struct DesktopOptions {
    std::string assetDir;
    std::string dataDir;  // empty: the per-user data directory
    std::string arch;     // empty: the real one
    bool trace = false;
    std::uint64_t randomSeed = 1;
    bool seedGiven = false;  // --seed was on the command line
    // Writes the session as a script that the headless runner replays.
    std::string recordFile;
    // For tests: updates run back to back rather than 30 a second, and this
    // runs after each one (with the update's number); false ends the game.
    bool unthrottled = false;
    std::function<bool(Engine&, long)> afterUpdate;
};

// Opens the window and plays until the window is closed; returns the exit status.
int runDesktop(const DesktopOptions& o);

}  // namespace lk
