// Stage 3: the stone and the glass. The key hangs in a glass case; the stone
// from the floor breaks the glass, and then the key can be taken.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH3 : public Level {
public:
    LevelCH3(StageHost& g, int code)
        : Level(g, code),
          stone_(*this, "kiviCH3", "kiviCH3_k", "kiviPesaCH3"),
          key_(*this, "votiCH3", "votiCH3_k", "keyPesaCH3") {
        exclusive({&stone_, &key_});
        door.closedReady = 2;
        door.open = 3;
        doorNeeds(key_);
        door.locked = [] { return true; };  // any press that does not open is heard locked
    }

    void setup() override {
        stone_.hideCopy();
        key_.hideCopy();
        Obj& key = key_.scene();
        key.alpha = 0.5;        // seen through the glass
        key.pressable = false;  // until the stone is in hand
    }

    void arm() override {
        onPress("kiviCH3", [this](Obj&) {
            offPress("kiviCH3");
            stone_.collect();
            key_.scene().pressable = true;
        });
        onPress("votiCH3", [this](Obj& key) {
            Obj& r = room();
            if (stone_.selected() && r.state() == 1) {
                stone_.highlight().showState(1);
                fx("shatter");
                r.nextState();
                key.alpha = 1;
            } else if (r.state() == 2) {
                offPress("votiCH3");
                key_.collect();
            } else {
                missed(&key);  // the glass holds without the stone in hand
            }
        });
        flashWhileWaiting({&key_.scene()});  // before the stone is picked up
    }

private:
    CopyItem stone_, key_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH3)

}  // namespace lk
