// Stage 36: four blank cups on the bench. Each press paints a cup the next of
// four colours (each with its own shape); one cup of each colour brings the
// key.
#include <array>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr int kStates = 5;  // 1 blank, 2..5 the four colours

class LevelCH29 : public Level {
public:
    LevelCH29(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        key_.usedState = 1;  // the door takes the key back out of the slot
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 2; };
    }

    void setup() override {
        o("itCH29_1", 2);
        for (int i = 0; i < 4; ++i) cups_[i] = &o("varvCH29_" + std::to_string(i + 1), kStates);
    }

    void arm() override {
        for (Obj* c : cups_)
            onPress(*c, "varvCH29", [this](Obj& cup) {
                fx("puzzleVahetus");
                cup.showState(cup.state() == kStates ? 1 : cup.state() + 1);
            });
        key_.armCollect();
        key_.armToggle();
        onTick("varvidCH29", [this] {
            if (!allDifferent()) return;
            offTick("varvidCH29");
            fx("poss");
            key_.scene().showState(2);
            for (Obj* c : cups_) offPress(*c, "varvCH29");
        });
    }

private:
    bool allDifferent() const {
        std::array<bool, kStates + 1> seen{};
        for (Obj* c : cups_) {
            int s = c->state();
            if (s == 1 || seen[s]) return false;
            seen[s] = true;
        }
        return true;
    }

    SlotItem key_;
    std::array<Obj*, 4> cups_{};
};

}  // namespace

LATCHKEY_LEVEL(LevelCH29)

}  // namespace lk
