/*
 * Turns game controller events into a pointer on the stage, its picture and a few game actions.
 * Stick and d-pad events only store the latest state, while most other buttons come straight back
 * as an Action. The movement happens in update(), which applies the stored state over the elapsed
 * time and, once input rests, draws the pointer towards whatever snapTarget() finds. Positions
 * stay in stage units until PointerSprite::draw() converts them to output pixels. All open
 * controllers write to the same state, so the latest event wins.
 */
#include "platform/sdl/controller.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/engine.hpp"
#include "platform/sdl/svg_surface.hpp"

namespace lk {

namespace {

constexpr double kPanelShownY = 263;  // the options panel's place when open

// Zero inside the rectangle. For x = 10 and w = 20, a point at x = 35 gives dx = max(-25, 0, 5) =
// 5.
double distanceTo(const Rect& r, Pt p) {
    double dx = std::max({r.x - p.x, 0.0, p.x - (r.x + r.w)});
    double dy = std::max({r.y - p.y, 0.0, p.y - (r.y + r.h)});
    return std::hypot(dx, dy);
}

}  // namespace

// SDL's range is lopsided: -32768 / 32767 falls just below -1, hence the clamp.
double ControllerPointer::axis(Sint16 v) { return std::clamp(double(v) / 32767.0, -1.0, 1.0); }

Pt ControllerPointer::deflection(const double raw[2]) {
    // The dead zone is a circle round the middle, taken off the travel so
    // that the stick starts slow, in any direction, and gains.
    const double len = std::hypot(raw[0], raw[1]);
    // Also keeps a zero length out of the division below.
    if (len < kDeadZone) return {0, 0};
    // A push of 0.59 along one axis gives (0.59 - 0.18) / 0.82 = 0.5. A corner push of (1, 1) is
    // capped at length 1, about 0.71 on each axis, so diagonals are no faster.
    const double k = std::min(1.0, (len - kDeadZone) / (1 - kDeadZone)) / len;
    return {raw[0] * k, raw[1] * k};
}

ControllerPointer::~ControllerPointer() {
    for (SDL_GameController* c : open_) SDL_GameControllerClose(c);
}

void ControllerPointer::devicesChanged() {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    // The predicate closes each unplugged handle as it rejects it, so the erase below has only
    // dead pointers to discard.
    auto gone = std::remove_if(open_.begin(), open_.end(), [](SDL_GameController* c) {
        if (SDL_GameControllerGetAttached(c)) return false;
        SDL_GameControllerClose(c);
        return true;
    });
    open_.erase(gone, open_.end());
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        // The index i shifts as devices come and go; the instance ID stays with one connection, so
        // it tells whether this controller is already open. Opening it again would only add a
        // reference that needs its own close.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool have = false;
        for (SDL_GameController* c : open_)
            have |= SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id;
        if (!have)
            if (SDL_GameController* c = SDL_GameControllerOpen(i)) open_.push_back(c);
    }
}

ControllerPointer::Action ControllerPointer::event(const SDL_Event& ev) {
    if (ev.type == SDL_CONTROLLERAXISMOTION) {
        const double v = axis(ev.caxis.value);
        switch (ev.caxis.axis) {
            case SDL_CONTROLLER_AXIS_LEFTX: left_[0] = v; break;
            case SDL_CONTROLLER_AXIS_LEFTY: left_[1] = v; break;
            case SDL_CONTROLLER_AXIS_RIGHTX: right_[0] = v; break;
            case SDL_CONTROLLER_AXIS_RIGHTY: right_[1] = v; break;
            default: return Action::None;
        }
        // LEFTX and LEFTY are the two lowest axis numbers, so the right stick never brings the
        // pointer up, nor does drift inside the dead zone.
        if (ev.caxis.axis <= SDL_CONTROLLER_AXIS_LEFTY && (deflection(left_).x != 0 || deflection(left_).y != 0))
            shown_ = true;
        return Action::None;
    }
    if (ev.type != SDL_CONTROLLERBUTTONDOWN && ev.type != SDL_CONTROLLERBUTTONUP) return Action::None;
    const bool down = ev.type == SDL_CONTROLLERBUTTONDOWN;
    switch (ev.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: pad_[0] = down; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: pad_[1] = down; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: pad_[2] = down; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: pad_[3] = down; break;
        case SDL_CONTROLLER_BUTTON_A:
            shown_ = true;
            return down ? Action::Press : Action::Release;
        case SDL_CONTROLLER_BUTTON_B: return down ? Action::Back : Action::None;
        case SDL_CONTROLLER_BUTTON_START: return down ? Action::Options : Action::None;
        case SDL_CONTROLLER_BUTTON_X: return down ? Action::Shake : Action::None;
        // Y reports its release too, because the device stays face down only while it is held.
        case SDL_CONTROLLER_BUTTON_Y: return down ? Action::FaceDown : Action::FaceUp;
        case SDL_CONTROLLER_BUTTON_BACK: return down ? Action::LayFlat : Action::None;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return down ? Action::ZoomIn : Action::None;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return down ? Action::ZoomOut : Action::None;
        default: return Action::None;
    }
    // Only the d-pad gets here; the other buttons have returned already.
    if (down) shown_ = true;
    return Action::None;
}

