#include "platform/sdl/sdl_device.hpp"

#include <SDL.h>

#include <cstdio>

#include "platform/null/headless.hpp"
#include "platform/sdl/sdl_input.hpp"

namespace lk {

SdlDevice::SdlDevice() {
    // SDL holds the screen saver off by default; the game decides instead.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_EnableScreenSaver();
}

std::string SdlDevice::cpuArchitecture() const {
    return hostHooks().architecture ? hostHooks().architecture() : buildArchitecture();
}

void SdlDevice::setKeepAwake(bool on) {
    keepAwake_ = on;
    if (on) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
}

void SdlDevice::openLink(const std::string& url) {
    if (SDL_OpenURL(url.c_str()) != 0) std::fprintf(stderr, "latchkey: cannot open %s: %s\n", url.c_str(), SDL_GetError());
}

void SdlDevice::setConsumeBackKey(bool on) {
    consumeBack_ = on;
    // On Android the back key then arrives as SDL_SCANCODE_AC_BACK instead of
    // closing the activity; elsewhere the hint is ignored.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, on ? "1" : "0");
    if (hostHooks().trapBack) hostHooks().trapBack(on);
}

}  // namespace lk
