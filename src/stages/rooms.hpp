// The room on screen: made when its stage's screen is entered, cleaned up
// once and deleted when the screen is left. The shell owns one of these.
#pragma once

#include <memory>

#include "stages/level.hpp"

namespace lk {

class Rooms {
public:
    explicit Rooms(StageHost& host) : host_(host) {}
    ~Rooms();
    Rooms(const Rooms&) = delete;
    Rooms& operator=(const Rooms&) = delete;

    // The stage's screen was entered: makes its room and runs the entry script.
    void enter(const StageInfo& stage);
    // Enters a room made elsewhere (tests give rooms of their own artwork).
    void enter(std::unique_ptr<Level> room);
    // The screen was left: the room is cleaned up (if it was not already)
    // and deleted once the event being dispatched has ended.
    void leave();
    // The current-cleanup hook: cleans up the room last entered.
    void hetkePuhastus();
    Level* current() const { return current_.get(); }

    // Starts a new game's state (start-up).
    void reset() { cross_ = {}; }

private:
    friend class Level;  // a room reaches the item that crosses stages through cross()
    CrossItem cross_;
    StageHost& host_;
    std::unique_ptr<Level> current_;
};

}  // namespace lk
