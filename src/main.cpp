// Latchkey: the desktop game, the headless script runner and the random
// player, from one executable.
#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "engine/messages.hpp"
#include "harness/command_line.hpp"
#include "harness/script.hpp"
#include "platform/sdl/desktop.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/common/temp_dir.hpp"
#include "platform/common/file_store.hpp"
#include "platform/common/fonts.hpp"
#include "harness/headless_game.hpp"
#include "harness/monkey.hpp"
#include "platform/sdl/render.hpp"

namespace {

using Args = lk::CommandLine;

// Fills `out` in place. runScript() calls this a second time on the same Args, so the script's own
// flags land on top of what the command line set.
void parse(const std::vector<std::string>& a, Args& out, bool fromScript = false) {
    lk::parseCommandLine(a, out, fromScript);
}

// A headless game on the data directory, built afresh for each start.
std::unique_ptr<lk::HeadlessGame> headlessGame(const Args& a, const std::filesystem::path& dir) {
    // Each start builds a new store over the same `dir`, so a record flushed before a script's
    // `restart` is there for the next game to open.
    auto store = std::make_unique<lk::FileStore>(
        dir, [](const std::string& w) { lk::say(w); });
    lk::GameSettings s;
    s.assets = lk::assetFolder(a.assetDir);
    // An empty `arch` means none was given, and the default in GameSettings then stands.
    if (!a.arch.empty()) s.arch = a.arch;
    s.randomSeed = a.randomSeed;
    s.trace = a.trace;
    return std::make_unique<lk::HeadlessGame>(s, std::move(store));
}

// Takes its own copy of the arguments, because the flags in the script's first line may change
// them. Status 2 means the script could not be used, as it does in ScriptRunner.
int runScript(Args a) {
    std::string text, error;
    if (!lk::readScript(a.script, text, error)) {
        std::cout << lk::printable(a.script) << ": " << error << "\n0 passed, 0 failed\n";
        return 2;
    }
    // Must run before the data directory is chosen and the runner is built, since both read `a`.
    // main() has already turned away a bad command line, so `ok` being false here can only come
    // from the script's line.
    if (a.argsFromScript) {
        parse(lk::scriptArgs(text), a, true);
        if (!a.ok) {
            std::cout << lk::printable(a.script) << ":1: bad '# args:' line: " << lk::printable(a.error)
                      << "\n0 passed, 0 failed\n";
            return 2;
        }
    }
    // A fresh, empty data directory for one headless run, removed afterwards.
    lk::TempDir tmp;
    std::filesystem::path dir = a.dataDir.empty() ? tmp.path() : std::filesystem::path(a.dataDir);
    // The lambda holds `a` and `dir` by reference and is called again on each restart. Both are
    // declared before the runner, as is `tmp`, so they outlive it and the folder goes last.
    lk::ScriptRunner runner([&]() -> std::unique_ptr<lk::ScriptHost> { return headlessGame(a, dir); }, std::cout);
    return runner.runText(a.script, text);
}

int runScreenshot(const Args& a) {
    lk::TempDir tmp;
    // Declared after `tmp`, so the game and its store are gone before the temporary folder is
    // removed.
    auto g = headlessGame(a, a.dataDir.empty() ? tmp.path() : std::filesystem::path(a.dataDir));
    g->engine().advanceUpdate();  // the menu follows start-up at the first update
    std::string err;
    if (!g->screenshot(a.screenshot, false, err)) {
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
    // Help and version are answered before assets are looked for, so they work without any. Both
    // need a command line that parsed: with a bad flag beside --help, the error below is printed
    // and the status is 2.
    if (a.ok && a.help) {
        lk::printUsage();
        return 0;
    }
    if (a.ok && a.version) {
        std::puts("latchkey " LK_VERSION);
        return 0;
    }
    // The headless game draws through this hook, so it has to be set before a script or
    // --screenshot runs.
    lk::HeadlessGame::setScreenshotPort([](lk::Engine& e, const std::string& file, bool marks, std::string& err) {
        return lk::renderScreenshot(e, file, 1.0, marks, err);
    });
    if (!a.ok) {
        std::fprintf(stderr, "latchkey: %s (try --help)\n", a.error.c_str());
        return 2;
    }
    try {
        // The assets and the fonts are found once, at start: a problem with
        // either stops every mode before it begins.
        a.assetDir = lk::findAssetRoot(a.assetDir);
        // The desktop reads the fonts while its window opens (runDesktop).
        const bool desktop = a.script.empty() && a.screenshot.empty() && !a.monkey;
        if (!desktop) lk::loadFonts(lk::AssetFolder(a.assetDir));
        // The order decides when several modes are given: a script wins over a screenshot, and a
        // screenshot over the random player. The `desktop` test above must name the same modes, or
        // the fonts are loaded at the wrong time.
        if (!a.script.empty()) return runScript(a);
        if (!a.screenshot.empty()) return runScreenshot(a);
        if (a.monkey) {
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
        d.seedGiven = a.seedGiven;
        d.recordFile = a.record;
        return lk::runDesktop(d);
    } catch (const lk::AssetError& e) {
        std::fprintf(stderr, "latchkey: cannot start: %s\n", e.what());
        return 2;
    } catch (const lk::ArtError& e) {
        std::fprintf(stderr, "latchkey: cannot start: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        // Handlers are tried in order, so this general one stays last; placed earlier, it could
        // turn a start-up problem's status 2 into 1.
        std::fprintf(stderr, "latchkey: %s\n", e.what());
        return 1;
    }
}
