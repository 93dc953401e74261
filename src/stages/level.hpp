// What every room shares: the door, the progress check, the exit, the skip
// button, the cleanup, and small helpers that level files use. A level file
// (src/stages/levels/CHn.cpp) adds only its door settings, items and puzzle.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "stages/host.hpp"
#include "stages/stage_table.hpp"

namespace lk {

class Item;
class Rooms;

// The one item that crosses stages: the hook found in stage 1 for stage 46.
struct CrossItem {
    bool trickyLevelCH39 = false;  // stage 46 has been reached, so the hook shows in stage 1
    bool trickCH39 = false;        // the hook has been taken in stage 1
};

class Level {
public:
    Level(StageHost& h, int code);
    virtual ~Level() = default;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // ---- what a level file fills in -------------------------------------
    // On entry, before anything is attached: puts the room in its entry
    // state and resets the fields. The room and its door (levelCHn, uksCHn,
    // room() and doorObj()) are looked up before it.
    virtual void setup() {}
    // After the progress check: attaches the puzzle's handlers.
    virtual void arm() {}
    // Extra cleanup beyond detaching handlers (a scratch surface, a sound).
    virtual void cleanupExtra() {}

    // The standard door. `opening` null: no opening condition. `locked`
    // null: no locked branch; return true for "only the free guard".
    struct Door {
        int closedReady = 1;
        int open = 2;
        std::function<bool()> opening;
        std::function<void()> consume;
        std::function<bool()> locked;
        bool standard = true;  // false: the level attaches its own door handler
        std::string inside;    // the path of the object the room is drawn in ("a.b."), "" for the screen
        // The states the room shows: up to the open one.
        int roomStates() const { return std::max(closedReady, open); }
    } door;
    // The usual door of an item room: it opens while `item` is selected, uses
    // the item up, and sounds locked while it is not selected.
    void doorNeeds(Item& item);

    // ---- the shared lifecycle ---------------------------------------------
    void enter();      // the entry script
    void kontrolli();  // progress check
    void fuks();       // the standard door
    void puhastus();   // cleanup; runs once, later calls do nothing
    void exitSequence();
    void momo() { exitSequence(); }  // skip button of the tilt rooms

    const std::string& code() const { return code_; }
    int number() const { return n_; }
    const StageInfo& info() const { return info_; }
    int stage() const { return info_.stage; }
    // The unlocked count the progress check raises to: this stage's button and the next.
    int kontroller() const { return kontroller_; }
    std::string hint() const;

    // Helpers for level files and the shared puzzle kinds; handlers attached
    // through them belong to the level and go with its cleanup.
    Obj& o(const std::string& name, int minStates = 1) { return e_.obj(name, minStates); }
    void onPress(Obj& obj, const std::string& name, std::function<void(Obj&)> fn);
    void onPress(const std::string& objName, std::function<void(Obj&)> fn) {
        onPress(o(objName), "press_" + objName, std::move(fn));
    }
    void offPress(Obj& obj, const std::string& name) { e_.off(name, &obj, Ev::Down); }
    void offPress(const std::string& objName) { offPress(o(objName), "press_" + objName); }
    void on(Target* t, Ev ev, const std::string& name, Fn fn) { e_.on(owner_, name, t, ev, std::move(fn)); }
    void onTick(const std::string& name, std::function<void()> fn);
    void offTick(const std::string& name) { e_.off(name, &e_.root(), Ev::Tick); }
    void fx(const std::string& name) { h_.fx(name); }
    void lockedSound() { h_.lockedSound(); }
    bool guardFree() const { return h_.guardFree(); }
    // A press on a locked door: the padlock pops where it landed (at `door`
    // outside a press), and the locked sound plays while the guard is free.
    void lockedDoor(const Obj* door = nullptr) {
        e_.notify(MarkKind::Locked, door);
        if (guardFree()) lockedSound();
    }
    // A move the room's rules turn down: the `negative` sound and a flash.
    void rejected(const Obj* at = nullptr) {
        fx("negative");
        missed(at);
    }
    // The flash alone, for rooms whose misses make no sound.
    void missed(const Obj* at = nullptr) { e_.notify(MarkKind::Rejected, at); }
    // A press that lands on one of `objs` (on what it draws, pressable or
    // not) shows the flash while `refused` says the room turns it down, so
    // the player sees the no rather than nothing at all.
    void flashOnPress(std::vector<Obj*> objs, std::function<bool(const Obj&)> refused);
    // The flash on an object that takes no presses yet: it waits for an
    // earlier step of the puzzle.
    void flashWhileWaiting(std::vector<Obj*> waiting) {
        flashOnPress(std::move(waiting), [](const Obj& o) { return !Engine::reachable(o); });
    }
    // The room (levelCHn, as many states as the door needs) and its door
    // (uksCHn), looked up on entry.
    Obj& room() { return room_ ? *room_ : o(door.inside + "levelCH" + std::to_string(n_)); }
    Obj& doorObj() { return doorObj_ ? *doorObj_ : o(door.inside + "uks" + code_); }
    StageHost& host() { return h_; }
    Engine& engine() { return e_; }
    // What the handlers, timers and tweens of this visit belong to.
    const Owner& owner() const { return owner_; }
    CrossItem& cross();

protected:
    StageHost& h_;
    Engine& e_;

private:
    friend class Rooms;
    std::string code_;
    int n_;
    const StageInfo& info_;
    Owner owner_;
    int kontroller_ = 0;
    Rooms* rooms_ = nullptr;
    Obj* room_ = nullptr;
    Obj* doorObj_ = nullptr;
    bool cleaned_ = false;
};

using LevelFactory = std::function<std::unique_ptr<Level>(StageHost&)>;
// Every level file registers its room under its level code.
bool registerLevel(int code, LevelFactory make);
std::unique_ptr<Level> makeLevel(StageHost& h, int code);
bool levelBuilt(int code);

// The level code number in a path ending in CHn.cpp; 0 for any other name.
// A level file's code is its name.
constexpr int codeFromFileName(const char* path) {
    int end = 0;
    while (path[end] != '\0') ++end;
    constexpr const char* ext = ".cpp";
    if (end < 7) return 0;
    for (int i = 0; i < 4; ++i)
        if (path[end - 4 + i] != ext[i]) return 0;
    int digitsStart = end - 4;
    while (digitsStart > 0 && path[digitsStart - 1] >= '0' && path[digitsStart - 1] <= '9') --digitsStart;
    if (digitsStart == end - 4 || digitsStart < 2) return 0;
    if (path[digitsStart - 2] != 'C' || path[digitsStart - 1] != 'H') return 0;
    if (digitsStart > 2 && path[digitsStart - 3] != '/' && path[digitsStart - 3] != '\\') return 0;
    int n = 0;
    for (int i = digitsStart; i < end - 4; ++i) n = n * 10 + (path[i] - '0');
    return n;
}

// Registers the room of the level file it stands in, under the code of the
// file's name. CLASS is made with (StageHost&, int code).
#define LATCHKEY_LEVEL(CLASS)                                                                      \
    namespace {                                                                                    \
    const bool registered_##CLASS = ::lk::registerLevel(                                           \
        ::lk::codeFromFileName(__FILE__),                                                          \
        [](::lk::StageHost& h) { return std::make_unique<CLASS>(h, ::lk::codeFromFileName(__FILE__)); }); \
    }

}  // namespace lk
