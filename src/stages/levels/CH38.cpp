// Stage 38: four number wheels on the chest, 0 to 9. The picture on the wall
// spells the code in old numerals (I II IV V); set, the key appears on the lid.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH38 : public Level {
public:
    LevelCH38(StageHost& g, int code)
        : Level(g, code), key_(*this, 1), dials_(*this, {"fa1", "fa2", "fa3", "fa4"}, {2, 3, 5, 6}, 10) {
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 2; };
    }

    void setup() override {
        o("itCH38_1", 2);
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        dials_.arm();
        // The code counts only while the key is not there yet.
        offTick(dials_.watcherName);
        watchOnce(*this, dials_.watcherName, [this] { return key_.scene().state() == 1 && dials_.solved(); }, [this] {
            dials_.disarm();
            fx("poss");
            key_.scene().showState(2);
        });
    }

private:
    SlotItem key_;
    Dials dials_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH38)

}  // namespace lk
