// Stage 25: nine colour tiles. Each tile steps through ten colours, each
// with its own shape; the framed picture by the door shows how the nine must
// stand. Then the chest opens on the key, which stays in view once taken.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

std::vector<std::string> tileNames() {
    std::vector<std::string> v;
    for (int i = 1; i <= 9; ++i) v.push_back("varvCH28_" + std::to_string(i));
    return v;
}

class LevelCH28 : public Level {
public:
    LevelCH28(StageHost& g, int code)
        : Level(g, code), key_(*this, 1), tiles_(*this, tileNames(), {3, 6, 2, 10, 9, 5, 8, 1, 4}, 10) {
        key_.usedState = 1;  // the door takes the key back out of the slot
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 2; };
        key_.collectedState = 3;
        tiles_.onSolved = [this] {
            fx("poss");
            key_.scene().showState(2);
        };
    }

    void setup() override {
        o("itCH28_1", 3);
    }

    void arm() override {
        tiles_.arm();
        key_.armCollect();
        key_.armToggle();
    }

private:
    SlotItem key_;
    Dials tiles_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH28)

}  // namespace lk
