// Stage 63: twelve numbered colour tiles on a board, in three rows of four;
// the chart on the wall shows the board as it must stand. The last tile set
// right brings out the key.
#include <array>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

struct Tile {
    const char* name;
    int state;
};

// The board as the chart shows it: the twelve colours, each once.
constexpr std::array<Tile, 12> kCombination{{{"mu1", 8},
                                             {"mu2", 10},
                                             {"mu3", 3},
                                             {"mu4", 11},
                                             {"ti1", 5},
                                             {"ti2", 6},
                                             {"ti3", 2},
                                             {"ti4", 7},
                                             {"ka1", 9},
                                             {"ka2", 1},
                                             {"ka3", 12},
                                             {"ka4", 4}}};

class LevelCH71 : public Level {
public:
    LevelCH71(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        key_.scene().visible = false;
        key_.hideSlot();
        for (const Tile& t : kCombination) o(t.name, 12);
    }

    void arm() override {
        key_.armCollect();
        key_.armToggle();
        for (const Tile& t : kCombination)
            onPress(t.name, [this](Obj& tile) {
                fx("puzzleVahetus");
                tile.showState(tile.state() == 12 ? 1 : tile.state() + 1);
            });
        // Runs after the tile's own handler, on every press.
        on(&engine().root(), Ev::Down, "comboCheckCH71", [this](Event&) { check(); });
    }

private:
    void check() {
        for (const Tile& t : kCombination)
            if (o(t.name).state() != t.state) return;
        engine().off("comboCheckCH71", &engine().root(), Ev::Down);
        for (const Tile& t : kCombination) o(t.name).pressable = false;
        fx("poss");
        key_.scene().visible = true;
    }

    ShownSlotItem key_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH71)

}  // namespace lk
