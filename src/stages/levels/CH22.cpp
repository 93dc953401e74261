// Stage 24: the chest. Three knobs, each stepping through six colours with
// their own shapes; set to the three jars on the shelf, they give the key.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH22 : public Level {
public:
    explicit LevelCH22(Game& g)
        : Level(g, 22),
          voti_(*this, "votiCH22", "votiCH22_k", "votiPesaCH22"),
          varvid_(*this, {"varv1", "varv2", "varv3"}, {5, 4, 6}, 6) {
        doorNeeds(voti_);
        varvid_.watcherName = "varvidCH22";
        varvid_.onSolved = [this] {
            fx("poss");
            voti_.scene().visible = true;
        };
    }

    void setup() override {
        o("levelCH22", 2);
        o("uksCH22");
        for (const char* n : {"varv1", "varv2", "varv3"}) o(n, 6);
        voti_.scene().visible = false;
        voti_.hideCopy();
    }

    void arm() override {
        voti_.armCollect();
        varvid_.arm();
    }

private:
    CopyItem voti_;
    Dials varvid_;
};

}  // namespace

LATCHKEY_LEVEL(22, LevelCH22)

}  // namespace lk
