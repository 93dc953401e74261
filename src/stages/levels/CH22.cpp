// Stage 24: the chest. Three knobs, each stepping through six colours with
// their own shapes; set to the three jars on the shelf, they give the key.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH22 : public DialsRoom<CopyItem> {
public:
    LevelCH22(StageHost& g, int code)
        : DialsRoom(g, code, {"varv1", "varv2", "varv3"}, {5, 4, 6}, 6, "votiCH22", "votiCH22_k", "votiPesaCH22") {
        dials_.watcherName = "varvidCH22";
    }
};

}  // namespace

LATCHKEY_LEVEL(LevelCH22)

}  // namespace lk
