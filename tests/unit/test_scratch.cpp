// Scratch-off bitmaps, the drawing of a scratch surface, and an object drawn
// through its mask.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/bitmap.hpp"
#include "engine/engine.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/null/headless.hpp"
#include "engine/scratch.hpp"
#include "platform/sdl/render.hpp"

using lk::Pt;
using lk::PxRect;
using lk::Rect;
using lk::ScratchLayer;
using lk::ScratchPad;

namespace {

std::uint8_t px(const ScratchLayer& l, int x, int y) { return l.at(x, y); }

}  // namespace

TEST(ScratchLayer, StrokeCoversARoundEndedBand) {
    ScratchLayer l({0, 0, 100, 60}, 1.0);
    // Width 20 from (30, 30.3) to (70.3, 30.3): radius 10 around the segment.
    PxRect dirty = l.stroke({30, 30.3}, {70.3, 30.3}, 20);
    struct Case {
        int x, y;
        enum { Full, Partial, None } want;
    } cases[] = {
        {50, 30, Case::Full},     // on the line
        {50, 21, Case::Full},     // inside the edge (pixel centre 8.8 away)
        {50, 20, Case::Partial},  // the edge row (9.8 away)
        {50, 19, Case::None},     // beyond the edge (10.8 away)
        {21, 30, Case::Full},     // the round end, straight ahead of the start
        {22, 22, Case::None},     // the round end's corner is cut away
        {80, 30, Case::Partial},  // the far end's edge
        {85, 30, Case::None},
    };
    for (auto& c : cases) {
        std::uint8_t a = px(l, c.x, c.y);
        SCOPED_TRACE(testing::Message() << "pixel " << c.x << "," << c.y << " alpha " << int(a));
        if (c.want == Case::Full) {
            EXPECT_EQ(a, 255);
        } else if (c.want == Case::None) {
            EXPECT_EQ(a, 0);
        } else {
            EXPECT_GT(a, 0);
            EXPECT_LT(a, 255);
        }
    }
    // Every changed pixel lies in the rectangle the stroke reports.
    for (int y = 0; y < l.height(); ++y)
        for (int x = 0; x < l.width(); ++x)
            if (l.at(x, y)) {
                ASSERT_TRUE(x >= dirty.x0 && x <= dirty.x1 && y >= dirty.y0 && y <= dirty.y1) << x << "," << y;
            }
}

TEST(ScratchLayer, StrokesOffTheLayerAreClippedAndAZeroWidthDrawsNothing) {
    ScratchLayer l({10, 10, 20, 20}, 1.0);
    EXPECT_TRUE(l.stroke({-100, -100}, {-50, -50}, 10).empty());
    EXPECT_TRUE(l.stroke({15, 15}, {25, 25}, 0).empty());
    l.stroke({0, 20}, {100, 20}, 4);  // crosses the whole layer
    EXPECT_EQ(l.at(0, 9), 255);
    EXPECT_EQ(l.at(19, 9), 255);
    EXPECT_EQ(l.at(10, 0), 0);
}

TEST(ScratchLayer, ConsecutiveLinesJoinWithoutANotch) {
    // An L-shaped path drawn as two lines: the outer corner is rounded, so a
    // point just inside the radius from the joint is covered.
    ScratchLayer l({0, 0, 100, 100}, 1.0);
    l.stroke({20, 50}, {50, 50}, 20);
    l.stroke({50, 50}, {50, 20}, 20);
    EXPECT_EQ(l.at(55, 55), 255);  // outer corner, about 7 from the joint
    EXPECT_EQ(l.at(65, 65), 0);    // well outside
}

TEST(ScratchLayer, EraseTakesTheOtherLayersAlphaAway) {
    ScratchLayer mask({0, 0, 40, 30}, 1.0), strokes({0, 0, 40, 30}, 1.0);
    mask.fill(255);
    strokes.stroke({5, 15}, {35, 15}, 9);
    mask.erase(strokes);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(mask.at(x, y), 255 - strokes.at(x, y)) << x << "," << y;
    // Layers of different sizes leave each other alone.
    ScratchLayer other({0, 0, 10, 10}, 1.0);
    other.fill(255);
    std::uint64_t v = mask.version();
    mask.erase(other);
    EXPECT_EQ(mask.version(), v);
}

