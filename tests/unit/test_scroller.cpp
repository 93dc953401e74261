// The touch scroller on a 2000-wide wall seen through the 800-wide stage:
// drags past the hold area, the ends, the glide, switching it off.
#include <gtest/gtest.h>

#include <memory>

#include "engine/scroller.hpp"
#include "engine_fixture.hpp"

using lk::Pt;

namespace {

// Gives each test the wall screen, a pointer to its wall and a scroller over an 800 by 405 window;
// `swipe` then plays the finger, and the tests read the wall's x. The fixture shares its name with
// the class under test, so that one needs its lk:: prefix here. Members go before base classes on
// destruction, so the scroller is gone before the engine it was given.
struct Scroller : ::testing::Test, lkt::EngineFixture {
    std::unique_ptr<lk::Scroller> sc;
    lk::Obj* wall = nullptr;
    Scroller() {
        e.defineScreen({3, "wall", "scroller/wall.svg", {}});
        e.showScreen("wall");
        wall = &e.obj("frame.wall");
        lk::Scroller::Settings s;
        s.window = {0, 0, 800, 405};
        sc = std::make_unique<lk::Scroller>(e, "test", "wallScroll", *wall, s);
    }
    // Down at `from`, moves in `steps` one display update apart, to `to`.
    void swipe(Pt from, Pt to, int steps, bool lift = true) {
        e.fingerDown(from);
        for (int i = 1; i <= steps; ++i) {
            e.advanceUpdate();
            // Move i lands at i/steps of the way, the last one on `to`. Fewer steps over the same
            // distance make a faster swipe.
            e.fingerMove({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        }
        if (lift) e.fingerUp(to);
    }
};

// The right limit is the window's left edge, the left limit its right edge less the content width:
// 0 + 800 - 2000 = -1200, and 100 + 600 - 1500 = -800 when the width is given.
TEST_F(Scroller, TheRangeKeepsTheWindowCovered) {
    EXPECT_EQ(sc->maxX(), 0);
    EXPECT_EQ(sc->minX(), -1200);
    lk::Scroller::Settings s;
    s.window = {100, 0, 600, 405};
    s.contentWidth = 1500;
    lk::Scroller given(e, "test", "given", *wall, s);
    EXPECT_EQ(given.maxX(), 100);
    EXPECT_EQ(given.minX(), -800);
}

TEST_F(Scroller, TheWallFollowsTheFingerPastTheHoldAreaAndStopsAtItsEnds) {
    struct Case {
        const char* what;
        Pt from, to;
        double x;  // the wall's x while the finger is still down
    };
    // Once past the hold area the wall takes the full travel: 100 to the left gives -100, with
    // nothing taken off for the hold. The long drag would give -2700 and is held at -1200.
    const Case cases[] = {
        {"within the hold area", {400, 300}, {394, 303}, 0},
        {"left by 100", {400, 300}, {300, 300}, -100},
        {"right, past the left end", {400, 300}, {600, 300}, 0},
        {"far left, past the right end", {700, 300}, {-2000, 300}, -1200},
        {"vertical travel does not scroll", {400, 300}, {400, 150}, 0},
        {"a press above the window", {400, 40}, {100, 40}, 0},
    };
    for (auto& c : cases) {
        wall->x = 0;
        swipe(c.from, c.to, 5, false);
        EXPECT_EQ(wall->x, c.x) << c.what;
        e.fingerUp(c.to);
        // Lets any glide run out; otherwise it would still be moving the wall in the next case.
        for (int i = 0; i < 30; ++i) e.advanceUpdate();
    }
}

TEST_F(Scroller, ReleasedItGlidesOnAndComesToRestWithinTheRange) {
    wall->x = -500;
    swipe({600, 300}, {400, 300}, 4);  // 200 units in 4 updates: fast
    double released = wall->x;
    EXPECT_EQ(released, -700);
    ASSERT_TRUE(sc->gliding());
    double last = released;
    for (int i = 0; i < 15; ++i) {  // half a second
        e.advanceUpdate();
        EXPECT_LE(wall->x, last);
        last = wall->x;
    }
    EXPECT_FALSE(sc->gliding());
    EXPECT_LT(wall->x, released - 50);
    EXPECT_GE(wall->x, sc->minX());
    e.advanceUpdate();
    EXPECT_EQ(wall->x, last);

    // A glide towards the end stops exactly on it.
    wall->x = -1100;
    swipe({600, 300}, {400, 300}, 2);
    for (int i = 0; i < 20; ++i) e.advanceUpdate();
    EXPECT_EQ(wall->x, -1200);
}

TEST_F(Scroller, SwitchedOffItStopsAtOnceAndTakesNoFingerUntilSwitchedOn) {
    swipe({600, 300}, {500, 300}, 5, false);
    EXPECT_EQ(wall->x, -100);
    // The finger is still down here, so the move and the lift that follow must neither scroll nor
    // start a glide.
    sc->setTouchScrolling(false);
    e.fingerMove({300, 300});
    e.fingerUp({300, 300});
    for (int i = 0; i < 20; ++i) e.advanceUpdate();
    EXPECT_EQ(wall->x, -100);
    swipe({600, 300}, {200, 300}, 5);
    EXPECT_EQ(wall->x, -100);

    sc->setTouchScrolling(true);
    swipe({600, 300}, {200, 300}, 5);
    EXPECT_TRUE(sc->gliding());
    // Now the wall is gliding with no finger down, and it must stay where this call finds it.
    sc->setTouchScrolling(false);
    double stopped = wall->x;
    for (int i = 0; i < 20; ++i) e.advanceUpdate();
    EXPECT_EQ(wall->x, stopped);
}

TEST_F(Scroller, APressThatDoesNotDragStillReachesThePicture) {
    listen("frame.wall.door");
    log.clear();
    press({300, 275});
    EXPECT_EQ(log, (std::vector<std::string>{"frame.wall.door"}));
    EXPECT_EQ(wall->x, 0);
}

// The engine and the wall outlive the scroller here, so fingers still arrive after it is destroyed
// and must not reach it.
TEST_F(Scroller, OnceGoneItsHandlersDoNothing) {
    sc.reset();
    swipe({600, 300}, {200, 300}, 5);
    EXPECT_EQ(wall->x, 0);
}

// An input past 1 is held at 1, so a late step cannot overshoot. The last check sets how steep the
// start must be: a cubic curve gives 1 - 0.8^3 = 0.488 at 0.2 and would fail.
TEST_F(Scroller, TheEaseOutRunsFromZeroToOneAndSlowsDown) {
    EXPECT_EQ(lk::Scroller::easeOut(0), 0);
    EXPECT_EQ(lk::Scroller::easeOut(1), 1);
    EXPECT_EQ(lk::Scroller::easeOut(2), 1);
    EXPECT_GT(lk::Scroller::easeOut(0.2), 0.6);  // most of the way in the first fifth
}

}  // namespace
