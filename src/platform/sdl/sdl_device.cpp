#include "platform/sdl/sdl_device.hpp"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/messages.hpp"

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

namespace {

// On a Linux desktop SDL hands links to xdg-open in a process of its own and
// reports success whether or not that program exists: it is looked for first.
bool linkOpenerMissing() {
#if defined(__linux__) && !defined(__ANDROID__)
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        std::string dir = dirs.substr(from, to - from);
        if (!dir.empty() && ::access((dir + "/xdg-open").c_str(), X_OK) == 0) return false;
        from = to + 1;
    }
    return true;
#else
    return false;
#endif
}

}  // namespace

void SdlDevice::openLink(const std::string& url) {
    // Said once for each address, however often it is pressed.
    if (linkOpenerMissing())
        sayOnce("nothing here can open links (no xdg-open); the address is " + url, url);
    else if (SDL_OpenURL(url.c_str()) != 0)
        sayOnce("cannot open " + url + " (" + SDL_GetError() + ")", url);
}

void SdlDevice::setConsumeBackKey(bool on) {
    consumeBack_ = on;
    // On Android the back key then arrives as SDL_SCANCODE_AC_BACK instead of
    // closing the activity; elsewhere the hint is ignored.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, on ? "1" : "0");
    if (hostHooks().trapBack) hostHooks().trapBack(on);
}

}  // namespace lk
