// Stage 6: the turning pieces. Two tile pictures, nine pieces and then six,
// each turned a quarter per press; when both pictures are whole the safe
// opens on the key.
#include <array>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

constexpr int kFirstGroup = 9;  // jh1 .. jh9; the second group is jh10 .. jh15
constexpr int kPieces = 15;

class LevelCH7 : public Level {
public:
    LevelCH7(StageHost& g, int code) : Level(g, code), key_(*this, "votiCH7", "votiCH7_k", "pesaCH7_1") {
        door.closedReady = 2;
        door.open = 3;
        doorNeeds(key_);
    }

    void setup() override {
        // Index i holds jh(i+1), so index 9 is jh10, the first piece of the second group. Handlers
        // and watchers use these pointers, so setup() has to come before arm().
        for (int i = 0; i < kPieces; ++i) pieces_[i] = &o("jh" + std::to_string(i + 1));
        key_.scene().visible = false;
        key_.hideCopy();
        o("suits", 2).visible = false;
        for (int i = kFirstGroup; i < kPieces; ++i) pieces_[i]->pressable = false;
    }

    void arm() override {
        for (int i = 0; i < kPieces; ++i)
            onPress(*pieces_[i], "turn_" + pieces_[i]->name(), [this](Obj& piece) {
                fx("puzzleVahetus");
                piece.setRotation(quarterTurn(piece.rotation()));
            });
        watchOnce(*this, "firstGroup", [this] { return upright(0, kFirstGroup); }, [this] {
            release(0, kFirstGroup);
            for (int i = kFirstGroup; i < kPieces; ++i) pieces_[i]->pressable = true;
            fx("poss");
        });
        watchOnce(*this, "secondGroup", [this] { return upright(kFirstGroup, kPieces); }, [this] {
            release(kFirstGroup, kPieces);
            fx("poss");
            fx("safeDoor");
            room().showState(2);
            key_.scene().visible = true;
            Obj& suits = o("suits");
            suits.visible = true;
            suits.play(2);
        });
        key_.armCollect();
        // The right picture waits for the left one.
        flashWhileWaiting({pieces_.begin() + kFirstGroup, pieces_.end()});
    }

private:
    // The exact test against 0 works because quarterTurn() returns whole constants: a piece at 90
    // goes to 180, -90 and then 0 in three presses.
    bool upright(int from, int to) const {
        for (int i = from; i < to; ++i)
            if (pieces_[i]->rotation() != 0) return false;
        return true;
    }
    // Takes the handlers off by the names arm() gave them, so a finished picture cannot be turned
    // out of place.
    void release(int from, int to) {
        for (int i = from; i < to; ++i) offPress(*pieces_[i], "turn_" + pieces_[i]->name());
    }

    CopyItem key_;
    std::array<Obj*, kPieces> pieces_{};
};

}  // namespace

LATCHKEY_LEVEL(LevelCH7)

}  // namespace lk
