/*
 * Fits the stage into the window, converts pointer positions to stage units, and gives
 * accelerometer readings in g whatever their source. A Letterbox holds one scale and offset, which
 * drawing and both pointer conversions use, so they agree on where the stage lies. Readings come
 * down a chain: the host's hook, the device's sensor, a controller, then the eased keyboard tilt,
 * each asked when those before it gave nothing. Until open() or devicesChanged() has found
 * hardware, only the hook and the keyboard side can answer.
 */
#include "platform/sdl/sdl_input.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "platform/sdl/render.hpp"

namespace lk {

// ---- letterbox -----------------------------------------------------------------------

Letterbox Letterbox::fit(int winW, int winH, int outW, int outH, int keepBottom) {
    Letterbox lb;
    lb.outW = std::max(outW, 1);
    lb.outH = std::max(outH, 1);
    // The strip may take at most half the height and at least one pixel stays above it, so the
    // scale is above zero and the pointer conversions can divide by it. A 1280 x 720 output with a
    // strip of 60 leaves 660: scale min(1.6, 1.375) = 1.375, offX 90, offY 0.
    const int above = std::max(lb.outH - std::clamp(keepBottom, 0, lb.outH / 2), 1);
    lb.scale = std::min(lb.outW / kStageW, above / kStageH);
    lb.offX = (lb.outW - kStageW * lb.scale) / 2;
    // Above a kept strip the stage sits right on it, with no black between
    // the stage and the banner; the room to spare goes above.
    lb.offY = keepBottom > 0 ? above - kStageH * lb.scale : (above - kStageH * lb.scale) / 2;
    lb.pxPerPtX = winW > 0 ? double(lb.outW) / winW : 1;
    lb.pxPerPtY = winH > 0 ? double(lb.outH) / winH : 1;
    return lb;
}

Letterbox Letterbox::readable(int winW, int winH, int outW, int outH, int keepBottom) {
    Letterbox kept = fit(winW, winH, outW, outH, keepBottom), whole = fit(winW, winH, outW, outH);
    // The strip goes only if it shrinks the stage and leaves it under one pixel a unit. At 800 x
    // 500 with a strip of 40 the scale would be 0.96 against 1, so it is dropped; at 640 x 480
    // both give 0.8 and it stays.
    return kept.scale < std::min(1.0, whole.scale) ? whole : kept;
}

Pt Letterbox::fromWindow(double x, double y) const {
    // Not clamped: a point on a bar comes out negative or past the stage's size, which is what
    // onStage tests.
    return {(x * pxPerPtX - offX) / scale, (y * pxPerPtY - offY) / scale};
}

Pt Letterbox::fromNormalized(double nx, double ny) const {
    return {(nx * outW - offX) / scale, (ny * outH - offY) / scale};
}

void drawLetterboxed(SDL_Renderer* r, Renderer& renderer, const Engine& e, const Letterbox& lb) {
    SDL_RenderSetClipRect(r, nullptr);
    // Must come before the clear, which would wipe the marker pixel that the last frame left to be
    // found here.
    renderer.probeWindow();
    if (!renderer.keepsWindow()) {  // otherwise it clears only what it redraws
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
    }
    // Whatever reaches past the stage edge (the hidden options panel, a wide
    // exit animation) stays off the bars.
    int x0 = int(std::floor(lb.offX)), y0 = int(std::floor(lb.offY));
    // Rounded outwards, so that partly covered edge pixels are kept: a stage from 49.7 to 650.3 is
    // clipped to 49..651.
    int x1 = int(std::ceil(lb.offX + kStageW * lb.scale)), y1 = int(std::ceil(lb.offY + kStageH * lb.scale));
    SDL_Rect stage{x0, y0, x1 - x0, y1 - y0};
    // Set before drawing, as presentRetained reads the stage's rectangle back from this clip.
    SDL_RenderSetClipRect(r, &stage);
    renderer.draw(e, lb.scale, lb.offX, lb.offY);
    SDL_RenderSetClipRect(r, nullptr);
    if (hostHooks().frameDrawn) hostHooks().frameDrawn(e, lb);
}

bool saveRendererPng(SDL_Renderer* r, const std::string& file, std::string& error) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(r, &w, &h) != 0 || w <= 0 || h <= 0) {
        error = SDL_GetError();
        return false;
    }
    std::vector<std::uint32_t> px(size_t(w) * h);
    if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4) != 0) {
        error = SDL_GetError();
        return false;
    }
    for (auto& v : px) v |= 0xff000000u;  // the window is opaque; some drivers leave alpha unset
    return writePng(file, w, h, px.data(), error);
}

// ---- accelerometer ---------------------------------------------------------------------

Accel phoneReading(const float v[3], int quarterTurns) {
    const double g = SDL_STANDARD_GRAVITY;
    double x = v[0] / g, y = v[1] / g, z = v[2] / g;
    // The double remainder brings negative turns into 0..3 as well: -1 becomes 3.
    switch (((quarterTurns % 4) + 4) % 4) {
        case 1: return {-y, x, z};  // turned left: the device's right side is up
        case 2: return {-x, -y, z};
        case 3: return {y, -x, z};  // turned right: its left side is up
        default: return {x, y, z};
    }
}

Accel controllerReading(const float v[3]) {
    // A controller's y points out of its face and z towards the player.
    const double g = SDL_STANDARD_GRAVITY;
    // Held flat, gravity's push is all on the controller's y, which gives z = 1 here.
    return {v[0] / g, -v[2] / g, v[1] / g};
}

namespace {
double smooth(double t) { return t * t * (3 - 2 * t); }
}  // namespace

