// Stage 21: the way up. Plant the seed and water it, saw the grown tree into
// timber, nail and hammer the timber into a ladder, build it under the shelf
// and take the key. The inventory is a strip that the two arrows move.
#include <array>
#include <string>

#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

// The strip's four places; the upper copies show at the first two, the
// lower ones at the last two.
constexpr double kTop = 52, kUpper2 = -48, kLower1 = -148, kBottom = -248;
constexpr double kStep = 100;

class LevelCH20 : public Level {
public:
    LevelCH20(StageHost& g, int code)
        : Level(g, code),
          seed_(*this, "seed", "_myContentCH20.seed_k", "_myContentCH20.seedPesaCH20"),
          water_(*this, "water", "_myContentCH20.water_k", "_myContentCH20.waterPesaCH20"),
          saw_(*this, "saw", "_myContentCH20.saw_k", "_myContentCH20.sawPesaCH20"),
          woods_(*this, "woods", "_myContentCH20.woods_k", "_myContentCH20.woodsPesaCH20"),
          nails_(*this, "nails", "_myContentCH20.nails_k", "_myContentCH20.nailsPesaCH20"),
          hammer_(*this, "hammer", "_myContentCH20.hammer_k", "_myContentCH20.hammerPesaCH20"),
          voti_(*this, "votiCH20", "_myContentCH20.votiCH20_k", "_myContentCH20.votiPesaCH20") {
        exclusive({&seed_, &water_, &saw_, &woods_, &nails_, &hammer_, &voti_});
        // The timber and the nails join into the one pressed; the hammer
        // then finishes that one.
        joinsWith<CopyItem>(woods_, nails_, [this](CopyItem& pressed, CopyItem& selected) {
            fx("poss");
            used(selected);
            pressed.copy().showState(2);
            return true;
        });
        for (CopyItem* i : {&woods_, &nails_})
            joinsWith<CopyItem>(*i, hammer_, [this](CopyItem& pressed, CopyItem& selected) {
                CopyItem& joined = &pressed == &hammer_ ? selected : pressed;
                if (joined.copy().state() != 2) return false;
                hammered(joined);
                return true;
            });
        door.closedReady = 3;
        door.open = 4;
        doorNeeds(voti_);
        door.locked = [] { return true; };  // locked whenever it does not open
    }

    void setup() override {
        o("puuCH20");
        o("lauaKoht");
        o("noolAlla");
        o("noolYles");
        canno_ = &o("canno", 2);
        strip_ = &o("_myContentCH20");
        sprout_ = &o("sprout");
        sprout_->visible = false;
        o("_myContentCH20.woods_k", 3);
        o("_myContentCH20.nails_k", 3);
        woods_.scene().visible = false;
        seedeke_ = false;
        built_ = false;
        for (CopyItem* i : all()) i->hideCopy();
    }

    void arm() override {
        onPress("noolAlla", [this](Obj&) {
            double y = strip_->y;
            if (y == kTop || y == kUpper2 || y == kLower1) strip_->y = y - kStep;
        });
        onPress("noolYles", [this](Obj&) {
            double y = strip_->y;
            if (y == kUpper2 || y == kLower1 || y == kBottom) strip_->y = y + kStep;
        });
        onPress("lauaKoht", [this](Obj&) {
            for (CopyItem* i : {&woods_, &nails_})
                if (i->copy().state() == 3 && i->selected()) {
                    used(*i);
                    offPress("lauaKoht");
                    room().showState(3);
                    built_ = true;
                    return;
                }
        });
        onPress("puuCH20", [this](Obj&) { tree(); });
        voti_.armCollect([this] {
            if (!built_) {
                canno_->play(2);
                return false;
            }
            show(true);
            return true;
        });
        for (CopyItem* i : {&seed_, &nails_, &hammer_}) i->armCollect([this] { return show(true); });
        for (CopyItem* i : {&water_, &saw_, &woods_}) i->armCollect([this] { return show(false); });
    }

private:
    std::array<CopyItem*, 7> all() { return {&seed_, &water_, &saw_, &woods_, &nails_, &hammer_, &voti_}; }

    // Brings the strip to the part holding a copy just collected.
    bool show(bool upper) {
        double y = strip_->y;
        if (upper && y != kTop && y != kUpper2) strip_->y = kTop;
        if (!upper && y != kLower1 && y != kBottom) strip_->y = kBottom;
        return true;
    }

    // A copy used up: hidden, its highlight off, its press gone.
    void used(CopyItem& i) {
        i.consume();
        offPress(i.copy(), "toggle_" + i.copy().name());
    }

    void tree() {
        Obj& r = room();
        if (r.state() == 1 && seed_.selected()) {
            fx("poss");
            seedeke_ = true;
            sprout_->visible = true;  // the planted seed shows
            used(seed_);
        } else if (r.state() == 1 && seedeke_ && water_.selected()) {
            fx("poss");
            r.showState(2);
            sprout_->visible = false;
            used(water_);
        } else if (r.state() == 2 && saw_.selected()) {
            fx("poss");
            woods_.scene().visible = true;
            r.showState(1);
            used(saw_);
            offPress("puuCH20");
        }
    }

    void hammered(CopyItem& joined) {
        fx("poss");
        used(hammer_);
        joined.copy().showState(3);
    }

    CopyItem seed_, water_, saw_, woods_, nails_, hammer_, voti_;
    Obj* strip_ = nullptr;
    Obj* sprout_ = nullptr;
    Obj* canno_ = nullptr;
    bool seedeke_ = false;
    bool built_ = false;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH20)

}  // namespace lk
