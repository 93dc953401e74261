// Stage 43: two number wheels on the cabinet. The picture on the wall shows
// two dice that both rolled six; with both wheels at 6 the key turns up on
// the cabinet top.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH43 : public Level {
public:
    explicit LevelCH43(Game& g) : Level(g, 43), key_(*this, 1), dials_(*this, {"na1", "na2"}, {6, 6}, 10) {
        door.opening = [this] { return key_.selected(); };
        door.consume = [this] { key_.consume(); };
        door.locked = [this] { return key_.highlight().state() == 1; };
        dials_.onSolved = [this] {
            key_.scene().visible = true;
            fx("poss");
        };
    }

    void setup() override {
        o("levelCH43", 2);
        o("uksCH43");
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

LATCHKEY_LEVEL(43, LevelCH43)

}  // namespace lk
