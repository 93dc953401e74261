// Stage 62: a safe with four number dials; the dice on the picture above
// give the number for each dial in turn. The right numbers light the dials
// green and the key drops out.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH63 : public DialsRoom<ShownSlotItem> {
public:
    LevelCH63(StageHost& g, int code) : DialsRoom(g, code, {"das1", "das2", "das3", "das4"}, {2, 6, 3, 4}, 10, 1) {
        dials_.watcherName = "dasCheckCH63";
    }

private:
    // Solid green: every drawn pixel of a dial.
    void solved() override { tintDials(colorTransformCH62_); }
    std::uint32_t colorTransformCH62_ = 0x0CAA00;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH63)

}  // namespace lk
