// The three forms in which a room's items are collected and selected. There
// is no item list: an item's state is the visibility and visual state of its
// objects, so it is forgotten when the room is left.
//
//   copy form        scene item X, inventory copy X_k, a separate highlight
//   slot form        scene item itCHn_k, slot asiCHn_k (1 empty, 2 held,
//                    4 used), the slot's child highlight valgusCHn_k
//   shown-slot form  scene item itCHn_k, slot asiCHn_k shown when collected,
//                    a separate highlight pesaCHn_k
//
// An item is selected while its highlight shows state 2.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/scene.hpp"

namespace lk {

class Level;

// Common to the three forms: the highlight and the ones it switches off.
class Item {
public:
    virtual ~Item() = default;
    bool selected() const { return highlight_->state() == 2; }
    Obj& highlight() const { return *highlight_; }
    Obj& scene() const { return *scene_; }
    // Lighting this item's highlight switches these off (exclusive groups).
    void switchesOff(std::vector<Item*> others) { others_ = std::move(others); }
    // Presses on the inventory picture run this first; returning true means
    // it was used up by a combination and the toggle does not run.
    std::function<bool()> combine;
    virtual void consume() = 0;
    virtual void toggle() = 0;

protected:
    Item(Level& l, const std::string& scene, const std::string& highlight);
    void light();
    Level& l_;
    Obj* scene_;
    Obj* highlight_;
    std::vector<Item*> others_;
};

// Makes every item of the list switch the others off when it lights.
void exclusive(const std::vector<Item*>& items);

// Two items that make one, from either side: a press on either in the
// inventory while the other is selected runs `join(pressed, selected)`,
// which returns whether they joined; when they do not, the press selects as
// usual. An item of more than one pair tries its pairs in the order made.
template <class I>
void joinsWith(I& a, I& b, std::function<bool(I& pressed, I& selected)> join) {
    auto add = [&join](I& self, I& other) {
        self.combine = [before = std::move(self.combine), join, &self, &other] {
            if (before && before()) return true;
            return !self.selected() && other.selected() && join(self, other);
        };
    };
    add(a, b);
    add(b, a);
}

class CopyItem : public Item {
public:
    CopyItem(Level& l, const std::string& scene, const std::string& copy, const std::string& highlight);
    Obj& copy() const { return *copy_; }
    // Entry: the copy starts hidden.
    void hideCopy() { copy_->visible = false; }
    // Attaches the collect press on the scene item; `when` (optional) must
    // hold for a press to collect.
    void armCollect(std::function<bool()> when = {});
    // Plays the pick-up, hides the scene item, shows the copy and arms its toggle.
    void collect();
    void toggle() override;
    // Highlight back off, copy hidden.
    void consume() override;

private:
    Obj* copy_;
};

class SlotItem : public Item {
public:
    // `k` numbers the item: itCHn_k, asiCHn_k, asiCHn_k.valgusCHn_k.
    SlotItem(Level& l, int k);
    Obj& slot() const { return *slot_; }
    // When a press on the scene item collects it (default: always).
    std::function<bool()> canCollect;
    // 0: the scene item hides when collected; otherwise it shows this state.
    int collectedState = 0;
    void armCollect();
    void armToggle();
    void collect();
    void toggle() override;
    // The slot's state once the item is used: 4, or 1 for a door that takes
    // the key back out of the slot.
    int usedState = 4;
    // Slot to `usedState`, highlight off.
    void consume() override { consumeTo(usedState); }
    void consumeTo(int slotState);

private:
    Obj* slot_;
    std::string name_;
};

class ShownSlotItem : public Item {
public:
    // itCHn_k, asiCHn_k, pesaCHn_k; `highlight` overrides the highlight name.
    ShownSlotItem(Level& l, int k, const std::string& highlight = {});
    Obj& slot() const { return *slot_; }
    // Entry: the slot starts hidden.
    void hideSlot() { slot_->visible = false; }
    void armCollect();
    void armToggle();
    void collect();
    void toggle() override;
    void consume() override;

private:
    Obj* slot_;
    std::string name_;
};

}  // namespace lk
