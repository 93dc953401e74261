// Stage 60: the door opens onto a brick wall; the way out is the window.
// Each good shake of the device cracks the glass once more (the phone on the
// sign wobbles while a shake counts); broken through, a press on the window
// climbs out.
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kShake = 1.5;  // g, on any axis, strictly above
constexpr int kBroken = 14;

class LevelCH60 : public Level {
public:
    LevelCH60(StageHost& g, int code) : Level(g, code) {
        door.standard = false;  // the door only shows the wall; the window is the exit
    }

    void setup() override {
        o("skipLevelCH60");
        klaas_ = &o("klaasCH60", kBroken);
        lock_ = &o("aniMatCH60", 2);
    }

    void arm() override {
        onPress(*klaas_, "klaasCH60", [this](Obj& glass) {
            if (glass.state() != kBroken) return;
            fx("kuku");
            exitSequence();
        });
        onPress(doorObj(), "fuksCH60", [this](Obj& door) {
            fx("kirstLahti");
            room().showState(2);
            offPress(door, "fuksCH60");
        });
        engine().setAccelInterval(0);  // a fresh reader: the platform's own interval
        on(&engine().accelerometer(), Ev::Accel, "accelCH60", [this](Event& ev) {
            if (lock_->state() != 1) return;
            if (ev.ax > kShake || ev.ay > kShake || ev.az > kShake) {
                crack();
                lock_->play(2);
            }
        });
    }

private:
    void crack() {
        fx("cracker");
        if (klaas_->state() < kBroken) klaas_->nextState();
        else engine().off("accelCH60", &engine().accelerometer(), Ev::Accel);
    }

    Obj* klaas_ = nullptr;
    Obj* lock_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH60)

}  // namespace lk
