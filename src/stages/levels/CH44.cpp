// Stage 37: four shape tiles on the chest. The picture on the wall shows four
// stars; when all four tiles show the star, the key appears on the lid.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH44 : public DialsRoom<SlotItem> {
public:
    LevelCH44(StageHost& g, int code) : DialsRoom(g, code, {"vah1", "vah2", "vah3", "vah4"}, {6, 6, 6, 6}, 7, 1) {}
};

}  // namespace

LATCHKEY_LEVEL(LevelCH44)

}  // namespace lk
