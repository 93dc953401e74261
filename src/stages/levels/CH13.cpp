// Stage 8: paint the picture away. Two of the three doors are painted on;
// the real one hides under a picture painted over it. The brush dipped in the
// tin of stripper wipes the picture off wherever the finger strokes.
#include <memory>

#include "engine/scratch.hpp"
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

// The surface over the hidden door: its top-left on the stage, 114 x 240.
constexpr Rect kPicture{289, 89, 114, 240};

class LevelCH13 : public Level {
public:
    LevelCH13(StageHost& g, int code)
        : Level(g, code),
          varv_(*this, "varvCH13", "varvCH13_k", "pesaCH13_1"),
          pintsel_(*this, "pintselCH13", "pintselCH13_k", "pesaCH13_2") {
        exclusive({&varv_, &pintsel_});
        joinsWith<CopyItem>(varv_, pintsel_, [this](CopyItem&, CopyItem&) {
            merge();
            return true;
        });
        door.opening = [this] { return erased; };
        door.locked = [] { return true; };
    }

    void setup() override {
        o("uksik1");
        o("uksik2");
        o("varvCH13_k", 2);
        erased = false;
        varv_.hideCopy();
        pintsel_.hideCopy();
        lineSize = 70;
        surface_ = std::make_unique<ScratchSurface>(engine(), owner(), "paintCH13", o("maskee"), kPicture, lineSize);
        // Painting needs the brush in the tin, and the tin selected.
        surface_->mayStart = [this] { return varv_.selected() && varv_.copy().state() == 2; };
        surface_->onCleared = [this] {
            erased = true;
            fx("poss");
        };
    }

    void arm() override {
        varv_.armCollect();
        pintsel_.armCollect();
        for (const char* fake : {"uksik1", "uksik2"})
            onPress(fake, [this](Obj& d) { lockedDoor(&d); });
        surface_->arm();
        // The tin alone or the brush alone in hand wipes nothing off.
        flashOnPress({&o("maskee")}, [this](const Obj&) {
            return (varv_.selected() || pintsel_.selected()) && !surface_->mayStart();
        });
    }

    void cleanupExtra() override {
        if (surface_) surface_->remove();
    }

private:
    // The brush goes into the tin: one item, the paint with its brush.
    void merge() {
        offPress(pintsel_.copy(), "toggle_pintselCH13_k");
        pintsel_.copy().visible = false;
        varv_.copy().showState(2);
        varv_.highlight().showState(1);
        pintsel_.highlight().showState(1);
        fx("poss");
    }

    bool erased = false;
    double lineSize = 70;
    CopyItem varv_, pintsel_;
    std::unique_ptr<ScratchSurface> surface_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH13)

}  // namespace lk
