// Stage 14: the card player. Given the cards, the painting slides aside and
// shows the note behind it: knock three times. Each knock must follow the
// one before while the bar over the door runs; the next press then opens it.
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

class LevelCH24 : public Level {
public:
    LevelCH24(StageHost& g, int code) : Level(g, code), kaardid_(*this, "kaaridCH24", "kaaridCH24_k", "kaaridPesaCH24") {
        door.standard = false;  // the door counts knocks
    }

    void setup() override {
        maalike_ = &o("maalike", 2);
        stopkell_ = &o("stopkellCH24", 2);
        kaardid_.hideCopy();
        koputusteArv = 0;
    }

    void arm() override {
        onPress(doorObj(), "fuksCH24", [this](Obj&) { fuksCH24(); });
        kaardid_.armCollect();
        onTick("stopkellCH24", [this] {
            if (stopkell_->state() == stopkell_->stateCount()) koputusteArv = 0;
        });
        onPress(*maalike_, "maalikeCH24", [this](Obj& picture) {
            if (!kaardid_.selected()) return;
            fx("swis");
            kaardid_.highlight().showState(1);
            picture.play(2);
            offPress(picture, "maalikeCH24");
        });
    }

private:
    void fuksCH24() {
        const bool moved = maalike_->state() > 1;
        if (room().state() == 1 && moved && koputusteArv == 3) {
            fx("uksAvaneb");
            room().showState(2);
        } else if (room().state() == 1 && moved && koputusteArv < 3) {
            fx("knok");
            ++koputusteArv;
            stopkell_->play(2);
        } else if (room().state() == 2) {
            exitSequence();
        } else if (!kaardid_.selected()) {
            lockedDoor(&room());
        }
    }

    CopyItem kaardid_;
    int koputusteArv = 0;  // knocks so far
    Obj* maalike_ = nullptr;
    Obj* stopkell_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH24)

}  // namespace lk
