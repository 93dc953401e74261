// Stage 61: nine numbered cards on the top row, nine dotted cards below.
// Pressing a number and the card with as many dots one right after the other
// (either way round) matches the pair; any other press moves the selection.
// All nine matched bring out the key.
#include <array>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH70 : public Level {
public:
    LevelCH70(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        key_.scene().visible = false;
        key_.hideSlot();
        for (int k = 1; k <= 9; ++k) {
            o(choice(1, k), k == 9 ? 3 : 2);
            o(choice(2, k), k == 9 ? 3 : 2);
        }
        kombiSZ_.fill(false);
        raibikCH70_ = false;
    }

    void arm() override {
        key_.armCollect();
        key_.armToggle();
        for (int row = 1; row <= 2; ++row)
            for (int k = 1; k <= 9; ++k)
                onPress(choice(row, k), [this, row, k](Obj&) { pressed(row, k); });
        // The completion check runs after every press, after the card's own handler.
        on(&engine().root(), Ev::Down, "valikCheckCH70", [this](Event&) { check(); });
    }

private:
    static std::string choice(int row, int k) {
        return "valikCH70" + std::to_string(row) + "_" + std::to_string(k);
    }

    void pressed(int row, int k) {
        if (kombiSZ_[k - 1]) return;
        Obj& mine = o(choice(row, k));
        Obj& other = o(choice(3 - row, k));
        if (other.state() == 2) {
            fx("kromps");
            kombiSZ_[k - 1] = true;
            const int shown = (k == 9 && row == 2) ? 3 : 2;
            for (Obj* c : {&mine, &other}) {
                c->showState(shown);
                c->pressable = false;
                c->childrenPressable = false;
            }
            return;
        }
        fx("puzzleVahetus");
        for (int j = 1; j <= 9; ++j) {
            if (kombiSZ_[j - 1]) continue;
            o(choice(1, j)).showState(1);
            o(choice(2, j)).showState(1);
        }
        mine.showState(2);
    }

    void check() {
        for (bool m : kombiSZ_)
            if (!m) return;
        if (raibikCH70_) return;
        engine().off("valikCheckCH70", &engine().root(), Ev::Down);
        fx("poss");
        raibikCH70_ = true;
        key_.scene().visible = true;
    }

    ShownSlotItem key_;
    std::array<bool, 9> kombiSZ_{};
    bool raibikCH70_ = false;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH70)

}  // namespace lk
