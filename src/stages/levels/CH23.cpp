// Stage 23: the hatch. Three knobs, each stepping through six colours with
// their own shapes; set to the painting's three, the hatch opens on the key.
#include "stages/dials_room.hpp"

namespace lk {
namespace {

class LevelCH23 : public DialsRoom<CopyItem> {
public:
    LevelCH23(StageHost& g, int code)
        : DialsRoom(g, code, {"varv1", "varv2", "varv3"}, {5, 4, 6}, 6, "votiCH23", "votiCH23_k", "votiPesaCH23") {
        dials_.watcherName = "varvidCH23";
    }

    void setup() override {
        DialsRoom::setup();
        ava_ = &o("ava");
        ava_->visible = false;
    }

private:
    void solved() override {
        fx("slideMaal");
        ava_->visible = true;  // the hatch
    }
    Obj* ava_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH23)

}  // namespace lk
