// Stage 42: a painting seen far too close fills the whole view. Pinching it
// small with two fingers steps back until it hangs on the wall of the room,
// and the room, its door and the key on the cupboard come into view.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kHungSize = 0.164;  // the painting's size on the wall

class LevelCH41 : public Level {
public:
    LevelCH41(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        room().visible = false;
        doorObj().visible = false;
        key_.scene().visible = false;
        pic_ = &o("leCH41");
        pic_->scaleX = pic_->scaleY = 1;
    }

    void arm() override {
        on(pic_, Ev::Zoom, "zoomCH41", [this](Event& ev) { zoomed(ev.zoomX, ev.zoomY); });
        key_.armToggle();
        key_.armCollect();
    }

private:
    void zoomed(double fx, double fy) {
        const double f = (fx + fy) / 2;
        pic_->scaleX *= f;
        pic_->scaleY *= f;
        if (pic_->scaleX < kHungSize && pic_->scaleY < kHungSize) {
            key_.scene().visible = true;
            room().visible = true;
            doorObj().visible = true;
            pic_->scaleX = pic_->scaleY = kHungSize;
            engine().off("zoomCH41", pic_, Ev::Zoom);
        } else if (pic_->scaleX > 1 && pic_->scaleY > 1) {
            pic_->scaleX = pic_->scaleY = 1;
        }
    }

    SlotItem key_;
    Obj* pic_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH41)

}  // namespace lk