TEST(ScratchLayer, BoundsOfAlpha) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> marked;  // pixels set to 7 on a layer of 0
        std::uint8_t alpha;
        PxRect want;
    } cases[] = {
        {"nothing marked, looking for 0", {}, 0, {0, 0, 49, 29}},
        {"nothing marked, looking for 7", {}, 7, {}},
        {"one pixel", {{12, 3}}, 7, {12, 3, 12, 3}},
        {"opposite corners", {{49, 0}, {0, 29}}, 7, {0, 0, 49, 29}},
        {"a diagonal", {{10, 20}, {20, 10}, {30, 5}}, 7, {10, 5, 30, 20}},
        {"every pixel but one marked, looking for 0", {}, 0, {}},  // filled below
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchLayer l({0, 0, 50, 30}, 1.0);
        for (auto [x, y] : c.marked) l.fill(7, {x, y, x, y});
        if (std::string(c.what).rfind("every", 0) == 0) {
            l.fill(7);
            l.fill(0, {44, 17, 44, 17});
            c.want = {44, 17, 44, 17};
        }
        PxRect r = l.boundsOfAlphaPx(c.alpha);
        EXPECT_EQ(r.empty(), c.want.empty());
        if (!c.want.empty()) {
            EXPECT_EQ(r.x0, c.want.x0);
            EXPECT_EQ(r.y0, c.want.y0);
            EXPECT_EQ(r.x1, c.want.x1);
            EXPECT_EQ(r.y1, c.want.y1);
        }
    }
    // In local units, with the layer's place and resolution.
    ScratchLayer l({100, 50, 20, 10}, 2.0);
    l.fill(9, {4, 2, 7, 3});
    Rect u = l.boundsOfAlpha(9);
    EXPECT_DOUBLE_EQ(u.x, 102);
    EXPECT_DOUBLE_EQ(u.y, 51);
    EXPECT_DOUBLE_EQ(u.w, 2);
    EXPECT_DOUBLE_EQ(u.h, 1);
}

TEST(ScratchLayer, VersionsAreNeverSharedBetweenLayers) {
    // A renderer keeps uploads by version: a new layer must not look like an
    // old one that happened to change as often.
    ScratchLayer a({0, 0, 4, 4}), b({0, 0, 4, 4});
    EXPECT_NE(a.version(), b.version());
    a.fill(3);
    b.fill(3);
    EXPECT_NE(a.version(), b.version());
}

// ---- the pad ----------------------------------------------------------------------------

namespace {

// A surface at (289, 89), 114 x 240, stroke width 70.
ScratchPad pad() { return ScratchPad({289, 89, 114, 240}, 70); }

bool touched(const ScratchPad& p, Pt stage) { return p.strokes().alphaAt(stage) > 0; }

}  // namespace

TEST(ScratchPad, OnlyAStrokeBegunWithAPressDraws) {
    ScratchPad p = pad();
    p.move({300, 150});
    p.move({390, 150});
    EXPECT_EQ(p.untouchedArea(), 114 * 240);
    p.down({300, 150});
    EXPECT_EQ(p.untouchedArea(), 114 * 240);  // a press alone draws nothing
    p.move({390, 150});
    EXPECT_TRUE(touched(p, {345, 150}));
    EXPECT_EQ(p.mask().alphaAt({345, 150}), 0);
    EXPECT_EQ(p.mask().alphaAt({345, 300}), 255);
    p.up();
    p.move({390, 300});
    EXPECT_FALSE(touched(p, {390, 260}));
}

TEST(ScratchPad, LeavingTheScreenAndComingBackDrawsNoLineAcrossTheGap) {
    ScratchPad p = pad();
    p.down({300, 100});
    p.move({300, 120});
    p.leave();
    p.move({300, 200});  // reported while outside: ignored
    p.enter({300, 300});
    p.move({300, 320});
    EXPECT_TRUE(touched(p, {300, 110}));
    EXPECT_TRUE(touched(p, {300, 310}));
    EXPECT_FALSE(touched(p, {300, 210}));
    // Lifting the finger while outside forgets the gap too.
    p.leave();
    p.up();
    EXPECT_FALSE(p.resuming());
    EXPECT_FALSE(p.drawing());
}

