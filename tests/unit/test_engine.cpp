// The engine's rules on the fixture scene: dispatch and pass-through,
// hit-testing by shape, clips, tweens, timers, handler ownership, screens.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "engine/let_go.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/common/temp_dir.hpp"
#include "engine/shared_library.hpp"

using lk::Ev;
using lk::Pt;

namespace {

struct Engine : ::testing::Test, lkt::EngineFixture {};

TEST_F(Engine, PressGoesToTheObjectThenItsAncestorsThenTheRoot) {
    listen("box.lid");
    listen("box");
    e.on("test", "root", &e.root(), Ev::Down, [this](lk::Event&) { log.push_back("root"); });
    log.clear();
    press({100, 50});  // on the lid
    EXPECT_EQ(log, (std::vector<std::string>{"box.lid", "box", "root"}));
}

TEST_F(Engine, PressesFollowTheDrawnShapeAndPassThroughWhatDoesNotTakeThem) {
    struct Case {
        Pt at;
        const char* target;
    };
    const Case cases[] = {
        {{300, 100}, "back"},   // the hole of the ring
        {{345, 100}, "ring"},   // its rim
        {{500, 100}, "ghost"},  // fully transparent, still pressable
        {{600, 100}, "back"},   // hidden
        {{700, 100}, "back"},   // does not take presses
        {{250, 300}, "shelf"},  // children do not take presses: the parent does
    };
    for (auto& c : cases) {
        lk::Obj* t = e.pressTarget(c.at);
        ASSERT_NE(t, nullptr) << c.target;
        EXPECT_EQ(t->path(), c.target) << "at " << c.at.x << "," << c.at.y;
    }
    e.obj("ghost").pressable = false;
    EXPECT_EQ(e.pressTarget({500, 100})->path(), "back");
}

TEST_F(Engine, ArtworkValuesAreExactAndRotationsNormalised) {
    EXPECT_EQ(e.obj("vase").x, 148.05);
    EXPECT_EQ(e.obj("vase").rotation(), -90);
    e.obj("vase").setRotation(540);
    EXPECT_EQ(e.obj("vase").rotation(), 180);
    EXPECT_FALSE(e.obj("hidden").visible);
    EXPECT_EQ(e.obj("ghost").alpha, 0);
    EXPECT_EQ(e.obj("box").stateCount(), 3);
}

TEST_F(Engine, ClipsStopAtTheirMarksAndLoopOtherwise) {
    lk::Obj& clip = e.obj("clip");
    clip.play(1);
    for (int i = 0; i < 8; ++i) e.advanceUpdate();
    EXPECT_EQ(clip.state(), 5);
    EXPECT_FALSE(clip.playing());
    clip.play(6);
    for (int i = 0; i < 8; ++i) e.advanceUpdate();
    EXPECT_EQ(clip.state(), 10);
    lk::Obj& spin = e.obj("spinner");
    spin.play(4);  // past its stop: wraps to 1 and stops at 3
    for (int i = 0; i < 6; ++i) e.advanceUpdate();
    EXPECT_EQ(spin.state(), 3);
    lk::Obj& box = e.obj("box");  // no stop marks: loops for ever
    box.play(1);
    for (int i = 0; i < 7; ++i) e.advanceUpdate();
    EXPECT_EQ(box.state(), 2);
    EXPECT_TRUE(box.playing());
}

TEST_F(Engine, TweensEndExactlyOnTheirValueAndReverse) {
    lk::Obj& vase = e.obj("vase");
    auto id = e.tween("test", vase, lk::Prop::X, 148.05, 258.05, 1.0);
    e.advanceUpdate();
    EXPECT_GT(vase.x, 148.05);
    EXPECT_LT(vase.x, 149);  // eases in
    for (int i = 0; i < 29; ++i) e.advanceUpdate();
    EXPECT_EQ(vase.x, 258.05);
    EXPECT_FALSE(e.tweening(id));
    e.reverseTween(id);
    for (int i = 0; i < 15; ++i) e.advanceUpdate();
    EXPECT_NEAR(vase.x, 203.05, 0.01);
    EXPECT_TRUE(e.tweening(id));
    for (int i = 0; i < 15; ++i) e.advanceUpdate();
    EXPECT_EQ(vase.x, 148.05);
}

TEST_F(Engine, TimersFireTheirRepeatCountThenComplete) {
    lk::Timer& t = e.timer("test", "t", 100, 3);
    int fired = 0, done = 0;
    e.on("test", "tick", &t, Ev::Timer, [&](lk::Event&) { ++fired; });
    e.on("test", "done", &t, Ev::TimerDone, [&](lk::Event&) { ++done; });
    t.start();
    for (int i = 0; i < 30; ++i) e.advanceUpdate();  // one second
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(t.running());
    lk::Timer& forever = e.timer("test", "f", 25, 0);
    int n = 0;
    e.on("test", "f", &forever, Ev::Timer, [&](lk::Event&) { ++n; });
    forever.start();
    for (int i = 0; i < 3; ++i) e.advanceUpdate();  // 100 ms
    EXPECT_EQ(n, 3);  // the expiry due with the third update comes after it
    e.advanceUpdate();
    EXPECT_EQ(n, 5);
}

TEST_F(Engine, HandlersAttachedInATickRunNextTickAndDetachedOnesNotAtAll) {
    std::vector<std::string> runs;
    e.on("test", "first", &e.root(), Ev::Tick, [&](lk::Event&) {
        runs.push_back("first");
        e.off("second", &e.root(), Ev::Tick);
        e.on("test", "third", &e.root(), Ev::Tick, [&](lk::Event&) { runs.push_back("third"); });
    });
    e.on("test", "second", &e.root(), Ev::Tick, [&](lk::Event&) { runs.push_back("second"); });
    e.advanceUpdate();
    EXPECT_EQ(runs, (std::vector<std::string>{"first"}));
    runs.clear();
    e.advanceUpdate();
    EXPECT_EQ(runs, (std::vector<std::string>{"first", "third"}));
}

TEST_F(Engine, DetachingAnOwnerRemovesExactlyItsHandlers) {
    int a = 0, b = 0;
    e.on("CH2", "x", &e.obj("box"), Ev::Down, [&](lk::Event&) { ++a; });
    e.on("CH2", "y", &e.root(), Ev::Tick, [&](lk::Event&) { ++a; });
    e.on("app", "x", &e.obj("box"), Ev::Down, [&](lk::Event&) { ++b; });
    e.on("app", "x", &e.obj("box"), Ev::Down, [&](lk::Event&) { ++b; });  // same name twice: kept once
    EXPECT_EQ(e.ownedCount("CH2"), 2u);
    e.offOwner("CH2");
    e.offOwner("CH2");  // twice is harmless
    EXPECT_EQ(e.ownedCount("CH2"), 0u);
    press({100, 100});
    e.advanceUpdate();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST_F(Engine, AScreenShownInsideAHandlerShowsWhenTheEventEnds) {
    std::string seenByLater;
    e.on("test", "go", &e.obj("box"), Ev::Down, [&](lk::Event&) { e.showScreen("other"); });
    e.on("test", "later", &e.root(), Ev::Down, [&](lk::Event&) { seenByLater = e.screenLabel(); });
    log.clear();
    press({100, 100});
    EXPECT_EQ(seenByLater, "scene");  // the rest of the chain still ran on the old screen
    EXPECT_EQ(e.screenLabel(), "other");
    EXPECT_EQ(log, (std::vector<std::string>{"enter other"}));
    EXPECT_EQ(e.find("box"), nullptr);
    EXPECT_NE(e.find("solo"), nullptr);
}

TEST_F(Engine, AScreenWhoseDrawingHasNotComeWaitsForIt) {
    // A page that fetches its art as the game goes: the switch is held, the
    // old screen stays whole (its leave not run, its objects there), and
    // trying again before the drawing comes changes nothing.
    bool there = false;
    std::vector<std::string> asked;
    e.setArtGate([&](const std::string& art) {
        asked.push_back(art);
        return there;
    });
    e.on("test", "go", &e.obj("box"), Ev::Down, [&](lk::Event&) { e.showScreen("other"); });
    log.clear();
    press({100, 100});
    EXPECT_TRUE(e.waitingForArt());
    EXPECT_EQ(e.screenLabel(), "scene");
    EXPECT_NE(e.find("box"), nullptr);
    e.showHeldScreen();
    EXPECT_TRUE(e.waitingForArt());
    EXPECT_TRUE(log.empty());
    there = true;
    e.showHeldScreen();
    EXPECT_FALSE(e.waitingForArt());
    EXPECT_EQ(e.screenLabel(), "other");
    EXPECT_EQ(log, (std::vector<std::string>{"enter other"}));
    EXPECT_EQ(asked.back(), "engine/other.svg");
    // A drawing that is there is shown at once, as without a gate.
    e.showScreen("scene");
    EXPECT_FALSE(e.waitingForArt());
    EXPECT_EQ(e.screenLabel(), "scene");
}

TEST_F(Engine, PersistentObjectsKeepTheirStateAcrossScreens) {
    e.addPersistent("engine/persistent.svg");
    e.obj("badge").x = 77;
    int n = 0;
    e.on("app", "b", &e.obj("badge"), Ev::Down, [&](lk::Event&) { ++n; });
    e.showScreen("other");
    EXPECT_EQ(e.obj("badge").x, 77);
    press({77, 40});
    EXPECT_EQ(n, 1);
}

TEST_F(Engine, SoundCompletionsArriveAfterTheEffectsLength) {
    lk::SoundChannel* ch = e.playEffect("poss", 1);
    lk::ChannelId id = ch->id;
    int done = 0;
    e.on("test", "done", ch, Ev::SoundDone, [&](lk::Event&) { ++done; });
    for (int i = 0; i < 15; ++i) e.advanceUpdate();  // 500 ms: the update comes first
    EXPECT_EQ(done, 0);
    e.advanceUpdate();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(e.channel(id), nullptr);  // the channel is gone once it completed
}

TEST_F(Engine, TextFieldsTakeFocusAndLimitWhatIsTyped) {
    press(*e.pointOn(e.obj("field")));
    ASSERT_EQ(e.focus(), &e.obj("field"));
    e.typeText("ab\x01\x7f" "cdé\xff" "fghijk");
    EXPECT_EQ(e.obj("field").text->text, "abcdéfgh");  // 8 characters, control bytes dropped
}

TEST_F(Engine, PointOnFindsAnUncoveredPlaceOrNone) {
    auto p = e.pointOn(e.obj("box"));
    ASSERT_TRUE(p);
    EXPECT_EQ(e.topmostDrawn(*p), &e.obj("box"));
    EXPECT_FALSE(e.pointOn(e.obj("hidden")));
    EXPECT_TRUE(e.overlaps(e.obj("box"), e.obj("box.lid")));
    EXPECT_FALSE(e.overlaps(e.obj("box"), e.obj("ring")));
}

TEST_F(Engine, ArtProblemsNameTheFileAndTheObject) {
    auto message = [&](auto&& f) {
        try {
            f();
        } catch (const lk::ArtError& err) {
            return std::string(err.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { art.file("engine/nothere.svg"); }), "assets/engine/nothere.svg: file is missing");
    EXPECT_NE(message([&] { art.file("engine/malformed.svg"); }).find("assets/engine/malformed.svg: malformed SVG"),
              std::string::npos);
    if (lk::runtimeSvg()) {  // what only librsvg rejects is rejected when the file is read, too
        EXPECT_NE(message([&] { art.file("engine/unbound-prefix.svg"); })
                      .find("assets/engine/unbound-prefix.svg: malformed SVG"),
                  std::string::npos);
    }
    EXPECT_EQ(message([&] { e.obj("nosuch"); }), "assets/engine/scene.svg: object 'nosuch': missing from the artwork");
    EXPECT_EQ(message([&] { e.obj("box", 4); }), "assets/engine/scene.svg: object 'box': has 3 states, needs 4");
}

// Objects nested tens of thousands deep once took the stack with them while
// the file was read; past the limit the file is refused, named, at once.
TEST(ArtFile, NestingPastTheLimitIsAnErrorNotACrash) {
    lk::TempDir dir("lk-deep-");
    auto nested = [](int depth) {
        std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)";
        for (int i = 0; i < depth; ++i) s += "<g id=\"o" + std::to_string(i) + "\">";
        s += R"(<rect width="1" height="1"/>)";
        for (int i = 0; i < depth; ++i) s += "</g>";
        return s + "</svg>";
    };
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
    };
    write("deep.svg", nested(50000));
    write("limit.svg", nested(lk::ArtFile::kMaxNesting - 2));  // the svg and the rect make two more
    lk::ArtLibrary art{lk::assetFolder(dir.path().string())};
    try {
        art.file("deep.svg");
        ADD_FAILURE() << "read without an error";
    } catch (const lk::ArtError& err) {
        EXPECT_NE(std::string(err.what()).find("deep.svg: object 'o255': elements are nested more than 256 deep"),
                  std::string::npos)
            << err.what();
    }
    if (lk::runtimeSvg()) {
        EXPECT_NE(art.file("limit.svg").root().child("o0"), nullptr);
    }
}

// A library the game opens itself, and a function looked up in it: what is
// missing is named in the error, with the loader's reason.
TEST(SharedLibrary, WhatCannotBeLoadedOrFoundIsNamed) {
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const lk::LibraryError& err) {
            return std::string(err.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([] { lk::openLibrary("libnot-a-library.so.9"); }).rfind("cannot load libnot-a-library.so.9: ", 0),
              0u);
    void* libc = lk::openLibrary("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(lk::librarySymbol(libc, "libc.so.6", "strlen"), nullptr);
    EXPECT_EQ(message([&] { lk::librarySymbol(libc, "libc.so.6", "no_such_function_here"); })
                  .rfind("cannot find no_such_function_here in libc.so.6: ", 0),
              0u);
}

// A file read ahead on another thread is the file read when asked for, and
// what is wrong with a file is thrown when it is asked for, the same words.
TEST(ArtLibrary, AFileReadAheadIsTheSameAsOneReadWhenAskedForErrorsIncluded) {
    lk::ArtLibrary ahead{lkt::fixtureAssets()}, direct{lkt::fixtureAssets()};
    const char* files[] = {"engine/scene.svg", "engine/nothere.svg", "engine/malformed.svg"};
    for (const char* f : files) ahead.readAhead(f);
    auto read = [](lk::ArtLibrary& lib, const char* f) {
        std::string out;
        try {
            const lk::ArtFile& a = lib.file(f);
            for (auto& p : a.pieces()) {
                const lk::Rect r = p->ink();
                out += p->id() + " " + std::to_string(r.x) + " " + std::to_string(r.w) + "\n";
            }
        } catch (const lk::ArtError& e) {
            out = std::string("error: ") + e.what();
        }
        return out;
    };
    for (const char* f : files) {
        EXPECT_EQ(read(ahead, f), read(direct, f)) << f;
    }
    EXPECT_TRUE(ahead.ready("engine/scene.svg"));
    EXPECT_FALSE(ahead.ready("engine/other.svg"));  // never asked for
    const std::string scene = read(ahead, "engine/scene.svg");
    EXPECT_FALSE(scene.empty());
    EXPECT_EQ(scene.rfind("error", 0), std::string::npos) << scene;
    EXPECT_EQ(read(ahead, "engine/nothere.svg"), "error: assets/engine/nothere.svg: file is missing");
}

// What a screen change lets go of (decoded pages, documents) is destroyed on
// another thread, and the caller does not wait for it: here the destruction
// waits for a word the caller gives only once letGoLater has returned.
TEST(LetGo, WhatIsLetGoOfIsDestroyedOnAnotherThreadWithoutTheCallerWaiting) {
    struct Watched : lk::Gone {
        std::shared_future<void> go;
        std::promise<std::pair<std::thread::id, bool>>* seen;
        ~Watched() override {
            bool told = go.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            seen->set_value({std::this_thread::get_id(), told});
        }
    };
    std::promise<void> go;
    std::promise<std::pair<std::thread::id, bool>> seen;
    auto w = std::make_unique<Watched>();
    w->go = go.get_future().share();
    w->seen = &seen;
    lk::letGoLater(std::move(w));
    go.set_value();
    auto [where, told] = seen.get_future().get();
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_TRUE(told);
}

}  // namespace
