// Stage 44: a whetstone, a blunt axe head and a handle lie about. Sharpen the
// head on the stone, fit the handle, and the axe is built; then every swing
// of the phone brings it down on the crate, and the fifth splits it open on
// the key. The note on the wall draws the steps.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kSwing = 1.5;  // g on any axis, the positive way only

class LevelCH42 : public Level {
public:
    LevelCH42(StageHost& g, int code)
        : Level(g, code), key_(*this, 1), stone_(*this, 2), head_(*this, 3), handle_(*this, 4) {
        door.closedReady = 2;
        door.open = 3;
        doorNeeds(key_);
        key_.canCollect = [this] { return raiutud_->state() == 5; };
        exclusive({&key_, &stone_, &head_, &handle_});
        joinsWith<SlotItem>(stone_, head_,
                            [this](SlotItem& pressed, SlotItem& selected) { return sharpen(selected, pressed); });
        joinsWith<SlotItem>(head_, handle_, [this](SlotItem& pressed, SlotItem& selected) {
            return assemble(selected, pressed, &pressed == &handle_);
        });
    }

    void setup() override {
        o("skipLevelCH42");
        raiutud_ = &o("raiutud", 5);
        swing_ = &o("aniMat2", 2);
        key_.scene().visible = false;
        teritatud_ = false;
        kirvesKoos_ = false;
    }

    void arm() override {
        engine().setAccelInterval(0);  // a fresh reader at the platform's own interval
        on(&engine().accelerometer(), Ev::Accel, "accelCH42", [this](Event& ev) { shaken(ev.ax, ev.ay, ev.az); });
        for (SlotItem* i : {&key_, &stone_, &head_, &handle_}) {
            i->armToggle();
            i->armCollect();
        }
    }

private:
    // Part 2 on part 3, from either side: `selected` is lit, `pressed` was
    // pressed. The stone is used up; the head stays where it is.
    bool sharpen(SlotItem& selected, SlotItem& pressed) {
        if (!selected.selected() || teritatud_ || pressed.slot().state() != 2) return false;
        teritatud_ = true;
        fx("poss");
        stone_.slot().showState(4);
        selected.highlight().showState(1);
        return true;
    }

    // The sharpened head and the handle, from either side: the axe ends in the
    // slot pressed, the other is used up. Pressing the handle also needs the
    // handle still held; pressing the head does not look at its own slot.
    bool assemble(SlotItem& selected, SlotItem& pressed, bool pressedMustHold) {
        if (kirvesKoos_ || !selected.selected() || !teritatud_) return false;
        if (pressedMustHold && pressed.slot().state() != 2) return false;
        kirvesKoos_ = true;
        fx("poss");
        pressed.slot().showState(3);
        selected.slot().showState(4);
        selected.highlight().showState(1);
        return true;
    }

    void shaken(double x, double y, double z) {
        if (!kirvesKoos_ || swing_->state() != 1) return;
        if (x <= kSwing && y <= kSwing && z <= kSwing) return;
        if (raiutud_->state() < 5) {
            fx("chops");
            raiutud_->showState(raiutud_->state() + 1);
        } else {
            room().showState(2);
            key_.scene().visible = true;
            fx("maas");
            engine().off("accelCH42", &engine().accelerometer(), Ev::Accel);
        }
        swing_->play(2);
    }

    SlotItem key_, stone_, head_, handle_;
    Obj* raiutud_ = nullptr;
    Obj* swing_ = nullptr;
    bool teritatud_ = false;
    bool kirvesKoos_ = false;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH42)

}  // namespace lk
