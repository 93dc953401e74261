// Stage 34: a tank of eight fish. Pick a fish and press a free spot to move
// it there; three moves must bring the tank to the picture on the card. Out
// of moves, the fish go back. An advert may show on entry.
#include <array>
#include <map>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr int kPlaces = 25;
constexpr int kMoves = 3;
// Places that hold a fish at the start (2 = round fish, 3 = striped fish);
// every other place is empty (1).
const std::map<int, int> kStart = {{3, 2}, {7, 2}, {8, 3}, {9, 2}, {12, 3}, {13, 2}, {14, 3}, {18, 3}};
// What the card asks for; the other places may hold anything.
const std::map<int, int> kGoal = {{8, 3}, {12, 3}, {14, 3}, {18, 3}, {13, 2}, {17, 2}, {19, 2}, {23, 2}};

class LevelCH30 : public Level {
public:
    LevelCH30(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        key_.usedState = 1;  // the door takes the key back out of the slot
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 1; };
        key_.collectedState = 2;
    }

    void setup() override {
        kuula_ = &o("kuula", 3);
        lugeja_ = &o("lugejaCH30");
        if (!lugeja_->text) throw ArtError("assets/rooms/CH30.svg", "lugejaCH30", "needs a text field");
        o("itCH30_1", 2);
        for (int k = 1; k <= kPlaces; ++k) {
            places_[k - 1] = &o("kalaCH30_" + std::to_string(k), 3);
            o("kalaCH30_" + std::to_string(k) + ".kett", 2);
        }
        moveArv = kMoves;
        hetk = nullptr;
        hetkeline = 1;
        pomo = false;
        lugeja_->text->text = std::to_string(moveArv);
        startArrangement();
        key_.scene().visible = false;
    }

    void arm() override {
        for (Obj* p : places_) onPress(*p, "kalaCH30", [this](Obj& place) { pressPlace(place); });
        onTick("tiikCH30", [this] { check(); });
        key_.armCollect();
        key_.armToggle();
    }

private:
    static Obj& kett(Obj& place) { return *place.child("kett"); }

    void startArrangement() {
        for (int k = 1; k <= kPlaces; ++k) {
            auto it = kStart.find(k);
            places_[k - 1]->showState(it == kStart.end() ? 1 : it->second);
        }
    }

    void pressPlace(Obj& place) {
        if (place.state() == 1 && hetk && kett(*hetk).state() == 2) {
            // The splash rings around the fish where it lands.
            kuula_->x = place.x;
            kuula_->y = place.y;
            kuula_->play(2);
            pomo = true;
            kett(*hetk).showState(1);
            fx("puzzleVahetus");
            hetk->showState(1);
            place.showState(hetkeline);
            hetk = nullptr;
            hetkeline = 1;
            --moveArv;
            lugeja_->text->text = std::to_string(moveArv);
        } else if (!pomo && place.state() >= 2 && kett(place).state() == 1 && !hetk && moveArv >= 1) {
            fx("puzzleVahetus");
            kett(place).showState(2);
            hetk = &place;
            hetkeline = place.state();
        } else if (kett(place).state() == 2 && hetk) {
            fx("puzzleVahetus");
            kett(place).showState(1);
            hetk = nullptr;
            hetkeline = 1;
        }
    }

    void check() {
        bool goal = true;
        for (auto [k, kind] : kGoal)
            if (places_[k - 1]->state() != kind) goal = false;
        if (goal) {
            lugeja_->text->text = std::string("-");
            offTick("tiikCH30");
            fx("poss");
            key_.scene().visible = true;
            for (Obj* p : places_) offPress(*p, "kalaCH30");
            return;
        }
        if (moveArv == 0 && !key_.scene().visible) {
            rejected();
            moveArv = kMoves;
            lugeja_->text->text = std::to_string(moveArv);
            startArrangement();
        }
        if (kuula_->state() == 3) pomo = false;
    }

    SlotItem key_;
    std::array<Obj*, kPlaces> places_{};
    Obj* kuula_ = nullptr;
    Obj* lugeja_ = nullptr;
    int moveArv = kMoves;
    Obj* hetk = nullptr;
    int hetkeline = 1;
    bool pomo = false;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH30)

}  // namespace lk
