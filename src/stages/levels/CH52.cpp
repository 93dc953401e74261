// Stage 58: the crank machine, pushed once, rolls a crowbar down its chute;
// the crowbar prises the chest open, and the key inside opens the door.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH52 : public Level {
public:
    LevelCH52(StageHost& g, int code) : Level(g, code), key_(*this, 1), bar_(*this, 2) {
        // room: 1 at entry, 2 chest open (door still shut), 3 door open
        door.closedReady = 2;
        door.open = 3;
        doorNeeds(key_);
        // lighting the crowbar puts the key away; lighting the key leaves the crowbar lit
        bar_.switchesOff({&key_});
    }

    void setup() override {
        o("asjandus", 2);
        o("kirst").visible = true;
        o("itCH52_1").visible = false;
        o("itCH52_2").visible = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        bar_.armCollect();
        bar_.armToggle();
        onPress("asjandus", [this](Obj& machine) {
            if (machine.state() != 1) return;
            fx("bounce");
            machine.play(2);
            o("itCH52_2").visible = true;
            offPress("asjandus");
        });
        onPress("kirst", [this](Obj& chest) {
            if (!bar_.selected()) return;
            fx("kirstLahti");
            bar_.consume();
            o("itCH52_1").visible = true;
            room().showState(2);
            chest.visible = false;
            offPress("kirst");
        });
    }

private:
    SlotItem key_;
    SlotItem bar_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH52)

}  // namespace lk
