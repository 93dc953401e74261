// Stage 55: four number wheels on the cabinet, 1 to 5. The dice in the
// picture give the numbers (4 5 2 3); set, the key appears on the cabinet.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH55 : public Level {
public:
    LevelCH55(StageHost& g, int code)
        : Level(g, code), key_(*this, 1), wheels_(*this, {"namb1", "namb2", "namb3", "namb4"}, {4, 5, 2, 3}, 5) {
        doorNeeds(key_);
        wheels_.watcherName = "kontrollCH55";
        wheels_.onSolved = [this] {
            fx("poss");
            o("itCH55_1").visible = true;
        };
    }

    void setup() override {
        o("itCH55_1").visible = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        wheels_.arm();
    }

private:
    SlotItem key_;
    Dials wheels_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH55)

}  // namespace lk
