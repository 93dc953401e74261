// The pixels the desktop keeps between runs: named by the program's version
// and by what a piece draws, so changed art is never shown from an old
// raster; held under a cap, the least recently used dropped first. And where
// the pieces of the first screens lie, kept beside them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/regular_file.hpp"
#include "engine_fixture.hpp"
#include "memory_cap.hpp"
#include "platform/common/ink_cache.hpp"
#include "platform/common/kept_picture.hpp"
#include "platform/sdl/render.hpp"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    explicit Folder(const std::string& what) {
        path = fs::temp_directory_path() / ("lk-raster-" + what + "-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
};

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> v;
    for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// A stage filled with one colour.
void writeScene(const fs::path& assets, const char* fill) {
    write(assets / "scene.svg", std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 480">)") +
                                    R"(<rect x="0" y="0" width="800" height="480" fill=")" + fill + R"("/></svg>)");
}

// Draws the scene once at a quarter size through a renderer that keeps its
// pixels in `cache`; returns the colour in the middle. `beforeDraw` runs on
// the renderer just before the frame, `afterDraw` just after it.
using RendererStep = std::function<void(lk::Renderer&, const lk::Engine&)>;
std::uint32_t drawOnce(const fs::path& assets, const fs::path& cache, bool sideBySide = false,
                       lk::Renderer::KeptPictures readAhead = {}, const RendererStep& beforeDraw = {},
                       const RendererStep& afterDraw = {}) {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 200, 120, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sr = SDL_CreateSoftwareRenderer(target);
    std::uint32_t rgb = 0;
    {
        lk::ArtLibrary art{lk::assetFolder(assets.string())};
        lkt::FakeAudio audio;
        lk::Engine e{art, audio};
        e.defineScreen({1, "s", "scene.svg", {}});
        e.showScreen("s");
        lk::Renderer r(sr);
        r.setDiskCache(cache.string(), {"assets/scene.svg"});
        r.adoptKept(std::move(readAhead));
        if (sideBySide) {
            r.startWorker();
            r.prepareShown(e, 0.25);
            while (r.workerBusy()) SDL_Delay(1);  // drawn there, not here
        }
        if (beforeDraw) beforeDraw(r, e);
        r.draw(e, 0.25, 0, 0);
        if (afterDraw) afterDraw(r, e);
        r.stopWorker();
        SDL_RenderPresent(sr);
        SDL_Rect mid{100, 60, 1, 1};
        SDL_RenderReadPixels(sr, &mid, SDL_PIXELFORMAT_ARGB8888, &rgb, 4);
    }
    SDL_DestroyRenderer(sr);
    SDL_FreeSurface(target);
    return rgb & 0xffffff;
}

// The scene in its first colour drawn once, keeping its pixels in `cache`:
// the files kept.
std::vector<std::string> keptAfterOneDraw(const Folder& assets, const Folder& cache, bool sideBySide = false) {
    writeScene(assets.path, "#c8643c");
    EXPECT_EQ(drawOnce(assets.path, cache.path, sideBySide), 0xc8643cu);
    return filesIn(cache.path);
}

TEST(RasterCache, ChangedArtIsDrawnAfreshAndAReadCountsAsAUse) {
    LK_NEEDS_RUNTIME_SVG();
    Folder assets("assets"), cache("cache");
    std::vector<std::string> first = keptAfterOneDraw(assets, cache);
    ASSERT_FALSE(first.empty());
    for (auto& f : first) EXPECT_EQ(f.rfind(std::string(LK_VERSION) + "-", 0), 0u) << f;

    // Drawn again from the cache: the files are marked as just used.
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    for (auto& f : first) fs::last_write_time(cache.path / f, old);
    EXPECT_EQ(drawOnce(assets.path, cache.path), 0xc8643cu);
    EXPECT_EQ(filesIn(cache.path), first);
    for (auto& f : first) EXPECT_GT(fs::last_write_time(cache.path / f), old + std::chrono::hours(24)) << f;

    // The same file name with another drawing in it: never the old pixels.
    writeScene(assets.path, "#3f7f7a");
    EXPECT_EQ(drawOnce(assets.path, cache.path), 0x3f7f7au);
}

