// The answers to touches (marks drawn over the screens) and the finger's
// reach: where marks appear and for how long, and which object a finger
// that lands beside a small one presses.
#include <gtest/gtest.h>

#include "platform/common/asset_loader.hpp"
#include "engine/art.hpp"
#include "engine_fixture.hpp"

using lk::Ev;
using lk::MarkKind;
using lk::Pt;

namespace {

struct Feedback : ::testing::Test, lkt::EngineFixture {
    lk::ArtLibrary game{lk::assetFolder(LK_ASSET_DIR)};
    Feedback() { e.feedback().useArt(game.file("shared/feedback.svg")); }
    std::vector<MarkKind> kinds() const {
        std::vector<MarkKind> k;
        for (auto& m : e.feedback().marks()) k.push_back(m.kind);
        return k;
    }
};

TEST_F(Feedback, AFingerLeavesOneRippleThatPlaysItsFramesAndGoes) {
    const lk::Feedback& f = e.feedback();
    e.fingerDown({300, 100});
    e.fingerUp({300, 100});
    e.advanceUpdate();
    e.fingerDown({120, 330});
    ASSERT_EQ(kinds(), std::vector<MarkKind>{MarkKind::Touch});  // one finger, one ripple
    const lk::Mark m = f.marks().front();
    EXPECT_EQ(m.at.x, 120);
    EXPECT_EQ(m.at.y, 330);
    int frames = f.pose(m, e.now())->stateCount();
    EXPECT_EQ(f.frame(m, e.now()), 1);
    int last = 0;
    while (!f.marks().empty()) {
        int k = f.frame(m, e.now());
        EXPECT_GE(k, last);
        last = k;
        e.advanceUpdate();
    }
    EXPECT_EQ(last, frames);
    EXPECT_GE(e.now() - m.start, lk::Feedback::length(MarkKind::Touch));
}

TEST_F(Feedback, AnswersLandWhereThePressWasOrOnTheObjectOutsideAPress) {
    e.on("test", "lock", &e.obj("box"), Ev::Down, [this](lk::Event&) { e.notify(MarkKind::Locked, &e.obj("box")); });
    press({80, 120});
    ASSERT_EQ(kinds(), (std::vector<MarkKind>{MarkKind::Touch, MarkKind::Locked}));
    EXPECT_EQ(e.feedback().marks()[1].at.x, 80);
    EXPECT_EQ(e.feedback().marks()[1].at.y, 120);
    // From a timer or a tick: at the middle of what the object draws (the box and its lid).
    e.notify(MarkKind::Rejected, &e.obj("box"));
    lk::Rect b = e.bounds(e.obj("box"));
    EXPECT_NEAR(e.feedback().marks()[2].at.x, b.x + b.w / 2, 1e-9);
    EXPECT_NEAR(e.feedback().marks()[2].at.y, b.y + b.h / 2, 1e-9);
    // Marks are no scene objects: they take no presses and nothing finds them.
    EXPECT_EQ(e.pressTarget({80, 120})->path(), "box");
    EXPECT_EQ(e.find("ripple"), nullptr);
}

TEST_F(Feedback, TheArtworkMustHoldEveryMark) {
    lk::Feedback f;
    try {
        f.useArt(art.file("engine/scene.svg"));
        FAIL() << "the fixture scene has no ripple";
    } catch (const lk::ArtError& err) {
        EXPECT_NE(std::string(err.what()).find("ripple"), std::string::npos) << err.what();
        EXPECT_NE(std::string(err.what()).find("scene.svg"), std::string::npos) << err.what();
    }
}

struct Reach : ::testing::Test, lkt::EngineFixture {};

TEST_F(Reach, AFingerBesideASmallThingTakesItWhenItLandsOnNothingThatAnswers) {
    e.obj("ring").reach = true;  // rim from 40 to 50 units around (300, 100)
    e.obj("shelf").reach = true;  // its book covers x 235 .. 265
    struct Case {
        Pt at;
        const char* finger;  // what a finger there presses
        const char* exact;   // what is drawn there (scripts' presses, hit tests)
        const char* why;
    };
    const Case cases[] = {
        {{345, 100}, "ring", "ring", "on the rim"},
        {{330, 100}, "ring", "back", "10 units inside the hole"},
        {{300, 100}, "back", "back", "in the middle of the hole: too far from the rim"},
        {{225, 300}, "shelf", "back", "10 units beside the book"},
        {{215, 300}, "back", "back", "20 units beside the book"},
        {{145, 100}, "back", "back", "a thing without reach is pressed only where it is drawn"},
    };
    for (const Case& c : cases) {
        lk::Obj* t = e.fingerTarget(c.at);
        ASSERT_NE(t, nullptr) << c.why;
        EXPECT_EQ(t->path(), c.finger) << c.why;
        EXPECT_EQ(e.pressTarget(c.at)->path(), c.exact) << c.why;
    }
    // What lies beneath answers presses there: the exact hit wins.
    listen("back");
    EXPECT_EQ(e.fingerTarget({225, 300})->path(), "back");
    // A hidden small thing reaches nowhere.
    e.off("log-back", &e.obj("back"), Ev::Down);
    e.obj("ring").visible = false;
    EXPECT_EQ(e.fingerTarget({330, 100})->path(), "back");
}

TEST_F(Reach, APressBesideASmallThingReachesItAndItsAncestorsButTheReleaseDoesNot) {
    e.obj("shelf").reach = true;
    listen("shelf", Ev::Down);
    listen("shelf", Ev::Up);
    e.on("test", "root", &e.root(), Ev::Down, [this](lk::Event& ev) { log.push_back("root:" + ev.target->label()); });
    e.on("test", "rootUp", &e.root(), Ev::Up, [this](lk::Event& ev) { log.push_back("up:" + ev.target->label()); });
    log.clear();
    press({225, 300});
    EXPECT_EQ(log, (std::vector<std::string>{"shelf", "root:shelf", "up:back"}));
}

}  // namespace
