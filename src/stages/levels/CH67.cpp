// Stage 64: a chest with three number wheels under a triangle, a circle and
// a square; the picture on the wall says how many of each. The right numbers
// light the wheels green and the key drops out.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH67 : public DialsRoom<ShownSlotItem> {
public:
    LevelCH67(StageHost& g, int code) : DialsRoom(g, code, {"fsa1", "fsa2", "fsa3"}, {4, 7, 5}, 10, 1) {
        dials_.watcherName = "fsaCheckCH67";
    }

private:
    // Solid green: every drawn pixel of a wheel.
    void solved() override { tintDials(colorTransformCH67_); }
    std::uint32_t colorTransformCH67_ = 0x0CAA00;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH67)

}  // namespace lk
