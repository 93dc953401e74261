// Stage 11: the cat. The cat sits on the key and only moves for an open tin
// of food: the tin hides behind the vase, the tin opener behind the picture.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kVaseHome = 487.8;
constexpr double kVaseAside = 577.8;
constexpr int kPictureOpen = 16;  // the picture has swung aside

class LevelCH18 : public Level {
public:
    LevelCH18(StageHost& g, int code)
        : Level(g, code),
          toit_(*this, "toitCH18", "toitCH18_k", "toitPesaCH18"),
          kaardid_(*this, "kaaridCH18", "kaaridCH18_k", "kaaridPesaCH18"),
          voti_(*this, "votiCH18", "votiCH18_k", "votiPesaCH18") {
        doorNeeds(voti_);
        door.locked = [] { return true; };  // locked whenever it does not open
    }

    void setup() override {
        o("vaasike");
        o("pildu", kPictureOpen);
        o("cat", 2);
        o("toitCH18_k", 2);
        voti_.scene().visible = false;
        voti_.hideCopy();
        toit_.hideCopy();
        kaardid_.scene().visible = false;
        kaardid_.hideCopy();
        voti_.scene().alpha = 0.5;
        slide_ = 0;
    }

    void arm() override {
        onPress("vaasike", [this](Obj& vase) {
            if (vase.x == kVaseHome) {
                fx("slide");
                slide_ = engine().tween(owner(), vase, Prop::X, kVaseHome, kVaseAside, 1);
            } else if (vase.x == kVaseAside) {
                fx("slide");
                engine().reverseTween(slide_);
            }
        });
        toit_.armCollect();
        onPress("pildu", [this](Obj& picture) {
            if (picture.state() != 1) return;
            fx("slideMaal");
            picture.play(2);
            onTick("pilduCH18", [this, &picture] {
                if (picture.state() != kPictureOpen) return;
                kaardid_.scene().visible = true;
                kaardid_.armCollect();
                offTick("pilduCH18");
            });
        });
        Obj& tp = toit_.highlight();
        Obj& kp = kaardid_.highlight();
        Obj& vp = voti_.highlight();
        toit_.combine = [this, &tp, &kp, &vp] {
            if (tp.state() == 1 && kp.state() != 2) {
                kp.showState(1);
                vp.showState(1);
                tp.showState(2);
            } else if (tp.state() == 2 && kp.state() != 2) {
                tp.showState(1);
            } else if (kp.state() == 2) {
                fx("poss");
                toit_.copy().showState(2);
                kp.showState(1);
                kaardid_.copy().visible = false;
            }
            return true;
        };
        kaardid_.combine = [this, &tp, &kp, &vp] {
            if (kp.state() == 1 && tp.state() != 2) {
                vp.showState(1);
                tp.showState(1);
                kp.showState(2);
            } else if (kp.state() == 2 && tp.state() != 2) {
                kp.showState(1);
            } else if (tp.state() == 2) {
                fx("poss");
                toit_.copy().showState(2);
                tp.showState(1);
                kp.showState(1);
                kaardid_.copy().visible = false;
            }
            return true;
        };
        onPress("cat", [this, &tp](Obj& cat) {
            if (toit_.copy().state() != 2 || tp.state() != 2) return;
            fx("poss");
            voti_.scene().visible = true;
            voti_.armCollect();
            cat.showState(2);
            toit_.copy().visible = false;
            tp.showState(1);
        });
        voti_.combine = [&tp, &kp, &vp] {
            if (vp.state() == 1) {
                tp.showState(1);
                kp.showState(1);
                vp.showState(2);
            } else {
                vp.showState(1);
            }
            return true;
        };
    }

private:
    CopyItem toit_, kaardid_, voti_;
    TweenId slide_ = 0;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH18)

}  // namespace lk
