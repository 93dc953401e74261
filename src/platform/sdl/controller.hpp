// A game controller as the player's hand: the left stick or the d-pad moves
// a pointer over the stage, which settles gently on something pressable
// near it; A is the finger (down and up with the button, dragging while
// held); B is the back key; Start opens the options (or closes them); the
// right stick tilts the device when the controller has no motion sensor,
// X shakes it, Y held turns it face down and Back (Select) lays it flat on
// the table; the shoulder buttons zoom.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "engine/assets.hpp"
#include "engine/geom.hpp"
#include "platform/sdl/sdl_input.hpp"

namespace lk {

class Engine;

class ControllerPointer {
public:
    static constexpr double kFullSpeed = 640;  // stage units a second, stick pressed all the way
    static constexpr double kPadSpeed = 280;   // the same for the d-pad
    static constexpr double kDeadZone = 0.18;  // of the stick's travel
    static constexpr double kSnapReach = 26;   // stage units from an object's edge
    static constexpr double kSnapShare = 0.35; // of the way there at each update

    // What a controller event asks the game for.
    enum class Action { None, Press, Release, Back, Options, Shake, FaceDown, FaceUp, LayFlat, ZoomIn, ZoomOut };

    ControllerPointer() = default;
    ~ControllerPointer();
    ControllerPointer(const ControllerPointer&) = delete;
    ControllerPointer& operator=(const ControllerPointer&) = delete;

    // Opens every game controller plugged in (SDL reports the buttons and
    // sticks of open ones only) and closes those unplugged; call once the
    // controller subsystem is up and whenever one comes or goes.
    void devicesChanged();
    // SDL_CONTROLLER* events (from any controller); None for the others.
    Action event(const SDL_Event& ev);
    // One display update of `seconds`: moves the pointer by the stick and
    // the d-pad, or settles it. True when it moved (its place is `at()`).
    bool update(double seconds, const Engine& e);
    // The mouse or a finger took over: the pointer goes until the controller
    // is used again, from where that left off.
    void hide() { shown_ = false; }
    void placeAt(Pt p) { at_ = p; }
    bool shown() const { return shown_; }
    Pt at() const { return at_; }
    // The right stick as a tilt, in g on the phone's axes (x, y); none while
    // it rests.
    std::optional<Pt> tilt(double maxTilt) const;

private:
    std::optional<Pt> snapTarget(const Engine& e) const;
    static double axis(Sint16 v);
    static Pt deflection(const double raw[2]);

    std::vector<SDL_GameController*> open_;
    Pt at_{kStageW / 2, kStageH / 2};
    double left_[2] = {0, 0}, right_[2] = {0, 0};
    bool pad_[4] = {};  // up, down, left, right
    bool shown_ = false, settling_ = false;
};

// The pointer's picture (pointer.svg), drawn over the stage with its tip
// where A presses.
class PointerSprite {
public:
    static constexpr double kSize = 30;  // stage units
    PointerSprite() = default;
    ~PointerSprite() { drop(); }
    PointerSprite(const PointerSprite&) = delete;
    PointerSprite& operator=(const PointerSprite&) = delete;
    // Returns the rectangle it covers, in output pixels (empty without its picture).
    SDL_Rect draw(SDL_Renderer* r, const Assets& assets, const Letterbox& lb, Pt tip);
    // Forgets the texture (the renderer lost its textures).
    void drop();

private:
    SDL_Texture* tex_ = nullptr;
    int px_ = 0;
};

// Where a finger presses the control that opens the options panel on this
// screen (or, while the panel is open, the one that closes it); none when
// there is no such control showing.
std::optional<Pt> optionsControl(const Engine& e);

}  // namespace lk
