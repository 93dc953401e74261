// Stage 30: four picture selectors on a box, each turning through sun,
// moon, star and cloud. The numbered strip on the wall shows the four to
// set; then the box goes still and the shutter rolls up on the key.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH32 : public Level {
public:
    LevelCH32(StageHost& g, int code)
        : Level(g, code),
          key_(*this, 1),
          selectors_(*this, {"varvCH32_1", "varvCH32_2", "varvCH32_3", "varvCH32_4"}, {3, 4, 1, 2}, 4) {
        key_.usedState = 1;  // the door takes the key back out of the slot
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 2; };
        selectors_.onSolved = [this] {
            for (size_t i = 0; i < selectors_.size(); ++i) {
                selectors_.dial(i).pressable = false;
                selectors_.dial(i).childrenPressable = false;
            }
            fx("poss");
            key_.scene().showState(2);
        };
    }

    void setup() override {
        o("itCH32_1", 2);
    }

    void arm() override {
        selectors_.arm();
        key_.armCollect();
        key_.armToggle();
    }

private:
    SlotItem key_;
    Dials selectors_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH32)

}  // namespace lk
