// Stage 55: four number wheels on the cabinet, 1 to 5. The dice in the
// picture give the numbers (4 5 2 3); set, the key appears on the cabinet.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH55 : public DialsRoom<SlotItem> {
public:
    LevelCH55(StageHost& g, int code) : DialsRoom(g, code, {"namb1", "namb2", "namb3", "namb4"}, {4, 5, 2, 3}, 5, 1) {}
};

}  // namespace

LATCHKEY_LEVEL(LevelCH55)

}  // namespace lk
