// Stage 57: three brass knobs of eight positions on the sideboard. The sketch
// on the wall shows where each pointer must stand (2, 8, 5); set, the key
// appears on the sideboard.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH49 : public Level {
public:
    LevelCH49(StageHost& g, int code) : Level(g, code), key_(*this, 1), knobs_(*this, {"nag1", "nag2", "nag3"}, {2, 8, 5}, 8) {
        doorNeeds(key_);
        knobs_.watcherName = "kontrollCH49";
        knobs_.onSolved = [this] {
            fx("poss");
            o("itCH49_1").visible = true;
        };
    }

    void setup() override {
        o("itCH49_1").visible = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        knobs_.arm();
    }

private:
    SlotItem key_;
    Dials knobs_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH49)

}  // namespace lk
