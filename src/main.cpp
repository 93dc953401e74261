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
#include "engine/script.hpp"
#include "platform/desktop.hpp"
#include "platform/file_store.hpp"
#include "platform/headless_game.hpp"
#include "platform/monkey.hpp"
#include "platform/render.hpp"

namespace {

struct Args {
    std::string script, screenshot, dataDir, arch, assetDir = LK_ASSET_DIR;
    std::uint64_t randomSeed = 1;
    bool trace = false, argsFromScript = false, monkey = false, dataDirGiven = false;
    double monkeySeconds = 0;
    int monkeyStage = 0;
    bool ok = true;
    std::string error;
};

constexpr int kStages = 71;
constexpr double kMaxMonkeySeconds = 1e9;

void usage() {
    std::puts(
        "usage: latchkey [options]\n"
        "  (no options)              play on the desktop\n"
        "  --script FILE             play FILE headless and report expectations\n"
        "  --monkey SECONDS          random play headless for SECONDS of game time\n"
        "  --stage K                 with --monkey: play stage K (1 to 71) only\n"
        "  --screenshot FILE         write the first menu frame as PNG and quit\n"
        "  --data-dir DIR            where the progress record lives\n"
        "  --seed N                  seed of the game's random source (0 to 18446744073709551615)\n"
        "  --arch NAME               CPU architecture the game sees (\"ARM\" or other)\n"
        "  --assets DIR              artwork and sound definitions (default: the source tree's)\n"
        "  --trace                   log every handler attach, detach and dispatch\n"
        "  --args-from-script        also read flags from the script's first line \"# args: ...\"");
}

// A whole number written in decimal digits only (no sign, point or exponent),
// from 0 to `max`.
bool wholeNumber(const std::string& v, std::uint64_t max, std::uint64_t& out) {
    if (v.empty() || v.size() > 20) return false;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        std::uint64_t d = std::uint64_t(c - '0');
        if (n > (max - d) / 10) return false;
        n = n * 10 + d;
    }
    out = n;
    return true;
}

// `fromScript`: the flags of a script's "# args:" line, which may set how the
// game runs but not what the run is.
void parse(const std::vector<std::string>& a, Args& out, bool fromScript = false) {
    auto bad = [&](std::string why) {
        if (out.ok) out.error = std::move(why);
        out.ok = false;
    };
    for (size_t i = 0; i < a.size() && out.ok; ++i) {
        auto value = [&](const char* flag) -> std::string {
            if (i + 1 >= a.size()) {
                bad(std::string(flag) + " needs a value");
                return {};
            }
            return a[++i];
        };
        const std::string& f = a[i];
        static const char* kModeFlags[] = {"--script", "--screenshot", "--monkey", "--stage", "--args-from-script",
                                           "--help", "-h"};
        if (fromScript) {
            for (const char* m : kModeFlags)
                if (f == m) bad("'" + f + "' cannot be given on the '# args:' line");
            if (!out.ok) return;
        }
        if (f == "--script") out.script = value("--script");
        else if (f == "--screenshot") out.screenshot = value("--screenshot");
        else if (f == "--data-dir") {
            out.dataDir = value("--data-dir");
            out.dataDirGiven = true;
            if (out.ok && out.dataDir.empty()) bad("--data-dir needs a folder, not an empty name");
        } else if (f == "--arch") out.arch = value("--arch");
        else if (f == "--assets") out.assetDir = value("--assets");
        else if (f == "--seed") {
            std::string v = value("--seed");
            if (out.ok && !wholeNumber(v, UINT64_MAX, out.randomSeed))
                bad("--seed needs a whole number from 0 to 18446744073709551615, got '" + v + "'");
        } else if (f == "--monkey") {
            std::string v = value("--monkey");
            char* end = nullptr;
            double d = std::strtod(v.c_str(), &end);
            if (out.ok && (v.empty() || *end || !(d >= 0 && d <= kMaxMonkeySeconds)))
                bad("--monkey needs a number of seconds from 0 to 1e9, got '" + v + "'");
            out.monkey = true;
            out.monkeySeconds = d;
        } else if (f == "--stage") {
            std::string v = value("--stage");
            std::uint64_t k = 0;
            if (out.ok && (!wholeNumber(v, kStages, k) || k < 1))
                bad("--stage needs a stage from 1 to " + std::to_string(kStages) + ", got '" + v + "'");
            out.monkeyStage = int(k);
        } else if (f == "--trace") out.trace = true;
        else if (f == "--args-from-script") out.argsFromScript = true;
        else if (f == "--help" || f == "-h") {
            usage();
            std::exit(0);
        } else {
            bad("unknown option '" + f + "'");
        }
    }
    if (!out.ok || fromScript) return;
    // One run at a time, and each flag only with the run it belongs to.
    int modes = !out.script.empty() + !out.screenshot.empty() + out.monkey;
    if (modes > 1) bad("--script, --screenshot and --monkey cannot be combined");
    else if (out.monkeyStage && !out.monkey) bad("--stage needs --monkey");
    else if (out.argsFromScript && out.script.empty()) bad("--args-from-script needs --script");
    else if (out.monkey && out.dataDirGiven) bad("--monkey plays on a fresh data folder of its own; drop --data-dir");
}

// A fresh, empty data directory for one headless run, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "latchkey-XXXXXX").string();
        if (char* p = mkdtemp(tmpl.data())) path = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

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
    std::string text, error;
    if (!lk::readScript(a.script, text, error)) {
        std::cout << lk::printable(a.script) << ": " << error << "\n0 passed, 0 failed\n";
        return 2;
    }
    if (a.argsFromScript) {
        parse(lk::scriptArgs(text), a, true);
        if (!a.ok) {
            std::cout << lk::printable(a.script) << ":1: bad '# args:' line: " << lk::printable(a.error)
                      << "\n0 passed, 0 failed\n";
            return 2;
        }
    }
    TempDir tmp;
    std::filesystem::path dir = a.dataDir.empty() ? tmp.path : std::filesystem::path(a.dataDir);
    lk::ScriptRunner runner([&]() -> std::unique_ptr<lk::ScriptHost> { return headlessGame(a, dir); }, std::cout);
    return runner.runText(a.script, text);
}

int runScreenshot(const Args& a) {
    TempDir tmp;
    auto g = headlessGame(a, a.dataDir.empty() ? tmp.path : std::filesystem::path(a.dataDir));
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
    if (!a.ok) {
        std::fprintf(stderr, "latchkey: %s (try --help)\n", a.error.c_str());
        return 2;
    }
    try {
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
        return lk::runDesktop(d);
    } catch (const lk::ArtError& e) {
        std::fprintf(stderr, "latchkey: cannot start: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "latchkey: %s\n", e.what());
        return 1;
    }
}