Accel KeyboardTilt::read(double seconds) {
    // Lowering the right edge of a phone makes its x reading negative, so
    // Right leans x towards -1 and things on the screen roll right.
    const double target[2] = {double(held_[Left]) - double(held_[Right]), double(held_[Down]) - double(held_[Up])};
    // Right held for 0.1 s from rest moves the level to -1/3; smoothed to 0.26, that reads x =
    // -0.16. The min and max below stop a long step from overshooting the target.
    const double step = std::max(seconds, 0.0) / kEaseSeconds;
    for (int i = 0; i < 2; ++i) {
        double& l = level_[i];
        if (l < target[i]) l = std::min(l + step, target[i]);
        else if (l > target[i]) l = std::max(l - step, target[i]);
    }
    Accel a;
    // The curve holds only for 0..1 (smooth(-1) would be 5), so the size is eased and the sign put
    // back.
    a.x = kMaxTilt * std::copysign(smooth(std::fabs(level_[0])), level_[0]);
    a.y = kMaxTilt * std::copysign(smooth(std::fabs(level_[1])), level_[1]) + (laid_ ? 0 : kInHand);
    a.z = held_[FaceDown] ? -1 : 1;
    // Replaces x and y for this one reading; the easing levels underneath are untouched.
    if (shake_) {
        a.x = a.y = kShake;
        shake_ = false;
    }
    return a;
}

void KeyboardTilt::reset() {
    // laid_ is left as it was, so a device lying on the table stays there.
    std::fill(std::begin(held_), std::end(held_), false);
    level_[0] = level_[1] = 0;
    shake_ = false;
}

AccelInput::~AccelInput() { close(); }

void AccelInput::close() {
    if (sensor_) SDL_SensorClose(sensor_);
    if (controller_) SDL_GameControllerClose(controller_);
    // Nulled so that closing again, from open() or the destructor, does nothing.
    sensor_ = nullptr;
    controller_ = nullptr;
}

void AccelInput::open() {
    close();
    if (SDL_WasInit(SDL_INIT_SENSOR)) {
        for (int i = 0; i < SDL_NumSensors() && !sensor_; ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) sensor_ = SDL_SensorOpen(i);
    }
    if (!sensor_) devicesChanged();
}

void AccelInput::devicesChanged() {
    if (sensor_ || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    // A working controller is kept when another is plugged in; only a detached one is replaced.
    if (controller_ && SDL_GameControllerGetAttached(controller_)) return;
    if (controller_) SDL_GameControllerClose(controller_);
    controller_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* gc = SDL_GameControllerOpen(i);
        if (!gc) continue;
        // SDL leaves controller sensors off until enabled. One that lacks the sensor or refuses is
        // closed again, and the search goes on.
        if (SDL_GameControllerHasSensor(gc, SDL_SENSOR_ACCEL) &&
            SDL_GameControllerSetSensorEnabled(gc, SDL_SENSOR_ACCEL, SDL_TRUE) == 0)
            controller_ = gc;
        else
            SDL_GameControllerClose(gc);
    }
}

std::string AccelInput::sourceName() const {
    if (sensor_) return std::string("sensor ") + (SDL_SensorGetName(sensor_) ? SDL_SensorGetName(sensor_) : "");
    if (controller_)
        return std::string("controller ") + (SDL_GameControllerName(controller_) ? SDL_GameControllerName(controller_) : "");
    return "keyboard";
}

bool AccelInput::usingKeyboard() const {
    return !sensor_ && !controller_ && !(hostHooks().hasAccel && hostHooks().hasAccel());
}

Accel AccelInput::read(double seconds) {
    float v[3] = {0, 0, 0};
    if (int turns = 0; hostHooks().accel && hostHooks().accel(v, turns)) return phoneReading(v, turns);
    if (sensor_ && SDL_SensorGetData(sensor_, v, 3) == 0) {
        int turns = 0;
        // SDL reports sensors on the device's natural axes, so the display's orientation supplies
        // the quarter turns; unknown counts as upright portrait, 0.
        switch (SDL_GetDisplayOrientation(0)) {
            case SDL_ORIENTATION_LANDSCAPE: turns = 1; break;
            case SDL_ORIENTATION_PORTRAIT_FLIPPED: turns = 2; break;
            case SDL_ORIENTATION_LANDSCAPE_FLIPPED: turns = 3; break;
            default: break;
        }
        return phoneReading(v, turns);
    }
    if (controller_ && SDL_GameControllerGetSensorData(controller_, SDL_SENSOR_ACCEL, v, 3) == 0)
        return controllerReading(v);
    // Read even when the stick overrides it: the easing moves on, a pending shake is used up, and
    // z still comes from the keys.
    Accel a = keys_.read(seconds);
    if (stick_) {
        a.x = stick_->x;
        a.y = stick_->y;
    }
    return a;
}

HostHooks& hostHooks() {
    // Built on the first call and shared from then on; an unset hook is empty, so callers test it
    // before calling.
    static HostHooks hooks;
    return hooks;
}

SystemAction systemAction(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING: return SystemAction::Quit;
        case SDL_APP_WILLENTERBACKGROUND: return SystemAction::Background;
        case SDL_APP_DIDENTERFOREGROUND: return SystemAction::Foreground;
        case SDL_APP_LOWMEMORY: return SystemAction::LowMemory;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = ev.key.keysym;
            bool back = k.sym == SDLK_ESCAPE || k.scancode == SDL_SCANCODE_AC_BACK || k.sym == SDLK_AC_BACK;
            // Key repeats are dropped, so holding the key gives a single Back.
            return back && !ev.key.repeat ? SystemAction::Back : SystemAction::None;
        }
        default: return SystemAction::None;
    }
}

}  // namespace lk