TEST(RasterCache, PicturesDrawnOnTheWorkersAreKeptToo) {
    LK_NEEDS_RUNTIME_SVG();
    Folder assets("assets-w"), cache("cache-w");
    std::vector<std::string> kept = keptAfterOneDraw(assets, cache, true);
    ASSERT_EQ(kept.size(), 1u);
    // The next start reads them rather than drawing them again.
    EXPECT_EQ(drawOnce(assets.path, cache.path, true), 0xc8643cu);
    EXPECT_EQ(filesIn(cache.path), kept);
}

// Start-up reads the cache for the first screens beside the opening window:
// what it read is drawn without the disk (or librsvg) being asked again, and
// files that are not a piece of those screens are left (one that is, but is
// cut short, is not used).
TEST(RasterCache, PicturesReadAheadAreDrawnFromMemoryAndStrangersAreLeft) {
    LK_NEEDS_RUNTIME_SVG();
    Folder assets("assets-a"), cache("cache-a");
    std::vector<std::string> kept = keptAfterOneDraw(assets, cache);
    ASSERT_EQ(kept.size(), 1u);
    const std::string other = std::string(LK_VERSION) + "-0123456789abcdef-3.px";
    write(cache.path / other, "not pixels");
    std::string piece = kept[0].substr(0, kept[0].rfind('-'));
    write(cache.path / (piece + "-9.px"), "cut");  // a wanted piece, at another scale, cut short

    lk::ArtLibrary art{lk::assetFolder(assets.path.string())};
    lk::Renderer::KeptPictures ahead = lk::Renderer::readKept(cache.path.string(), {&art.file("scene.svg")});
    ASSERT_EQ(ahead.size(), 1u);
    // Gone from the disk now: had the frame not used what was read ahead, it
    // would have drawn the piece again and kept it once more.
    for (auto& f : filesIn(cache.path)) fs::remove(cache.path / f);
    EXPECT_EQ(drawOnce(assets.path, cache.path, false, std::move(ahead)), 0xc8643cu);
    EXPECT_TRUE(filesIn(cache.path).empty());
    EXPECT_TRUE(lk::Renderer::readKept((cache.path / "none").string(), {&art.file("scene.svg")}).empty());
}

// What was read ahead and is then asked for ahead of need (the intro while
// the menu shows) goes up between frames, as the workers' pictures do: the
// frame that first draws it finds the texture made.
TEST(RasterCache, PicturesReadAheadAndAskedForAheadGoUpBetweenFrames) {
    LK_NEEDS_RUNTIME_SVG();
    Folder assets("assets-u"), cache("cache-u");
    ASSERT_EQ(keptAfterOneDraw(assets, cache).size(), 1u);
    lk::ArtLibrary art{lk::assetFolder(assets.path.string())};
    lk::Renderer::KeptPictures ahead = lk::Renderer::readKept(cache.path.string(), {&art.file("scene.svg")});
    ASSERT_EQ(ahead.size(), 1u);
    size_t made = 0;
    auto between = [&](lk::Renderer& r, const lk::Engine& e) {
        r.startWorker();
        r.prepare(e.screenArt()->root(), 0.25);
        EXPECT_EQ(r.textureBytes(), 0u);
        r.pump(1.0);
        made = r.textureBytes();
        EXPECT_GT(made, 0u) << "uploaded between frames";
    };
    auto drawn = [&](lk::Renderer& r, const lk::Engine&) {
        EXPECT_EQ(r.textureBytes(), made) << "the frame made nothing more";
    };
    EXPECT_EQ(drawOnce(assets.path, cache.path, false, std::move(ahead), between, drawn), 0xc8643cu);
}

