// The game in a browser page: the desktop's front end, one step of it an
// animation frame. The page's thread is the game's; nothing here waits.
#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "platform/common/asset_loader.hpp"
#include "platform/sdl/desktop.hpp"

namespace lk {

namespace {

std::unique_ptr<FrontEnd> gFront;
DesktopOptions gOptions;

void frame() {
    try {
        if (gFront->iterate(false)) return;
        emscripten_cancel_main_loop();
        gFront->finish();
    } catch (const std::exception& e) {
        emscripten_cancel_main_loop();
        std::fprintf(stderr, "latchkey: %s\n", e.what());
    }
    gFront.reset();
}

void start() {
    int status = 0;
    try {
        gFront = openFrontEnd(gOptions, status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "latchkey: cannot start: %s\n", e.what());
        return;
    }
    if (!gFront) {
        std::fprintf(stderr, "latchkey: cannot start (status %d)\n", status);
        return;
    }
    // 0: at the browser's own rate (an animation frame); the game's clock
    // decides which frames run display updates.
    emscripten_set_main_loop(frame, 0, 0);
}

}  // namespace
}  // namespace lk

int main() {
    // The files the page loaded lie where an installed game's do.
    lk::gOptions.assetDir = "/share/latchkey";
    lk::gOptions.noWindowIcon = true;
    lk::start();
    return 0;
}
