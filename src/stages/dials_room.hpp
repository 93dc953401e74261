// A kind of room many stages share: dials that, once they show the code,
// bring out the key that opens the door. A level names its dials, its code,
// how many states a dial has and how its key is held; it adds only what its
// room does beyond that (in solved()).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "stages/inventory.hpp"
#include "stages/level.hpp"
#include "stages/puzzles.hpp"

namespace lk {

// Key: SlotItem or ShownSlotItem (item 1 of the room, the default) or
// CopyItem (give its three names).
template <class Key>
class DialsRoom : public Level {
public:
    template <class... KeyArgs>
    DialsRoom(StageHost& g, int code, std::vector<std::string> dials, std::vector<int> solution, int states,
              KeyArgs&&... keyArgs)
        : Level(g, code), key_(*this, std::forward<KeyArgs>(keyArgs)...),
          dials_(*this, std::move(dials), std::move(solution), states) {
        doorNeeds(key_);
        dials_.onSolved = [this] {
            key_.scene().visible = true;
            fx("poss");
            solved();
        };
    }

    void setup() override {
        key_.scene().visible = false;
        if constexpr (std::is_same_v<Key, CopyItem>) key_.hideCopy();
        if constexpr (std::is_same_v<Key, ShownSlotItem>) key_.hideSlot();
    }

    void arm() override {
        if constexpr (!std::is_same_v<Key, CopyItem>) key_.armToggle();  // a copy arms its own when collected
        key_.armCollect();
        dials_.arm();
    }

protected:
    // What the room does beyond showing the key, once the code stands.
    virtual void solved() {}
    // Solved dials that no longer take presses (the presses fall through to
    // what is below them).
    void freezeDials() {
        for (size_t i = 0; i < dials_.size(); ++i) dials_.dial(i).pressable = false;
    }
    // Solved dials in one solid colour, no longer taking presses.
    void tintDials(std::uint32_t colour) {
        for (size_t i = 0; i < dials_.size(); ++i) dials_.dial(i).tint = colour;
        freezeDials();
    }

    Key key_;
    Dials dials_;
};

}  // namespace lk
