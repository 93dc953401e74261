// One finger movement on a scratch-off surface (the clearing test and the new
// piece of stroke), after strokes of growing length: the cost must not grow
// with what has been painted already. And a whole frame of the room whose
// picture is being wiped away.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/engine.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/null/headless.hpp"
#include "engine/scratch.hpp"
#include "platform/sdl/render.hpp"

namespace {

// Where a finger wandering over the top part of the surface is after `i`
// movements of about 8 units: the bottom stays unpainted, so the surface
// never counts as cleared and every movement draws.
lk::Pt wander(long i) {
    double t = double(i) * 0.07;
    return {289 + 57 + 50 * std::sin(t * 1.3), 89 + 50 + 40 * std::sin(t * 0.7 + 1)};
}

void BM_ScratchFingerMove(benchmark::State& state) {
    lk::ScratchPad pad({289, 89, 114, 240}, 70);
    long i = 0;
    pad.down(wander(i));
    for (; i < state.range(0); ++i) pad.move(wander(i));
    for (auto _ : state) {
        benchmark::DoNotOptimize(pad.move(wander(i++)));
    }
    if (pad.cleared()) state.SkipWithError("the surface got cleared: the benchmark measures the wrong path");
}
BENCHMARK(BM_ScratchFingerMove)->Arg(0)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The larger surfaces of a phone-sized room: a quarter of the stage.
void BM_ScratchFingerMoveLargeSurface(benchmark::State& state) {
    lk::ScratchPad pad({0, 0, 400, 240}, 70);
    long i = 0;
    auto at = [](long k) {
        double t = double(k) * 0.05;
        return lk::Pt{200 + 180 * std::sin(t * 1.3), 60 + 40 * std::sin(t * 0.7 + 1)};
    };
    pad.down(at(i));
    for (; i < state.range(0); ++i) pad.move(at(i));
    for (auto _ : state) benchmark::DoNotOptimize(pad.move(at(i++)));
}
BENCHMARK(BM_ScratchFingerMoveLargeSurface)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- drawing: a frame of the stage-8 room while the picture is being wiped ----


namespace {

// range(0): 1 the finger paints between frames (the masked picture is
// composed again), 0 it does not. At 2.25 device pixels per unit, a
// 1080-pixel-high phone screen.
void BM_ScratchRoomFrame(benchmark::State& state) {
    const double scale = 2.25;
    lk::ArtLibrary art(lk::assetFolder(LK_ASSET_DIR));
    lk::SilentAudio audio;
    lk::Engine e(art, audio);
    e.defineScreen({16, "lefkalv8", "rooms/CH13.svg", {}});
    e.showScreen("lefkalv8");
    lk::ScratchPad pad({289, 89, 114, 240}, 70);
    e.obj("maskee").mask = pad.maskLayer();
    int w = int(800 * scale), h = int(480 * scale);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    {
        lk::Renderer rr(r);
        rr.draw(e, scale, 0, 0);
        long i = 0;
        pad.down(wander(i));
        for (auto _ : state) {
            if (state.range(0)) pad.move(wander(++i));
            rr.draw(e, scale, 0, 0);
        }
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
}
BENCHMARK(BM_ScratchRoomFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
