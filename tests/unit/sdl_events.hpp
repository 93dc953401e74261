// Events pushed through SDL's own queue, as a keyboard delivers them, for the
// tests that play the desktop game.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

namespace lkt {

inline void push(SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError(); }

// A key pressed and let go.
inline void keyPress(SDL_Keycode k) {
    SDL_Event ev{};
    ev.key.keysym.sym = k;
    ev.type = SDL_KEYDOWN;
    push(ev);
    ev.type = SDL_KEYUP;
    push(ev);
}

}  // namespace lkt
