// The script runner on the fixture scene: commands, expectations, the exit
// status and the closing line.
#include <map>
#include <gtest/gtest.h>

#include <sstream>

#include "harness/script.hpp"
#include "engine_fixture.hpp"

namespace {

struct FixtureHost : lk::ScriptHost, lkt::EngineFixture {
    lk::Engine& engine() override { return e; }
    void gotoScreen(const std::string& l) override { e.showScreen(l); }
    int unlocked() const override { return 7; }
    std::optional<lk::StoreValue> stored(const std::string& k) const override {
        if (k == "levelsUnlocked") return lk::StoreValue{std::int64_t{3}};
        return std::nullopt;
    }
    void writeStored(const std::string& k, const lk::StoreValue& v) override {
        if (written) (*written)[k] = v;
    }
    std::map<std::string, lk::StoreValue>* written = nullptr;  // the test's, outliving the host
    std::string openedLink() const override { return {}; }
    bool advertRequested() const override { return false; }
    void clearActionLog() override {}
    double musicVolume() const override { return 1; }
    double fxVolume() const override { return 0.5; }
    bool screenshot(const std::string&, std::string&) override { return true; }
};

struct Run {
    int status;
    std::string out;
};

Run run(const std::string& script, std::function<void(FixtureHost&)> setup = {}) {
    std::ostringstream out;
    lk::ScriptRunner r(
        [&]() -> std::unique_ptr<lk::ScriptHost> {
            auto h = std::make_unique<FixtureHost>();
            if (setup) setup(*h);
            return h;
        },
        out);
    int st = r.runText("t.lks", script);
    return {st, out.str()};
}

std::string lastLine(const std::string& s) {
    auto t = s.substr(0, s.size() - 1);
    return t.substr(t.rfind('\n') + 1);
}

TEST(Script, EveryCommandRunsOnTheFixture) {
    auto setup = [](FixtureHost& h) {
        lk::Engine& e = h.e;
        e.on("t", "spin", &e.obj("box"), lk::Ev::Down, [&e](lk::Event&) {
            e.obj("box").showState(e.obj("box").state() % 3 + 1);
            e.playEffect("poss", 1);
        });
        e.on("t", "rot", &e.obj("vase"), lk::Ev::Down, [&e](lk::Event&) {
            e.obj("vase").setRotation(e.obj("vase").rotation() + 90);
        });
        e.on("t", "tilt", &e.accelerometer(), lk::Ev::Accel, [&e](lk::Event& ev) { e.obj("ring").x += ev.ax; });
        e.on("t", "zoom", &e.obj("ring"), lk::Ev::Zoom, [&e](lk::Event& ev) { e.obj("ring").scaleX = ev.zoomX; });
        e.setAccelInterval(25);
    };
    auto r = run(R"(# a comment
tick
tick 3
wait 0.5
expect screen scene
press box
expect state box 2
expect sound poss
tick
expect silent
pressuntil box state 1
pressuntil vase rotation 0 max 4
expect rotation vase 0
down box
move 120 120
up
tap 300 140
drag lid 200 200 4
scrub 10 10 40 20
leave
enter 5 5
accel 1 0 1
expect x ring 301
hold 0.5 0 1 0.1
expect x ring 303
zoom ring 1.5
expect scale ring 1.5 # only x is set, so this fails
)",
                 setup);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("t.lks:27: expect scale ring 1.5 # only x is set, so this fails: scale 1.5,1"), std::string::npos) << r.out;
    EXPECT_EQ(lastLine(r.out), "7 passed, 1 failed");
}

TEST(Script, ExpectationsReportWhatTheyFound) {
    struct Case {
        const char* line;
        const char* found;
    };
    const Case cases[] = {
        {"expect screen other", "screen is scene"},
        {"expect state box 3", "state 1"},
        {"expect visible hidden", "hidden"},
        {"expect hidden box", "visible"},
        {"expect unpressable box", "pressable"},
        {"expect pressable deaf", "unpressable"},
        {"expect pressable shelf.book", "unpressable"},
        {"expect x vase 148", "x 148.05"},
        {"expect alpha ghost 1", "alpha 0"},
        {"expect text field \"x\"", "text \"\""},
        {"expect colour field 0xffffff", "colour 0x3b2a20"},
        {"expect tint box 0x112233", "tint none"},
        {"expect stored levelsUnlocked 4", "stored 3"},
        {"expect stored rateBox 0", "absent"},
        {"expect unlocked 2", "unlocked 7"},
        {"expect fx-volume 1", "fx-volume 0.5"},
        {"expect display-rate 1", "display-rate 30"},
        {"expect focus field", "focus none"},
        {"expect sound poss", "started: nothing"},
        {"expect opened promo", "opened none"},
        {"expect advert", "no advert was requested"},
    };
    for (auto& c : cases) {
        auto r = run(std::string("tick\n") + c.line + "\n");
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_NE(r.out.find(std::string("t.lks:2: ") + c.line + ": " + c.found), std::string::npos) << r.out;
        EXPECT_EQ(lastLine(r.out), "0 passed, 1 failed");
    }
}

