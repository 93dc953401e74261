// Stage 70: the mouse hole. Cheese before the hole and a cloth over the
// staring cat portrait (either first) make the mouse bold enough to be
// caught as it peeps out. The mouse wakes the cat in the basket, which runs
// off and leaves the key it slept on.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH61 : public Level {
public:
    LevelCH61(StageHost& g, int code)
        : Level(g, code), key_(*this, 1), cheese_(*this, 2), cloth_(*this, 3) {
        doorNeeds(key_);
        exclusive({&key_, &cheese_, &cloth_});
    }

    void setup() override {
        o("maalCH61", 2);
        o("hiireAuk", 3);
        o("hiireAuk.hiirCH61", 93).play(1);
        o("itCH61_1", 2);
        key_.hideSlot();
        cheese_.hideSlot();
        cloth_.hideSlot();
        mouseSlot().visible = false;
    }

    void arm() override {
        cheese_.armCollect();
        cloth_.armCollect();
        key_.armToggle();
        cheese_.armToggle();
        cloth_.armToggle();
        // The caught mouse shares the third highlight (it takes the cloth's place).
        onPress(mouseSlot(), "toggle_asiCH61_4", [this](Obj& slot) {
            Obj& h = cloth_.highlight();
            if (h.state() == 1 && slot.visible) {
                h.showState(2);
                key_.highlight().showState(1);
                cheese_.highlight().showState(1);
            } else if (h.state() == 2) {
                h.showState(1);
            }
        });
        onPress("itCH61_1", [this](Obj& cat) {
            if (cat.state() == cat.stateCount()) {
                key_.collect();
            } else if (mouseSlot().visible && cloth_.selected()) {
                cat.play(2);
                cloth_.highlight().showState(1);
                mouseSlot().visible = false;
            }
        });
        onPress("hiireAuk", [this](Obj& hole) {
            if (!cheese_.slot().visible || !cheese_.selected()) return;
            const bool last = o("maalCH61").state() == 2;
            if (last) armCatch();
            cheese_.consume();
            fx("poss");
            hole.showState(last ? 3 : 2);
        });
        onPress("maalCH61", [this](Obj& painting) {
            if (!cloth_.slot().visible || !cloth_.selected()) return;
            Obj& hole = o("hiireAuk");
            const bool last = hole.state() == 2;
            if (last) armCatch();
            cloth_.consume();
            fx("poss");
            painting.showState(2);
            if (last) hole.showState(3);
        });
    }

private:
    Obj& mouseSlot() { return o("asiCH61_4"); }

    // The hole's second handler: a press while the mouse is out catches it.
    void armCatch() {
        onPress(o("hiireAuk"), "catchCH61", [this](Obj&) {
            Obj& mouse = o("hiireAuk.hiirCH61");
            if (mouse.state() <= 70 || mouse.state() >= 94) return;
            offPress(o("hiireAuk"), "catchCH61");
            fx("collectItem");
            mouse.visible = false;
            mouseSlot().visible = true;
        });
    }

    ShownSlotItem key_;
    ShownSlotItem cheese_;
    ShownSlotItem cloth_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH61)

}  // namespace lk
