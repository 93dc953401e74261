// Stage 51: a lamp with two switches (the warm bulb and the violet one) over
// a lock box of four number wheels. Only the violet light shows the code
// written on the wall; set on the wheels, it brings the key.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH53 : public DialsRoom<SlotItem> {
public:
    LevelCH53(StageHost& g, int code)
        : DialsRoom(g, code, {"nnb1", "nnb2", "nnb3", "nnb4"}, {9, 6, 8, 10}, 10, 1) {}

    void setup() override {
        DialsRoom::setup();
        // The light falls over the wall; presses go through it.
        o("valgusti", 3).pressable = false;
        o("clk1");
        o("clk2");
    }

    void arm() override {
        DialsRoom::arm();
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
    }

private:
    void solved() override { freezeDials(); }
};

}  // namespace

LATCHKEY_LEVEL(LevelCH53)

}  // namespace lk
