// What every room shares: the door, the progress check, the exit, the skip
// button, the cleanup, and small helpers that level files use. A level file
// (src/stages/levels/CHn.cpp) adds only its door settings, items and puzzle.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "engine/engine.hpp"
#include "stages/stage_table.hpp"

namespace lk {

class Item;

class Level : public std::enable_shared_from_this<Level> {
public:
    Level(Game& g, int code);
    virtual ~Level() = default;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // ---- what a level file fills in -------------------------------------
    // Entry step 1: puts the room in its entry state and resets the fields.
    virtual void setup() {}
    // Entry step 7: attaches the puzzle's handlers (after the progress check).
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
    } door;
    // The usual door of an item room: it opens while `item` is selected, uses
    // the item up, and sounds locked while it is not selected.
    void doorNeeds(Item& item);

    // ---- the shared lifecycle ---------------------------------------------
    void enter();      // the entry script
    void kontrolli();  // progress check
    void fuks();       // the standard door
    void puhastus();   // cleanup; safe to run twice
    void exitSequence();
    void momo() { exitSequence(); }  // skip button of the tilt rooms

    const std::string& code() const { return code_; }
    int number() const { return n_; }
    const StageInfo& info() const { return info_; }
    int stage() const { return info_.stage; }
    int kontroller = 0;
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
    void on(Target* t, Ev ev, const std::string& name, Fn fn) { e_.on(code_, name, t, ev, std::move(fn)); }
    void onTick(const std::string& name, std::function<void()> fn);
    void offTick(const std::string& name) { e_.off(name, &e_.root(), Ev::Tick); }
    void fx(const std::string& name);
    void lockedSound();
    Obj& room() { return o("levelCH" + std::to_string(n_)); }
    Game& game() { return g_; }
    Engine& engine() { return e_; }

protected:
    Game& g_;
    Engine& e_;

private:
    std::string code_;
    int n_;
    StageInfo info_;
};

using LevelFactory = std::function<std::shared_ptr<Level>(Game&)>;
// Level files register themselves; a level code without a file plays as a
// plain kit room whose door opens on its first press.
bool registerLevel(int code, LevelFactory make);
std::shared_ptr<Level> makeLevel(Game& g, int code);
bool levelBuilt(int code);
// The levels that still play as plain kit rooms.
const std::vector<int>& unbuiltLevels();

#define LATCHKEY_LEVEL(N, CLASS)                                                                  \
    namespace {                                                                                   \
    const bool registered_##CLASS =                                                               \
        ::lk::registerLevel(N, [](::lk::Game& g) { return std::make_shared<CLASS>(g); });        \
    }

// Runs the entry script of the stage on screen `screen`.
void enterStageScreen(Game& g, int screen);

}  // namespace lk
