// Scratch-off surfaces: a covering object that the finger wipes away.
//
// A surface keeps two bitmaps over one rectangle of the stage, at one pixel
// per unit: the stroke bitmap, where every finger stroke is drawn as a thick
// round-ended line (never shown), and the mask bitmap, opaque white less the
// strokes, through which the covering is drawn. The surface counts as
// cleared when the box around the pixels that no stroke has touched yet has
// become small.
//
// ScratchPad is the drawing itself, free of the scene; ScratchSurface ties a
// pad to a covering object and to the finger events of the display root.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/bitmap.hpp"
#include "engine/engine.hpp"
#include "engine/geom.hpp"

namespace lk {

class Engine;
class Obj;

class ScratchPad {
public:
    // `area`: the surface's rectangle in stage units (whole units: one pixel
    // each); `lineSize`: the stroke width in units.
    ScratchPad(Rect area, double lineSize);

    // Cleared once the untouched box has width x height (pixels) below this.
    double clearBelow = 500;

    // The finger, in stage units. down() puts the pen at the finger and
    // starts a stroke (the caller decides whether a press may start one).
    void down(Pt p);
    void up();
    // The finger leaves the screen area during a stroke, and comes back: the
    // pen jumps to where it re-entered, so no line joins the two points.
    void leave();
    void enter(Pt p);
    // A finger movement: first the clearing test, which returns true when the
    // surface counts as cleared (and then draws nothing); otherwise, while a
    // stroke is on, a line from the pen to the finger.
    bool move(Pt p);

    bool cleared() const { return untouchedArea() < clearBelow; }
    // Width x height in pixels of the box around the untouched pixels (0 when
    // every pixel has been touched).
    double untouchedArea() const { return double(strokes_.boundsOfAlphaPx(0).area()); }
    // The part of the stroke from the pen to `p`: only this line is drawn
    // into the bitmaps, so a movement costs the same however long the stroke.
    void lineTo(Pt p);
    void penTo(Pt p) { pen_ = p; }

    bool drawing() const { return drawing_; }
    bool resuming() const { return resume_; }
    const ScratchLayer& strokes() const { return strokes_; }
    const ScratchLayer& mask() const { return *mask_; }
    std::shared_ptr<ScratchLayer> maskLayer() const { return mask_; }
    double lineSize() const { return lineSize_; }

private:
    double lineSize_;
    ScratchLayer strokes_;
    std::shared_ptr<ScratchLayer> mask_;
    Pt pen_;
    bool drawing_ = false, resume_ = false;
};

class ScratchSurface {
public:
    // The covering is drawn through the pad's mask from now on. Handlers go
    // under `owner` (the level's code), named after `name`.
    ScratchSurface(Engine& e, OwnerRef owner, std::string name, Obj& covering, Rect area, double lineSize);

    // A press starts a stroke only while this holds (default: always).
    std::function<bool()> mayStart;
    // Runs once, at the movement that finds the surface cleared, after the
    // covering has been hidden and the surface's handlers detached.
    std::function<void()> onCleared;

    // Attaches the five finger handlers (down, up, move, leave, enter) to the
    // display root.
    void arm();
    void disarm();
    // The end of the visit: the handlers go; the covering keeps the look it
    // has until the screen is left. Safe to call again.
    void remove();
    bool removed() const { return removed_; }
    bool cleared() const { return cleared_; }
    ScratchPad& pad() { return pad_; }
    const std::string& name() const { return name_; }

private:
    Engine& e_;
    OwnerRef owner_;
    std::string name_;
    Obj& covering_;
    ScratchPad pad_;
    bool cleared_ = false, removed_ = false;
};

}  // namespace lk
