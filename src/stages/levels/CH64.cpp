// Stage 68: a ghost drifts about the night window and rests, glowing, in
// the ring for half a second of every round. A press just then drops the
// key; a press at any other moment stops the ghost, and the countdown board
// runs before it starts its round again.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH64 : public Level {
public:
    LevelCH64(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        o("vaimudCH64", 320).play(1);
        o("lugerCH64", 3);
        key_.hideSlot();
        key_.scene().visible = false;
    }

    void arm() override {
        key_.armCollect();
        key_.armToggle();
        onPress("vaimudCH64", [this](Obj& ghosts) {
            if (ghosts.state() >= 306 && ghosts.state() <= 320) {
                offTick("restartCH64");
                ghosts.showState(306);
                ghosts.stop();
                ghosts.pressable = false;
                ghosts.childrenPressable = false;
                key_.scene().visible = true;
                fx("poss");
            } else {
                missed(&ghosts);
                ghosts.showState(1);
                ghosts.stop();
                o("lugerCH64").play(2);
            }
        });
        onTick("restartCH64", [this] {
            Obj& count = o("lugerCH64");
            if (count.state() == count.stateCount()) o("vaimudCH64").play(2);
        });
    }

private:
    ShownSlotItem key_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH64)

}  // namespace lk
