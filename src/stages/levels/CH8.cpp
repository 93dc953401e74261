// Stage 13: the chest with four number dials. The picture on the wall shows
// so many of each shape; the dial over that shape on the chest wants that
// number. Set, the chest gives up its key.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

// State 1 is the blank start look; states 2 to 11 are the numbers 1 to 9 and 0.
constexpr int kDialStates = 11;

class LevelCH8 : public Level {
public:
    LevelCH8(StageHost& g, int code)
        : Level(g, code),
          key_(*this, "votiCH8", "votiCH8_k", "pesaCH8_1"),
          dials_(*this, {"nValik1", "nValik2", "nValik3", "nValik4"}, {2, 3, 5, 6}, kDialStates) {
        doorNeeds(key_);
        dials_.first = 2;  // once turned, a dial never shows its blank face again
        dials_.watcherName = "koodCH8";
        dials_.onSolved = [this] {
            fx("poss");
            key_.scene().visible = true;
        };
    }

    void setup() override {
        key_.scene().visible = false;
        key_.hideCopy();
    }

    void arm() override {
        key_.armCollect();
        dials_.arm();
    }

private:
    CopyItem key_;
    Dials dials_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH8)

}  // namespace lk
