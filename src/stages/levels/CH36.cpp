// Stage 27: eight buttons, five of them pressed in the order the note on
// the wall shows. A wrong button, or a right one out of turn, lets every
// button up again; the fifth right one rolls the shutter up on the key.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH36 : public Level {
public:
    LevelCH36(StageHost& g, int code) : Level(g, code), key_(*this, 1), vastusCH36_(*this, "einneusopnewwat") {
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 2; };
        // A button that is down takes no press: no token, no sound.
        const char* tokens[8] = {"XXX", "new", "neu", "wat", "ein", "XXX", "sop", "XXX"};
        for (int i = 0; i < 8; ++i) vastusCH36_.tile("varvCH36_" + std::to_string(i + 1), tokens[i], true);
        vastusCH36_.onComplete = [this] {
            vastusCH36_.disarm();
            fx("poss");
            if (key_.scene().state() == 1) key_.scene().showState(2);
        };
    }

    void setup() override {
        o("itCH36_1", 2);
        vastusCH36_.reset();
    }

    void arm() override {
        vastusCH36_.arm();
        key_.armToggle();
        key_.armCollect();
    }

private:
    SlotItem key_;
    PressSequence vastusCH36_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH36)

}  // namespace lk
