// Stage 17: the dusty box. Unfold the cloth, pick it up, and with it in
// hand rub the box along the table from end to end without letting go: each
// touch of the far end counts, and after three the next touch of an end sets
// off a puff of smoke with the key in it.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kTrackLeft = 154, kTrackY = 270, kTrackLength = 100;
constexpr double kBoxHome = 208;  // where the box goes back to when let go
constexpr double kParked = 60;    // the inactive end marker waits up here
constexpr int kClothUnfolded = 32;  // past this state the cloth can be picked up

class LevelCH15 : public Level {
public:
    LevelCH15(StageHost& g, int code)
        : Level(g, code),
          ratik_(*this, "ratikCH15", "ratikCH15_k", "ratikPesaCH15"),
          voti_(*this, "votiCH15", "votiCH15_k", "keyPesaCH15") {
        doorNeeds(voti_);
        door.locked = [] { return true; };  // locked whenever it does not open
        exclusive({&ratik_, &voti_});
    }

    void setup() override {
        o("ratikCH15", kClothUnfolded + 1);
        kast_ = &o("kast");
        sensor1_ = &o("sensor1");
        sensor2_ = &o("sensor2");
        suits2_ = &o("suits2", 2);
        suits2_->visible = false;
        ratik_.hideCopy();
        voti_.hideCopy();
        voti_.scene().visible = false;
        hui = 0;
    }

    void arm() override {
        onTick("hoordCH15", [this] { strokeCheck(); });
        onPress(*kast_, "kastCH15", [this](Obj&) { startDrag(); });
        onPress(ratik_.scene(), "collect_ratikCH15", [this](Obj& cloth) {
            if (cloth.state() == 1) {
                fx("puzzleVahetus");
                cloth.play(2);
            } else if (cloth.state() > kClothUnfolded) {
                ratik_.collect();
            }
        });
    }

    int hui = 0;  // strokes in this drag

private:
    void startDrag() {
        if (!ratik_.selected()) return;
        engine().drag(*kast_, Rect{kTrackLeft, kTrackY, kTrackLength, 0});
        on(&engine().root(), Ev::Up, "lahtiCH15", [this](Event&) {
            engine().stopDrag();
            hui = 0;
            kast_->x = kBoxHome;
            // From now on the finger sliding onto the box takes it up too.
            on(kast_, Ev::Move, "kastMoveCH15", [this](Event&) {
                if (engine().fingerIsDown()) startDrag();
            });
        });
    }

    void swap(Obj& onTrack, Obj& parked) {
        onTrack.y = kTrackY;
        parked.y = kParked;
        ++hui;
    }

    void strokeCheck() {
        Engine& e = engine();
        const bool on1 = e.overlaps(*kast_, *sensor1_), on2 = e.overlaps(*kast_, *sensor2_);
        if (on1 && hui < 3) {
            swap(*sensor2_, *sensor1_);
        } else if (on2 && hui < 3) {
            swap(*sensor1_, *sensor2_);
        } else if ((on1 || on2) && hui == 3) {
            e.stopDrag();
            kast_->y = sensor1_->y = sensor2_->y = kParked;
            fx("smok");
            offTick("hoordCH15");
            offPress(*kast_, "kastCH15");
            e.off("kastMoveCH15", kast_, Ev::Move);
            e.off("lahtiCH15", &e.root(), Ev::Up);
            suits2_->visible = true;
            suits2_->play(2);
            voti_.scene().visible = true;
            onPress(voti_.scene(), "collect_votiCH15", [this](Obj&) { collectKey(); });
            onPress(*suits2_, "suitsCH15", [this](Obj&) { collectKey(); });
        }
    }

    void collectKey() {
        offPress(*suits2_, "suitsCH15");
        voti_.collect();
    }

    CopyItem ratik_, voti_;
    Obj* kast_ = nullptr;
    Obj* sensor1_ = nullptr;
    Obj* sensor2_ = nullptr;
    Obj* suits2_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH15)

}  // namespace lk
