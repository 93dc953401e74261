// Stage 5: three colour dials. Each dial steps through six colours, each with
// its own shape; the picture on the wall gives the three to set.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH5 : public DialsRoom<CopyItem> {
public:
    LevelCH5(StageHost& g, int code)
        : DialsRoom(g, code, {"varv1", "varv2", "varv3"}, {2, 6, 3}, 6, "votiCH5", "votiCH5_k", "pesaCH5_1") {}
};

}  // namespace

LATCHKEY_LEVEL(LevelCH5)

}  // namespace lk
