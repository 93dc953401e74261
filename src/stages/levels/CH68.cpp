// Stage 71, the last room: four colour pegs set as the card on the wall
// shows bring out the key. The alarm clock on the shelf rings every two
// seconds until the room is left; it fades from sight when the door opens.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH68 : public Level {
public:
    LevelCH68(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        door.opening = [this] { return key_.selected(); };
        door.consume = [this] {
            o("kopp68").alpha = 0;
            key_.consume();
        };
        door.locked = [this] { return key_.highlight().state() == 1; };
    }

    void setup() override {
        for (int k = 1; k <= 4; ++k) o("grl" + std::to_string(k), 7);
        key_.hideSlot();
        key_.scene().visible = false;
        Obj& clock = o("kopp68", 2);
        clock.play(1);
        clock.pressable = false;
        clock.childrenPressable = false;
    }

    void arm() override {
        key_.armCollect();
        key_.armToggle();
        for (int k = 1; k <= 4; ++k)
            onPress(o("grl" + std::to_string(k)), "grlCH68", [this](Obj& peg) {
                fx("puzzleVahetus");
                peg.showState(peg.state() % 7 + 1);
            });
        onTick("pegCheckCH68", [this] {
            if (o("grl1").state() != 4 || o("grl2").state() != 3 || o("grl3").state() != 7 ||
                o("grl4").state() != 6)
                return;
            fx("poss");
            for (int k = 1; k <= 4; ++k) o("grl" + std::to_string(k)).pressable = false;
            key_.scene().visible = true;
            offTick("pegCheckCH68");
        });
        onTick("ringCH68", [this] {
            if (o("kopp68").state() == 2) fx("ringring");
        });
    }

    // The last effect started (the ringing, most likely) stops with the room.
    void cleanupExtra() override { host().stopFxChannel(); }

private:
    ShownSlotItem key_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH68)

}  // namespace lk
