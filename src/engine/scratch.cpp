/*
 * Turns finger events into strokes that wipe a covering away. Presses, movements and releases
 * arrive from handlers on the display root and pass to the pad, which updates its strokes and
 * mask; the movement that finds the surface cleared hides the covering and ends the handling.
 */
#include "engine/scratch.hpp"

#include "engine/engine.hpp"

namespace lk {

ScratchPad::ScratchPad(Rect area, double lineSize)
    : lineSize_(lineSize), strokes_(area, 1.0), mask_(std::make_shared<ScratchLayer>(area, 1.0)) {
    strokes_.drawn = false;
    strokes_.fill(0);
    mask_->drawn = false;
    mask_->colour = 0xffffff;
    mask_->fill(255);
}

void ScratchPad::down(Pt p) {
    pen_ = p;
    drawing_ = true;
}

void ScratchPad::up() {
    drawing_ = false;
    resume_ = false;
}

// Matters only during a stroke; move() then draws nothing until enter() has moved the pen.
void ScratchPad::leave() {
    if (drawing_) resume_ = true;
}

void ScratchPad::enter(Pt p) {
    if (!resume_) return;
    resume_ = false;
    pen_ = p;
}

// The test precedes the drawing, so a line that clears the surface is noticed at the next
// movement.
bool ScratchPad::move(Pt p) {
    if (cleared()) return true;
    if (drawing_ && !resume_) lineTo(p);
    return false;
}

void ScratchPad::lineTo(Pt p) {
    // The mask is always "opaque white less every stroke"; only the pixels
    // this line may have changed need working out again.
    PxRect r = strokes_.stroke(pen_, p, lineSize_);
    pen_ = p;
    if (r.empty()) return;
    // Refilling first keeps older strokes in this box from being erased twice.
    mask_->fill(255, r);
    mask_->erase(strokes_, r);
}

ScratchSurface::ScratchSurface(Engine& e, OwnerRef owner, std::string name, Obj& covering, Rect area,
                               double lineSize)
    : e_(e), owner_(std::move(owner)), name_(std::move(name)), covering_(covering), pad_(area, lineSize) {
    covering_.mask = pad_.maskLayer();
}

// Does nothing once cleared or removed. The handlers capture `this`, so they must be detached
// before the surface is destroyed.
void ScratchSurface::arm() {
    if (removed_ || cleared_) return;
    Target* root = &e_.root();
    e_.on(owner_, name_ + "Down", root, Ev::Down, [this](Event& ev) {
        if (!mayStart || mayStart()) pad_.down(ev.at);
    });
    e_.on(owner_, name_ + "Up", root, Ev::Up, [this](Event&) { pad_.up(); });
    e_.on(owner_, name_ + "Leave", root, Ev::Leave, [this](Event&) { pad_.leave(); });
    e_.on(owner_, name_ + "Enter", root, Ev::Enter, [this](Event& ev) { pad_.enter(ev.at); });
    e_.on(owner_, name_ + "Move", root, Ev::Move, [this](Event& ev) {
        if (!pad_.move(ev.at)) return;
        // Set before the callback, so an arm() made from it has no effect.
        cleared_ = true;
        covering_.visible = false;
        disarm();
        if (onCleared) onCleared();
    });
}

// Names and events must match those in arm().
void ScratchSurface::disarm() {
    Target* root = &e_.root();
    e_.off(name_ + "Down", root, Ev::Down);
    e_.off(name_ + "Up", root, Ev::Up);
    e_.off(name_ + "Leave", root, Ev::Leave);
    e_.off(name_ + "Enter", root, Ev::Enter);
    e_.off(name_ + "Move", root, Ev::Move);
}

void ScratchSurface::remove() {
    if (removed_) return;
    removed_ = true;
    disarm();
}

}  // namespace lk