TEST(ScratchPad, ClearedAtTheFirstMovementAfterTheLastGapIsPainted) {
    ScratchPad p = pad();
    // Rows 60 apart with a 70-wide line, joined at alternate ends.
    p.down({289, 110});
    for (Pt q : std::vector<Pt>{{403, 110}, {403, 170}, {289, 170}, {289, 230}, {403, 230}, {403, 300}})
        EXPECT_FALSE(p.move(q));
    EXPECT_GT(p.untouchedArea(), 500);
    EXPECT_FALSE(p.move({289, 300}));  // paints the last corner; the test came first
    EXPECT_EQ(p.untouchedArea(), 0);
    EXPECT_TRUE(p.move({300, 300}));  // the next one finds it cleared
}

TEST(ScratchPad, ASmallUntouchedPatchCountsAsCleared) {
    // Paint all but the bottom-right corner: the box around the untouched
    // pixels is small but not empty; the surface is cleared strictly below
    // the threshold.
    ScratchPad p = pad();
    p.down({250, 89});
    for (double y = 89; y <= 300; y += 30) {
        p.move({440, y});
        p.move({250, y + 15});
    }
    p.move({250, 360});
    p.up();
    p.down({250, 329});
    p.move({370, 329});
    double a = p.untouchedArea();
    ASSERT_GT(a, 0);
    ASSERT_LT(a, 2000);
    p.clearBelow = a;
    EXPECT_FALSE(p.cleared());
    EXPECT_FALSE(p.move({250, 329}));
    p.clearBelow = a + 1;
    EXPECT_TRUE(p.move({250, 329}));
}

// ---- drawing through a mask ---------------------------------------------------------------


namespace {

// The frame's colour at stage points, drawn at 2 pixels per unit.
std::vector<std::uint32_t> frame(const lk::Engine& e, const std::vector<Pt>& at) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1600, 960, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    {
        lk::Renderer rr(r);
        rr.draw(e, 2.0, 0, 0);
        SDL_RenderPresent(r);
    }
    std::vector<std::uint32_t> out;
    for (Pt p : at) {
        auto* row = static_cast<std::uint8_t*>(s->pixels) + int(p.y * 2) * s->pitch;
        out.push_back(reinterpret_cast<std::uint32_t*>(row)[int(p.x * 2)] & 0xffffff);
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
    return out;
}

}  // namespace

TEST(ScratchMask, TheCoveringShowsOnlyWhereTheMaskIsLeft) {
    lk::ArtLibrary art(lk::assetFolder(LK_ASSET_DIR));
    lk::SilentAudio audio;
    lk::Engine e(art, audio);
    e.defineScreen({16, "lefkalv8", "rooms/CH13.svg", {}});
    e.showScreen("lefkalv8");
    lk::Obj& cover = e.obj("maskee");
    // Inside the picture: one point the stroke wipes, one it leaves; one
    // point outside the picture, where the mask must not reach.
    const std::vector<Pt> at = {{300, 120}, {390, 300}, {200, 300}};
    auto whole = frame(e, at);
    cover.visible = false;
    auto behind = frame(e, at);
    cover.visible = true;
    ASSERT_NE(whole[0], behind[0]) << "the test points must show the picture";
    ASSERT_NE(whole[1], behind[1]);

    lk::ScratchPad pad({289, 89, 114, 240}, 70);
    cover.mask = pad.maskLayer();
    EXPECT_EQ(frame(e, at), whole) << "an untouched mask shows all of the picture";
    pad.down({260, 120});
    pad.move({330, 120});
    auto wiped = frame(e, at);
    EXPECT_EQ(wiped[0], behind[0]);
    EXPECT_EQ(wiped[1], whole[1]);
    EXPECT_EQ(wiped[2], whole[2]);
    // A later stroke shows at once: the composed picture follows the mask.
    pad.move({390, 320});
    EXPECT_EQ(frame(e, at)[1], behind[1]);
}
