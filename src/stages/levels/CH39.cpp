// Stage 46: a room whose key is not in it. Visiting it makes the key turn up
// on the hook in stage 1; coming back with it puts it in the slot here.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH39 : public Level {
public:
    LevelCH39(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        cross().trickyLevelCH39 = true;
    }

    void arm() override {
        key_.armToggle();
        if (cross().trickCH39) {
            cross().trickCH39 = false;
            cross().trickyLevelCH39 = false;
            key_.slot().showState(2);
        }
    }

private:
    SlotItem key_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH39)

}  // namespace lk
