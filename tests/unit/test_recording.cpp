// A session played in the desktop window (SDL's offscreen and dummy drivers,
// synthetic mouse and key events) is recorded as a script, and the headless
// runner plays it back to the same screen, objects and marks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "engine_fixture.hpp"
#include "sdl_events.hpp"
#include "harness/headless_game.hpp"
#include "harness/script.hpp"
#include "platform/common/file_store.hpp"
#include "platform/sdl/desktop.hpp"
#include "platform/sdl/recorder.hpp"

namespace {

namespace fs = std::filesystem;

// Everything a replay must reproduce: the screen, the clock, every object's
// drawn properties, and the marks over the screen.
std::string dump(const lk::Engine& e) {
    std::ostringstream s;
    s << "screen " << e.screenLabel() << " at " << e.now() << "\n";
    e.forEachObject([&](lk::Obj& o) {
        s << o.path() << " v" << o.visible << " s" << o.state() << " x" << o.x << " y" << o.y << " a" << o.alpha
          << " p" << o.pressable << (o.text ? " t" + o.text->text : "") << "\n";
    });
    for (const lk::Mark& m : e.feedback().marks())
        s << "mark " << int(m.kind) << " " << m.at.x << "," << m.at.y << " @" << m.start << "\n";
    return s.str();
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("lk-record-" + std::to_string(getpid()));
    TempDir() {
        fs::remove_all(path);
        fs::create_directories(path / "data");
        fs::create_directories(path / "replay");
    }
    ~TempDir() { fs::remove_all(path); }
};

using lkt::push;

void click(lk::Engine& e, const std::string& name, int dx = 0) {
    auto p = e.pointOn(e.obj(name));
    ASSERT_TRUE(p) << name;
    SDL_Event ev{};
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.x = int(p->x) + dx;
    ev.button.y = int(p->y);
    ev.type = SDL_MOUSEBUTTONDOWN;
    push(ev);
    ev.type = SDL_MOUSEBUTTONUP;
    push(ev);
}

void key(SDL_Keycode k) { lkt::keyPress(k); }

void motion(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    push(ev);
}

TEST(Recording, ADesktopSessionReplaysHeadlessToTheSameState) {
    TempDir tmp;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("XDG_CACHE_HOME", (tmp.path / "cache").c_str(), 1);
    setenv("LATCHKEY_WINDOW_SIZE", "800x480", 1);
    setenv("LATCHKEY_BENCH_SCREEN", "lefkalv19", 1);  // the apple tree: shaken, pressed, locked

    const fs::path script = tmp.path / "session.lks";
    std::string end;
    bool padlock = false;
    std::string soFar;  // the file as a crash at update 31 would leave it
    lk::DesktopOptions o;
    o.dataDir = (tmp.path / "data").string();
    o.recordFile = script.string();
    o.unthrottled = true;
    o.afterUpdate = [&](lk::Engine& e, long frame) {
        switch (frame) {
            case 3: key(SDLK_SPACE); break;           // a shake: the first apple falls
            case 5: click(e, "uksCH10"); break;       // the door is locked
            case 6: motion(300, 200); motion(320, 210); break;
            case 30: click(e, "oun1"); break;         // the fallen apple is taken,
            case 34: click(e, "oun1_k"); break;       // chosen,
            case 40: key(SDLK_RETURN); break;
            case 44: click(e, "kaal"); break;         // and laid on the scale
            case 56: key(SDLK_SPACE); break;          // the lockout has passed: the second falls
        }
        if (frame == 31) {
            std::ifstream now(script);
            std::stringstream t;
            t << now.rdbuf();
            soFar = t.str();
        }
        for (const lk::Mark& m : e.feedback().marks()) padlock |= m.kind == lk::MarkKind::Locked;
        if (frame < 64) return true;
        end = dump(e);
        return false;
    };
    ASSERT_EQ(lk::runDesktop(o), 0);
    unsetenv("LATCHKEY_BENCH_SCREEN");
    unsetenv("LATCHKEY_WINDOW_SIZE");

    std::ifstream in(script);
    std::stringstream text;
    text << in.rdbuf();
    const std::string rec = text.str();
    for (const char* line : {"goto lefkalv19", "down ", "up ", "move ", "advance ", "accel ", "key enter",
                             "expect screen lefkalv19", "expect unlocked "})
        EXPECT_NE(rec.find(line), std::string::npos) << line << " not in\n" << rec;
    EXPECT_EQ(rec.rfind(soFar, 0), 0u) << "the lines so far were not on disk";
    EXPECT_NE(soFar.find("up 3"), std::string::npos) << soFar;  // the apple's press at update 30
    // The session did what it meant to: the apple reached the scale.
    EXPECT_NE(end.find("\nkaal v1 s2"), std::string::npos) << end;
    EXPECT_NE(end.find("\noun2 v1 s2"), std::string::npos) << end;
    EXPECT_TRUE(padlock) << "no padlock at the locked door";

    std::ostringstream out;
    const fs::path replayDir = tmp.path / "replay";
    lk::ScriptRunner runner(
        [&]() -> std::unique_ptr<lk::ScriptHost> {
            return std::make_unique<lk::HeadlessGame>(lk::GameSettings{}, std::make_unique<lk::FileStore>(replayDir));
        },
        out);
    std::string err;
    int errLine = 0;
    auto lines = lk::parseScript(rec, err, errLine);
    ASSERT_TRUE(lines) << errLine << ": " << err;
    runner.start();
    std::string replayed;
    for (const lk::ScriptLine& L : *lines) {
        if (L.words[0] == "expect" && replayed.empty()) replayed = dump(runner.host()->engine());
        std::string message;
        ASSERT_EQ(runner.execLine(L, message), 0) << L.number << ": " << L.text << ": " << message;
    }
    EXPECT_EQ(replayed, end);
}

// The lines themselves: numbers that read back exactly, a pause longer than
// one tick may be, and what a script cannot say.
TEST(Recording, LinesReadBackAsTheyWereMade) {
    TempDir tmp;
    lkt::EngineFixture f;
    lk::SessionRecorder rec(f.e);
    std::string err;
    ASSERT_TRUE(rec.open((tmp.path / "r.lks").string(), err)) << err;
    rec.begin(lk::Record{{"levelsUnlocked", std::int64_t{12}}, {"vol", 0.1}, {"name", std::string("x y")}}, "--seed 5");
    const double x = 0.1 + 0.2, y = 1.0 / 3;
    for (int i = 0; i < 108000 + 2; ++i) f.e.advanceUpdate();
    rec.fingerDown({x, y});
    rec.typeText("say \"hi\"");
    rec.finish("scene", 3);
    std::ifstream in(tmp.path / "r.lks");
    std::stringstream text;
    text << in.rdbuf();
    const std::string want = "# args: --seed 5\n"
                             "# A session played on the desktop, recorded by latchkey --record.\n"
                             "store levelsUnlocked int 12\n"
                             "store name text \"x y\"\n"
                             "store vol number 0.1\n"
                             "restart\n"
                             "tick 108000\n"
                             "tick 2\n"
                             "down " + lk::SessionRecorder::number(x) + " " + lk::SessionRecorder::number(y) + "\n"
                             "type \"say \"\n"
                             "# a double quote was typed here (a script cannot type one)\n"
                             "type \"hi\"\n"
                             "# a double quote was typed here (a script cannot type one)\n"
                             "expect screen scene\n"
                             "expect unlocked 3\n";
    EXPECT_EQ(text.str(), want);
    EXPECT_EQ(std::strtod(lk::SessionRecorder::number(x).c_str(), nullptr), x);
    EXPECT_EQ(std::strtod(lk::SessionRecorder::number(y).c_str(), nullptr), y);
    std::string perr;
    int line = 0;
    EXPECT_TRUE(lk::parseScript(text.str(), perr, line)) << line << ": " << perr;
}

// Where a recording cannot go: anything but a regular file is refused at
// once (a FIFO with no reader once hung before the first frame, a device took
// everything in silence), and a write that fails later, as on a full disk or
// a file of the kernel's, is said at once and stops the recording.
TEST(Recording, WhatCannotBeWrittenIsSaidAtOnce) {
    TempDir tmp;
    lkt::EngineFixture f;
    const fs::path fifo = tmp.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const fs::path& p : {fs::path("/dev/full"), fs::path("/dev/null"), fifo, tmp.path / "data"}) {
        SCOPED_TRACE(p.string());
        lk::SessionRecorder rec(f.e);
        std::string err;
        EXPECT_FALSE(rec.open(p.string(), err));
        EXPECT_EQ(err, "cannot record to " + p.string() + ": not a regular file");
    }

    // A file that takes no more than 100 bytes stands for a full disk.
    std::vector<std::string> said;
    lk::SessionRecorder rec(f.e);
    std::string err;
    ASSERT_TRUE(rec.open((tmp.path / "full.lks").string(), err, [&](const std::string& l) { said.push_back(l); }))
        << err;
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small = was;
    small.rlim_cur = 100;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    rec.begin(lk::Record{{"levelsUnlocked", std::int64_t{12}}}, "--seed 5");
    for (int i = 0; i < 20; ++i) rec.fingerDown({1, 2});
    rec.finish("scene", 3);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("recording to " + (tmp.path / "full.lks").string() + " failed: File too large"),
              std::string::npos)
        << said[0];
    EXPECT_EQ(rec.failed(), said[0]);

    if (std::ifstream("/proc/version")) {
        said.clear();
        lk::SessionRecorder kernel(f.e);
        if (kernel.open("/proc/version", err, [&](const std::string& l) { said.push_back(l); })) {
            kernel.begin(std::nullopt, "");
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find("recording to /proc/version failed"), std::string::npos) << said[0];
        } else {
            EXPECT_NE(err.find("cannot write /proc/version"), std::string::npos) << err;
        }
    }
}

}  // namespace
