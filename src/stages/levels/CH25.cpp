// Stage 33: six colour dials under a picture of six coloured shapes. Each
// press turns a dial to its next colour (seven, each with its own shape);
// set as in the picture, they let the key drop.
#include <array>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr std::array<int, 6> kCode = {6, 3, 2, 6, 7, 3};
constexpr int kFaces = 7;

class LevelCH25 : public Level {
public:
    LevelCH25(StageHost& g, int code) : Level(g, code), voti_(*this, "votiCH25", "votiCH25_k", "pesaCH25_1") {
        doorNeeds(voti_);
    }

    void setup() override {
        for (int i = 0; i < 6; ++i) dials_[i] = &o("vr" + std::to_string(i + 1), kFaces);
        voti_.scene().visible = false;
        voti_.hideCopy();
    }

    void arm() override {
        voti_.armCollect();
        for (Obj* d : dials_)
            onPress(*d, "vahetaCH25", [this](Obj& dial) {
                fx("puzzleVahetus");
                dial.showState(dial.state() == kFaces ? 1 : dial.state() + 1);
            });
        onTick("koodCH25", [this] {
            for (int i = 0; i < 6; ++i)
                if (dials_[i]->state() != kCode[i]) return;
            fx("poss");
            for (Obj* d : dials_) offPress(*d, "vahetaCH25");
            voti_.scene().visible = true;
            offTick("koodCH25");
        });
    }

private:
    CopyItem voti_;
    std::array<Obj*, 6> dials_{};
};

}  // namespace

LATCHKEY_LEVEL(LevelCH25)

}  // namespace lk
