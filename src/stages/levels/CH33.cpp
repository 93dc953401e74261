// Stage 26: twenty-three light switches on a board. The little picture on
// the wall shows which five must shine; with exactly those on, the shutter
// under the picture rolls up on the key.
#include <set>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

constexpr int kSwitches = 23;

std::vector<std::string> switchNames() {
    std::vector<std::string> v;
    for (int i = 1; i <= kSwitches; ++i) v.push_back("varvCH33_" + std::to_string(i));
    return v;
}

// State 2 (on) for the five lit switches, state 1 (off) for the others.
std::vector<int> litPattern() {
    const std::set<int> lit = {6, 11, 12, 16, 17};
    std::vector<int> v;
    for (int i = 1; i <= kSwitches; ++i) v.push_back(lit.count(i) ? 2 : 1);
    return v;
}

class LevelCH33 : public Level {
public:
    LevelCH33(StageHost& g, int code) : Level(g, code), key_(*this, 1), switches_(*this, switchNames(), litPattern(), 2) {
        key_.usedState = 1;  // the door takes the key back out of the slot
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 2; };
        switches_.onSolved = [this] {
            fx("poss");
            key_.scene().showState(2);
        };
    }

    void setup() override {
        o("itCH33_1", 2);
    }

    void arm() override {
        switches_.arm();
        key_.armCollect();
        key_.armToggle();
    }

private:
    SlotItem key_;
    Dials switches_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH33)

}  // namespace lk
