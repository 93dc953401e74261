// Stage 1: the open door. There is no puzzle: the first press opens the door
// and the next one leaves. On the wall hangs the hook where the key of stage
// 46 turns up once that room has been visited.
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH1 : public Level {
public:
    using Level::Level;

    // The standard door as it comes: no opening condition, so the first
    // press opens it, and no locked branch.
    void setup() override { o("itCH39_1", 2); }

    void arm() override {
        Obj& hook = o("itCH39_1", 2);
        if (cross().trickyLevelCH39 && !cross().trickCH39) hook.showState(2);
        else if (cross().trickCH39) hook.visible = false;
        onPress(hook, "itCH39_1", [this](Obj& it) {
            if (it.state() != 2) return;  // an empty hook
            cross().trickCH39 = true;
            fx("poss");
            it.visible = false;
            offPress(it, "itCH39_1");
        });
    }
};

}  // namespace

LATCHKEY_LEVEL(LevelCH1)

}  // namespace lk
