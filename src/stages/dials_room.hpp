// A kind of room many stages share: dials that, once they show the code,
// bring out the key (item 1 of the room) that opens the door. A level names
// its dials, its code and how many states a dial has; that is all.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {

template <class Key>
class DialsRoom : public Level {
public:
    DialsRoom(Game& g, int code, std::vector<std::string> dials, std::vector<int> solution, int states)
        : Level(g, code), key_(*this, 1), dials_(*this, std::move(dials), std::move(solution), states) {
        doorNeeds(key_);
        dials_.onSolved = [this] {
            key_.scene().visible = true;
            fx("poss");
        };
    }

    void setup() override {
        o("levelCH" + std::to_string(number()), 2);
        o("uks" + code());
        key_.scene().visible = false;
    }

    void arm() override {
        key_.armToggle();
        key_.armCollect();
        dials_.arm();
    }

protected:
    Key key_;
    Dials dials_;
};

}  // namespace lk