TEST(Script, UnusableScriptsExitWithTwo) {
    const char* bad[] = {"fly away", "tick many", "expect state box", "press", "expect nothing here",
                         "type \"unterminated", "random 1.5", "press nosuch"};
    for (const char* line : bad) {
        auto r = run(std::string("tick\n") + line + "\n");
        EXPECT_EQ(r.status, 2) << line << "\n" << r.out;
        EXPECT_NE(r.out.find("t.lks:2: "), std::string::npos) << r.out;
        EXPECT_EQ(lastLine(r.out).find(" passed, "), 1u) << r.out;
    }
}

TEST(Script, PressFailsOnWhatCannotBePressed) {
    auto r = run("press hidden\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("hidden is hidden"), std::string::npos) << r.out;
}

TEST(Script, RestartStartsTheGameAgain) {
    auto r = run("tick\npress box\nexpect state box 2\nrestart\nexpect state box 1\n", [](FixtureHost& h) {
        h.e.on("t", "spin", &h.e.obj("box"), lk::Ev::Down, [&h](lk::Event&) { h.e.obj("box").nextState(); });
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lastLine(r.out), "2 passed, 0 failed");
}

TEST(Script, ArgsLineGivesExtraFlags) {
    EXPECT_EQ(lk::scriptArgs("# args: --arch ARM --seed 5\ntick\n"),
              (std::vector<std::string>{"--arch", "ARM", "--seed", "5"}));
    EXPECT_TRUE(lk::scriptArgs("tick\n").empty());
}

}  // namespace

namespace {

// The commands a recorded session is written in.
TEST(Script, RecordedSessionsPlayBackEvenBetweenUpdates) {
    std::map<std::string, lk::StoreValue> stored;
    std::vector<std::string> seen;
    auto r = run(R"(tick
press box
advance 29
advance 1
down 320 100
up 331.25 100.5
zoom 300 100 1.25 0.75
press field
type "walnut"
erase
expect text field "walnu"
store levelsUnlocked int 9
store name text "a b"
store volume number 0.25
advance 69
tick
)",
                 [&](FixtureHost& h) {
                     h.written = &stored;
                     lk::Timer& t = h.e.timer("t", "soon", 10, 1);  // 30 units of game time
                     h.e.on("t", "fired", &t, lk::Ev::Timer, [&](lk::Event&) { seen.push_back("timer at " + std::to_string(h.e.now())); });
                     h.e.on("t", "start", &h.e.obj("box"), lk::Ev::Down, [&t](lk::Event&) { t.start(); });
                     h.e.on("t", "up", &h.e.root(), lk::Ev::Up, [&](lk::Event& ev) {
                         seen.push_back("up " + std::to_string(ev.at.x) + " " + std::to_string(ev.at.y));
                     });
                     h.e.on("t", "zoom", &h.e.root(), lk::Ev::Zoom, [&](lk::Event& ev) {
                         seen.push_back("zoom " + std::to_string(ev.zoomX) + " " + std::to_string(ev.zoomY));
                     });
                 });
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> want = {
        "up 98.750000 98.750000",  // the press on the box, at the first update (100)
        "timer at 130",            // the timer it started, 30 units later
        "up 331.250000 100.500000",
        "zoom 1.250000 0.750000",
        "up 399.750000 436.750000",  // the press on the field
    };
    EXPECT_EQ(seen, want);
    const std::map<std::string, lk::StoreValue> want_stored = {
        {"levelsUnlocked", std::int64_t{9}}, {"name", std::string("a b")}, {"volume", 0.25}};
    EXPECT_EQ(stored, want_stored);

    // A step that would pass an update, or a value of no known kind, is unusable.
    for (const char* line : {"advance 100", "advance -1", "store k bool 1", "store k int 1.5", "expect mark spark"}) {
        auto bad = run(std::string("tick\n") + line + "\n");
        EXPECT_EQ(bad.status, 2) << line << "\n" << bad.out;
    }
}

}  // namespace
