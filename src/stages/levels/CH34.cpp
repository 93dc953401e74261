// Stage 29: a cross painted on a patch of plaster. The hammer on the table
// breaks the patch open, and the key behind it opens the door.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH34 : public Level {
public:
    LevelCH34(StageHost& g, int code) : Level(g, code), key_(*this, 1), hammer_(*this, 2) {
        key_.usedState = 1;  // the door takes the key back out of the slot
        doorNeeds(key_);
        hammer_.canCollect = [this] { return hammer_.scene().state() == 1; };
        key_.canCollect = [this] { return key_.scene().state() == 2; };
    }

    void setup() override {
        o("ristiKoht", 2);
        o("itCH34_1", 2);
        o("itCH34_2");
    }

    void arm() override {
        onPress("ristiKoht", [this](Obj& spot) {
            if (hammer_.slot().state() != 2 || !hammer_.selected()) return;
            fx("poss");
            spot.showState(2);
            hammer_.consumeTo(4);
            key_.scene().showState(2);
            offPress("ristiKoht");
        });
        hammer_.armCollect();
        key_.armCollect();
        hammer_.armToggle();
        key_.armToggle();
    }

private:
    SlotItem key_;
    SlotItem hammer_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH34)

}  // namespace lk
