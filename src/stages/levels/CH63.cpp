// Stage 62: a safe with four number dials; the dice on the picture above
// give the number for each dial in turn. The right numbers light the dials
// green and the key drops out.
#include <cstdint>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH63 : public Level {
public:
    explicit LevelCH63(Game& g)
        : Level(g, 63), key_(*this, 1), dials_(*this, {"das1", "das2", "das3", "das4"}, {2, 6, 3, 4}, 10) {
        doorNeeds(key_);
        dials_.watcherName = "dasCheckCH63";
        dials_.onSolved = [this] {
            for (size_t i = 0; i < dials_.size(); ++i) {
                dials_.dial(i).tint = colorTransformCH62_;
                dials_.dial(i).pressable = false;
            }
            fx("poss");
            key_.scene().visible = true;
        };
    }

    void setup() override {
        room();
        o("uksCH63");
        key_.scene().visible = false;
        key_.hideSlot();
        colorTransformCH62_ = 0x0CAA00;  // solid green: every drawn pixel of a dial
    }

    void arm() override {
        key_.armCollect();
        key_.armToggle();
        dials_.arm();
    }

private:
    ShownSlotItem key_;
    Dials dials_;
    std::uint32_t colorTransformCH62_ = 0x0CAA00;
};

}  // namespace

LATCHKEY_LEVEL(63, LevelCH63)

}  // namespace lk
