// Stage 59: nine tiles that each show a circle, a triangle or a square once
// pressed. The sampler on the wall shows one way to set them; any of the
// four mirror pairs (1-9, 2-8, 3-7, 4-6) turned round the middle solves it.
#include <array>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

// Tile states: 1 blank (never pressed), 2 circle, 3 triangle, 4 square.
struct Pattern {
    int a, b, state;
};
constexpr std::array<Pattern, 4> kPatterns{{{1, 9, 3}, {2, 8, 4}, {3, 7, 3}, {4, 6, 4}}};

std::vector<std::string> tileNames() {
    std::vector<std::string> v;
    for (int i = 1; i <= 9; ++i) v.push_back("pop" + std::to_string(i));
    return v;
}

class LevelCH57 : public Level {
public:
    LevelCH57(StageHost& g, int code) : Level(g, code), key_(*this, 1), tiles_(*this, tileNames(), std::vector<int>(9, 0), 4) {
        doorNeeds(key_);
        tiles_.first = 2;  // after the first press a tile cycles 2, 3, 4
        tiles_.watcherName = "kontrollCH57";
    }

    void setup() override {
        o("itCH57_1").visible = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        tiles_.arm();
        // the tiles have four answers, not one code
        offTick(tiles_.watcherName);
        watchOnce(*this, tiles_.watcherName, [this] { return solved(); }, [this] {
            tiles_.disarm();
            fx("poss");
            o("itCH57_1").visible = true;
        });
    }

private:
    bool solved() const {
        for (const Pattern& p : kPatterns) {
            bool ok = true;
            for (int i = 1; i <= 9 && ok; ++i) {
                int want = (i == p.a || i == p.b) ? p.state : 2;
                ok = tiles_.dial(i - 1).state() == want;
            }
            if (ok) return true;
        }
        return false;
    }

    SlotItem key_;
    Dials tiles_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH57)

}  // namespace lk
