// Stage 11: the cat. The cat sits on the key and only moves for an open tin
// of food: the tin hides behind the vase, the tin opener behind the picture.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

// The press handler compares the vase's x with these two by exact equality, so they must match its
// resting places to the last digit; in mid-slide, say at 530, neither matches and the press does
// nothing.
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
        exclusive({&toit_, &kaardid_, &voti_});
        // The tin opener opens the tin.
        joinsWith<CopyItem>(toit_, kaardid_, [this](CopyItem&, CopyItem&) {
            fx("poss");
            // State 2 of the tin's copy records that it is open; the cat's handler tests for it.
            toit_.copy().showState(2);
            // Both highlights drop to 1, so the opened tin has to be selected again before the cat
            // takes it.
            toit_.highlight().showState(1);
            kaardid_.highlight().showState(1);
            kaardid_.copy().visible = false;
            return true;
        });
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
            // The swing takes time, so this watcher waits for state 16, then shows the opener,
            // makes it collectable and removes itself.
            onTick("pilduCH18", [this, &picture] {
                if (picture.state() != kPictureOpen) return;
                kaardid_.scene().visible = true;
                kaardid_.armCollect();
                offTick("pilduCH18");
            });
        });
        Obj& tp = toit_.highlight();
        onPress("cat", [this, &tp](Obj& cat) {
            // The tin must be both open (copy at 2) and in hand (highlight at 2); otherwise the
            // cat stays put.
            if (toit_.copy().state() != 2 || tp.state() != 2) return;
            fx("poss");
            voti_.scene().visible = true;
            voti_.armCollect();
            cat.showState(2);
            toit_.copy().visible = false;
            tp.showState(1);
        });
    }

private:
    CopyItem toit_, kaardid_, voti_;
    // The latest slide aside: each press at home stores a new id, and the press at the far end
    // reverses it.
    TweenId slide_ = 0;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH18)

}  // namespace lk
