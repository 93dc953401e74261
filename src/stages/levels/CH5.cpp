// Stage 5: three colour dials. Each dial steps through six colours, each with
// its own shape; the picture on the wall gives the three to set.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH5 : public Level {
public:
    LevelCH5(StageHost& g, int code)
        : Level(g, code),
          key_(*this, "votiCH5", "votiCH5_k", "pesaCH5_1"),
          dials_(*this, {"varv1", "varv2", "varv3"}, {2, 6, 3}, 6) {
        doorNeeds(key_);
        dials_.onSolved = [this] {
            fx("poss");
            key_.scene().visible = true;
        };
    }

    void setup() override {
        key_.scene().visible = false;
        key_.hideCopy();
    }

    void arm() override {
        dials_.arm();
        key_.armCollect();
    }

private:
    CopyItem key_;
    Dials dials_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH5)

}  // namespace lk
