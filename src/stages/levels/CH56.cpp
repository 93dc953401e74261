// Stage 49: four knobs on the switch panel. The note pinned above it shows
// which way each knob must point; when all four stand, the wiring goes live,
// the plastic cover drops off the box and the key is there.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH56 : public Level {
public:
    LevelCH56(StageHost& g, int code)
        : Level(g, code), key_(*this, 1), vg_(*this, {"vg1", "vg2", "vg3", "vg4"}, {1, 4, 2, 3}, 4) {
        doorNeeds(key_);
        vg_.watcherName = "kombinatsioonCH56";
        vg_.onSolved = [this] {
            o("juhtmd").showState(2);
            fx("power");
            o("plass").visible = false;
            for (size_t i = 0; i < vg_.size(); ++i) vg_.dial(i).pressable = false;
            fx("poss");
            key_.scene().visible = true;
        };
    }

    void setup() override {
        o("juhtmd", 2);
        o("plass").visible = true;
        key_.scene().visible = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        vg_.arm();
    }

private:
    SlotItem key_;
    Dials vg_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH56)

}  // namespace lk
