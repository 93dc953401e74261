// Feeds arbitrary bytes to the artwork loader as if they were a screen's SVG
// file, then puts the screen up and asks every object what a press or a
// script would: where it is drawn, a point on it, what lies under a few
// points, in every one of its states. A file the loader cannot use must be
// refused with an ArtError; nothing may crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/null/headless.hpp"
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

void probe(lk::Engine& e, lk::Obj& o) {
    int states = std::min(o.stateCount(), 8);
    for (int k = 1; k <= states; ++k) {
        o.showState(k);
        (void)e.bounds(o);
        if (auto p = e.pointOn(o)) {
            (void)e.pressTarget(*p);
            (void)e.topmostDrawn(*p);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = lkfuzz::scratchDir("scene");
    {
        std::ofstream out(dir / "screen.svg", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    lk::ArtLibrary art(lk::assetFolder(dir.string()));
    lk::SilentAudio audio;
    lk::Engine e(art, audio);
    e.defineScreen({1, "screen", "screen.svg", {}});
    try {
        e.showScreen("screen");
    } catch (const lk::ArtError&) {
        return 0;  // refused, with the file named: what a bad file should get
    }
    std::vector<lk::Obj*> all;
    e.forEachObject([&](lk::Obj& o) { all.push_back(&o); });
    for (lk::Obj* o : all) probe(e, *o);
    for (lk::Pt p : {lk::Pt{400, 240}, lk::Pt{1, 1}, lk::Pt{799, 479}, lk::Pt{-5, 600}}) {
        (void)e.pressTarget(p);
        e.fingerDown(p);
        e.fingerMove({p.x + 3, p.y + 3});
        e.fingerUp(p);
    }
    // Clips play through their frames.
    for (lk::Obj* o : all)
        if (o->def().clip) o->play(1);
    for (int i = 0; i < 4; ++i) e.advanceUpdate();
    return 0;
}
