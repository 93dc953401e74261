/*
 * Runs a small puzzle of three items and three doors. Pressing an item selects it through its
 * light, and pressing a door uses up the matching selected item. The state lives in the objects
 * themselves: the light's state, the item's visibility and the door's alpha.
 */
#include "app/end/end_screen.hpp"

#include <string>

#include "app/game.hpp"
#include "app/options/options.hpp"

namespace lk {

namespace {
const char* kOwner = "end";
// Door d opens with item kPair[d], and then links to the developer's game.
constexpr int kPair[4] = {0, 2, 1, 3};
// Doors count from 1, so entry 0 is a filler.
const char* kLinks[4] = {"", "gameA", "gameB", "gameC"};

std::string item(int k) { return "asiCH00_" + std::to_string(k); }
std::string light(int k) { return "pesaCH00_" + std::to_string(k); }
std::string doorName(int d) { return "promoDoor" + std::to_string(d); }
}  // namespace

void EndScreen::entry() {
    Engine& e = g_.engine();
    // Alpha doubles as the door's record: pressDoor takes 1 to mean open.
    for (int d = 1; d <= 3; ++d) e.obj(doorName(d)).alpha = 0;
    for (int k = 1; k <= 3; ++k) {
        e.obj(light(k), 2);
        e.on(kOwner, "item" + std::to_string(k), &e.obj(item(k)), Ev::Down, [this, k](Event&) { pressItem(k); });
    }
    for (int d = 1; d <= 3; ++d)
        e.on(kOwner, "door" + std::to_string(d), &e.obj(doorName(d)), Ev::Down, [this, d](Event&) { pressDoor(d); });
    e.on(kOwner, "rate", &e.obj("rateButton"), Ev::Down, [this](Event&) { g_.openLink("rate"); });
    e.on(kOwner, "home", &e.obj("tagasi_alguses"), Ev::Down, [this](Event&) { leave(); });
    e.obj("optionsBut2").visible = false;
    // The room's own life: the artwork's celebration loops while the screen shows.
    e.obj("celebration", 2).play(2);
}

void EndScreen::pressItem(int k) {
    Engine& e = g_.engine();
    Obj& hl = e.obj(light(k));
    // An item already used on a door is invisible and cannot be selected again. Selecting one puts
    // the other two lights back to 1.
    if (hl.state() == 1 && e.obj(item(k)).visible) {
        for (int j = 1; j <= 3; ++j) e.obj(light(j)).showState(j == k ? 2 : 1);
    } else if (hl.state() == 2) {
        hl.showState(1);
    }
}

void EndScreen::pressDoor(int d) {
    Engine& e = g_.engine();
    int j = kPair[d];
    Obj& hl = e.obj(light(j));
    Obj& door = e.obj(doorName(d));
    if (hl.state() == 2) {
        e.obj(item(j)).visible = false;
        // This puts the light at 1, which also stands for a locked door, so the alpha test has to
        // come before the locked one. Door 1 uses item 2; its next press opens "gameA".
        hl.showState(1);
        g_.options().fx("uksAvaneb");
        door.alpha = 1;
    } else if (door.alpha == 1) {
        g_.openLink(kLinks[d]);
    } else if (hl.state() == 1) {
        e.notify(MarkKind::Locked, &door);
        if (g_.options().guardFree()) g_.options().lockedSound();
    }
}

void EndScreen::leave() {
    // Takes off the handlers registered in entry in one call, as they share this owner.
    g_.engine().offOwner(kOwner);
    g_.engine().showScreen("menuScreen");
}

}  // namespace lk
