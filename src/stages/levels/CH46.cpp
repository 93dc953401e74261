// Stage 39: a box whose lid follows the tilt of the device. Face up it stays
// shut; turned face down the lid swings open and the key climbs out.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH46 : public Level {
public:
    LevelCH46(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
        // Only once it has finished coming out.
        key_.canCollect = [this] { return key_.scene().state() == key_.scene().stateCount(); };
    }

    void setup() override {
        o("skipLevelCH46");
        o("itCH46_1", 3);
        kaas_ = &o("kaas");
        kaas_->setRotation(0);
        varemPole = false;
        midagiVeel = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        engine().setAccelInterval(25);
        on(&engine().accelerometer(), Ev::Accel, "accelCH46", [this](Event& ev) { reading(ev.az); });
        watchOnce(*this, "kaasCH46", [this] { return varemPole && !midagiVeel; }, [this] {
            midagiVeel = true;
            fx("poss");
            key_.scene().play(2);
        });
    }

private:
    // The lid turns by twice the z reading, held between -90 (open) and 0.
    void reading(double z) {
        double r = kaas_->rotation() + 2 * z;
        if (r < -90) {
            varemPole = true;
            r = -90;
        } else if (r > 0) {
            r = 0;
        }
        kaas_->setRotation(r);
    }

    SlotItem key_;
    Obj* kaas_ = nullptr;
    bool varemPole = false;   // the lid has been turned fully open
    bool midagiVeel = false;  // the key has been let out
};

}  // namespace

LATCHKEY_LEVEL(LevelCH46)

}  // namespace lk
