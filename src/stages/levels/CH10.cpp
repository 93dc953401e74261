// Stage 19: the apple tree. Shaking the device brings the four apples down,
// one at a time; laid on the scale, all four release the key. A tilt room:
// the skip button leaves at once.
#include <array>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kShake = 1.5;  // g, on any axis, positive direction only
// How far each apple falls, added to its own y: the first, hanging at y 100, would land at 380.
constexpr std::array<double, 4> kFall = {280, 220, 260, 200};

class LevelCH10 : public Level {
public:
    LevelCH10(StageHost& g, int code)
        : Level(g, code),
          apples_{CopyItem(*this, "oun1", "oun1_k", "pesaCH10_1"), CopyItem(*this, "oun2", "oun2_k", "pesaCH10_2"),
                  CopyItem(*this, "oun3", "oun3_k", "pesaCH10_3"), CopyItem(*this, "oun4", "oun4_k", "pesaCH10_4")},
          voti_(*this, "votiCH10", "votiCH10_k", "pesaCH10_1") {
        exclusive({&apples_[0], &apples_[1], &apples_[2], &apples_[3]});
        door.standard = false;  // the door notes the room's state before it acts
        // The key shares its highlight with the first apple, so voti_.selected() is also true
        // while that apple is selected. The door still stays shut then, because the room reaches
        // state 2 only when the scale is full.
        door.closedReady = 2;
        door.open = 3;
        doorNeeds(voti_);
    }

    void setup() override {
        o("skipLevelCH10");
        what_ = &o("what");
        kaal_ = &o("kaal", 6);
        for (int i = 0; i < 4; ++i) {
            o("oun" + std::to_string(i + 1), 2);
            o("oun" + std::to_string(i + 1) + "_k");
            fallen_[i] = false;
            apples_[i].hideCopy();
            apples_[i].scene().pressable = false;  // hanging apples are out of reach
        }
        voti_.scene().visible = false;
        voti_.hideCopy();
    }

    void arm() override {
        onPress(doorObj(), "fuksCH10", [this](Obj&) {
            // Read before fuks(), which may move the room from state 2 to 3.
            if (what_->text) what_->text->text = std::to_string(room().state());
            fuks();
        });
        voti_.armCollect();
        lockout_ = &engine().timer(owner(), "myIdentifierCH10", 1500, 1);
        on(&engine().accelerometer(), Ev::Accel, "raputaCH10", [this](Event& ev) {
            if (ev.ax > kShake || ev.ay > kShake || ev.az > kShake) dropNext();
        });
        for (auto& a : apples_) a.armCollect();
        // One press lays down one apple: the selected one is used up and the scale moves on a
        // state, so four apples take it from 1 to 5. With no apple selected the press does
        // nothing.
        onPress(*kaal_, "kaalCH10", [this](Obj& scale) {
            for (auto& a : apples_) {
                if (!a.selected()) continue;
                fx("puzzleVahetus");
                a.consume();
                scale.nextState();
                return;
            }
        });
        onTick("kaalValmisCH10", [this] {
            // Moving on to state 6 and detaching both handlers makes the release happen once. Room
            // state 2 is the door's closedReady, so from then on the selected key opens it.
            if (kaal_->state() != 5) return;
            kaal_->showState(6);
            fx("poss");
            offTick("kaalValmisCH10");
            offPress(*kaal_, "kaalCH10");
            room().showState(2);
            voti_.scene().visible = true;
        });
    }

private:
    // Drops the first apple that has not fallen yet, and none while the lockout timer runs, so one
    // long shake does not bring down several together. Once all four are down the loop ends
    // without restarting the timer.
    void dropNext() {
        if (lockout_->running()) return;
        for (int i = 0; i < 4; ++i) {
            if (fallen_[i]) continue;
            Obj& apple = apples_[i].scene();
            lockout_->start();
            apple.pressable = true;
            fallen_[i] = true;
            engine().tween(owner(), apple, Prop::Y, apple.y, apple.y + kFall[i], 0.5);
            apple.showState(2);
            fx("swoosh");
            return;
        }
    }

    std::array<CopyItem, 4> apples_;
    CopyItem voti_;
    // Stays true after an apple is collected or weighed, so later shakes pass over it.
    std::array<bool, 4> fallen_{};
    Timer* lockout_ = nullptr;
    Obj* what_ = nullptr;
    Obj* kaal_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH10)

}  // namespace lk
