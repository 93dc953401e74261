// Stage 48: two rows of five switches, each row with at most one lit, an
// angle plate and a shape plate. The drawing on the wall lights the fourth
// switch of both rows over a right-angled triangle; set them so and the key
// turns up on the cabinet.
#include <string>
#include <utility>
#include <vector>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH37 : public Level {
public:
    LevelCH37(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
        key_.canCollect = [this] { return key_.scene().state() == 2; };
    }

    void setup() override {
        o("itCH37_1", 2);
        rows_[0].clear();
        rows_[1].clear();
        for (int i = 1; i <= 5; ++i) {
            rows_[0].push_back(&o("es" + std::to_string(i), 2));
            rows_[1].push_back(&o("te" + std::to_string(i), 2));
        }
        angle_ = &o("knurkCH37", 6);
        shape_ = &o("kujuCH37", 5);
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        for (auto& row : rows_)
            for (Obj* s : row)
                onPress(*s, "switch_" + s->name(), [this, &row](Obj& sw) {
                    fx("puzzleVahetus");
                    if (sw.state() == 1) {
                        for (Obj* other : row) other->showState(1);
                        sw.showState(2);
                    } else {
                        sw.showState(1);
                    }
                });
        for (auto dn : {std::pair{angle_, 6}, std::pair{shape_, 5}}) {
            const int n = dn.second;
            onPress(*dn.first, "dial_" + dn.first->name(), [this, n](Obj& dial) {
                fx("puzzleVahetus");
                dial.showState(dial.state() % n + 1);
            });
        }
        watchOnce(
            *this, "comboCH37",
            [this] {
                return key_.scene().state() == 1 && rows_[0][3]->state() == 2 && rows_[1][3]->state() == 2 &&
                       angle_->state() == 6 && shape_->state() == 3;
            },
            [this] {
                fx("poss");
                key_.scene().showState(2);
                for (auto& row : rows_)
                    for (Obj* s : row) offPress(*s, "switch_" + s->name());
                for (Obj* d : {angle_, shape_}) offPress(*d, "dial_" + d->name());
            });
    }

private:
    SlotItem key_;
    std::vector<Obj*> rows_[2];
    Obj* angle_ = nullptr;
    Obj* shape_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH37)

}  // namespace lk
