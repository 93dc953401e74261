// Stage 2: the sliding vase. The vase slides aside and back on the sideboard;
// the key lies behind it.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kVaseHome = 148.05;
constexpr double kVaseAside = 258.05;

class LevelCH2 : public Level {
public:
    LevelCH2(StageHost& g, int code) : Level(g, code), key_(*this, "votiCH2", "votiCH2_k", "pesaCH2_1") {
        doorNeeds(key_);
    }

    void setup() override {
        o("vaas");
        key_.hideCopy();
        slide_ = 0;
    }

    void arm() override {
        onPress("vaas", [this](Obj& vaas) {
            // Only a vase at rest moves; a press while it slides does nothing.
            if (vaas.x == kVaseHome) {
                fx("slide");
                // The one slide goes back and forth, so a new one is made only once.
                if (slide_) engine().reverseTween(slide_);
                else slide_ = engine().tween(owner(), vaas, Prop::X, kVaseHome, kVaseAside, 1);
            } else if (vaas.x == kVaseAside) {
                fx("slide");
                engine().reverseTween(slide_);
            }
        });
        key_.armCollect();
    }

private:
    CopyItem key_;
    TweenId slide_ = 0;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH2)

}  // namespace lk
