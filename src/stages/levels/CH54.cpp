// Stage 54: rock, paper, scissors against the board. The poster by the door
// says what beats what; three rounds won in a row bring the key, and any
// round lost or drawn starts the count again from round 1.
#include <algorithm>
#include <cmath>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH54 : public Level {
public:
    LevelCH54(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        o("milline", 3);
        ajavaod_ = &o("ajavaod", 2);
        for (int r = 1; r <= 3; ++r) {
            o("variant" + std::to_string(r), 2);
            o("valik" + std::to_string(r), 3).visible = r == 1;
            o("kelle" + std::to_string(r)).visible = r == 1;
            o("motle" + std::to_string(r), 4);
        }
        key_.scene().visible = false;
        round1 = round2 = round3 = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        for (int k = 1; k <= 3; ++k)
            onPress(o("variant" + std::to_string(k)), "variantCH54", [this, k](Obj&) { choose(k); });
    }

private:
    // The opponent's pick that choice k beats.
    static int beaten(int k) { return k == 1 ? 3 : k - 1; }

    bool& won(int r) { return r == 1 ? round1 : r == 2 ? round2 : round3; }

    // The round being played: the first one not won yet (0: all won).
    int openRound() {
        for (int r = 1; r <= 3; ++r)
            if (!won(r)) return r;
        return 0;
    }

    void choose(int k) {
        int r = openRound();
        if (ajavaod_->state() != 1 || r == 0) return;
        const std::string R = std::to_string(r);
        o("milline").showState(k);
        o("variant" + std::to_string(k)).play(1);
        fx("puzzleVahetus");
        ajavaod_->play(2);
        int pick = std::clamp(1 + static_cast<int>(std::floor(engine().random() * 3)), 1, 3);
        o("valik" + R).showState(pick);
        // 1 beats 3, 2 beats 1, 3 beats 2.
        if (pick != beaten(k)) {
            lost();
            return;
        }
        static constexpr int kResult[4] = {0, 4, 2, 3};
        if (r < 3) {
            fx("poss");
            won(r) = true;
            o("kelle" + R).visible = false;
            o("valik" + std::to_string(r + 1)).visible = true;
            o("kelle" + std::to_string(r + 1)).visible = true;
            o("motle" + R).showState(kResult[k]);
            return;
        }
        key_.scene().visible = true;
        for (int c = 1; c <= 3; ++c) {
            Obj& choice = o("variant" + std::to_string(c));
            offPress(choice, "variantCH54");
            choice.pressable = false;
            choice.childrenPressable = false;
        }
        fx("poss");
        round3 = true;
        o("kelle3").visible = false;
        o("motle3").showState(kResult[k]);
    }

    void lost() {
        for (int r = 1; r <= 3; ++r) {
            const std::string R = std::to_string(r);
            o("motle" + R).showState(1);
            won(r) = false;
            o("kelle" + R).visible = r == 1;
            o("valik" + R).visible = r == 1;
        }
        rejected();
    }

    SlotItem key_;
    Obj* ajavaod_ = nullptr;
    // Rounds 1, 2, 3 won.
    bool round1 = false, round2 = false, round3 = false;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH54)

}  // namespace lk
