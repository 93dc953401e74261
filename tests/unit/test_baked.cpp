// Baked art: the PNG codec it is kept in, and baked pieces standing in for
// the ones librsvg draws at run time (same ink, same hits, same pixels).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/art.hpp"
#include "engine/raster.hpp"
#include "engine_fixture.hpp"

namespace {

TEST(Png, PicturesComeBackAsTheyWereAndDamageIsReported) {
    const int w = 37, h = 11;
    std::vector<std::uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = std::uint32_t((x * 7) & 255) << 24 | std::uint32_t(x * 5 + y) << 16 |
                                    std::uint32_t(y * 23) << 8 | std::uint32_t(x ^ y);
    std::string png = lk::encodePng(w, h, px.data());
    int gw = 0, gh = 0;
    std::vector<std::uint32_t> got;
    lk::decodePng(png, gw, gh, got);
    EXPECT_EQ(gw, w);
    EXPECT_EQ(gh, h);
    EXPECT_EQ(got, px);

    std::string cut = png.substr(0, png.size() / 2);
    EXPECT_THROW(lk::decodePng(cut, gw, gh, got), std::runtime_error);
    std::string flipped = png;
    flipped[60] = char(flipped[60] ^ 0x55);  // inside the pixel data
    EXPECT_THROW(lk::decodePng(flipped, gw, gh, got), std::runtime_error);
    EXPECT_THROW(lk::decodePng("GIF89a", gw, gh, got), std::runtime_error);
}

TEST(Png, PremultipliedColourSurvivesTheTripThroughStraightAlpha) {
    for (std::uint32_t a : {0u, 1u, 2u, 17u, 128u, 254u, 255u})
        for (std::uint32_t c = 0; c <= a; c += (a > 40 ? 7 : 1)) {
            std::uint32_t v = a << 24 | c << 16 | (c / 2) << 8 | (a - c);
            EXPECT_EQ(lk::premultiply(lk::unpremultiply(v)), a ? v : 0u) << std::hex << v;
        }
}

// The fixtures are baked by the build: every piece of a baked file has the
// ink, hit mask and (at a baked scale) the pixels librsvg gives at run time.
TEST(BakedArt, PiecesMatchWhatLibrsvgDrawsAtRunTime) {
    LK_NEEDS_RUNTIME_SVG();
    if (std::string(LK_FIXTURE_BAKED).empty()) GTEST_SKIP() << "this build bakes no art";
    lk::ArtLibrary baked{lkt::fixtureAssets()}, drawn{lkt::fixtureAssets(), /*baked=*/false};
    for (const char* rel : {"desktop/scene.svg"}) {
        SCOPED_TRACE(rel);
        const lk::ArtFile& b = baked.file(rel);
        const lk::ArtFile& d = drawn.file(rel);
        ASSERT_TRUE(b.baked());
        ASSERT_FALSE(d.baked());
        ASSERT_EQ(b.pieces().size(), d.pieces().size());
        for (size_t i = 0; i < b.pieces().size(); ++i) {
            lk::Piece& pb = *b.pieces()[i];
            lk::Piece& pd = *d.pieces()[i];
            SCOPED_TRACE(pb.id());
            const lk::Rect ib = pb.ink(), id = pd.ink();
            EXPECT_EQ(ib.x, id.x);
            EXPECT_EQ(ib.y, id.y);
            EXPECT_EQ(ib.w, id.w);
            EXPECT_EQ(ib.h, id.h);
            EXPECT_EQ(pb.contentHash(), pd.contentHash());
            EXPECT_EQ(pb.mask().a, pd.mask().a);
            EXPECT_EQ(pb.mask().scale, pd.mask().scale);
            for (double s : {1.0, 2.0}) {
                int pad = 0;
                const lk::Raster* rb = pb.raster(s, &pad);
                const lk::Raster* rd = pd.raster(s, &pad);
                ASSERT_EQ(rb == nullptr, rd == nullptr);
                if (!rb) continue;
                EXPECT_EQ(rb->scale, s);
                EXPECT_EQ(rb->w, rd->w);
                EXPECT_EQ(rb->px, rd->px);
            }
            // A scale that was not baked is drawn by librsvg where it can be.
            int pad = 0;
            if (const lk::Raster* r = pb.raster(1.19, &pad)) {
                EXPECT_EQ(r->scale, 1.19);
            }
        }
    }
}

// The game's own baked art gives the hits librsvg's masks give (the shell's
// screens and the first rooms; the scripts play all of them).
TEST(BakedArt, TheGamesScreensAndRoomsHitWhereLibrsvgSays) {
    LK_NEEDS_RUNTIME_SVG();
    auto assets = lk::assetFolder(LK_ASSET_DIR);
    if (!assets->exists("baked/screens/menuScreen.svg.json")) GTEST_SKIP() << "this build bakes no art";
    lk::ArtLibrary baked{assets}, drawn{assets, /*baked=*/false};
    for (std::string rel : {"screens/menuScreen.svg", "shared/options.svg", "screens/selectScreen.svg", "rooms/CH1.svg",
                            "rooms/CH2.svg"}) {
        SCOPED_TRACE(rel);
        // A desktop build bakes only its first screens.
        if (!assets->exists("baked/" + rel + ".json")) continue;
        const lk::ArtFile& b = baked.file(rel);
        const lk::ArtFile& d = drawn.file(rel);
        ASSERT_TRUE(b.baked());
        for (size_t i = 0; i < b.pieces().size(); ++i) {
            lk::Piece& pb = *b.pieces()[i];
            lk::Piece& pd = *d.pieces()[i];
            EXPECT_EQ(pb.ink().w, pd.ink().w) << pb.id();
            EXPECT_EQ(pb.mask().a, pd.mask().a) << pb.id();
            pb.release();
            pd.release();
        }
    }
}

// Without librsvg a scale that was not baked takes the nearest baked one above.
TEST(BakedArt, WithoutLibrsvgAnUnbakedScaleTakesTheNextBakedOne) {
    if (lk::runtimeSvg()) GTEST_SKIP() << "this build draws unbaked scales itself";
    lk::ArtLibrary baked{lkt::fixtureAssets()};
    const lk::ArtFile& f = baked.file("desktop/scene.svg");
    ASSERT_TRUE(f.baked());
    for (auto& p : f.pieces()) {
        int pad = 0;
        if (const lk::Raster* r = p->raster(1.19, &pad)) {
            EXPECT_EQ(r->scale, lk::bucketScale(2)) << p->id();
        }
        if (const lk::Raster* r = p->raster(7.5, &pad)) {
            EXPECT_EQ(r->scale, lk::bucketScale(6)) << p->id();
        }
    }
}

}  // namespace
