// Stage 37: four shape tiles on the chest. The picture on the wall shows four
// stars; when all four tiles show the star, the key appears on the lid.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH44 : public Level {
public:
    explicit LevelCH44(Game& g)
        : Level(g, 44), key_(*this, 1), dials_(*this, {"vah1", "vah2", "vah3", "vah4"}, {6, 6, 6, 6}, 7) {
        door.opening = [this] { return key_.selected(); };
        door.consume = [this] { key_.consume(); };
        door.locked = [this] { return key_.highlight().state() == 1; };
        dials_.onSolved = [this] {
            key_.scene().visible = true;
            fx("poss");
        };
    }

    void setup() override {
        o("levelCH44", 2);
        o("uksCH44");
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

LATCHKEY_LEVEL(44, LevelCH44)

}  // namespace lk
