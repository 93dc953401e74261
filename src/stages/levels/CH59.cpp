// Stage 50: two number dials on a brass plate; the chalk board says their
// numbers must add up to 18. The little clock between them ticks once round
// after each turn, and the dials wait for it. Solved, the boards come off the
// niche and the key lies inside.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH59 : public Level {
public:
    LevelCH59(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        tok1_ = &o("tok1", 11);
        tok2_ = &o("tok2", 11);
        ajavaod2_ = &o("ajavaod2", 2);
        o("boards", 2);
        key_.scene().visible = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        for (Obj* d : {tok1_, tok2_}) onPress(*d, "tokCH59", [this](Obj& dial) { turn(dial); });
        watchOnce(*this, "summaCH59", [this] { return solved(); }, [this] {
            o("boards").showState(2);
            for (Obj* d : {tok1_, tok2_}) {
                offPress(*d, "tokCH59");
                d->pressable = false;
            }
            key_.scene().visible = true;
            fx("poss");
        });
    }

private:
    // State 1 is only the start look: after it a dial runs 2 .. 11 round.
    void turn(Obj& dial) {
        if (ajavaod2_->state() != 1) {  // the dials wait for the clock: a silent no
            missed(&dial);
            return;
        }
        ajavaod2_->play(2);
        fx("puzzleVahetus");
        dial.showState(dial.state() == 11 ? 2 : dial.state() + 1);
    }

    // The dial states are the numbers painted on them.
    bool solved() const {
        int a = tok1_->state(), b = tok2_->state();
        return a > 1 && b > 1 && a + b == 18;
    }

    SlotItem key_;
    Obj* tok1_ = nullptr;
    Obj* tok2_ = nullptr;
    Obj* ajavaod2_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH59)

}  // namespace lk
