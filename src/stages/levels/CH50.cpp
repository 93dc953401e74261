// Stage 53: a plaster patch marked with a cross, a hammer and a drill on the
// bench, and a note that gives their order. The hammer knocks the plaster
// off, the drill opens a hole in the bricks, and the key lies inside.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH50 : public Level {
public:
    LevelCH50(StageHost& g, int code) : Level(g, code), key_(*this, 1), drill_(*this, 2), hammer_(*this, 3) {
        doorNeeds(key_);
        exclusive({&key_, &drill_, &hammer_});
    }

    void setup() override {
        spot_ = &o("spot", 3);
        o("spot.itCH50_1").visible = false;
    }

    void arm() override {
        key_.armToggle();
        drill_.armToggle();
        hammer_.armToggle();
        // The key lies inside the spot, so it is collected here rather than by
        // its slot, which looks for it among the room's own objects.
        onPress(o("spot.itCH50_1"), "collect_itCH50_1", [this](Obj& item) {
            key_.collect();
            item.visible = false;
            offPress(item, "collect_itCH50_1");
        });
        drill_.armCollect();
        hammer_.armCollect();
        onPress(*spot_, "spotCH50", [this](Obj& spot) {
            if (hammer_.selected() && spot.state() == 1) {
                hammer_.consume();
                fx("poss");
                spot.showState(2);
            } else if (drill_.selected() && spot.state() == 2) {
                fx("drill");
                fx("poss");
                drill_.consume();
                spot.showState(3);
                o("spot.itCH50_1").visible = true;
            }
        });
    }

private:
    SlotItem key_, drill_, hammer_;
    Obj* spot_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH50)

}  // namespace lk
