// The script runner on the fixture scene: commands, expectations, the exit
// status and the closing line.
#include <map>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "harness/script.hpp"
#include "platform/common/temp_dir.hpp"
#include "engine_fixture.hpp"

namespace {

// Runs script commands on the fixture's engine, while the store, the volumes and the link answer
// with constants. ExpectationsReportWhatTheyFound matches several of those constants (7 unlocked,
// stored 3, fx-volume 0.5), so changing one here breaks its cases.
struct FixtureHost : lk::ScriptHost, lkt::EngineFixture {
    lk::Engine& engine() override { return e; }
    void gotoScreen(const std::string& l) override { e.showScreen(l); }
    int unlocked() const override { return 7; }
    // Does not read back what writeStored was given: after "store levelsUnlocked int 9" this still
    // answers 3. A test of the store command has to look in the map behind written instead. Other
    // keys are absent, which is the "absent" case of "expect stored rateBox 0".
    std::optional<lk::StoreValue> stored(const std::string& k) const override {
        if (k == "levelsUnlocked") return lk::StoreValue{std::int64_t{3}};
        return std::nullopt;
    }
    // Without a map from the test the write is dropped, so scripts that don't care about the store
    // need no setup.
    void writeStored(const std::string& k, const lk::StoreValue& v) override {
        if (written) (*written)[k] = v;
    }
    std::map<std::string, lk::StoreValue>* written = nullptr;  // the test's, outliving the host
    std::string openedLink() const override { return {}; }
    bool advertRequested() const override { return false; }
    void clearActionLog() override {}
    double musicVolume() const override { return 1; }
    double fxVolume() const override { return 0.5; }
    // Reports success without making a file; the name and the marks flag are joined into one
    // string for the test to compare.
    bool screenshot(const std::string& f, bool marks, std::string&) override {
        if (shots) shots->push_back(f + (marks ? " with marks" : ""));
        return true;
    }
    std::vector<std::string>* shots = nullptr;  // the test's, outliving the host
};

// status is 0 when the script passed, 1 when an expectation or a press failed, and 2 when the
// script could not be used. out holds the whole report, closing line included.
struct Run {
    int status;
    std::string out;
};

// Runs a script held in memory under the name t.lks, which is why the expected messages begin with
// "t.lks:" and a line number. The setup belongs to the factory, not to a single host, so every
// host the runner asks for gets the same handlers before its first command.
Run run(const std::string& script, std::function<void(FixtureHost&)> setup = {}) {
    std::ostringstream out;
    // out is declared before the runner, so the stream the runner refers to is destroyed after it.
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

// Drops the final newline, then takes what follows the last one left. With a single line rfind
// gives npos, and npos + 1 wraps to 0, so the whole line is returned.
std::string lastLine(const std::string& s) {
    auto t = s.substr(0, s.size() - 1);
    return t.substr(t.rfind('\n') + 1);
}

TEST(Script, EveryCommandRunsOnTheFixture) {
    auto setup = [](FixtureHost& h) {
        lk::Engine& e = h.e;
        // The state goes round 1, 2, 3, 1. "press box" therefore gives 2, and "pressuntil box
        // state 1" needs two more presses, through 3.
        e.on("t", "spin", &e.obj("box"), lk::Ev::Down, [&e](lk::Event&) {
            e.obj("box").showState(e.obj("box").state() % 3 + 1);
            e.playEffect("poss", 1);
        });
        e.on("t", "rot", &e.obj("vase"), lk::Ev::Down, [&e](lk::Event&) {
            e.obj("vase").setRotation(e.obj("vase").rotation() + 90);
        });
        // Adds up the x acceleration over all events, so the ring's place counts them. "accel 1 0
        // 1" moves it by 1 to 301, and the hold at 0.5 must deliver four events to reach 303.
        e.on("t", "tilt", &e.accelerometer(), lk::Ev::Accel, [&e](lk::Event& ev) { e.obj("ring").x += ev.ax; });
        // Leaves scaleY alone on purpose: the script's last expectation needs the two scales to
        // differ.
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
    // One failed expectation makes the status 1 though seven passed. The seven are the expect
    // lines before the last; presses, waits and pressuntil are not counted.
    EXPECT_EQ(r.status, 1) << r.out;
    // The script's first line is the comment, which counts, so the failing line is number 27. A #
    // after a command does not start a comment here: the rest of the line is echoed as part of it.
    EXPECT_NE(r.out.find("t.lks:27: expect scale ring 1.5 # only x is set, so this fails: scale 1.5,1"), std::string::npos) << r.out;
    EXPECT_EQ(lastLine(r.out), "7 passed, 1 failed");
}

TEST(Script, ExpectationsReportWhatTheyFound) {
    struct Case {
        const char* line;
        const char* found;
    };
    // Each found text is what must follow the echoed line, or the start of it. The vase at 148.05
    // also shows that a difference of 0.05 is too much for "expect x".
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
    // Unknown commands, bad or missing arguments and names of no object all give 2, as opposed to
    // an expectation that is merely not met, which gives 1.
    const char* bad[] = {"fly away", "tick many", "expect state box", "press", "expect nothing here",
                         "type \"unterminated", "random 1.5", "press nosuch", "screenshot a.png shiny"};
    for (const char* line : bad) {
        auto r = run(std::string("tick\n") + line + "\n");
        EXPECT_EQ(r.status, 2) << line << "\n" << r.out;
        EXPECT_NE(r.out.find("t.lks:2: "), std::string::npos) << r.out;
        // Finding " passed, " at index 1 means a one-digit count stands before it: the closing
        // line is printed even for a script that cannot be used.
        EXPECT_EQ(lastLine(r.out).find(" passed, "), 1u) << r.out;
    }
}

// A screenshot shows the scene alone unless the line asks for the marks.
TEST(Script, AScreenshotCarriesTheTouchMarksOnlyWhenAsked) {
    std::vector<std::string> shots;
    auto r = run("tick\nscreenshot a.png\nscreenshot b.png marks\n", [&](FixtureHost& h) { h.shots = &shots; });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(shots, (std::vector<std::string>{"a.png", "b.png with marks"}));
}

TEST(Script, PressFailsOnWhatCannotBePressed) {
    // The object exists but is hidden, so this is a failure (1). A name that no object has, as in
    // "press nosuch" above, makes the script unusable (2).
    auto r = run("press hidden\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("hidden is hidden"), std::string::npos) << r.out;
}

TEST(Script, RestartStartsTheGameAgain) {
    // The handler goes in through the setup because a restart brings a new host, which would
    // otherwise have none. It refers to its own host, which stays at one address on the heap.
    auto r = run("tick\npress box\nexpect state box 2\nrestart\nexpect state box 1\n", [](FixtureHost& h) {
        h.e.on("t", "spin", &h.e.obj("box"), lk::Ev::Down, [&h](lk::Event&) { h.e.obj("box").nextState(); });
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lastLine(r.out), "2 passed, 0 failed");
}

TEST(Script, ArgsLineGivesExtraFlags) {
    // The same line is a plain comment to the runner, so a script made of it alone runs no
    // command, as AScriptThatRunsNothingDoesNotPass checks.
    EXPECT_EQ(lk::scriptArgs("# args: --arch ARM --seed 5\ntick\n"),
              (std::vector<std::string>{"--arch", "ARM", "--seed", "5"}));
    EXPECT_TRUE(lk::scriptArgs("tick\n").empty());
}

TEST(Script, EveryCountTimeAndSizeIsBoundedWhenTheLineIsRead) {
    // Each of these once ran for ever or for days; now the line is refused
    // before anything runs, naming it and the bound.
    struct Case {
        const char* line;
        const char* why;
    };
    // Each why is the start of the message. Zero lies at the edge of the zoom range but has its
    // own refusal, and the random range leaves out 1.
    const Case cases[] = {
        {"scrub 0 1e18 10 10", "a coordinate must be from -100000 to 100000, not 1e18"},
        {"scrub 0 0 10 1e300", "the height must be from 0 to 10000, not 1e300"},
        {"scrub 0 0 -5 10", "the width must be from 0 to 10000"},
        {"tick 99999999999", "the number of updates must be from 0 to 108000"},
        {"tick -1", "the number of updates must be from 0 to 108000"},
        {"wait 1e12", "the time in seconds must be from 0 to 3600"},
        {"wait -2", "the time in seconds must be from 0 to 3600"},
        {"hold 0 0 1 3e14", "the time in seconds must be from 0 to 3600"},
        {"hold 0 0 1e9 1", "an acceleration must be from -1000 to 1000"},
        {"accel 2e3 0 0", "an acceleration must be from -1000 to 1000"},
        {"drag lid 200 200 9223372036854775807", "the number of steps must be from 1 to 10000"},
        {"drag lid 200 200 0", "the number of steps must be from 1 to 10000"},
        {"drag lid 1e300 200", "a coordinate must be from"},
        {"until screen x within 9223372036854775807", "the number of updates must be from 0 to 108000"},
        {"until box state 2 within 200000", "the number of updates must be from 0 to 108000"},
        {"pressuntil box state 1 max 10001", "the number of presses must be from 0 to 10000"},
        {"tap 1e6 0", "a coordinate must be from"},
        {"down 0 -1e6", "a coordinate must be from"},
        {"enter 1e300 1", "a coordinate must be from"},
        {"zoom ring 0", "a zoom factor must be above 0"},
        {"zoom ring 1 1e9", "a zoom factor must be from 0 to 1000"},
        {"random 0.5 1", "random values must lie in [0, 1), not 1"},
    };
    for (const Case& c : cases) {
        auto r = run(std::string("tick\n") + c.line + "\ntick\n");
        EXPECT_EQ(r.status, 2) << c.line << "\n" << r.out;
        EXPECT_NE(r.out.find(std::string("t.lks:2: ") + c.line + ": " + c.why), std::string::npos) << r.out;
        EXPECT_EQ(lastLine(r.out), "0 passed, 0 failed") << c.line;
    }
    // The bounds themselves are allowed.
    auto r = run("tick 0\nwait 0\ndrag lid 100000 -100000 1\nrandom 0 0.999\nzoom ring 1000\nexpect screen scene\n");
    // Shows that the ends are inclusive where the cases above pass just beyond them: 0 updates, 1
    // drag step, coordinates of 100000 and -100000, a zoom of 1000.
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Script, AWholeScriptIsBoundedTooAndSaysWhereItGoesOver) {
    struct Case {
        std::string script;
        // Counted from 1: the line at which the total first goes over, not the last line of the
        // script.
        int line;
        const char* why;
    };
    auto repeat = [](const std::string& line, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += line + "\n";
        return s;
    };
    const Case cases[] = {
        {repeat("tick 100000", 11), 11, "the script would run more than 1000000 display updates"},
        {repeat("wait 3600", 10), 10, "the script would run more than 1000000 display updates"},
        {"tick\n" + repeat("restart", 1001), 1002, "a script may restart the game at most 1000 times"},
        {repeat("screenshot x.png", 1001), 1001, "a script may take at most 1000 screenshots"},
        {std::string(lk::ScriptLimits::kMaxLineBytes + 1, 'x') + "\n", 1, "the line is longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        auto r = run(c.script);
        EXPECT_EQ(r.status, 2) << c.why;
        EXPECT_NE(r.out.find("t.lks:" + std::to_string(c.line) + ": "), std::string::npos) << r.out.substr(0, 300);
        EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out.substr(0, 300);
    }
}

TEST(Script, AScriptThatRunsNothingDoesNotPass) {
    // Spaces, tabs and a carriage return before the newline count as blank, so a file with Windows
    // line ends is judged the same way.
    for (const char* text : {"", "\n\n", "# only a comment\n", "   \t\r\n# args: --arch ARM\n"}) {
        auto r = run(text);
        EXPECT_EQ(r.status, 2) << text;
        EXPECT_NE(r.out.find("t.lks: the script runs no command"), std::string::npos) << r.out;
    }
}

TEST(Script, WhatIsEchoedFromTheScriptCannotReachTheTerminalRaw) {
    // Three kinds of byte are mixed: ASCII control characters, a byte that is never valid in UTF-8
    // (ff), and two valid sequences. Of these c3 a9 is a printable letter and stays as it is,
    // while c2 9b encodes a control character and is escaped byte by byte.
    auto r = run("tick\n\x1b[2J\x01 \xff\xc3\xa9 \xc2\x9b ok\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("t.lks:2: \\x1b[2J\\x01 \\xff\xc3\xa9 \\xc2\\x9b ok: unknown command"), std::string::npos)
        << r.out;
    // The bytes are read as unsigned char because the kept letter has bytes above 0x7f; as a
    // signed char they would be negative and fail the comparison.
    for (unsigned char c : r.out) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
    // 200 characters are kept and the three dots make 203.
    EXPECT_EQ(lk::printable(std::string(300, 'a')).size(), 203u);  // cut, with "..."
}

TEST(Script, OnlyARegularFileOfBoundedSizeIsRead) {
    lk::TempDir tmp("lk-script-");
    const std::filesystem::path& dir = tmp.path();
    // Opening a FIFO for reading blocks until a writer comes, and none does here, so the runner
    // has to look at the file's type before an ordinary open or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "fifo.lks").c_str(), 0644), 0);
    std::filesystem::create_directories(dir / "folder.lks");
    {
        // The inner block closes the stream, so all the bytes are in the file before its size is
        // tested. The content is blank lines, so no single line is too long and the size alone is
        // at fault.
        std::ofstream big(dir / "big.lks", std::ios::binary);
        big << std::string(lk::ScriptLimits::kMaxBytes + 1, '\n');
    }
    struct Case {
        const char* file;
        const char* why;
    };
    const Case cases[] = {
        {"missing.lks", "cannot open the script: no such file"},
        {"fifo.lks", "cannot read the script: it is a pipe (FIFO), not a file"},
        {"folder.lks", "cannot read the script: it is a folder, not a file"},
        {"big.lks", "cannot read the script: it is larger than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // Uses run on a path, not the runText helper, since the checks under test are made on the
        // file itself. The message then starts with the full path.
        lk::ScriptRunner r([]() -> std::unique_ptr<lk::ScriptHost> { return std::make_unique<FixtureHost>(); }, out);
        const std::string path = (dir / c.file).string();
        EXPECT_EQ(r.run(path), 2) << c.file;
        // Compares the whole output, so any extra line, such as a second error, fails the case.
        EXPECT_EQ(out.str(), path + ": " + c.why + "\n0 passed, 0 failed\n");
    }
}

}  // namespace

namespace {

// The commands a recorded session is written in.
TEST(Script, RecordedSessionsPlayBackEvenBetweenUpdates) {
    // Both collectors are declared before the run and outlive the host whose handlers fill them;
    // the host is gone when run returns.
    std::map<std::string, lk::StoreValue> stored;
    std::vector<std::string> seen;
    // The clock stands at 100 after the first tick. The steps 29 and 1 bring it to 129 and then
    // 130, where the timer is due, and 69 more to 199, just short of the next update. The
    // fractional coordinates and zoom factors must come through unrounded.
    auto r = run(R"(tick
press box
advance 29
advance 1
down 320 100
up 331.25 100.5
zoom 300 0 1.25 0.75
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
                     // Listens on the root, yet hears the release of presses on the box and the
                     // field, so their positions appear in seen as well.
                     h.e.on("t", "up", &h.e.root(), lk::Ev::Up, [&](lk::Event& ev) {
                         seen.push_back("up " + std::to_string(ev.at.x) + " " + std::to_string(ev.at.y));
                     });
                     h.e.on("t", "zoom", &h.e.root(), lk::Ev::Zoom, [&](lk::Event& ev) {
                         seen.push_back("zoom " + std::to_string(ev.zoomX) + " " + std::to_string(ev.zoomY));
                     });
                 });
    EXPECT_EQ(r.status, 0) << r.out;
    // The order matters as much as the values: the box's release comes before the timer its press
    // started. to_string writes six decimals for a double, hence the trailing zeros, while the
    // clock's 130 has none.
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
    for (const char* line : {"advance 100", "advance -1", "store k bool 1", "store k int 1.5", "expect mark spark",
                             "zoom 300 0 0 1"}) {
        // The tick comes first so that "advance 100" is measured from an update: the 99 units
        // stepped in the script above are allowed, 100 are not.
        auto bad = run(std::string("tick\n") + line + "\n");
        EXPECT_EQ(bad.status, 2) << line << "\n" << bad.out;
    }
}

}  // namespace
