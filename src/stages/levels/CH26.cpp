// Stage 28: twenty-five tiles that light and go out. The stitched picture on
// the wall shows a key drawn in lit squares; lighting exactly those squares
// brings the real key out onto the shelf.
#include <set>
#include <string>

#include "stages/dials_room.hpp"

namespace lk {
namespace {

constexpr int kTiles = 25;

std::vector<std::string> tileNames() {
    std::vector<std::string> v;
    for (int i = 1; i <= kTiles; ++i) v.push_back("imK" + std::to_string(i));
    return v;
}

// The key's outline: state 2 (lit) for its seven squares, 1 for the others.
std::vector<int> keyPattern() {
    const std::set<int> lit = {7, 11, 13, 14, 15, 17, 20};
    std::vector<int> v;
    for (int i = 1; i <= kTiles; ++i) v.push_back(lit.count(i) ? 2 : 1);
    return v;
}

class LevelCH26 : public DialsRoom<CopyItem> {
public:
    LevelCH26(StageHost& g, int code)
        : DialsRoom(g, code, tileNames(), keyPattern(), 2, "votiCH26", "votiCH26_k", "pesaCH26_1") {}
};

}  // namespace

LATCHKEY_LEVEL(LevelCH26)

}  // namespace lk
