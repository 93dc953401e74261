// Stage 23: the hatch. Three knobs, each stepping through six colours with
// their own shapes; set to the painting's three, the hatch opens on the key.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH23 : public Level {
public:
    explicit LevelCH23(Game& g)
        : Level(g, 23),
          voti_(*this, "votiCH23", "votiCH23_k", "votiPesaCH23"),
          varvid_(*this, {"varv1", "varv2", "varv3"}, {5, 4, 6}, 6) {
        doorNeeds(voti_);
        varvid_.watcherName = "varvidCH23";
        varvid_.onSolved = [this] {
            fx("poss");
            fx("slideMaal");
            ava_->visible = true;
            voti_.scene().visible = true;
        };
    }

    void setup() override {
        o("levelCH23", 2);
        o("uksCH23");
        for (const char* n : {"varv1", "varv2", "varv3"}) o(n, 6);
        ava_ = &o("ava");
        ava_->visible = false;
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
    Obj* ava_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(23, LevelCH23)

}  // namespace lk
