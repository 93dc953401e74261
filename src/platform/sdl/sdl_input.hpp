// The window side of the desktop game: where the 800 x 480 stage sits in the
// window, how window and touch coordinates become stage units, and where
// accelerometer readings come from (the device's own sensor, a game
// controller's motion sensor, or the keyboard standing in for both).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/geom.hpp"

union SDL_Event;

struct SDL_Renderer;
struct _SDL_Sensor;
struct _SDL_GameController;

namespace lk {

class Engine;
class Renderer;

// The stage scaled to fit the window's drawable area, centred, with black bars
// on the two sides that are left over.
struct Letterbox {
    double scale = 1;           // output pixels per stage unit
    double offX = 0, offY = 0;  // stage origin in output pixels
    double pxPerPtX = 1, pxPerPtY = 1;  // output pixels per window coordinate (high-DPI)
    int outW = int(kStageW), outH = int(kStageH);  // drawable size in output pixels

    // winW x winH: the window in window coordinates (what mouse events use);
    // outW x outH: the drawable in pixels (SDL_GetRendererOutputSize);
    // keepBottom: output pixels along the bottom kept free of the stage (the
    // strip where the desktop shows its banner and key hint).
    static Letterbox fit(int winW, int winH, int outW, int outH, int keepBottom = 0);
    // As fit, but a window too small for both the strip and the stage at a
    // pixel a unit (800 x 480) keeps no strip: the banner and the key hint
    // lie over the stage's bottom, as on a phone, rather than the room's text
    // shrinking below the size it is drawn for.
    static Letterbox readable(int winW, int winH, int outW, int outH, int keepBottom);
    // A mouse position in window coordinates, in stage units.
    Pt fromWindow(double x, double y) const;
    // A touch position (0..1 across the window), in stage units.
    Pt fromNormalized(double nx, double ny) const;
    // Whether the point lies on the stage rather than on a bar.
    static bool onStage(Pt p) { return p.x >= 0 && p.y >= 0 && p.x < kStageW && p.y < kStageH; }
};

// Clears the whole output to black and draws the stage into its letterbox.
void drawLetterboxed(SDL_Renderer* r, Renderer& renderer, const Engine& e, const Letterbox& lb);
// Writes what has been drawn into the renderer's target (before presenting) as a PNG.
bool saveRendererPng(SDL_Renderer* r, const std::string& file, std::string& error);

// ---- accelerometer -----------------------------------------------------------

// A reading in g, on the axes of a phone held in landscape: x along the
// screen to the right, y along the screen upwards, z out of the screen. As on
// a phone, the reading is the push that holds the device up against gravity:
// lying face up it reads z = 1; lowering the right edge makes x negative.
struct Accel {
    double x = 0, y = 0, z = 1;
};

// A reading from SDL (m/s^2, natural axes of the device) turned to the
// landscape axes above. `quarterTurns`: how far the display is turned from
// the device's natural orientation, counter-clockwise (0..3).
Accel phoneReading(const float v[3], int quarterTurns);
// A game controller held flat in both hands stands for a phone lying face up.
Accel controllerReading(const float v[3]);

// The keyboard as an accelerometer. Left/Right lower that edge of the device,
// Up/Down its top/bottom edge, each easing in to kMaxTilt over kEaseSeconds
// while held and easing back once released; Page Down turns it face down;
// shake() makes the next reading a single hard jolt. The device is in the
// player's hand, its bottom edge a little lower (kInHand on y), until it is
// laid down flat on the table (Page Up); any other key picks it up again.
class KeyboardTilt {
public:
    static constexpr double kMaxTilt = 0.6;  // g
    static constexpr double kEaseSeconds = 0.3;
    static constexpr double kShake = 2.0;  // g, on x and y
    static constexpr double kInHand = 0.25;  // g on y while held in the hand

    enum Key { Left, Right, Up, Down, FaceDown, KeyCount };
    void set(Key k, bool held) {
        held_[k] = held;
        if (held) laid_ = false;
    }
    void shake() {
        shake_ = true;
        laid_ = false;
    }
    void layDown() { laid_ = true; }
    // Advances the easing by `seconds` and returns the reading at that moment.
    Accel read(double seconds);
    void reset();

private:
    bool held_[KeyCount] = {};
    double level_[2] = {0, 0};  // easing progress along x and y, -1..1
    bool shake_ = false;
    bool laid_ = false;
};

// Chooses the best source at start and when controllers come and go.
class AccelInput {
public:
    AccelInput() = default;
    ~AccelInput();
    AccelInput(const AccelInput&) = delete;
    AccelInput& operator=(const AccelInput&) = delete;

    // Looks for a device accelerometer, then a controller with one.
    void open();
    // A controller was plugged in or out (SDL_CONTROLLERDEVICE*).
    void devicesChanged();
    bool usingKeyboard() const;
    std::string sourceName() const;
    KeyboardTilt& keyboard() { return keys_; }
    // A controller's right stick as the tilt (x, y in g) while it is pushed;
    // it stands in, as the keyboard does, only where no sensor reads.
    void setStick(std::optional<Pt> tilt) { stick_ = tilt; }
    // The current reading; `seconds` since the previous one (for the keyboard's easing).
    Accel read(double seconds);

private:
    void close();
    _SDL_Sensor* sensor_ = nullptr;
    _SDL_GameController* controller_ = nullptr;
    KeyboardTilt keys_;
    std::optional<Pt> stick_;
};

// What the game does about an event from the system: the application's life
// cycle as SDL reports it on a phone, and the back key (Android's back
// button, Escape on the desktop; a held key is one press).
enum class SystemAction { None, Quit, Background, Foreground, LowMemory, Back };
SystemAction systemAction(const SDL_Event& ev);

// ---- the host around the window ------------------------------------------------------------

// What the page around the window adds in a browser (src/platform/web/browser_*.cpp
// fills these in before the game starts); empty on every other host.
struct HostHooks {
    // The host's own accelerometer: true with a reading, in m/s^2 on the
    // device's natural axes (as SDL's sensors give it), and how far the
    // display is turned from them, counter-clockwise (0..3).
    std::function<bool(float v[3], int& quarterTurns)> accel;
    // Whether the host has an accelerometer at all (then no key hint is shown).
    std::function<bool()> hasAccel;
    // The architecture the game is told, and the back key trapped or let go.
    std::function<std::string()> architecture;
    std::function<void(bool)> trapBack;
    // Told of each frame drawn, with where the stage lies in the window.
    std::function<void(const Engine&, const Letterbox&)> frameDrawn;
};
HostHooks& hostHooks();

}  // namespace lk
