// What a finger costs on a real room: a press that lands on a thing, one
// that lands on nothing far from every small thing, and one that lands on
// nothing just out of a small thing's reach, so that the reach looks all
// round the finger and finds nothing (the slowest press there is).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "harness/headless_game.hpp"
#include "platform/common/file_store.hpp"

namespace {

namespace fs = std::filesystem;

struct Room {
    fs::path dir = fs::temp_directory_path() / ("lk-bench-input-" + std::to_string(getpid()));
    std::unique_ptr<lk::HeadlessGame> game;
    explicit Room(const std::string& label) {
        fs::create_directories(dir);
        game = std::make_unique<lk::HeadlessGame>(lk::GameSettings{}, std::make_unique<lk::FileStore>(dir));
        game->engine().advanceUpdate();
        game->gotoScreen(label);
    }
    ~Room() {
        game.reset();
        fs::remove_all(dir);
    }
};

void press(benchmark::State& st, const std::string& room_, lk::Pt at) {
    Room room(room_);
    lk::Engine& e = room.game->engine();
    for (auto _ : st) {
        e.fingerDown(at);
        e.fingerUp(at);
    }
    st.counters["presses/s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

// Stage 2's locked door takes it (and sounds locked).
void BM_PressOnTheDoor(benchmark::State& st) { press(st, "lefkalv2", {560, 250}); }
BENCHMARK(BM_PressOnTheDoor)->Unit(benchmark::kMicrosecond);

// Stage 2's bare wall, far from every item.
void BM_PressOnTheBareWall(benchmark::State& st) { press(st, "lefkalv2", {330, 60}); }
BENCHMARK(BM_PressOnTheBareWall)->Unit(benchmark::kMicrosecond);

// Stage 1's wall by the hook: near its box, but out of reach of its drawing.
void BM_PressJustOutOfReach(benchmark::State& st) { press(st, "lefkalv1", {447, 127}); }
BENCHMARK(BM_PressJustOutOfReach)->Unit(benchmark::kMicrosecond);

}  // namespace