// Where each piece of the scene lies, measured by a library that keeps them
// in `cache` (written back when `save`); the pieces found already measured
// when the file was opened are counted in `recalled`.
std::vector<lk::Rect> inksOnce(const fs::path& assets, const fs::path& cache, size_t& recalled, bool save = true) {
    lk::DiskInkStore store(cache.string());
    lk::ArtLibrary art{lk::assetFolder(assets.string())};
    art.setInkStore(&store, {"scene.svg"});
    const lk::ArtFile& f = art.file("scene.svg");
    std::vector<lk::Rect> inks;
    recalled = 0;
    for (auto& p : f.pieces()) recalled += p->measuredInk();
    for (auto& p : f.pieces()) inks.push_back(p->ink());
    if (save) art.saveInks();
    return inks;
}

bool sameRects(const std::vector<lk::Rect>& a, const std::vector<lk::Rect>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w || a[i].h != b[i].h) return false;
    return true;
}

TEST(RasterCache, WhereThePiecesLieIsKeptExactlyAndAnEntryThatDoesNotFitIsIgnored) {
    LK_NEEDS_RUNTIME_SVG();
    Folder assets("assets-i"), cache("cache-i");
    write(assets.path / "scene.svg",
          R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 480">)"
          R"(<rect x="10.25" y="20" width="300" height="100" fill="#c8643c" stroke="#3b2a20" stroke-width="2"/>)"
          R"(<g id="lamp"><circle cx="600.3" cy="200" r="33.3" fill="#e8c070"/></g></svg>)");
    size_t recalled = 0;
    const std::vector<lk::Rect> measured = inksOnce(assets.path, cache.path, recalled);
    EXPECT_EQ(recalled, 0u);
    ASSERT_GE(measured.size(), 2u);
    std::vector<std::string> kept;
    for (auto& f : filesIn(cache.path))
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".ink") == 0) kept.push_back(f);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind(std::string(LK_VERSION) + "-", 0), 0u) << kept[0];

    // The next start finds every piece measured, to the last bit.
    EXPECT_TRUE(sameRects(inksOnce(assets.path, cache.path, recalled), measured));
    EXPECT_EQ(recalled, measured.size());

    // An entry that does not fit the file is not used, not even in part:
    // the pieces are measured again, the same.
    std::string good;
    {
        std::ifstream in(cache.path / kept[0], std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t firstLine = good.find('\n') + 1;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another number of pieces", "ink 99" + good.substr(good.find('\n'))},
        {"a piece of another name", good.substr(0, good.rfind(' ') + 1) + "elsewhere\n"},
        {"a piece past the last", good.substr(0, firstLine) + "99 0x0p+0 0x0p+0 0x1p+0 0x1p+0 x\n"},
        {"not a number", good.substr(0, firstLine) + "0 nan 0x0p+0 0x1p+0 0x1p+0 " + "x\n"},
        {"a negative size", good.substr(0, firstLine) + "0 0x0p+0 0x0p+0 -0x1p+0 0x1p+0 x\n"},
        {"cut short", good.substr(0, good.size() - 5)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        write(cache.path / kept[0], c.bytes);
        EXPECT_TRUE(sameRects(inksOnce(assets.path, cache.path, recalled, false), measured)) << c.what;
        EXPECT_EQ(recalled, 0u) << c.what;
    }

    // A changed drawing has an entry of its own.
    write(cache.path / kept[0], good);
    write(assets.path / "scene.svg",
          R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 480">)"
          R"(<rect x="50" y="20" width="300" height="100" fill="#c8643c"/></svg>)");
    inksOnce(assets.path, cache.path, recalled);
    EXPECT_EQ(recalled, 0u);
}

TEST(RasterCache, PastItsCapTheLeastRecentlyUsedGoFirst) {
    Folder cache("cap");
    const std::string v = std::string(LK_VERSION) + "-";
    auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(100);
    for (int i = 1; i <= 5; ++i) {
        fs::path p = cache.path / (v + "000000000000000" + std::to_string(i) + "-0.px");
        write(p, std::string(1000, 'x'));
        fs::last_write_time(p, t0 + std::chrono::hours(i));  // 1 is the least recently used
    }
    write(cache.path / "0.1-0000000000000009-0.px", "an older program's");
    write(cache.path / "0.1-0000000000000009-25407.ink", "an older program's");
    write(cache.path / (v + "0000000000000008-0.px.tmp"), "a write cut short");
    write(cache.path / "notes.txt", "not the cache's");

    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sr = SDL_CreateSoftwareRenderer(target);
    {
        lk::Renderer r(sr);
        r.setDiskCache(cache.path.string(), {}, 3000);
    }
    SDL_DestroyRenderer(sr);
    SDL_FreeSurface(target);
    EXPECT_EQ(filesIn(cache.path), (std::vector<std::string>{v + "0000000000000004-0.px", v + "0000000000000005-0.px",
                                                             "notes.txt"}));
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `job` on a thread of its own and says whether it ended by itself
// within a minute (far beyond its need). One that still waits on the pipe
// (FIFO) at `fifo` for a partner is given one, so that it ends either way.
bool endsWithoutAPartner(const fs::path& fifo, bool jobReads, const std::function<void()>& job) {
    std::future<void> done = std::async(std::launch::async, job);
    if (done.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return true;
    int fd = ::open(fifo.c_str(), (jobReads ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
    done.wait();
    if (fd >= 0) ::close(fd);
    return false;
}

// Nothing found at the name a cache file is written under first is written
// through or waited for: a link (to nowhere, or to a file of the user's), a
// pipe. The file itself is written, whole.
TEST(RasterCache, NothingPlantedAtATemporaryNameIsWrittenThroughOrWaitedFor) {
    Folder dir("planted");
    const fs::path file = dir.path / "kept.px", tmp = dir.path / "kept.px.tmp";
    const fs::path victim = dir.path / "victim.txt", nowhere = dir.path / "nowhere.txt";
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to nowhere", [&] { fs::create_symlink(nowhere, tmp); }},
        {"a link to a file", [&] { fs::create_symlink(victim, tmp); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(tmp.c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& f : filesIn(dir.path)) fs::remove(dir.path / f);
        write(victim, "the user's own");
        c.plant();
        bool wrote = false;
        EXPECT_TRUE(endsWithoutAPartner(tmp, false, [&] { wrote = lk::writeFileWhole(file, {"new ", "pixels"}); }));
        EXPECT_TRUE(wrote);
        EXPECT_EQ(readAll(file), "new pixels");
        EXPECT_EQ(readAll(victim), "the user's own");
        EXPECT_FALSE(fs::exists(nowhere));
        for (auto& f : filesIn(dir.path))  // no temporary file of its own is left behind
            EXPECT_TRUE(f == "kept.px" || f == "kept.px.tmp" || f == "victim.txt") << f;
    }

    // The same through the two caches that write that way.
    lk::DiskInkStore inks(dir.path.string());
    const fs::path ink = dir.path / (std::string(LK_VERSION) + "-k.ink");
    fs::create_symlink(victim, ink.string() + ".tmp");
    inks.save("k", "where pieces lie");
    EXPECT_EQ(readAll(ink), "where pieces lie");
    EXPECT_EQ(readAll(victim), "the user's own");
    const std::vector<std::uint32_t> px(6, 0xff102030u);
    fs::create_symlink(victim, dir.path / "p.px.tmp");
    EXPECT_TRUE(lk::writeKeptPicture((dir.path / "p.px").string(), px, 3, 2, 1));
    EXPECT_EQ(readAll(victim), "the user's own");
}

TEST(RasterCache, ALinkPlantedWhileTheGameDrawsLeavesItsTargetAlone) {
    LK_NEEDS_RUNTIME_SVG();
    Folder assets("assets-l"), cache("cache-l");
    std::vector<std::string> kept = keptAfterOneDraw(assets, cache);
    ASSERT_EQ(kept.size(), 1u);
    const fs::path victim = cache.path / "victim.txt";
    write(victim, "the user's own");
    fs::remove(cache.path / kept[0]);
    fs::create_symlink(victim, cache.path / (kept[0] + ".tmp"));
    EXPECT_EQ(drawOnce(assets.path, cache.path), 0xc8643cu);
    EXPECT_EQ(readAll(victim), "the user's own");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache.path / kept[0])));
}

// A kept picture is used only when it is the picture the piece needs, sound;
// anything else at its name is passed over (never waited for), removed, and
// the piece drawn afresh and kept again.
TEST(RasterCache, AKeptPictureThatIsNotSoundIsDrawnAfreshAndReplaced) {
    LK_NEEDS_RUNTIME_SVG();
    Folder assets("assets-d"), cache("cache-d");
    std::vector<std::string> kept = keptAfterOneDraw(assets, cache);
    ASSERT_EQ(kept.size(), 1u);
    const fs::path file = cache.path / kept[0];
    const std::string good = readAll(file);
    ASSERT_GT(good.size(), lk::kKeptPictureHeaderBytes);
    auto with32 = [&good](size_t at, std::uint32_t v) {
        std::string b = good;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    std::uint32_t w = 0, h = 0;
    std::memcpy(&w, &good[4], 4);
    std::memcpy(&h, &good[8], 4);
    std::string swapped = with32(4, h);
    std::memcpy(&swapped[8], &w, 4);
    std::string damaged = good;
    damaged[good.size() / 2] = char(damaged[good.size() / 2] ^ 0x40);
    std::string tiny = with32(4, 1).substr(0, lk::kKeptPictureHeaderBytes + 4);
    std::memcpy(&tiny[8], "\1\0\0\0", 4);
    std::string huge = with32(4, 16383).substr(0, 64);
    std::memcpy(&huge[8], &huge[4], 4);
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"sizes swapped", [&] { write(file, swapped); }},
        {"another pad", [&] { write(file, with32(12, 2)); }},
        {"1x1", [&] { write(file, tiny); }},
        {"damaged pixels", [&] { write(file, damaged); }},
        {"cut short", [&] { write(file, good.substr(0, good.size() - 4)); }},
        {"too long", [&] { write(file, good + "more"); }},
        {"an older header", [&] { write(file, good.substr(4)); }},
        {"16383 x 16383", [&] { write(file, huge); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
        {"a folder", [&] { fs::create_directory(file); }},
    };
    lk::ArtLibrary art{lk::assetFolder(assets.path.string())};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        c.plant();
        lk::Renderer::KeptPictures ahead;
        EXPECT_TRUE(endsWithoutAPartner(file, true, [&] {
            ahead = lk::Renderer::readKept(cache.path.string(), {&art.file("scene.svg")});
        }));
        EXPECT_TRUE(ahead.empty());
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        // Drawn again from the art, and kept sound for the next start.
        c.plant();
        if (fs::is_fifo(file)) fs::remove(file);  // else the frame's own read would wait for it on main
        EXPECT_EQ(drawOnce(assets.path, cache.path), 0xc8643cu);
        EXPECT_EQ(readAll(file), good);
    }
}

// What a kept picture's header claims costs nothing before it is checked:
// the file is read only as far as the piece's picture reaches.
TEST(RasterCache, AHugeClaimedSizeIsNotAllocated) {
    LK_NEEDS_RUNTIME_SVG();
    Folder assets("assets-h"), cache("cache-h");
    std::vector<std::uint32_t> claim = {0x78704b4cu /* the mark */, 16383, 16383, 1, 0};
    std::vector<std::string> kept = keptAfterOneDraw(assets, cache);
    ASSERT_EQ(kept.size(), 1u);
    for (std::size_t off : {std::size_t(0), std::size_t(4)}) {  // today's header, and one without the mark
        write(cache.path / kept[0], std::string(reinterpret_cast<const char*>(claim.data()) + off, 20 - off) + "px");
        lk::ArtLibrary art{lk::assetFolder(assets.path.string())};
        const lk::ArtFile& f = art.file("scene.svg");
        for (auto& p : f.pieces()) p->ink();
        EXPECT_EQ(lkt::statusWith128MiBMore(
                      [&] { return lk::Renderer::readKept(cache.path.string(), {&f}).empty(); }),
                  0);
    }
}

}  // namespace
