// Stage 45: ten tiles on the wall in two rows of five. The little painting
// shows them as a chequerboard of stars and blanks; either chequerboard (the
// odd tiles on the star and the even ones blank, or the other way round)
// brings the key onto the cabinet.
#include <string>
#include <vector>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

constexpr int kFaces = 7;
constexpr int kStar = 6;
constexpr int kBlank = 1;

class LevelCH48 : public Level {
public:
    LevelCH48(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 2; };
    }

    void setup() override {
        o("itCH48_1", 2);
        tiles_.clear();
        for (int i = 1; i <= 10; ++i) tiles_.push_back(&o("laba" + std::to_string(i), kFaces));
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        for (Obj* t : tiles_)
            onPress(*t, "tile_" + t->name(), [this](Obj& tile) {
                fx("puzzleVahetus");
                tile.showState(tile.state() % kFaces + 1);
            });
        watchOnce(*this, "patternCH48", [this] { return pattern(kStar, kBlank) || pattern(kBlank, kStar); }, [this] {
            fx("poss");
            key_.scene().showState(2);
            for (Obj* t : tiles_) offPress(*t, "tile_" + t->name());
        });
    }

private:
    // laba1, laba3 ... at `odd`; laba2, laba4 ... at `even`.
    bool pattern(int odd, int even) const {
        for (size_t i = 0; i < tiles_.size(); ++i)
            if (tiles_[i]->state() != (i % 2 == 0 ? odd : even)) return false;
        return true;
    }

    SlotItem key_;
    std::vector<Obj*> tiles_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH48)

}  // namespace lk
