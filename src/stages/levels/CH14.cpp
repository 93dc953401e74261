// Stage 20: the long hall. The wall with its eight doors is wider than the
// screen and slides under the finger; seven doors are painted on, the one at
// the far end opens without a key. Reaching the end holds the wall still.
#include <memory>
#include <string>

#include "engine/scroller.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr int kFalseDoors = 7;
constexpr double kWallWidth = 2770;

class LevelCH14 : public Level {
public:
    LevelCH14(StageHost& g, int code) : Level(g, code) {
        door.standard = false;
        door.inside = "kogu.levelCH14_mc.";  // the room is part of the wall that scrolls
    }

    void setup() override {
        kogu_ = &o("kogu");
        mc_ = &o("kogu.levelCH14_mc");
        for (int k = 1; k <= kFalseDoors; ++k) o("kogu.levelCH14_mc.vale" + std::to_string(k));
        andur2_ = &o("kogu.levelCH14_mc.andur2");
        andur_ = &o("andur");
    }

    void arm() override {
        // The wall shows through the stage below the ceiling strip.
        Scroller::Settings s;
        s.window = {0, 75, 800, 405};
        s.holdArea = 7;
        s.glideSeconds = 0.5;
        s.contentWidth = kWallWidth;
        scroller_ = std::make_unique<Scroller>(engine(), owner(), "kerimineCH14", *mc_, s);
        onPress(doorObj(), "fuksCH14", [this](Obj&) {
            if (room().state() == 1) {
                scroller_->setTouchScrolling(false);
                fx("uksAvaneb");
                room().showState(2);
            } else if (room().state() == 2) {
                exitSequence();
            }
        });
        for (int k = 1; k <= kFalseDoors; ++k)
            onPress(o("kogu.levelCH14_mc.vale" + std::to_string(k)), "valeUksCH14", [this](Obj& d) {
                lockedDoor(&d);
            });
        onTick("andurCH14", [this] {
            if (!engine().overlaps(*andur_, *andur2_)) return;
            scroller_->setTouchScrolling(false);
            offTick("andurCH14");
        });
    }

private:
    Obj* kogu_ = nullptr;
    Obj* mc_ = nullptr;
    Obj* andur_ = nullptr;
    Obj* andur2_ = nullptr;
    std::unique_ptr<Scroller> scroller_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH14)

}  // namespace lk
