// Stage 51: a lamp with two switches (the warm bulb and the violet one) over
// a lock box of four number wheels. Only the violet light shows the code
// written on the wall; set on the wheels, it brings the key.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH53 : public Level {
public:
    LevelCH53(StageHost& g, int code)
        : Level(g, code), key_(*this, 1), nnb_(*this, {"nnb1", "nnb2", "nnb3", "nnb4"}, {9, 6, 8, 10}, 10) {
        doorNeeds(key_);
        nnb_.watcherName = "koodCH53";
        nnb_.onSolved = [this] {
            for (size_t i = 0; i < nnb_.size(); ++i) nnb_.dial(i).pressable = false;
            fx("poss");
            key_.scene().visible = true;
        };
    }

    void setup() override {
        // The light falls over the wall; presses go through it.
        o("valgusti", 3).pressable = false;
        o("clk1");
        o("clk2");
        key_.scene().visible = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        // clk1 switches the violet light (3) on and off, clk2 the warm one (2);
        // switching one on puts the other out.
        onPress("clk1", [this](Obj&) {
            fx("swis");
            Obj& lamp = o("valgusti");
            lamp.showState(lamp.state() == 3 ? 1 : 3);
        });
        onPress("clk2", [this](Obj&) {
            fx("swis");
            Obj& lamp = o("valgusti");
            lamp.showState(lamp.state() == 2 ? 1 : 2);
        });
        nnb_.arm();
    }

private:
    SlotItem key_;
    Dials nnb_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH53)

}  // namespace lk
