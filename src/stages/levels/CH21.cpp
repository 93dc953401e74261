// Stage 22: the fuse box. The screwdriver opens its cover, the pliers cut the
// wires that hold the door's lock; four dials then show up, and the counting
// picture gives the code that brings out the key.
#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH21 : public Level {
public:
    LevelCH21(StageHost& g, int code)
        : Level(g, code),
          kruvikas_(*this, "kruvikas", "kruvikas_k", "kruvikasPesaCH21"),
          napitsad_(*this, "napitsad", "napitsad_k", "napitsadPesaCH21"),
          voti_(*this, "votiCH21", "votiCH21_k", "votiPesaCH21"),
          dials_(*this, {"val1", "val2", "val3", "val4"}, {11, 9, 2, 3}, 11) {
        exclusive({&kruvikas_, &napitsad_});
        door.closedReady = 2;
        door.open = 3;
        doorNeeds(voti_);
        dials_.first = 2;  // state 1 is only the blank start
        dials_.watcherName = "koodCH21";
        dials_.onSolved = [this] {
            fx("poss");
            voti_.scene().visible = true;
        };
    }

    void setup() override {
        kapp_ = &o("levelCH21.kapp", 2);
        elekter_ = &o("levelCH21.elekter", 2);
        for (size_t i = 0; i < dials_.size(); ++i) {
            o(dials_.dial(i).name(), 11);
            dials_.dial(i).visible = false;
        }
        voti_.scene().visible = false;
        voti_.hideCopy();
        kruvikas_.hideCopy();
        napitsad_.hideCopy();
        elekter_->pressable = false;  // behind the cover
    }

    void arm() override {
        voti_.armCollect();
        kruvikas_.armCollect();
        napitsad_.armCollect();
        onPress(*kapp_, "kappCH21", [this](Obj& cover) {
            if (!kruvikas_.selected()) return;
            fx("slide");
            elekter_->pressable = true;
            offPress(cover, "kappCH21");
            cover.play(2);
            kruvikas_.consume();
        });
        onPress(*elekter_, "elekterCH21", [this](Obj& wires) {
            if (!napitsad_.selected()) return;
            fx("ele");
            for (size_t i = 0; i < dials_.size(); ++i) dials_.dial(i).visible = true;
            // The code check comes with them: hidden in their blank start
            // state the dials cannot show the code before.
            dials_.arm();
            offPress(wires, "elekterCH21");
            wires.showState(2);
            room().showState(2);
            napitsad_.consume();
        });
    }

private:
    CopyItem kruvikas_, napitsad_, voti_;
    Dials dials_;
    Obj* kapp_ = nullptr;
    Obj* elekter_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH21)

}  // namespace lk
