// Stage 12: do not touch. The clock on the wall counts ten seconds down; any
// touch or movement of the finger starts it again. Once it has run out the
// door opens to the next press.
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH12 : public Level {
public:
    LevelCH12(StageHost& g, int code) : Level(g, code) {
        door.opening = [this] { return runOut(); };
        door.locked = [this] { return !runOut(); };
    }

    void setup() override {
        stopkell_ = &o("stopkell", 2);
        stopkell_->play(1);
    }

    void arm() override {
        // On the display root, so the door and the options button restart it
        // too, after their own handlers.
        on(&engine().root(), Ev::Down, "touchCH12", [this](Event&) { stopkell_->play(1); });
        on(&engine().root(), Ev::Move, "moveCH12", [this](Event&) { stopkell_->play(1); });
        onTick("stopkellCH12", [this] {
            if (!runOut()) return;
            fx("poss");
            engine().off("touchCH12", &engine().root(), Ev::Down);
            engine().off("moveCH12", &engine().root(), Ev::Move);
            offTick("stopkellCH12");
        });
    }

private:
    bool runOut() const { return stopkell_->state() == stopkell_->stateCount(); }

    Obj* stopkell_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH12)

}  // namespace lk
