// Stage 4: the letter word. Six letter blocks spell the place marked on the
// world map; the map then slides up and shows the key behind it.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH4 : public Level {
public:
    LevelCH4(StageHost& g, int code)
        : Level(g, code), key_(*this, "votiCH4", "votiCH4_k", "pesaCH4_1"), word_(*this, "africa") {
        doorNeeds(key_);
        // The two a-blocks light once each, so one starts the word and the
        // other ends it; f, r, i and c add their letter on every press.
        word_.tile("aTaht", "a", true);
        word_.tile("aTaht2", "a", true);
        word_.tile("fTaht", "f");
        word_.tile("rTaht", "r");
        word_.tile("iTaht", "i");
        word_.tile("cTaht", "c");
        word_.onComplete = [this] { solved(); };
    }

    // The letters pressed so far.
    const std::string& vastus() const { return word_.answer(); }

    void setup() override {
        o("maal");
        key_.scene().visible = false;
        key_.hideCopy();
        word_.reset();
    }

    void arm() override { word_.arm(); }

private:
    void solved() {
        if (room().state() != 1) return;
        Obj& maal = o("maal");
        engine().tween(owner(), maal, Prop::Y, maal.y, 69.3, 1);
        fx("puzzleVahetus");
        fx("slideMaal");
        key_.scene().visible = true;
        key_.armCollect();
        word_.disarm();
    }

    CopyItem key_;
    PressSequence word_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH4)

}  // namespace lk
