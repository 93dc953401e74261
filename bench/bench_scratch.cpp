// One finger movement on a scratch-off surface (the clearing test and the new
// piece of stroke), after strokes of growing length: the cost must not grow
// with what has been painted already.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/scratch.hpp"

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
