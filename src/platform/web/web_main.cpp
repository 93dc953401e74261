// The game in a browser page: the desktop's front end, one step of it an
// animation frame. The page's thread is the game's; nothing here waits.
#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/common/asset_loader.hpp"
#include "platform/sdl/desktop.hpp"

namespace lk {

namespace {

// Whether a drawing's pack has come (web_art.js); asking fetches it first.
EM_JS(int, pageHasArt, (const char* path), {
    return Module.latchkeyArt ? (Module.latchkeyArt.want(UTF8ToString(path)) ? 1 : 0) : 1;
});

// Whether the page's packs hold a file, come or still to come.
EM_JS(int, pageListsFile, (const char* path), {
    return Module.latchkeyArt && Module.latchkeyArt.lists(UTF8ToString(path)) ? 1 : 0;
});

// The page's files: those of every pack exist from the start (start-up
// checks that every room's are there); each is read once its pack has come,
// which a screen waits for (artGate).
class PageAssets : public AssetFolder {
public:
    using AssetFolder::AssetFolder;
    bool exists(const std::string& rel) const override {
        return AssetFolder::exists(rel) || pageListsFile(rel.c_str()) != 0;
    }
};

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
    lk::gOptions.assets = std::make_shared<lk::PageAssets>(lk::gOptions.assetDir);
    lk::gOptions.noWindowIcon = true;
    // Each room's pictures come as the game goes: a room waits for its own.
    lk::gOptions.artGate = [](const std::string& path) { return lk::pageHasArt(path.c_str()) != 0; };
    lk::start();
    return 0;
}
