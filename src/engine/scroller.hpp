// A touch scroller: the finger drags a wide picture sideways inside a window,
// and on release the picture glides on and comes to rest with a strong
// ease-out. Touch scrolling can be switched off and on at any time.
//
// The picture is an existing scene object; the window is a rectangle in the
// units of the picture's parent. The picture's left edge never comes right of
// the window's left edge, nor its right edge left of the window's right edge.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace lk {

class Scroller {
public:
    struct Settings {
        Rect window;                // in the picture's parent's units
        double holdArea = 7;        // finger travel (stage units) before a drag counts
        double glideSeconds = 0.5;  // how long the glide after a release lasts
        bool touch = true;          // touch dragging on at the start
        double contentWidth = 0;    // the picture's width from its x; 0: as drawn
    };

    // Handlers go to `owner` (a level's cleanup detaches them) under names
    // starting with `name`.
    Scroller(Engine& e, OwnerRef owner, std::string name, Obj& content, Settings s);
    ~Scroller();
    Scroller(const Scroller&) = delete;
    Scroller& operator=(const Scroller&) = delete;

    // Off: a drag in progress ends where it is and a glide stops.
    void setTouchScrolling(bool on);
    bool touchScrolling() const { return touch_; }
    bool dragging() const { return dragging_; }
    bool gliding() const { return gliding_; }
    // The range of the picture's x.
    double minX() const { return minX_; }
    double maxX() const { return maxX_; }

    // The glide's ease-out: 0 at 0, 1 at 1, steepest at the start.
    static double easeOut(double t);

private:
    void down(Pt p);
    void move(Pt p);
    void release();
    void tick();
    void onDown(Event& ev) { down(ev.at); }
    void onMove(Event& ev) { move(ev.at); }
    void onRelease(Event&) { release(); }
    void onTick(Event&) { tick(); }
    Pt toParent(Pt stage) const;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Engine& e_;
    OwnerRef owner_;
    std::string name_;
    Obj& content_;
    Settings s_;
    double minX_ = 0, maxX_ = 0;
    bool touch_ = true;
    bool pressed_ = false, dragging_ = false, gliding_ = false;
    Pt downAt_;
    double grabX_ = 0;
    struct Sample {
        double ms, x;
    };
    std::vector<Sample> samples_;
    double glideFrom_ = 0, glideTo_ = 0, glideStartMs_ = 0;
};

}  // namespace lk
