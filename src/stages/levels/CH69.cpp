// Stage 66: a cupboard stands in front of a wall clock; tilting the phone
// slides it aside. The clock, once started, shows on its screen how the
// twelve arrow tiles must point. Clock going and tiles right bring the key.
#include <algorithm>
#include <array>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

// The rotation of rut1 ... rut12 that the clock's screen shows.
constexpr std::array<double, 12> kPattern{0, 0, -90, 90, 180, 180, -90, 180, 180, 0, 0, 90};

class LevelCH69 : public Level {
public:
    LevelCH69(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        o("skipLevelCH69");
        key_.scene().visible = false;
        key_.hideSlot();
        o("kappCH69");
        o("clockCH69", 2);
        o("padd1", 18);
        o("tiks", 2);
        for (int k = 1; k <= 12; ++k) o(tile(k)).setRotation(-90);
    }

    void arm() override {
        key_.armCollect();
        key_.armToggle();
        for (int k = 1; k <= 12; ++k)
            onPress(tile(k), [this](Obj& t) {
                fx("puzzleVahetus");
                t.setRotation(quarterTurn(t.rotation()));
            });
        onPress("clockCH69", [this](Obj& clock) {
            if (o("kappCH69").x >= 470) return;
            fx("swis");
            clock.showState(2);
            o("padd1").showState(18);
            o("tiks").showState(2);
        });
        onTick("solutionCH69", [this] { check(); });
        engine().setAccelInterval(25);
        on(&engine().accelerometer(), Ev::Accel, "kappCH69Tilt", [this](Event& ev) {
            Obj& kapp = o("kappCH69");
            kapp.x = std::clamp(kapp.x - ev.ax * 15, 465.0, 644.0);
        });
    }

private:
    static std::string tile(int k) { return "rut" + std::to_string(k); }

    void check() {
        for (int k = 1; k <= 12; ++k)
            if (o(tile(k)).rotation() != kPattern[k - 1]) return;
        if (o("clockCH69").state() != 2 || key_.scene().visible) return;
        offTick("solutionCH69");
        fx("poss");
        key_.scene().visible = true;
        for (int k = 1; k <= 12; ++k) o(tile(k)).pressable = false;
    }

    ShownSlotItem key_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH69)

}  // namespace lk
