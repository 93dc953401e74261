// Stage 9: two number wheels on the key chest. The dice on the wall give the
// code; set both wheels and the chest lets the key out.
#include <memory>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {
namespace {

class LevelCH6 : public Level {
public:
    LevelCH6(StageHost& g, int code) : Level(g, code), key_(*this, "votiCH6", "votiCH6_k", "pesaCH6_1") {
        doorNeeds(key_);
    }

    void setup() override {
        key_.scene().visible = false;
        key_.hideCopy();
        // Each press turns a wheel on by one; state 1 is only its start look,
        // so from 11 a wheel comes round to 2. The code is 2 and 7.
        wheels_ = std::make_unique<Dials>(*this, std::vector<std::string>{"numValik1", "numValik2"},
                                          std::vector<int>{2, 7}, 11);
        wheels_->first = 2;
        wheels_->watcherName = "wheelsCH6";
        wheels_->onSolved = [this] {
            fx("poss");
            key_.scene().visible = true;
        };
    }

    void arm() override {
        wheels_->arm();
        key_.armCollect();
    }

private:
    CopyItem key_;
    std::unique_ptr<Dials> wheels_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH6)

}  // namespace lk
