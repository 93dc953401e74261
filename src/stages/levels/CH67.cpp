// Stage 64: a chest with three number wheels under a triangle, a circle and
// a square; the picture on the wall says how many of each. The right numbers
// light the wheels green and the key drops out.
#include <cstdint>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH67 : public Level {
public:
    explicit LevelCH67(Game& g)
        : Level(g, 67), key_(*this, 1), dials_(*this, {"fsa1", "fsa2", "fsa3"}, {4, 7, 5}, 10) {
        doorNeeds(key_);
        dials_.watcherName = "fsaCheckCH67";
        dials_.onSolved = [this] {
            for (size_t i = 0; i < dials_.size(); ++i) {
                dials_.dial(i).tint = colorTransformCH67_;
                dials_.dial(i).pressable = false;
            }
            fx("poss");
            key_.scene().visible = true;
        };
    }

    void setup() override {
        room();
        o("uksCH67");
        key_.scene().visible = false;
        key_.hideSlot();
        colorTransformCH67_ = 0x0CAA00;  // solid green: every drawn pixel of a wheel
    }

    void arm() override {
        key_.armCollect();
        key_.armToggle();
        dials_.arm();
    }

private:
    ShownSlotItem key_;
    Dials dials_;
    std::uint32_t colorTransformCH67_ = 0x0CAA00;
};

}  // namespace

LATCHKEY_LEVEL(67, LevelCH67)

}  // namespace lk
