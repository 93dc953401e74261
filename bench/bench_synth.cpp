// Start-up cost of the game's sounds: the desktop renders every effect and the
// title music from their definitions; headless runs only read the definitions.
#include <benchmark/benchmark.h>

#include "platform/common/synth.hpp"

namespace {

void BM_SynthEffects(benchmark::State& state) {
    for (auto _ : state) {
        lk::SoundBank bank;
        bank.load(LK_ASSET_DIR);
        benchmark::DoNotOptimize(bank.effect("uksAvaneb").samples.data());
    }
}
BENCHMARK(BM_SynthEffects)->Unit(benchmark::kMillisecond);

void BM_SynthEffectsAndMusic(benchmark::State& state) {
    for (auto _ : state) {
        lk::SoundBank bank;
        bank.load(LK_ASSET_DIR);
        benchmark::DoNotOptimize(bank.music().samples.data());
    }
}
BENCHMARK(BM_SynthEffectsAndMusic)->Unit(benchmark::kMillisecond);

void BM_SynthDefinitionsOnly(benchmark::State& state) {
    for (auto _ : state) {
        lk::SoundBank bank;
        bank.loadDefinitions(LK_ASSET_DIR);
        benchmark::DoNotOptimize(bank.durationMs("uksAvaneb"));
    }
}
BENCHMARK(BM_SynthDefinitionsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
