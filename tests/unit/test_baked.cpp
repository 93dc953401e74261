// Baked art: the PNG codec it is kept in, and baked pieces standing in for
// the ones librsvg draws at run time (same ink, same hits, same pixels).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/art.hpp"
#include "engine/raster.hpp"
#include "engine_fixture.hpp"
#include "memory_cap.hpp"
#include "platform/sdl/raster_worker.hpp"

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

// The raster workers read baked pieces side by side: a page is decoded once,
// by whichever asks first, while the others wait for it, and a damaged page
// is the same error, naming the file, for every one of them.
TEST(BakedArt, PiecesReadOnSeveralThreadsAtOnceAreThoseReadOneByOne) {
    if (std::string(LK_FIXTURE_BAKED).empty()) GTEST_SKIP() << "this build bakes no art";
    const char* rel = "desktop/scene.svg";
    auto readAll = [&](const lk::ArtFile& f, int threads) {
        for (auto& p : f.pieces()) p->ink();  // measured first, on this thread, as the game does
        auto got = std::vector<std::vector<lk::Raster>>(size_t(threads));
        auto errors = std::vector<std::string>(size_t(threads));
        std::vector<std::thread> ts;
        for (int t = 0; t < threads; ++t)
            ts.emplace_back([&, t] {
                try {
                    for (auto& p : f.pieces())
                        for (double s : {1.0, 2.0}) {
                            int pad = 0;
                            got[size_t(t)].push_back(p->rasterAlone(s, &pad));
                        }
                } catch (const lk::ArtError& e) {
                    errors[size_t(t)] = e.what();
                }
            });
        for (auto& t : ts) t.join();
        return std::make_pair(got, errors);
    };
    lk::ArtLibrary together{lkt::fixtureAssets()}, alone{lkt::fixtureAssets()};
    ASSERT_TRUE(together.file(rel).baked());
    auto [many, manyErrors] = readAll(together.file(rel), 4);
    auto [one, oneErrors] = readAll(alone.file(rel), 1);
    ASSERT_EQ(oneErrors[0], "");
    ASSERT_FALSE(one[0].empty());
    for (size_t t = 0; t < many.size(); ++t) {
        EXPECT_EQ(manyErrors[t], "");
        ASSERT_EQ(many[t].size(), one[0].size());
        for (size_t i = 0; i < one[0].size(); ++i) {
            EXPECT_EQ(many[t][i].w, one[0][i].w) << i;
            EXPECT_EQ(many[t][i].px, one[0][i].px) << i;
        }
    }

    // The same baked art with its page at scale 2 cut in half.
    namespace fs = std::filesystem;
    fs::path baked = fs::temp_directory_path() / ("lk-baked-damaged-" + std::to_string(::getpid()));
    fs::remove_all(baked);
    fs::create_directories(baked / "desktop");
    for (auto& e : fs::directory_iterator(fs::path(LK_FIXTURE_BAKED) / "desktop"))
        fs::copy_file(e.path(), baked / "desktop" / e.path().filename());
    fs::path page = baked / "desktop" / "scene.svg.b4.0.png";
    ASSERT_TRUE(fs::exists(page));
    fs::resize_file(page, fs::file_size(page) / 2);
    {
        lk::ArtLibrary damaged{std::make_shared<lk::AssetFolder>(LK_FIXTURE_DIR, baked.string())};
        ASSERT_TRUE(damaged.file(rel).baked());
        auto [got, errors] = readAll(damaged.file(rel), 4);
        for (const std::string& e : errors) {
            EXPECT_NE(e.find("desktop/scene.svg: baked art: "), std::string::npos) << e;
            EXPECT_NE(e.find("scene.svg.b4.0.png"), std::string::npos) << e;
        }
        // On a raster worker it is the same error, handed to the game's
        // thread to report, not the end of the program.
        lk::Piece* drawn = nullptr;  // one whose pixels are on the damaged page
        for (auto& p : damaged.file(rel).pieces()) {
            int pad = 0;
            if (!drawn && !p->ink().empty()) try {
                    p->rasterAlone(2.0, &pad);
                } catch (const lk::ArtError&) {
                    drawn = p.get();
                }
        }
        ASSERT_TRUE(drawn);
        lk::RasterWorker worker(2);
        const lk::RasterWorker::Key key{1, 4};
        worker.request(key, drawn, 2.0);
        while (worker.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lk::RasterWorker::Result r;
        ASSERT_TRUE(worker.take(key, r));
        ASSERT_TRUE(r.error);
        EXPECT_THROW(std::rethrow_exception(r.error), lk::ArtError);
    }
    fs::remove_all(baked);
}

namespace fs = std::filesystem;
using nlohmann::json;

// The fixtures' baked art in a folder of the test's own, to be damaged.
struct BakedCopy {
    fs::path dir;
    explicit BakedCopy(const std::string& what) {
        dir = fs::temp_directory_path() / ("lk-baked-" + what + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "desktop");
        for (auto& e : fs::directory_iterator(fs::path(LK_FIXTURE_BAKED) / "desktop"))
            fs::copy_file(e.path(), dir / "desktop" / e.path().filename());
    }
    ~BakedCopy() { fs::remove_all(dir); }
    fs::path index() const { return dir / "desktop" / "scene.svg.json"; }
    void write(const fs::path& p, const std::string& bytes) const { std::ofstream(p, std::ios::binary) << bytes; }
    std::string read(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Everything the game asks of the scene's pieces, from the baked art in
// `baked`: the first error (only ever an ArtError), or "" when none.
std::string useEveryPiece(const fs::path& baked) {
    try {
        lk::ArtLibrary art{std::make_shared<lk::AssetFolder>(LK_FIXTURE_DIR, baked.string())};
        const lk::ArtFile& f = art.file("desktop/scene.svg");
        for (auto& p : f.pieces()) {
            int pad = 0;
            p->ink();
            p->raster(1.0, &pad);
            p->mask();
        }
    } catch (const lk::ArtError& e) {
        return e.what();
    }
    return "";
}

// A damaged index is one clear error naming the index and the field, when
// the file is read, whatever the damage: never a crash, a read outside what
// was read, a file outside the baked folder, or a library's own words.
TEST(BakedArt, ADamagedIndexIsOneErrorNamingTheFileAndTheField) {
    if (std::string(LK_FIXTURE_BAKED).empty()) GTEST_SKIP() << "this build bakes no art";
    BakedCopy baked("index");
    const std::string good = baked.read(baked.index());
    ASSERT_EQ(useEveryPiece(baked.dir), "");
    // pieces[2] is the scene's own piece, on the scene's page at every scale.
    struct Case {
        const char* what;
        std::function<void(json&)> damage;
        const char* field;  // what the error names
    } cases[] = {
        {"x near INT_MAX", [](json& j) { j["pieces"][2]["at"]["0"][2] = 2147483600; }, "pieces[2].at.0[2]"},
        {"y near INT_MAX", [](json& j) { j["pieces"][2]["at"]["0"][3] = 2147483647; }, "pieces[2].at.0[3]"},
        {"a width past the cap", [](json& j) { j["pieces"][2]["at"]["0"][4] = 99999; }, "pieces[2].at.0[4]"},
        {"a negative width", [](json& j) { j["pieces"][2]["at"]["0"][4] = -5; }, "pieces[2].at.0[4]"},
        {"a negative height", [](json& j) { j["pieces"][2]["at"]["0"][5] = -1; }, "pieces[2].at.0[5]"},
        {"a negative ink size", [](json& j) { j["pieces"][2]["ink"][2] = -180.0; }, "pieces[2].ink[2]"},
        {"ink not a number", [](json& j) { j["pieces"][2]["ink"][0] = "x"; }, "pieces[2].ink[0]"},
        {"a page past any", [](json& j) { j["pieces"][2]["at"]["0"][1] = 1e10; }, "pieces[2].at.0[1]"},
        {"a fraction for a position", [](json& j) { j["pieces"][2]["at"]["0"][2] = 1.5; }, "pieces[2].at.0[2]"},
        {"text for a position", [](json& j) { j["pieces"][2]["at"]["0"][2] = "0"; }, "pieces[2].at.0[2]"},
        {"a hit-mask offset of -1", [](json& j) { j["pieces"][2]["mask"][3] = -1; }, "pieces[2].mask[3]"},
        {"a huge hit mask", [](json& j) { j["pieces"][2]["mask"][0] = 1 << 20; }, "pieces[2].mask[0]"},
        {"short ink", [](json& j) { j["pieces"][2]["ink"].erase(3); }, "pieces[2].ink"},
        {"a short mask", [](json& j) { j["pieces"][2]["mask"].erase(3); }, "pieces[2].mask"},
        {"a short place", [](json& j) { j["pieces"][2]["at"]["0"].erase(5); }, "pieces[2].at.0"},
        {"a place not a list", [](json& j) { j["pieces"][2]["at"]["0"] = 7; }, "pieces[2].at.0"},
        {"a scale that is not one", [](json& j) { j["pieces"][2]["at"]["x"] = j["pieces"][2]["at"]["0"]; },
         "pieces[2].at.x"},
        {"../ in a page's file", [](json& j) { j["pieces"][2]["at"]["0"][0] = "../desktop/scene.svg"; },
         "pieces[2].at.0[0]"},
        {"a page's file from the root", [](json& j) { j["pieces"][2]["at"]["0"][0] = "/etc/passwd"; },
         "pieces[2].at.0[0]"},
        {"an id that is not text", [](json& j) { j["pieces"][1]["id"] = 1; }, "pieces[1].id"},
        {"a piece not an object", [](json& j) { j["pieces"][1] = json::array(); }, "pieces[1]"},
        {"pieces not a list", [](json& j) { j["pieces"] = json::object(); }, "pieces"},
        {"no drawer", [](json& j) { j.erase("drawer"); }, "drawer: is missing"},
        {"a bucket too large", [](json& j) { j["buckets"][0] = 99; }, "buckets[0]"},
        {"the drawing's hash not text", [](json& j) { j["svg"] = 5; }, "svg"},
    };
    const std::string where = "baked art " + baked.index().string() + ": ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json j = json::parse(good);
        c.damage(j);
        baked.write(baked.index(), j.dump());
        lk::ArtLibrary art{std::make_shared<lk::AssetFolder>(LK_FIXTURE_DIR, baked.dir.string())};
        try {
            art.file("desktop/scene.svg");
            ADD_FAILURE() << "read without an error";
        } catch (const lk::ArtError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(where + c.field), std::string::npos) << msg;
            EXPECT_EQ(msg.find("json.exception"), std::string::npos) << msg;
        }
    }
    for (const char* bytes : {"[1, 2", "[]", "\"text\""}) {
        baked.write(baked.index(), bytes);
        const std::string msg = useEveryPiece(baked.dir);
        EXPECT_NE(msg.find(where), std::string::npos) << msg;
        EXPECT_EQ(msg.find("json.exception"), std::string::npos) << msg;
    }
}

// What the index says of a page or of the hit masks is checked against them
// once they are read: a rectangle outside its page, a hit mask past the
// masks' end.
TEST(BakedArt, APlaceOutsideItsPageOrMasksIsAnErrorWhenTheyAreRead) {
    if (std::string(LK_FIXTURE_BAKED).empty()) GTEST_SKIP() << "this build bakes no art";
    BakedCopy baked("places");
    const std::string good = baked.read(baked.index());
    struct Case {
        const char* what;
        std::function<void(json&)> damage;
        const char* says;
    } cases[] = {
        {"a piece past its page's edge", [](json& j) { j["pieces"][2]["at"]["0"][2] = 16000; },
         "pieces[2].at.0: lies outside its page"},
        {"a piece on a page that is not there", [](json& j) { j["pieces"][2]["at"]["0"][1] = 7; },
         "scene.svg.b0.7.png"},
        {"a hit mask past the masks' end", [](json& j) { j["pieces"][2]["mask"][3] = 100000000; },
         "needs 100029684"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json j = json::parse(good);
        c.damage(j);
        baked.write(baked.index(), j.dump());
        const std::string msg = useEveryPiece(baked.dir);
        EXPECT_NE(msg.find("desktop/scene.svg: baked art"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    }
}

// A damaged page or hit-mask file costs no more memory than its bytes can
// hold before its error: a 4 KB page claiming a huge picture, a mask file
// claiming 2 GB.
TEST(BakedArt, ADamagedPageOrMaskFileIsFoundOutBeforeRoomIsMadeForIt) {
    std::string png;
    {
        std::vector<std::uint32_t> px(16 * 16, 0xff336699u);
        png = lk::encodePng(16, 16, px.data());
    }
    auto claiming = [&png](std::uint32_t w, std::uint32_t h) {
        std::string p = png;  // the header's size (its checksum is not read)
        for (int i = 0; i < 4; ++i) {
            p[16 + size_t(i)] = char(w >> (24 - 8 * i));
            p[20 + size_t(i)] = char(h >> (24 - 8 * i));
        }
        return p + std::string(4096, '\0');
    };
    for (auto [w, h] : {std::pair{8000u, 8000u}, {16384u, 16384u}, {16384u, 4096u}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string bytes = claiming(w, h);
        EXPECT_EQ(lkt::statusWith128MiBMore([&] {
                      int gw = 0, gh = 0;
                      std::vector<std::uint32_t> got;
                      try {
                          lk::decodePng(bytes, gw, gh, got);
                      } catch (const std::runtime_error&) {
                          return true;
                      }
                      return false;
                  }),
                  0);
    }

    if (std::string(LK_FIXTURE_BAKED).empty()) GTEST_SKIP() << "this build bakes no art";
    BakedCopy baked("masks");
    const fs::path masks = baked.dir / "desktop" / "scene.svg.mask";
    std::string m = baked.read(masks);
    for (int i = 0; i < 8; ++i) m[size_t(i)] = char((std::uint64_t(1) << 31) >> (8 * i));
    baked.write(masks, m);
    std::string msg;
    EXPECT_EQ(lkt::statusWith128MiBMore([&] {
                  msg = useEveryPiece(baked.dir);
                  return msg.find("scene.svg.mask: the hit masks' length is damaged") != std::string::npos;
              }),
              0);
    msg = useEveryPiece(baked.dir);
    EXPECT_NE(msg.find("scene.svg.mask: the hit masks' length is damaged"), std::string::npos) << msg;
}

}  // namespace
