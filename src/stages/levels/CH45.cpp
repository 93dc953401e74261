// Stage 41: four number wheels (1 to 9) on the chest; the cards on the wall
// show the code as dots to count. Set, the key appears on the lid.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH45 : public DialsRoom<SlotItem> {
public:
    LevelCH45(StageHost& g, int code) : DialsRoom(g, code, {"lb1", "lb2", "lb3", "lb4"}, {6, 9, 8, 3}, 9, 1) {}
};

}  // namespace

LATCHKEY_LEVEL(LevelCH45)

}  // namespace lk
