// Stage 56: two panels of four number dials, one marked with the sun and one
// with the moon. The calendar (sun) and the clock (moon) on the wall give
// their codes; a set panel turns green, and the second one brings the key.
#include <cstdint>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

constexpr std::uint32_t kSolvedGreen = 0x0CAA00;

class LevelCH58 : public Level {
public:
    LevelCH58(StageHost& g, int code)
        : Level(g, code),
          key_(*this, 1),
          panel1_(*this, {"piff1.gf1", "piff1.gf2", "piff1.gf3", "piff1.gf4"}, {2, 10, 7, 2}, 10),
          panel2_(*this, {"piff2.de1", "piff2.de2", "piff2.de3", "piff2.de4"}, {2, 6, 1, 3}, 10) {
        doorNeeds(key_);
        panel1_.watcherName = "piff1CH58";
        panel2_.watcherName = "piff2CH58";
        panel1_.onSolved = [this] { solved(o("piff1"), colorTransform1, nrYks, nrKaks); };
        panel2_.onSolved = [this] { solved(o("piff2"), colorTransform2, nrKaks, nrYks); };
    }

    void setup() override {
        o("itCH58_1").visible = false;
        nrYks = nrKaks = false;
        // the colour each panel takes once its code is set
        colorTransform1 = colorTransform2 = kSolvedGreen;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        panel1_.arm();  // panel 1 is checked first on every tick
        panel2_.arm();
    }

private:
    void solved(Obj& panel, std::uint32_t tint, bool& mine, bool other) {
        panel.tint = tint;
        fx("poss");
        mine = true;
        if (other) o("itCH58_1").visible = true;
    }

    SlotItem key_;
    Dials panel1_;
    Dials panel2_;
    bool nrYks = false;
    bool nrKaks = false;
    std::uint32_t colorTransform1 = kSolvedGreen;
    std::uint32_t colorTransform2 = kSolvedGreen;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH58)

}  // namespace lk
