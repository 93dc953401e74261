/*
 * Turns presses on scene items and inventory pictures into changes of visibility and visual state.
 * A press on the scene item collects it and brings up its inventory picture; a press on that
 * picture runs `combine` first and toggles the highlight only if that declines. Handlers are
 * attached through Level, so they go with the room's cleanup. Items hold plain pointers to their
 * group and the handlers capture `this`, so an item must stay at one address while it is in use.
 */
#include "stages/inventory.hpp"

#include "stages/level.hpp"

namespace lk {

namespace {

// Items and slots are small: a finger that lands just beside one still takes it.
void fingerSized(Obj* o) {
    if (o) o->reach = true;
}

}  // namespace

// An empty scene name leaves scene_ null for the derived class to fill in, which is why
// fingerSized() accepts null.
Item::Item(Level& l, const std::string& scene, const std::string& highlight)
    : l_(l), scene_(scene.empty() ? nullptr : &l.o(scene)), highlight_(&l.o(highlight, 2)) {
    fingerSized(scene_);
}

void Item::light() {
    highlight_->showState(2);
    // An item sharing this highlight is skipped, since showing state 1 on it would put out the
    // light just lit.
    for (Item* o : others_)
        if (o != this && &o->highlight() != highlight_) o->highlight().showState(1);
}

void exclusive(const std::vector<Item*>& items) {
    for (Item* i : items) i->switchesOff(items);
}

// ---- copy form ---------------------------------------------------------------------

CopyItem::CopyItem(Level& l, const std::string& scene, const std::string& copy, const std::string& highlight)
    : Item(l, scene, highlight), copy_(&l.o(copy)) {
    fingerSized(copy_);
}

void CopyItem::armCollect(std::function<bool()> when) {
    l_.onPress(*scene_, "collect_" + scene_->name(), [this, when](Obj&) {
        if (!when || when()) collect();
    });
}

void CopyItem::collect() {
    l_.fx("collectItem");
    // Detached under the name armCollect() gave it, so a second press cannot collect again and
    // attach another toggle.
    l_.offPress(*scene_, "collect_" + scene_->name());
    scene_->visible = false;
    copy_->visible = true;
    l_.onPress(*copy_, "toggle_" + copy_->name(), [this](Obj&) {
        if (combine && combine()) return;
        toggle();
    });
}

void CopyItem::toggle() {
    if (highlight_->state() == 1) light();
    else highlight_->showState(1);
}

void CopyItem::consume() {
    highlight_->showState(1);
    copy_->visible = false;
}

// ---- slot form -----------------------------------------------------------------------

SlotItem::SlotItem(Level& l, int k)
    : Item(l, {}, "asi" + l.code() + "_" + std::to_string(k) + ".valgus" + l.code() + "_" + std::to_string(k)),
      slot_(&l.o("asi" + l.code() + "_" + std::to_string(k), 4)),
      name_("it" + l.code() + "_" + std::to_string(k)) {
    scene_ = l.engine().find(name_);  // some slots are filled by the puzzle, with no scene item
    fingerSized(scene_);
    fingerSized(slot_);
}

void SlotItem::armCollect() {
    // An item that was not found at construction is looked up again here, because the press needs
    // an object to attach to.
    if (!scene_) scene_ = &l_.o(name_);
    fingerSized(scene_);
    l_.onPress(*scene_, "collect_" + name_, [this](Obj&) {
        if (!canCollect || canCollect()) collect();
    });
}

void SlotItem::armToggle() {
    l_.onPress(*slot_, "toggle_" + slot_->name(), [this](Obj&) {
        if (combine && combine()) return;
        toggle();
    });
}

void SlotItem::collect() {
    l_.fx("collectItem");
    slot_->showState(2);
    if (scene_) {
        if (collectedState > 0) scene_->showState(collectedState);
        else scene_->visible = false;
        // With a collectedState set the scene item stays in view, so the handler has to go or a
        // later press would collect it again.
        l_.offPress(*scene_, "collect_" + name_);
    }
}

void SlotItem::toggle() {
    // An empty slot (1) and a used one (4) ignore presses; a slot in state 2 or 3 still toggles.
    if (slot_->state() <= 1 || slot_->state() == 4) return;
    if (highlight_->state() == 1) light();
    else if (highlight_->state() == 2) highlight_->showState(1);
}

void SlotItem::consumeTo(int slotState) {
    slot_->showState(slotState);
    highlight_->showState(1);
}

// ---- shown-slot form --------------------------------------------------------------------

ShownSlotItem::ShownSlotItem(Level& l, int k, const std::string& highlight)
    : Item(l, "it" + l.code() + "_" + std::to_string(k),
           highlight.empty() ? "pesa" + l.code() + "_" + std::to_string(k) : highlight),
      slot_(&l.o("asi" + l.code() + "_" + std::to_string(k))),
      name_("it" + l.code() + "_" + std::to_string(k)) {
    fingerSized(slot_);
}

void ShownSlotItem::armCollect() {
    l_.onPress(*scene_, "collect_" + name_, [this](Obj&) {
        // The handler stays attached after collecting, so this check turns away a scene item that
        // is already hidden.
        if (scene_->visible) collect();
    });
}

void ShownSlotItem::armToggle() {
    l_.onPress(*slot_, "toggle_" + slot_->name(), [this](Obj&) {
        if (combine && combine()) return;
        toggle();
    });
}

void ShownSlotItem::collect() {
    l_.fx("collectItem");
    scene_->visible = false;
    slot_->visible = true;
}

void ShownSlotItem::toggle() {
    // Lighting needs the slot to be shown; switching off does not.
    if (highlight_->state() == 1 && slot_->visible) light();
    else if (highlight_->state() == 2) highlight_->showState(1);
}

void ShownSlotItem::consume() {
    slot_->visible = false;
    highlight_->showState(1);
}

}  // namespace lk
