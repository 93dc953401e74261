// Engine figures: display updates per second on a busy screen, the cost of
// showing a screen from cached artwork, start-up to the first update, and the
// update that switches from one stage to the next.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../tests/unit/engine_fixture.hpp"
#include "app/game.hpp"
#include "platform/common/file_store.hpp"
#include "platform/common/temp_dir.hpp"
#include "harness/headless_game.hpp"
#include "stages/level.hpp"

namespace fs = std::filesystem;

namespace {

// "o12" and the like: a name and a number, appended rather than prepended
// (GCC 12 warns, wrongly, about an overlapping copy in "o" + string at -O3).
std::string numbered(const char* name, int i) { return std::string(name).append(std::to_string(i)); }

// A screen of 200 objects, 20 of them clips, written once per run and
// removed at its end.
const fs::path& busyAssets() {
    // Both folders are made on the first call and kept for the run. tmp has to be static as well,
    // because the returned path lies inside the folder it owns.
    static const lk::TempDir tmp("lk-bench-");
    static const fs::path dir = [] {
        fs::path d = tmp.path();
        fs::create_directories(d / "screens");
        std::ofstream f(d / "screens" / "busy.svg");
        f << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 800 480\" width=\"800\" height=\"480\">\n";
        for (int i = 0; i < 200; ++i) {
            // Twenty to a row, 38 apart across and 44 down. For i = 45 that is column 5, row 2, so
            // x = 210 and y = 108; the last object lands at 742, 416, inside the view.
            int x = 20 + (i % 20) * 38, y = 20 + (i / 20) * 44;
            if (i < 20) {
                f << "<g id=\"o" << i << "\" transform=\"translate(" << x << " " << y
                  << ")\" data-frames=\"60\"><g data-keys=\"1: x=0 r=0; 60: x=10 r=90\"><rect x=\"-12\" y=\"-12\" "
                     "width=\"24\" height=\"24\" fill=\"#c8643c\" stroke=\"#3b2a20\" stroke-width=\"2\"/></g></g>\n";
            } else {
                // Objects from o20 on have two states, the second hidden at first. The tick
                // handlers of the update benchmark read the state of ten of these.
                f << "<g id=\"o" << i << "\" transform=\"translate(" << x << " " << y << ")\">"
                  << "<g class=\"state\"><circle r=\"12\" fill=\"#e2a63b\" stroke=\"#3b2a20\" stroke-width=\"2\"/></g>"
                  << "<g class=\"state\" style=\"display:none\"><circle r=\"12\" fill=\"#3f7f7a\"/></g></g>\n";
            }
        }
        f << "</svg>\n";
        return d;
    }();
    return dir;
}

void BM_UpdatesOnABusyScreen(benchmark::State& st) {
    lk::ArtLibrary art(lk::assetFolder(busyAssets().string()));
    lkt::FakeAudio audio;
    lk::Engine e(art, audio);
    e.defineScreen({1, "busy", "screens/busy.svg", {}});
    e.showScreen("busy");
    for (int i = 0; i < 20; ++i) e.obj(numbered("o", i)).play(1);
    int sink = 0;
    for (int h = 0; h < 10; ++h)
        e.on("bench", numbered("h", h), &e.root(), lk::Ev::Tick, [&sink, &e, h](lk::Event&) {
            sink += e.obj(numbered("o", 20 + h)).state();
        });
    for (auto _ : st) e.advanceUpdate();
    benchmark::DoNotOptimize(sink);
    st.counters["updates/s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdatesOnABusyScreen);

// Two screen numbers share one artwork file, and the first showing happens before the loop, so the
// timed passes change screens without parsing.
void BM_ShowScreenFromCachedArt(benchmark::State& st) {
    lk::ArtLibrary art(lk::assetFolder(busyAssets().string()));
    lkt::FakeAudio audio;
    lk::Engine e(art, audio);
    e.defineScreen({1, "busy", "screens/busy.svg", {}});
    e.defineScreen({2, "other", "screens/busy.svg", {}});
    e.showScreen("busy");
    int n = 0;
    // n becomes 1 on the first pass, which picks "other". Starting with "busy" would ask for the
    // screen that is already showing.
    for (auto _ : st) e.showScreen(++n % 2 ? "other" : "busy");
}
BENCHMARK(BM_ShowScreenFromCachedArt)->Unit(benchmark::kMicrosecond);

// Scaling with the size of a screen: N objects, one tick handler per 20 of
// them reading an object by name, as rooms do. Both the update and parsing
// the artwork should grow linearly: compare the per-object figures across
// N (docs/performance.md).
const fs::path& scaledAssets(int n) {
    // One folder per size, so the update and parse benchmarks of the same n share a file. d refers
    // into the map: assigning it records the path, and map references stay valid when other sizes
    // are added.
    static std::map<int, fs::path> dirs;
    auto& d = dirs[n];
    if (d.empty()) {
        d = fs::temp_directory_path() / ("lk-bench-scale-" + std::to_string(getpid()) + "-" + std::to_string(n));
        fs::create_directories(d / "screens");
        std::ofstream f(d / "screens" / "scaled.svg");
        f << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 800 480\" width=\"800\" height=\"480\">\n";
        // The remainders keep x within 10 to 789 and y within 10 to 469, so an 8-unit square stays
        // in view at any n. For i = 200 the place is 630, 310.
        for (int i = 0; i < n; ++i)
            f << "<g id=\"o" << i << "\" transform=\"translate(" << 10 + (i * 7) % 780 << " " << 10 + (i * 13) % 460
              << ")\"><g class=\"state\"><rect width=\"8\" height=\"8\" fill=\"#e2a63b\"/></g>"
              << "<g class=\"state\" style=\"display:none\"><rect width=\"8\" height=\"8\" fill=\"#3f7f7a\"/></g></g>\n";
        f << "</svg>\n";
    }
    return d;
}

void BM_UpdateScaling(benchmark::State& st) {
    const int n = int(st.range(0));
    lk::ArtLibrary art(lk::assetFolder(scaledAssets(n).string()));
    lkt::FakeAudio audio;
    lk::Engine e(art, audio);
    e.defineScreen({1, "scaled", "screens/scaled.svg", {}});
    e.showScreen("scaled");
    int sink = 0;
    for (int h = 0; h < n / 20; ++h) {
        // The objects last in the artwork: the far end of any search.
        std::string name = numbered("o", n - 1 - h);
        e.on("bench", numbered("h", h), &e.root(), lk::Ev::Tick,
             [&sink, &e, name](lk::Event&) { sink += e.obj(name).state(); });
    }
    for (auto _ : st) e.advanceUpdate();
    benchmark::DoNotOptimize(sink);
    st.SetComplexityN(n);
    st.counters["ns/object"] =
        benchmark::Counter(double(st.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateScaling)->Arg(50)->Arg(200)->Arg(800)->Arg(3200)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

void BM_ParseScaling(benchmark::State& st) {
    const int n = int(st.range(0));
    // Fetched before the loop so that writing the file is not timed.
    std::string dir = scaledAssets(n).string();
    for (auto _ : st) {
        // A new library on each pass, because a library keeps what it has parsed and a shared one
        // would be timed only for lookups after the first pass.
        lk::ArtLibrary art(lk::assetFolder(dir));
        benchmark::DoNotOptimize(&art.file("screens/scaled.svg"));
    }
    st.SetComplexityN(n);
    st.counters["ns/object"] =
        benchmark::Counter(double(st.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseScaling)->Arg(50)->Arg(200)->Arg(800)->Arg(3200)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The whole game, headless, on a fresh data directory.
struct GameRig {
    // Declared before the game, so it is destroyed after it and the folder is still there while
    // the game and its store are torn down.
    lk::TempDir dir{"lk-bench-data-"};
    std::unique_ptr<lk::HeadlessGame> headless;
    lk::Game* game = nullptr;
    GameRig() {
        headless = std::make_unique<lk::HeadlessGame>(lk::GameSettings{}, std::make_unique<lk::FileStore>(dir.path()));
        game = &headless->game();
        // The start screen only requests the menu for the next update, so one update runs before
        // anything jumps between screens.
        game->engine().advanceUpdate();
    }
};

// The display update in which an exit animation reaches its switch state and
// the next stage is created and entered (artwork already parsed once).
void BM_UpdateThatSwitchesStage(benchmark::State& st) {
    GameRig rig;
    lk::Engine& e = rig.game->engine();
    for (int k = 1; k <= 71; ++k) rig.game->gotoScreen(lk::stageByNumber(k).label);  // parse every room once
    int k = 20;
    for (auto _ : st) {
        // The jump to stage k and the run-up of its exit are kept out of the figure, which covers
        // a single update.
        st.PauseTiming();
        rig.game->gotoScreen(lk::stageByNumber(k).label);
        lk::Level* l = rig.game->currentLevel();
        // Starts the exit, then runs untimed to state 69, so that the one timed update is the one
        // that makes the switch.
        l->exitSequence();
        lk::Obj* anim = e.find(lk::stageByNumber(k).exitAnim);
        while (anim->state() < 69) e.advanceUpdate();
        st.ResumeTiming();
        e.advanceUpdate();  // state 70: the next room shows
        st.PauseTiming();
        if (e.screenLabel() != lk::stageByNumber(k + 1).label) st.SkipWithError("no switch");
        while (!e.rootObjects().empty()) e.advanceUpdate();
        // Works through stages 20 to 40 and wraps, so successive passes switch between different
        // pairs of rooms.
        k = k == 40 ? 20 : k + 1;
        // The timer has to be running again when the pass ends, since the next one begins by
        // pausing it.
        st.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateThatSwitchesStage)->Unit(benchmark::kMicrosecond);

// The second number in statm is resident memory in pages. With 4096-byte pages the factor is 4, so
// 10,000 pages give 40,000 KiB. If the file cannot be read the result is 0.
long rssKiB() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, rss = 0;
    f >> pages >> rss;
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

// Memory after visiting all 75 screens once and then again.
void BM_MemoryOverTwoRoundsOfScreens(benchmark::State& st) {
    GameRig rig;
    auto round = [&] {
        rig.game->gotoScreen("menuScreen");
        rig.game->gotoScreen("selectScreen");
        for (int k = 1; k <= 71; ++k) {
            rig.game->gotoScreen(lk::stageByNumber(k).label);
            rig.game->engine().advanceUpdate();
        }
        rig.game->gotoScreen("l6pp");
    };
    long first = 0, second = 0;
    for (auto _ : st) {
        round();
        first = rssKiB();
        round();
        second = rssKiB();
    }
    st.counters["rss_after_first_KiB"] = double(first);
    // Artwork cached in the first round is already counted in first, so this shows what a repeat
    // visit adds.
    st.counters["growth_on_second_KiB"] = double(second - first);
}
// One iteration only: in a second one the caches would be full and the figure after the first
// round would no longer describe a first visit.
BENCHMARK(BM_MemoryOverTwoRoundsOfScreens)->Iterations(1)->Unit(benchmark::kMillisecond);

// Process start to the first display update, headless.
void BM_StartToFirstUpdate(benchmark::State& st) {
    fs::path script = fs::temp_directory_path() / ("lk-bench-" + std::to_string(getpid()) + ".lks");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the child starts.
    std::ofstream(script) << "tick\n";
    for (auto _ : st) {
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            // Keeps the child's standard output out of the benchmark report; its error output
            // still shows.
            dup2(null, 1);
            execl(LK_LATCHKEY_BIN, "latchkey", "--script", script.c_str(), nullptr);
            // Reached only when execl fails. _exit leaves the buffers and exit handlers copied
            // from the parent alone, and 127 makes the status check fail.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        auto t1 = std::chrono::steady_clock::now();
        // Measured from before the fork until the child has ended, so the game's shutdown is
        // included.
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // WIFEXITED comes first because the exit code means something only after a normal exit; a
        // child killed by a signal also counts as failed.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) st.SkipWithError("the game did not run");
    }
    fs::remove(script);
}
BENCHMARK(BM_StartToFirstUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
