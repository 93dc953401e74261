// Stage 40: a chest with two pairs of number wheels and an empty gear socket
// between them. The board above is drawn like the chest: each pair shows the
// answers of its two sums, and the gear from the wall hook goes in the
// middle. With both pairs right and the gear in place the key appears.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH40 : public Level {
public:
    LevelCH40(StageHost& g, int code)
        : Level(g, code),
          key_(*this, 1),
          gear_(*this, 2),
          first_(*this, {"nn1", "nn2"}, {4, 8}, 10),
          second_(*this, {"nn3", "nn4"}, {10, 1}, 10) {
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 2; };
        gear_.canCollect = [this] { return gear_.scene().state() == 1; };
        gear_.collectedState = 2;  // the empty hook stays in view
        first_.watcherName = "pairCH40_1";
        second_.watcherName = "pairCH40_2";
        first_.onSolved = [this] {
            aste1 = true;
            fx("poss");
        };
        second_.onSolved = [this] {
            aste2 = true;
            fx("poss");
        };
    }

    void setup() override {
        o("itCH40_1", 2);
        o("itCH40_2", 2);
        o("place40", 2);
        aste1 = aste2 = aste3 = false;
    }

    void arm() override {
        key_.armToggle();
        gear_.armToggle();
        key_.armCollect();
        gear_.armCollect();
        first_.arm();
        second_.arm();
        onPress("place40", [this](Obj& place) {
            if (!gear_.selected()) return;
            aste3 = true;
            gear_.consumeTo(4);
            fx("poss");
            place.showState(2);
        });
        onTick("keyCH40", [this] {
            if (aste1 && aste2 && aste3) key_.scene().showState(2);
        });
    }

private:
    SlotItem key_;
    SlotItem gear_;
    Dials first_;
    Dials second_;
    bool aste1 = false;  // first pair of wheels right
    bool aste2 = false;  // second pair right
    bool aste3 = false;  // gear in its socket
};

}  // namespace

LATCHKEY_LEVEL(LevelCH40)

}  // namespace lk
