// Stage 31: a glass jar on the shelf holds the handle of the safe. Four good
// shakes of the device break it; the handle opens the safe and the key inside
// opens the door. A tilt room: the skip button leaves at once.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kShake = 1.5;  // g, on any axis, positive direction only
constexpr int kShakes = 4;

class LevelCH27 : public Level {
public:
    LevelCH27(StageHost& g, int code) : Level(g, code), key_(*this, 1), handle_(*this, 2) {
        exclusive({&key_, &handle_});
        door.closedReady = 3;
        door.open = 4;
        door.opening = [this] { return key_.slot().state() == 2 && key_.selected(); };
        door.consume = [this] { key_.consumeTo(4); };
        // once the key is in the inventory, the closed door is silent
        door.locked = [this] { return key_.slot().state() == 1 && !key_.selected(); };
        handle_.canCollect = [this] { return room().state() == 2; };
        key_.canCollect = [this] { return room().state() == 3; };
    }

    void setup() override {
        o("skipLevelCH27");
        vahekas_ = &o("vahekas", 2);
        o("safeCH27");
        handle_.scene().alpha = 0.5;
        key_.scene().visible = false;
        mituKorda = 0;
    }

    void arm() override {
        engine().setAccelInterval(25);
        on(&engine().accelerometer(), Ev::Accel, "raputaCH27", [this](Event& ev) {
            if (mituKorda < kShakes && vahekas_->state() == 1 &&
                (ev.ax > kShake || ev.az > kShake || ev.ay > kShake)) {
                vahekas_->play(2);
                ++mituKorda;
                fx("varin");
            } else if (mituKorda == kShakes) {
                handle_.scene().alpha = 1;
                room().showState(2);
                fx("shatter");
                engine().off("raputaCH27", &engine().accelerometer(), Ev::Accel);
            }
        });
        key_.armToggle();
        handle_.armToggle();
        key_.armCollect();
        handle_.armCollect();
        onPress("safeCH27", [this](Obj& safe) {
            if (!handle_.selected()) return;
            fx("ticker");
            safe.visible = false;
            offPress("safeCH27");
            handle_.consumeTo(4);
            safeTimer_->start();
        });
        safeTimer_ = &engine().timer(owner(), "safeTimerCH27", 1500, 1);
        on(safeTimer_, Ev::TimerDone, "safeOpenCH27", [this](Event&) {
            key_.scene().visible = true;
            fx("safeDoor");
            room().showState(3);
            safeTimer_->stop();
        });
    }

private:
    SlotItem key_;
    SlotItem handle_;
    Obj* vahekas_ = nullptr;
    Timer* safeTimer_ = nullptr;
    int mituKorda = 0;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH27)

}  // namespace lk
