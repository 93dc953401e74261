// The random player and its checks: each invariant catches a planted fault,
// a failure comes with a replay that breaks the same way, a seed always
// plays the same game; and bad input through the script reader and the code
// field.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/game.hpp"
#include "app/options/options.hpp"
#include "harness/script.hpp"
#include "harness/monkey.hpp"

namespace fs = std::filesystem;

namespace {

// Sets the asset folder and leaves the rest at its defaults; tests change what they need on their
// own copy.
lk::MonkeyOptions options() {
    lk::MonkeyOptions o;
    o.assetDir = LK_ASSET_DIR;
    return o;
}

// Runs `fault` on every display update once the game has shown `screen`.
std::function<void(lk::Game&)> onScreen(const std::string& screen, std::function<void(lk::Game&)> fault) {
    // Both arguments are captured by value because the returned function outlives this call. The
    // fault runs again at each tick while the screen is current and pauses on other screens, so it
    // must bear repetition.
    return [screen, fault](lk::Game& g) {
        g.engine().on("planted", "fault", &g.engine().root(), lk::Ev::Tick, [&g, screen, fault](lk::Event&) {
            if (g.engine().screenLabel() == screen) fault(g);
        });
    };
}

// Each script runs twice, first without the fault and then with it. The first run shows that the
// script alone breaks nothing, so the kind reported by the second belongs to the fault.
TEST(Monkey, EachCheckCatchesTheFaultItIsFor) {
    struct Case {
        const char* what;
        std::function<void(lk::Game&)> plant;
        const char* script;
        const char* kind;
    };
    // Enters stage 30, whose room is CH32, and leaves it for the menu, so both the stay and the
    // cleanup are checked. The guard case stays 400 updates in the room instead, because a guard
    // held for a short while is normal.
    const char* visit = "tick\ngoto lefkalv30\ntick 3\ngoto menuScreen\ntick 3\n";
    const Case cases[] = {
        {"a handler of a room outlives its cleanup",
         onScreen("menuScreen", [](lk::Game& g) {
             // Planted under the room's group only when the menu is showing, that is, after the
             // room has been left.
             g.engine().on("CH32", "leftover", &g.engine().root(), lk::Ev::Move, [](lk::Event&) {});
         }),
         visit, "handlers"},
        {"the unlocked count falls",
         onScreen("lefkalv30", [](lk::Game& g) { g.setRecordInt("levelsUnlocked", 2); }), visit, "progress"},
        {"a flush writes another count than the working copy",
         onScreen("lefkalv30", [](lk::Game& g) {
             // With a count of n, n + 7 goes to storage and the working copy is back at n before
             // the handler returns. Only a comparison of the two can notice it.
             int n = g.unlocked();
             g.setRecordInt("levelsUnlocked", n + 7);
             g.flushRecord();
             g.setRecordInt("levelsUnlocked", n);
         }),
         visit, "progress"},
        {"the locked-door guard is never released",
         onScreen("lefkalv30", [](lk::Game& g) { g.options().gPosition = 1; }), "tick\ngoto lefkalv30\ntick 400\n",
         "guard"},
        {"an object is placed at no number",
         onScreen("lefkalv30", [](lk::Game& g) { g.engine().obj("levelCH32").x = std::nan(""); }), visit, "state"},
        {"an opacity above one", onScreen("lefkalv30", [](lk::Game& g) { g.engine().obj("uksCH32").alpha = 1.5; }),
         visit, "state"},
        {"a handler throws",
         [](lk::Game& g) {
             // Attached at start and not tied to a screen. It fires on a press, which is why this
             // script taps.
             g.engine().on("planted", "throws", &g.engine().root(), lk::Ev::Down,
                           [](lk::Event&) { throw std::runtime_error("planted"); });
         },
         "tick\ntap 400 240\n", "exception"},
    };
    for (const Case& c : cases) {
        lk::MonkeyOptions o = options();
        auto clean = lk::checkScript(o, c.script);
        EXPECT_TRUE(clean.held) << c.what << ": without the fault: " << clean.broken;
        // Set only after the clean run, on the same options, so the fault is the one difference
        // between the two.
        o.onStart = c.plant;
        auto r = lk::checkScript(o, c.script);
        EXPECT_FALSE(r.held) << c.what;
        EXPECT_EQ(r.kind, c.kind) << c.what << ": " << r.broken;
    }
}

TEST(Monkey, AFailureComesWithAReplayThatBreaksTheSameWay) {
    // A press in stage 30 after a few seconds of play throws.
    lk::MonkeyOptions o = options();
    o.stage = 30;
    o.randomSeed = 4;
    o.seconds = 30;
    o.onStart = [](lk::Game& g) {
        g.engine().on("planted", "late", &g.engine().root(), lk::Ev::Down, [&g](lk::Event&) {
            // The time is compared in engine units, hence the factor. Waiting past 4 seconds makes
            // the failing game long enough for its replay to be a real test, which the check on
            // updates confirms.
            if (g.engine().screenLabel() == "lefkalv30" && g.engine().now() > 4 * lk::kUnitsPerSecond)
                throw std::runtime_error("planted");
        });
    };
    auto r = lk::playMonkey(o);
    // Fatal, because what follows reads the kind and the replay of a failed game.
    ASSERT_FALSE(r.held);
    EXPECT_EQ(r.kind, "exception");
    EXPECT_GT(r.updates, 100u);
    ASSERT_TRUE(r.replayChecked) << r.replay;
    // rfind from position 0 can match only at the very start, so this asks whether the replay
    // begins with the line. The seed in it is the one set above.
    EXPECT_EQ(r.replay.rfind("# args: --seed 4 --arch ARM\n", 0), 0u) << r.replay;
    std::string err;
    int line = 0;
    ASSERT_TRUE(lk::parseScript(r.replay, err, line)) << line << ": " << err;
    // The options still carry the fault, so the replay must break again with the same kind.
    auto again = lk::checkScript(o, r.replay);
    EXPECT_FALSE(again.held);
    EXPECT_EQ(again.kind, "exception");
    // Without the fault the replay plays through.
    o.onStart = nullptr;
    // With the fault gone the same input holds, so the failure came from the fault and not from
    // the recorded presses.
    EXPECT_TRUE(lk::checkScript(o, r.replay).held);
}

TEST(Monkey, ASeedAlwaysPlaysTheSameGame) {
    // Plays 8 seconds and returns the whole log, so two games compare as text. The stream is
    // local, but the game is over before it goes out of scope.
    auto play = [](std::uint64_t seed, int stage) {
        lk::MonkeyOptions o = options();
        o.randomSeed = seed;
        o.stage = stage;
        o.seconds = 8;
        std::ostringstream log;
        o.log = &log;
        auto r = lk::playMonkey(o);
        EXPECT_TRUE(r.held) << r.broken;
        return log.str();
    };
    std::string a = play(5, 12);
    EXPECT_EQ(a, play(5, 12));
    // Different seeds must give different logs. Otherwise a log that ignored the game would pass
    // the equality above.
    EXPECT_NE(a, play(6, 12));
    EXPECT_NE(play(0, 0), play(1, 0));
}

TEST(Monkey, TheRegressionReplaysHoldEveryCheck) {
    // The scripts folder is a sibling of the fixture folder. A trailing slash on LK_FIXTURE_DIR
    // would make parent_path return the fixture folder itself.
    const fs::path dir = fs::path(LK_FIXTURE_DIR).parent_path() / "scripts" / "regress";
    int seen = 0;
    for (auto& f : fs::directory_iterator(dir)) {
        if (f.path().extension() != ".lks") continue;
        // Binary mode hands the script over byte for byte.
        std::ifstream in(f.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        auto r = lk::checkScript(options(), ss.str());
        EXPECT_TRUE(r.held) << f.path().filename() << ": " << r.kind << ": " << r.broken;
        ++seen;
    }
    // A folder without scripts would otherwise pass with nothing checked.
    EXPECT_GT(seen, 0);
}

// ---- bad input ---------------------------------------------------------------------

TEST(BadInput, AMalformedScriptLineStopsTheRunWithItsPlace) {
    struct Case {
        const char* script;
        const char* where;  // what the first line of the report starts with
    };
    // Several numbers are refused although common parsers take them or saturate: nan, inf, 1e999,
    // which overflows a double, and twenty nines, which do not fit in 64 bits.
    const Case cases[] = {
        {"tick\nfly away\n", "t.lks:2: fly away: unknown command 'fly'"},
        {"tap 10\n", "t.lks:1: tap 10: bad arguments for 'tap'"},
        {"tap ten 10\n", "t.lks:1: tap ten 10: bad arguments for 'tap'"},
        {"tick 2.5\n", "t.lks:1: tick 2.5: bad arguments for 'tick'"},
        {"tick 99999999999999999999\n", "t.lks:1: tick 99999999999999999999: bad arguments for 'tick'"},
        {"tap nan 5\n", "t.lks:1: tap nan 5: bad arguments for 'tap'"},
        {"accel inf 0 -1\n", "t.lks:1: accel inf 0 -1: bad arguments for 'accel'"},
        {"random 1e999\n", "t.lks:1: random 1e999: bad arguments for 'random'"},
        {"# fine\n\ntype \"open\n", "t.lks:3: type \"open: unterminated quote"},
        {"expect\n", "t.lks:1: expect: expect needs what to check"},
        {"expect shape box round\n", "t.lks:1: expect shape box round: unknown expectation 'shape'"},
        {"expect state box\n", "t.lks:1: expect state box: expect state NAME K"},
        {"expect x box -\n", "t.lks:1: expect x box -: expect x NAME V"},
        {"until box state 2 within\n", "t.lks:1: until box state 2 within: bad arguments for 'until'"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // The factory throws if it is called, so a script must be rejected before a game is made.
        // In the first case the valid tick ahead of the bad line must therefore not run either.
        lk::ScriptRunner r([]() -> std::unique_ptr<lk::ScriptHost> { throw std::logic_error("no game needed"); }, out);
        EXPECT_EQ(r.runText("t.lks", c.script), 2) << c.script;
        EXPECT_EQ(out.str().rfind(c.where, 0), 0u) << out.str();
    }
}

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte in lead position, or 0xF8 and above, gives 0 and is refused.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is tested before the loop below reads on, so a sequence cut off at the end is
        // refused without reading past it. 0xC0 and 0xC1 could only encode ASCII in two bytes.
        if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(BadInput, TheCodeFieldTakesAnyTextAndKeepsItPrintable) {
    // The last text states its length, 8, because it holds a zero byte at which construction from
    // a plain pointer would stop.
    const std::string cases[] = {
        std::string(5000, 'w'),
        "\x01\x02\t\x1b[31m\x7f\x08mango",
        "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82 \xe2\x80\x8f\xef\xbb\xbf",
        "\xff\xfe\xc3" "A\xe2\x82\xed\xa0\x80\xc0\xaf\xc2\x85z",
        std::string("tur\0nip!", 8),
    };
    for (const std::string& text : cases) {
        std::string field;
        lk::MonkeyOptions o = options();
        o.onStart = [&field](lk::Game& g) {
            // checkScript returns a verdict and not the game, so this handler carries the field's
            // text out. It copies at each tick, and the last copy stays. Before the field or its
            // text exists, nothing is copied. field is declared outside the handler and outlives
            // both runs.
            g.engine().on("planted", "look", &g.engine().root(), lk::Ev::Tick, [&g, &field](lk::Event&) {
                if (lk::Obj* f = g.engine().find("passField.hotPass"); f && f->text) field = f->text->text;
            });
        };
        // A quote or a line break could not stand in a script line.
        ASSERT_EQ(text.find_first_of("\"\n"), std::string::npos);
        // The press gives the field the input, and the closing tick lets the handler see what was
        // typed.
        std::string script = "tick\npress passField.hotPass\ntype \"" + text + "\"\ntick\n";
        auto typed = lk::checkScript(o, script);
        ASSERT_TRUE(typed.held) << typed.broken;
        EXPECT_TRUE(validUtf8(field)) << field;
        size_t chars = 0;
        for (unsigned char c : field) {
            EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "control character " << int(c) << " kept";
            // Counts the bytes that are not continuation bytes, so a two-byte letter counts once.
            // The limit of 32 is thus in characters, and the 5000 letters of the first text must
            // be cut down to it.
            chars += (c & 0xC0) != 0x80;
        }
        EXPECT_LE(chars, 32u);
        // Confirming it is a wrong code: the field empties, nothing is unlocked.
        auto confirmed = lk::checkScript(o, script + "key enter\ntick\nexpect unlocked 2\nexpect text passField.hotPass \"\"\n");
        // The second run starts a new game and types the text again before pressing enter, so the
        // 2 it expects is the count of a fresh record.
        EXPECT_TRUE(confirmed.held) << confirmed.kind << ": " << confirmed.broken;
    }
}

}  // namespace
