// Stage 47: the key spins as a ghost above the pedestal and will not be
// caught. The chalkboard counts 8, 9 and 1 dots; with the pedestal's wheels
// at 8, 9 and 1 the spinning stops and the key rests, ready to take.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

constexpr int kLoopEnd = 13;  // the spin runs 1..13 over and over
constexpr int kAtRest = 14;   // the key itself, its last state

class LevelCH47 : public Level {
public:
    LevelCH47(StageHost& g, int code)
        : Level(g, code), key_(*this, 1), dials_(*this, {"nVa1", "nVa2", "nVa3"}, {9, 10, 2}, 10) {
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == kAtRest; };
        dials_.onSolved = [this] {
            offTick("loopCH47");
            key_.scene().showState(kAtRest);
            key_.scene().stop();
            fx("poss");
        };
    }

    void setup() override {
        o("itCH47_1", kAtRest).play(1);
    }

    void arm() override {
        key_.armToggle();
        onTick("loopCH47", [this] {
            if (key_.scene().state() == kLoopEnd) key_.scene().play(1);
        });
        key_.armCollect();
        dials_.arm();
    }

private:
    SlotItem key_;
    Dials dials_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH47)

}  // namespace lk
