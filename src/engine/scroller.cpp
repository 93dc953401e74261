#include "engine/scroller.hpp"

#include <algorithm>
#include <cmath>

namespace lk {

namespace {
constexpr double kVelocityWindowMs = 100;  // finger speed is taken over the last tenth of a second
constexpr double kGlidePower = 5;          // ease-out (1 - (1 - t)^5): the glide starts at the finger's speed
}  // namespace

double Scroller::easeOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return 1 - std::pow(1 - t, kGlidePower);
}

Scroller::Scroller(Engine& e, OwnerRef owner, std::string name, Obj& content, Settings s)
    : e_(e), owner_(std::move(owner)), name_(std::move(name)), content_(content), s_(s), touch_(s.touch) {
    // The picture's extent in its parent's units, relative to its x.
    Rect b = e_.bounds(content_);
    if (content_.parent()) b = content_.parent()->stageTransform().inverse().mapRect(b);
    double left = s_.contentWidth > 0 ? 0 : b.x - content_.x;
    double width = s_.contentWidth > 0 ? s_.contentWidth : b.w;
    maxX_ = s_.window.x - left;
    minX_ = std::min(maxX_, s_.window.x + s_.window.w - width - left);
    // The handlers stay with their owner; once this scroller is gone they
    // do nothing, whichever goes first.
    Target* root = &e_.root();
    auto alive = alive_;
    auto guard = [this, alive](auto f) {
        return [this, alive, f](Event& ev) {
            if (*alive) (this->*f)(ev);
        };
    };
    e_.on(owner_, name_ + "Down", root, Ev::Down, guard(&Scroller::onDown));
    e_.on(owner_, name_ + "Move", root, Ev::Move, guard(&Scroller::onMove));
    e_.on(owner_, name_ + "Up", root, Ev::Up, guard(&Scroller::onRelease));
    e_.on(owner_, name_ + "Leave", root, Ev::Leave, guard(&Scroller::onRelease));
    e_.on(owner_, name_ + "Tick", root, Ev::Tick, guard(&Scroller::onTick));
}

Scroller::~Scroller() { *alive_ = false; }

Pt Scroller::toParent(Pt stage) const {
    return content_.parent() ? content_.parent()->stageTransform().inverse().apply(stage) : stage;
}

void Scroller::setTouchScrolling(bool on) {
    touch_ = on;
    if (on) return;
    pressed_ = dragging_ = gliding_ = false;
    samples_.clear();
}

void Scroller::down(Pt p) {
    if (!touch_ || !content_.shown() || !s_.window.contains(toParent(p))) return;
    pressed_ = true;
    dragging_ = gliding_ = false;  // a finger on a gliding picture holds it
    downAt_ = p;
    grabX_ = content_.x;
    samples_.clear();
}

void Scroller::move(Pt p) {
    if (!pressed_ || !touch_) return;
    double travel = toParent(p).x - toParent(downAt_).x;
    if (!dragging_) {
        if (std::abs(p.x - downAt_.x) <= s_.holdArea) return;
        dragging_ = true;
    }
    content_.x = std::clamp(grabX_ + travel, minX_, maxX_);
    samples_.push_back({e_.nowMs(), content_.x});
    double cut = e_.nowMs() - kVelocityWindowMs;
    samples_.erase(samples_.begin(),
                   std::find_if(samples_.begin(), samples_.end(), [cut](const Sample& s) { return s.ms >= cut; }));
}

void Scroller::release() {
    if (!pressed_) return;
    pressed_ = false;
    if (!dragging_) return;
    dragging_ = false;
    double speed = 0;  // units per second
    if (samples_.size() >= 2 && samples_.back().ms > samples_.front().ms)
        speed = (samples_.back().x - samples_.front().x) / (samples_.back().ms - samples_.front().ms) * 1000;
    samples_.clear();
    // With (1 - (1 - t)^n) the glide starts at n * distance / duration.
    double to = std::clamp(content_.x + speed * s_.glideSeconds / kGlidePower, minX_, maxX_);
    if (to == content_.x) return;
    gliding_ = true;
    glideFrom_ = content_.x;
    glideTo_ = to;
    glideStartMs_ = e_.nowMs();
}

void Scroller::tick() {
    if (!gliding_) return;
    double t = (e_.nowMs() - glideStartMs_) / (s_.glideSeconds * 1000);
    if (t >= 1) {
        content_.x = glideTo_;
        gliding_ = false;
        return;
    }
    content_.x = glideFrom_ + (glideTo_ - glideFrom_) * easeOut(t);
}

}  // namespace lk
