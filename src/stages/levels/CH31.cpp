// Stage 35: the key sits in a glass case on the wall. Every good shake of the
// device cracks the glass further; the fifth breaks it and the key can be
// taken. A tilt room: the skip button leaves at once.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kShake = 1.5;  // g, on any axis, positive direction only
constexpr int kBroken = 6;

class LevelCH31 : public Level {
public:
    LevelCH31(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
        key_.canCollect = [this] { return klaas_->state() == kBroken; };
    }

    void setup() override {
        o("skipLevelCH31");
        o("itCH31_1");
        aniMat_ = &o("aniMat", 2);
        klaas_ = &o("klaas", kBroken);
    }

    void arm() override {
        engine().setAccelInterval(0);  // a fresh reader: the platform's own interval
        on(&engine().accelerometer(), Ev::Accel, "raputaCH31", [this](Event& ev) {
            if (!(ev.ax > kShake || ev.az > kShake || ev.ay > kShake) || aniMat_->state() != 1) return;
            if (klaas_->state() < kBroken) {
                fx("glassHit");
                klaas_->nextState();
            } else {
                fx("shatter");
                engine().off("raputaCH31", &engine().accelerometer(), Ev::Accel);
            }
            aniMat_->play(2);
        });
        key_.armToggle();
        key_.armCollect();
    }

private:
    SlotItem key_;
    Obj* aniMat_ = nullptr;
    Obj* klaas_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH31)

}  // namespace lk
