// Stage 13: the chest with four number dials. The picture on the wall shows
// so many of each shape; the dial over that shape on the chest wants that
// number. Set, the chest gives up its key.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

// State 1 is the blank start look; states 2 to 11 are the numbers 1 to 9 and 0.
constexpr int kDialStates = 11;

class LevelCH8 : public DialsRoom<CopyItem> {
public:
    LevelCH8(StageHost& g, int code)
        : DialsRoom(g, code, {"nValik1", "nValik2", "nValik3", "nValik4"}, {2, 3, 5, 6}, kDialStates, "votiCH8",
                    "votiCH8_k", "pesaCH8_1") {
        dials_.first = 2;  // once turned, a dial never shows its blank face again
    }
};

}  // namespace

LATCHKEY_LEVEL(LevelCH8)

}  // namespace lk
