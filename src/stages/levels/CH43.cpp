// Stage 43: two number wheels on the cabinet. The picture on the wall shows
// two dice that both rolled six; with both wheels at 6 the key turns up on
// the cabinet top.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH43 : public DialsRoom<SlotItem> {
public:
    LevelCH43(StageHost& g, int code) : DialsRoom(g, code, {"na1", "na2"}, {6, 6}, 10, 1) {}
};

}  // namespace

LATCHKEY_LEVEL(LevelCH43)

}  // namespace lk
