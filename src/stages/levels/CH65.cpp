// Stage 69: nine brass buttons and a note that numbers six presses on the
// same grid (the middle-left button twice). A wrong press puts every button
// back; the whole order brings out the key.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH65 : public Level {
public:
    LevelCH65(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        for (int k = 1; k <= 9; ++k) o("ar" + std::to_string(k), 3);
        key_.hideSlot();
        key_.scene().visible = false;
        meieStringCH65.clear();
    }

    void arm() override {
        key_.armCollect();
        key_.armToggle();
        for (int k = 1; k <= 9; ++k) {
            Obj& b = o("ar" + std::to_string(k));
            onPress(b, "arCH65", [this](Obj& pressed) { press(pressed); });
        }
    }

private:
    void press(Obj& pressed) {
        static const std::string kOrder = "ar4ar3ar9ar5ar2ar4";
        fx("puzzleVahetus");
        meieStringCH65 += pressed.name();
        pressed.nextState();
        if (kOrder.compare(0, meieStringCH65.size(), meieStringCH65) != 0) {  // not a prefix
            rejected();
            meieStringCH65.clear();
            for (int k = 1; k <= 9; ++k) o("ar" + std::to_string(k)).showState(1);
            return;
        }
        if (meieStringCH65 == kOrder) {
            for (int k = 1; k <= 9; ++k) {
                Obj& b = o("ar" + std::to_string(k));
                b.pressable = false;
                b.childrenPressable = false;
            }
            key_.scene().visible = true;
            fx("poss");
        }
    }

    ShownSlotItem key_;
    std::string meieStringCH65;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH65)

}  // namespace lk
