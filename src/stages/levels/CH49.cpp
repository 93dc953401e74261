// Stage 57: three brass knobs of eight positions on the sideboard. The sketch
// on the wall shows where each pointer must stand (2, 8, 5); set, the key
// appears on the sideboard.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH49 : public DialsRoom<SlotItem> {
public:
    LevelCH49(StageHost& g, int code) : DialsRoom(g, code, {"nag1", "nag2", "nag3"}, {2, 8, 5}, 8, 1) {}
};

}  // namespace

LATCHKEY_LEVEL(LevelCH49)

}  // namespace lk
