// Stage 65: four marked buttons pressed in the order the note on the wall
// shows (eight presses); a lamp lights for each right press, a wrong one
// puts the lamps out and the order starts again from the first. The whole
// order brings out the key. Leaving through the door asks for a video advert.
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr const char* kOrder = "tas4tas1tas2tas2tas3tas1tas4tas1";

class LevelCH62 : public Level {
public:
    LevelCH62(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        key_.scene().visible = false;
        key_.hideSlot();
        o("aniMatCH62", 2);
        for (int k = 1; k <= 4; ++k) o("tas" + std::to_string(k));
        meieStringCH62_.clear();
    }

    void arm() override {
        key_.armCollect();
        key_.armToggle();
        for (int k = 1; k <= 4; ++k) onPress("tas" + std::to_string(k), [this](Obj& b) { pressed(b); });
    }

private:
    void pressed(Obj& button) {
        fx("puzzleVahetus");
        meieStringCH62_ += button.name();
        Obj& lamps = o("aniMatCH62");
        // A press that comes while a lamp is still lighting finishes that
        // lamp first, so quick presses light one lamp each all the same.
        for (int i = 0; lamps.playing() && i < lamps.stateCount(); ++i) lamps.advancePlayhead();
        lamps.play(lamps.state() >= lamps.stateCount() ? 1 : lamps.state() + 1);
        const std::string order = kOrder;
        if (order.compare(0, meieStringCH62_.size(), meieStringCH62_) != 0 || meieStringCH62_.size() > order.size()) {
            rejected();
            meieStringCH62_.clear();
            lamps.showState(1);
            lamps.stop();
            return;
        }
        if (meieStringCH62_ == order) {
            for (int k = 1; k <= 4; ++k) o("tas" + std::to_string(k)).pressable = false;
            key_.scene().visible = true;
            fx("poss");
        }
    }

    ShownSlotItem key_;
    std::string meieStringCH62_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH62)

}  // namespace lk
