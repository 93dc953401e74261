// The game in a window on the desktop (and, built for Android, on a phone).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lk {

class Assets;
class Engine;

struct DesktopOptions {
    std::string assetDir;
    // The game's files, when the host has its own way to them (else the
    // folder assetDir).
    std::shared_ptr<const Assets> assets;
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
    // The page in a browser has an icon of its own.
    bool noWindowIcon = false;
    // Whether a drawing has come (a page that fetches the art as the game
    // goes): a screen waits for its own, the game's clock stopped meanwhile.
    std::function<bool(const std::string& artPath)> artGate;
};

// The game in its window, played one step at a time: the one loop of every
// host. The desktop repeats the step until the window closes; a browser page
// calls it once an animation frame.
class FrontEnd {
public:
    virtual ~FrontEnd();
    // The input that came, the display updates due on the game clock, a frame
    // if anything changed; `wait`: sleep until the next of them first (never
    // in a browser). False once the game is over: then finish().
    virtual bool iterate(bool wait) = 0;
    // The exit status.
    virtual int finish() = 0;
};

// Opens the window and makes the game; null when it cannot, the reason said
// on stderr and the exit status in `status`.
std::unique_ptr<FrontEnd> openFrontEnd(const DesktopOptions& o, int& status);

// Opens the window and plays until the window is closed; returns the exit status.
int runDesktop(const DesktopOptions& o);

}  // namespace lk
