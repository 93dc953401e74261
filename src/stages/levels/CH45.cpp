// Stage 41: four number wheels (1 to 9) on the chest; the cards on the wall
// show the code as dots to count. Set, the key appears on the lid.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH45 : public Level {
public:
    explicit LevelCH45(Game& g)
        : Level(g, 45), key_(*this, 1), dials_(*this, {"lb1", "lb2", "lb3", "lb4"}, {6, 9, 8, 3}, 9) {
        door.opening = [this] { return key_.selected(); };
        door.consume = [this] { key_.consume(); };
        door.locked = [this] { return key_.highlight().state() == 1; };
        dials_.onSolved = [this] {
            key_.scene().visible = true;
            fx("poss");
        };
    }

    void setup() override {
        o("levelCH45", 2);
        o("uksCH45");
        key_.scene().visible = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        dials_.arm();
    }

private:
    SlotItem key_;
    Dials dials_;
};

}  // namespace

LATCHKEY_LEVEL(45, LevelCH45)

}  // namespace lk
