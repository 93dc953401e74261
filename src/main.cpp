// Latchkey: the desktop game, the headless script runner and the random
// player, from one executable.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "harness/script.hpp"
#include "platform/sdl/desktop.hpp"
#include "platform/common/temp_dir.hpp"
#include "platform/common/file_store.hpp"
#include "harness/headless_game.hpp"
#include "harness/monkey.hpp"
#include "platform/sdl/render.hpp"

namespace {

struct Args {
    std::string script, screenshot, dataDir, arch, assetDir = LK_ASSET_DIR;
    std::uint64_t randomSeed = 1;
    bool trace = false, argsFromScript = false;
    double monkeySeconds = -1;
    int monkeyStage = 0;
    bool ok = true;
    std::string error;
};

void usage() {
    std::puts(
        "usage: latchkey [options]\n"
        "  (no options)              play on the desktop\n"
        "  --script FILE             play FILE headless and report expectations\n"
        "  --monkey SECONDS          random play headless for SECONDS of game time\n"
        "  --stage K                 with --monkey: play stage K only\n"
        "  --screenshot FILE         write the first menu frame as PNG and quit\n"
        "  --data-dir DIR            where the progress record lives\n"
        "  --seed N                  seed of the game's random source\n"
        "  --arch NAME               CPU architecture the game sees (\"ARM\" or other)\n"
        "  --assets DIR              artwork and sound definitions (default: the source tree's)\n"
        "  --trace                   log every handler attach, detach and dispatch\n"
        "  --args-from-script        also read flags from the script's first line \"# args: ...\"");
}

void parse(const std::vector<std::string>& a, Args& out) {
    for (size_t i = 0; i < a.size(); ++i) {
        auto value = [&](const char* flag) -> std::string {
            if (i + 1 >= a.size()) {
                out.ok = false;
                out.error = std::string(flag) + " needs a value";
                return {};
            }
            return a[++i];
        };
        auto number = [&](const char* flag, const std::string& v) -> double {
            char* end = nullptr;
            double d = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !std::isfinite(d)) {
                out.ok = false;
                out.error = std::string(flag) + " needs a number, got '" + v + "'";
            }
            return d;
        };
        const std::string& f = a[i];
        if (f == "--script") out.script = value("--script");
        else if (f == "--screenshot") out.screenshot = value("--screenshot");
        else if (f == "--data-dir") out.dataDir = value("--data-dir");
        else if (f == "--arch") out.arch = value("--arch");
        else if (f == "--assets") out.assetDir = value("--assets");
        else if (f == "--seed") out.randomSeed = std::uint64_t(number("--seed", value("--seed")));
        else if (f == "--monkey") out.monkeySeconds = number("--monkey", value("--monkey"));
        else if (f == "--stage") out.monkeyStage = int(number("--stage", value("--stage")));
        else if (f == "--trace") out.trace = true;
        else if (f == "--args-from-script") out.argsFromScript = true;
        else if (f == "--help" || f == "-h") {
            usage();
            std::exit(0);
        } else {
            out.ok = false;
            out.error = "unknown option '" + f + "'";
        }
        if (!out.ok) return;
    }
}

// A headless game on the data directory, built afresh for each start.
std::unique_ptr<lk::HeadlessGame> headlessGame(const Args& a, const std::filesystem::path& dir) {
    auto store = std::make_unique<lk::FileStore>(
        dir, [](const std::string& w) { std::fprintf(stderr, "warning: %s\n", w.c_str()); });
    lk::GameSettings s;
    s.assetDir = a.assetDir;
    if (!a.arch.empty()) s.arch = a.arch;
    s.randomSeed = a.randomSeed;
    s.trace = a.trace;
    return std::make_unique<lk::HeadlessGame>(s, std::move(store));
}

int runScript(Args a) {
    if (a.argsFromScript) {
        std::ifstream in(a.script);
        std::stringstream ss;
        ss << in.rdbuf();
        parse(lk::scriptArgs(ss.str()), a);
        if (!a.ok) {
            std::cout << a.script << ":1: bad '# args:' line: " << a.error << "\n0 passed, 0 failed\n";
            return 2;
        }
    }
    // A fresh, empty data directory for one headless run, removed afterwards.
    lk::TempDir tmp;
    std::filesystem::path dir = a.dataDir.empty() ? tmp.path() : std::filesystem::path(a.dataDir);
    lk::ScriptRunner runner([&]() -> std::unique_ptr<lk::ScriptHost> { return headlessGame(a, dir); }, std::cout);
    return runner.run(a.script);
}

int runScreenshot(const Args& a) {
    lk::TempDir tmp;
    auto g = headlessGame(a, a.dataDir.empty() ? tmp.path() : std::filesystem::path(a.dataDir));
    g->engine().advanceUpdate();  // the menu follows start-up at the first update
    std::string err;
    if (!g->screenshot(a.screenshot, err)) {
        std::fprintf(stderr, "latchkey: %s\n", err.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> av(argv + 1, argv + argc);
    Args a;
    parse(av, a);
    lk::HeadlessGame::setScreenshotPort([](lk::Engine& e, const std::string& file, std::string& err) {
        return lk::renderScreenshot(e, file, 1.0, err);
    });
    if (!a.ok) {
        std::fprintf(stderr, "latchkey: %s (try --help)\n", a.error.c_str());
        return 2;
    }
    try {
        if (!a.script.empty()) return runScript(a);
        if (!a.screenshot.empty()) return runScreenshot(a);
        if (a.monkeySeconds >= 0) {
            lk::MonkeyOptions m;
            m.seconds = a.monkeySeconds;
            m.randomSeed = a.randomSeed;
            m.stage = a.monkeyStage;
            m.assetDir = a.assetDir;
            m.arch = a.arch;
            return lk::runMonkey(m);
        }
        lk::DesktopOptions d;
        d.assetDir = a.assetDir;
        d.dataDir = a.dataDir;
        d.arch = a.arch;
        d.trace = a.trace;
        d.randomSeed = a.randomSeed;
        return lk::runDesktop(d);
    } catch (const lk::ArtError& e) {
        std::fprintf(stderr, "latchkey: cannot start: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "latchkey: %s\n", e.what());
        return 1;
    }
}
