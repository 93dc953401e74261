/*
 * Builds the live object tree from artwork definitions and answers questions about it. Each object
 * owns its children and points back to its parent, and paths, stage transforms and visibility are
 * worked out by walking up those links on every call.
 */
#include "engine/scene.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace lk {

namespace {
// Atomic, so targets made on different threads still get different ids.
std::atomic<std::uint64_t> nextUid{1};
}

Target::Target() : uid_(nextUid++) {}

// 270 becomes -90, and 540 becomes 180.
double normaliseDegrees(double deg) {
    if (deg >= -180 && deg <= 180) return deg;  // keeps values the game sets exact
    double r = std::fmod(deg, 360.0);
    if (r > 180) r -= 360;
    if (r < -180) r += 360;
    return r;
}

Obj::Obj(const ObjDef& def, Obj* parent) : def_(&def), parent_(parent) {
    visible = def.visible;
    alpha = def.alpha;
    x = def.x;
    y = def.y;
    rotation_ = normaliseDegrees(def.rotation);
    scaleX = def.scaleX;
    scaleY = def.scaleY;
    pressable = def.pressable;
    childrenPressable = def.childrenPressable;
    state_ = def.startState;
    if (def.text) {
        TextField t;
        t.text = def.text->text;
        t.colour = def.text->colour;
        t.size = def.text->size;
        t.def = &*def.text;
        text = t;
    }
    for (auto& c : def.children) children_.push_back(std::make_unique<Obj>(*c, this));
}

Obj::~Obj() = default;

std::string Obj::path() const { return parent_ ? parent_->path() + "." + name() : name(); }

// Resolves one name per call and recurses on the rest after the dot; null as soon as a name is not
// found.
Obj* Obj::child(const std::string& dotted) const {
    auto dot = dotted.find('.');
    auto i = def_->childIndex(dotted.substr(0, dot));
    if (i < 0 || size_t(i) >= children_.size()) return nullptr;
    Obj* c = children_[size_t(i)].get();
    return dot == std::string::npos ? c : c->child(dotted.substr(dot + 1));
}

Obj* Obj::childAt(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }

void Obj::setRotation(double deg) { rotation_ = normaliseDegrees(deg); }

void Obj::showState(int k) { state_ = std::clamp(k, 1, std::max(1, def_->stateCount)); }

// Starting on a stop mark shows that state without playing.
void Obj::play(int from) {
    showState(from);
    playing_ = !def_->stops.count(state_);
}

void Obj::advancePlayhead() {
    if (!playing_) return;
    int n = def_->stateCount;
    // The last state wraps round to 1.
    state_ = state_ >= n ? 1 : state_ + 1;
    if (def_->stops.count(state_)) playing_ = false;
}

// The parent's transform stands on the left, so the local one is applied to a point first.
Affine Obj::stageTransform() const {
    return parent_ ? parent_->stageTransform() * localTransform() : localTransform();
}

bool Obj::shown() const { return visible && (!parent_ || parent_->shown()); }

}  // namespace lk
