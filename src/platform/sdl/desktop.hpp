// The game in a window on the desktop (and, built for Android, on a phone).
#pragma once

#include <cstdint>
#include <string>

namespace lk {

struct DesktopOptions {
    std::string assetDir;
    std::string dataDir;  // empty: the per-user data directory
    std::string arch;     // empty: the real one
    bool trace = false;
    std::uint64_t randomSeed = 1;
};

// Opens the window and plays until the window is closed; returns the exit status.
int runDesktop(const DesktopOptions& o);

}  // namespace lk