// Stick and d-pad speeds add up, and opposite d-pad directions cancel. At full stick, an update of
// 1/30 s moves the pointer about 21 stage units.
bool ControllerPointer::update(double seconds, const Engine& e) {
    // Pushed all the way the stick is fast; a little, slow enough to aim.
    const Pt v = deflection(left_);
    double dx = v.x * kFullSpeed, dy = v.y * kFullSpeed;
    dx += kPadSpeed * (double(pad_[3]) - double(pad_[2]));
    dy += kPadSpeed * (double(pad_[1]) - double(pad_[0]));
    const Pt was = at_;
    if (dx != 0 || dy != 0) {
        // The tiny margin keeps the pointer strictly inside the right and bottom edges.
        at_.x = std::clamp(at_.x + dx * seconds, 0.0, kStageW - 1e-6);
        at_.y = std::clamp(at_.y + dy * seconds, 0.0, kStageH - 1e-6);
        settling_ = true;  // once it comes to rest
        shown_ = true;
    } else if (settling_ && shown_) {
        // Looked up afresh at each update. As soon as the pointer rests on something that answers
        // a press this returns none, so settling can end before the exact target point.
        std::optional<Pt> to = snapTarget(e);
        if (!to) {
            // Cleared so that a resting pointer is not pulled later by something that appears
            // nearby; only new movement arms it again.
            settling_ = false;
        } else {
            // The share is per call and ignores `seconds`. From 20 units away the gap shrinks to
            // 13, then 8.45, and so on; the half-unit test below ends this otherwise endless
            // approach.
            at_.x += (to->x - at_.x) * kSnapShare;
            at_.y += (to->y - at_.y) * kSnapShare;
            if (std::hypot(to->x - at_.x, to->y - at_.y) < 0.5) {
                at_ = *to;
                settling_ = false;
            }
        }
    }
    return at_.x != was.x || at_.y != was.y;
}

std::optional<Pt> ControllerPointer::snapTarget(const Engine& e) const {
    // Resting on something a press reaches already: it stays where it is.
    if (Obj* under = e.fingerTarget(at_); under && e.answersPress(under)) return std::nullopt;
    // Otherwise the nearest small thing that answers a press, near enough;
    // a whole room or backdrop that takes presses does not pull.
    const Obj* best = nullptr;
    // Starting at the reach makes it the limit: an object exactly 26 units away is not taken, and
    // on a tie the first one visited stays.
    double nearest = kSnapReach;
    e.forEachObject([&](Obj& o) {
        if (!o.shown() || !o.pressable || !Engine::reachable(o) || !e.answersPress(&o)) return;
        Rect b = e.bounds(o);
        // On the 800 x 480 stage the limit is 64000 square units, so 400 x 160 still pulls and
        // anything larger does not.
        if (b.w * b.h > kStageW * kStageH / 6) return;
        double d = distanceTo(b, at_);
        if (d < nearest) {
            nearest = d;
            best = &o;
        }
    });
    if (!best) return std::nullopt;
    return e.pointOn(*best);
}

std::optional<Pt> ControllerPointer::tilt(double maxTilt) const {
    const Pt v = deflection(right_);
    // None, rather than a zero tilt, lets the caller tell a resting stick from a level one.
    if (v.x == 0 && v.y == 0) return std::nullopt;
    // As the arrow keys: pushed right, the right edge goes down (x < 0);
    // pushed up, the top edge goes down (y < 0).
    return Pt{-v.x * maxTilt, v.y * maxTilt};
}

SDL_Rect PointerSprite::draw(SDL_Renderer* r, const Assets& assets, const Letterbox& lb, Pt tip) {
    const int px = std::max(16, int(std::lround(kSize * lb.scale)));
    if (px != px_) {
        // One try at each size: a picture that cannot be drawn is not tried every frame.
        drop();
        // Must follow drop(), which zeroes px_; the other way round the picture would be made
        // again at every frame.
        px_ = px;
        if (SurfacePtr s = svgSurface(assets, "pointer.svg", px, px, "no controller pointer")) {
            tex_ = SDL_CreateTextureFromSurface(r, s.get());
            if (tex_) SDL_SetTextureBlendMode(tex_, SDL_BLENDMODE_BLEND);
        }
    }
    if (!tex_) return SDL_Rect{0, 0, 0, 0};
    // The tip lies at (4, 4) of the picture's 64 x 64.
    const double inset = px * 4.0 / 64.0;
    // Shifted back by the inset so that the tip, not the picture's corner, lands on the point. At
    // scale 1.5 the picture is 45 pixels wide and the inset about 2.8.
    SDL_Rect at{int(std::lround(lb.offX + tip.x * lb.scale - inset)), int(std::lround(lb.offY + tip.y * lb.scale - inset)),
                px, px};
    SDL_RenderCopy(r, tex_, nullptr, &at);
    return at;
}

// Zeroing px_ makes the next draw() load the picture again, since a real size is at least 16.
void PointerSprite::drop() {
    if (tex_) SDL_DestroyTexture(tex_);
    tex_ = nullptr;
    px_ = 0;
}

std::optional<Pt> optionsControl(const Engine& e) {
    const Obj* panel = e.find("valikud");
    // An exact match: a panel at any other height counts as closed.
    const bool open = panel && panel->y == kPanelShownY;
    const char* const opening[] = {"optionsBut", "optButton"};
    const char* const closing[] = {"valikud.klose", "valikud.uusGoTo", "valikud.backster"};
    // The order of names is the priority: the first object that is shown, reachable and has a
    // point to press wins.
    auto first = [&](auto& names) -> std::optional<Pt> {
        for (const char* n : names)
            if (const Obj* o = e.find(n); o && o->shown() && Engine::reachable(*o))
                if (auto p = e.pointOn(*o)) return p;
        return std::nullopt;
    };
    return open ? first(closing) : first(opening);
}

}  // namespace lk
