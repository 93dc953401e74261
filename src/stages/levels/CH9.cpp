// Stage 7: the rolling ball. Tilting the device rolls the ball along its
// rail; rolled onto each of the two floor switches, it lights the lamp over
// the door. The skip button leaves at once.
#include <algorithm>

#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kLeftEnd = 37;
constexpr double kRightEnd = 652;
constexpr double kRoll = 15;  // units per reading per g of tilt

class LevelCH9 : public Level {
public:
    LevelCH9(StageHost& g, int code) : Level(g, code) {
        door.opening = [this] { return valgus_->state() == 4; };
        door.locked = [] { return true; };
    }

    void setup() override {
        o("skipLevelCH9");
        pall_ = &o("pall");
        switch1_ = &o("switch1", 2);
        switch2_ = &o("switch2", 2);
        valgus_ = &o("valgus", 4);
    }

    void arm() override {
        engine().setAccelInterval(25);
        on(&engine().accelerometer(), Ev::Accel, "pallRoll", [this](Event& ev) {
            pall_->x = std::clamp(pall_->x - kRoll * ev.ax, kLeftEnd, kRightEnd);
        });
        onTick("pallSwitches", [this] {
            Engine& e = engine();
            int light = valgus_->state();
            if (e.overlaps(*pall_, *switch1_) && light == 1) {
                flip(*switch1_, 2);
            } else if (e.overlaps(*pall_, *switch1_) && light == 3) {
                flip(*switch1_, 4);
                offTick("pallSwitches");
            } else if (e.overlaps(*pall_, *switch2_) && light == 1) {
                flip(*switch2_, 3);
            } else if (e.overlaps(*pall_, *switch2_) && light == 2) {
                flip(*switch2_, 4);
                offTick("pallSwitches");
            }
        });
    }

private:
    void flip(Obj& sw, int light) {
        sw.showState(2);
        fx("swis");
        valgus_->showState(light);
    }

    Obj* pall_ = nullptr;
    Obj* switch1_ = nullptr;
    Obj* switch2_ = nullptr;
    Obj* valgus_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH9)

}  // namespace lk
