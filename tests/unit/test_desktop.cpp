// The desktop window's side of things: where a click lands on the stage, the
// keyboard standing in for the accelerometer, sensor axes, and a real window
// renderer drawing a small scene into its letterbox.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "engine/raster.hpp"
#include "engine_fixture.hpp"
#include "platform/sdl/picture_survey.hpp"
#include "platform/sdl/render.hpp"
#include "platform/sdl/sdl_input.hpp"

namespace {

using lk::Accel;
using lk::KeyboardTilt;
using lk::Letterbox;

TEST(Letterbox, WindowPointsLandOnTheStageUnderEveryFit) {
    struct Case {
        const char* what;
        int winW, winH, outW, outH;
        double wx, wy;  // window coordinates
        double sx, sy;  // expected stage units
        double scale, offX, offY;
    };
    const Case cases[] = {
        {"exact fit, centre", 800, 480, 800, 480, 400, 240, 400, 240, 1, 0, 0},
        {"exact fit, far corner", 800, 480, 800, 480, 800, 480, 800, 480, 1, 0, 0},
        {"wide window, left bar edge", 1000, 480, 1000, 480, 100, 0, 0, 0, 1, 100, 0},
        {"wide window, in the left bar", 1000, 480, 1000, 480, 50, 240, -50, 240, 1, 100, 0},
        {"tall window, top bar edge", 800, 800, 800, 800, 400, 160, 400, 0, 1, 0, 160},
        {"tall window, middle", 800, 800, 800, 800, 400, 400, 400, 240, 1, 0, 160},
        {"scaled up, bars above and below", 1200, 800, 1200, 800, 600, 40, 400, 0, 1.5, 0, 40},
        {"scaled down", 400, 240, 400, 240, 100, 60, 200, 120, 0.5, 0, 0},
        {"high-DPI, exact fit", 800, 480, 1600, 960, 400, 240, 400, 240, 2, 0, 0},
        {"high-DPI, wide window", 1000, 480, 2000, 960, 100, 120, 0, 120, 2, 200, 0},
        {"high-DPI, tall window", 800, 800, 1600, 1600, 200, 400, 200, 240, 2, 0, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Letterbox lb = Letterbox::fit(c.winW, c.winH, c.outW, c.outH);
        EXPECT_DOUBLE_EQ(lb.scale, c.scale);
        EXPECT_DOUBLE_EQ(lb.offX, c.offX);
        EXPECT_DOUBLE_EQ(lb.offY, c.offY);
        lk::Pt p = lb.fromWindow(c.wx, c.wy);
        EXPECT_NEAR(p.x, c.sx, 1e-9);
        EXPECT_NEAR(p.y, c.sy, 1e-9);
        // A touch at the same place, given as a fraction of the window, lands alike.
        lk::Pt t = lb.fromNormalized(c.wx / c.winW, c.wy / c.winH);
        EXPECT_NEAR(t.x, c.sx, 1e-9);
        EXPECT_NEAR(t.y, c.sy, 1e-9);
    }
    EXPECT_FALSE(Letterbox::onStage(Letterbox::fit(1000, 480, 1000, 480).fromWindow(50, 240)));
}

// The strip kept along the bottom for the banner and the key hint: the stage
// fits above it, and a press in the strip is off the stage.
TEST(Letterbox, AStripKeptAlongTheBottomHoldsNoStage) {
    Letterbox lb = Letterbox::fit(984, 590, 984, 590, 77);  // banner 50 + hint 27
    EXPECT_DOUBLE_EQ(lb.scale, 513.0 / 480);
    EXPECT_DOUBLE_EQ(lb.offY, 0);
    EXPECT_DOUBLE_EQ(lb.offX, (984 - 800 * lb.scale) / 2);
    EXPECT_NEAR(lb.fromWindow(492, 512.9).y, 480, 0.1);
    EXPECT_FALSE(Letterbox::onStage(lb.fromWindow(492, 520)));
    // A wide window has room to spare: the stage centres in what is above the strip.
    Letterbox wide = Letterbox::fit(1600, 600, 1600, 600, 60);
    EXPECT_DOUBLE_EQ(wide.scale, 540.0 / 480);
    EXPECT_DOUBLE_EQ(wide.offY, 0);
    // The strip never takes more than half the window.
    EXPECT_DOUBLE_EQ(Letterbox::fit(800, 480, 800, 480, 400).scale, 0.5);
    // A tall window: the stage sits on the strip, the black all above it.
    Letterbox tall = Letterbox::fit(1024, 768, 1024, 768, 50);
    EXPECT_DOUBLE_EQ(tall.scale, 1.28);
    EXPECT_NEAR(tall.offY + 480 * tall.scale, 768 - 50, 1e-9);
    EXPECT_NEAR(tall.fromWindow(512, 717.9).y, 480, 0.1);
}

// The desktop keeps the strip only while the stage is still drawn at a pixel
// a unit or more: smaller, the banner lies over the stage as on a phone.
TEST(Letterbox, TheStripNeverShrinksTheStageBelowItsOwnSize) {
    struct Case {
        int w, h, outW, outH, strip;
        double scale;
    } cases[] = {
        {800, 480, 800, 480, 77, 1.0},          // the issue's window: whole stage, banner over it
        {800, 500, 800, 500, 50, 1.0},          // still too small for the strip
        {800, 530, 800, 530, 50, 1.0},          // just room for both
        {1024, 768, 1024, 768, 77, 1.28},       // room to spare: the strip is kept
        {700, 420, 700, 420, 50, 700.0 / 800},  // smaller than the stage anyway: fits the window
        {800, 480, 1600, 960, 100, 860.0 / 480},  // high-DPI: still two pixels a unit or near
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " strip " << c.strip);
        Letterbox lb = Letterbox::readable(c.w, c.h, c.outW, c.outH, c.strip);
        EXPECT_DOUBLE_EQ(lb.scale, c.scale);
        Letterbox kept = Letterbox::fit(c.w, c.h, c.outW, c.outH, c.strip);
        if (lb.scale == kept.scale) {
            EXPECT_DOUBLE_EQ(lb.offY, kept.offY);
        }
    }
}

// Which tiles of a picture hold ink, a texel of filtering reach included,
// whether it is smooth enough to be sampled nearest, and where it is opaque.
TEST(PictureSurvey, InkedTilesReachOneTexelPastTheirEdgesAndSmoothPicturesAreKnown) {
    constexpr int W = 512, H = 256, S = lk::PictureSurvey::kSide;  // 16 x 8 tiles
    using Px = std::vector<std::uint32_t>;
    auto clear = [] { return Px(size_t(W) * H, 0); };
    auto dot = [](Px px, int x, int y) {
        px[size_t(y) * W + x] = 0x10ffffffu;  // barely there still counts
        return px;
    };
    struct Case {
        const char* what;
        Px px;
        int pad;
        bool surveyed;
        std::vector<std::pair<int, int>> inked;  // when drawn apart
        bool apart, smooth;
        std::array<int, 4> opaque{};  // the largest opaque rectangle: x0, y0, x1, y1
    };
    Px gradient(size_t(W) * H), lined, framed(size_t(W) * H, 0xff3b2a20u);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) gradient[size_t(y) * W + x] = 0xff000000u | (std::uint32_t(x / 2) << 8);
    lined = gradient;
    for (int y = 0; y < H; ++y) lined[size_t(y) * W + 300] = 0xff3b2a20u;  // a 1-texel outline inside
    for (int x = 0; x < W; ++x) framed[x] = framed[size_t(H - 1) * W + x] = 0;  // clear padding round a flat fill
    for (int y = 0; y < H; ++y) framed[size_t(y) * W] = framed[size_t(y) * W + W - 1] = 0;
    Px faint = gradient, doors(size_t(W) * H, 0x403b2a20u);  // the doors on a faint wall
    for (auto& v : faint) v = (v & 0xffffffu) | 0x80000000u;
    // A door in the middle and a narrower, taller one beside it: the larger wins.
    for (int y = 40; y < 220; ++y)
        for (int x = 100; x < 400; ++x) doors[size_t(y) * W + x] = 0xff9a6a3fu;
    for (int y = 0; y < H; ++y)
        for (int x = 420; x < 500; ++x) doors[size_t(y) * W + x] = 0xff9a6a3fu;
    const Case cases[] = {
        {"nothing at all", clear(), 1, true, {}, true, true},
        {"a texel inside a tile", dot(clear(), 100, 100), 1, true, {{3, 3}}, true, false},
        {"a texel starting a tile inks the three before it too", dot(clear(), 2 * S, 2 * S), 1, true,
         {{1, 1}, {2, 1}, {1, 2}, {2, 2}}, true, false},
        {"a texel ending a tile inks the next ones", dot(clear(), S - 1, 3 * S - 1), 1, true,
         {{0, 2}, {1, 2}, {0, 3}, {1, 3}}, true, false},
        {"a smooth gradient, ink everywhere", gradient, 0, true, {}, false, true, {0, 0, W, H}},
        {"the same half transparent", faint, 0, true, {}, false, true},
        {"the same with a hard line inside", lined, 0, true, {}, false, false, {0, 0, W, H}},
        {"a flat fill whose only edge is its frame", framed, 1, true, {}, false, true, {1, 1, W - 1, H - 1}},
        {"two opaque doors", doors, 0, true, {}, false, false, {100, 40, 400, 220}},
        {"too small to matter", Px(200 * 200, 0), 1, false, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int w = c.px.size() == size_t(W) * H ? W : 200, h = c.px.size() == size_t(W) * H ? H : 200;
        auto s = lk::surveyPicture(c.px.data(), w, h, c.pad);
        ASSERT_EQ(s != nullptr, c.surveyed);
        if (!s) continue;
        EXPECT_EQ(s->smooth, c.smooth);
        EXPECT_EQ((std::array<int, 4>{s->ox0, s->oy0, s->ox1, s->oy1}), c.opaque);
        ASSERT_EQ(s->apart(), c.apart);
        if (!s->apart()) continue;
        std::vector<std::pair<int, int>> got;
        for (int row = 0; row < s->rows; ++row)
            for (int col = 0; col < s->cols; ++col)
                if (s->at(col, row)) got.push_back({col, row});
        EXPECT_EQ(got, c.inked);
    }
}

TEST(KeyboardTilt, ArrowsEaseInToTheLimitAndBackOnRelease) {
    KeyboardTilt k;
    Accel rest = k.read(0.025);
    EXPECT_EQ(rest.x, 0);
    EXPECT_EQ(rest.y, KeyboardTilt::kInHand);
    EXPECT_EQ(rest.z, 1);

    k.set(KeyboardTilt::Right, true);
    double first = k.read(0.025).x;
    // Easing in: the first step is gentler than a straight ramp would be.
    EXPECT_LT(first, 0);
    EXPECT_GT(first, -KeyboardTilt::kMaxTilt * 0.025 / KeyboardTilt::kEaseSeconds);
    double prev = first;
    for (int i = 0; i < 10; ++i) {  // up to 0.275 s: still on its way, never backwards
        double x = k.read(0.025).x;
        EXPECT_LE(x, prev);
        prev = x;
    }
    EXPECT_GT(prev, -KeyboardTilt::kMaxTilt);
    EXPECT_NEAR(k.read(0.025).x, -KeyboardTilt::kMaxTilt, 1e-9);  // 0.3 s: full tilt
    EXPECT_DOUBLE_EQ(k.read(5).x, -KeyboardTilt::kMaxTilt);      // and no further, however long

    k.set(KeyboardTilt::Right, false);
    double back = k.read(0.15).x;
    EXPECT_GT(back, -KeyboardTilt::kMaxTilt);
    EXPECT_LT(back, 0);
    EXPECT_EQ(k.read(0.2).x, 0);
}

TEST(KeyboardTilt, EachArrowTiltsItsOwnAxisAndOppositesCancel) {
    struct Case {
        KeyboardTilt::Key key;
        double x, y;
    };
    const double m = KeyboardTilt::kMaxTilt;
    // As a phone reads it: the lowered edge reads negative, so things roll that way.
    const Case cases[] = {{KeyboardTilt::Right, -m, 0}, {KeyboardTilt::Left, m, 0},
                          {KeyboardTilt::Up, 0, -m}, {KeyboardTilt::Down, 0, m}};
    for (const Case& c : cases) {
        KeyboardTilt k;
        k.set(c.key, true);
        Accel a = k.read(1);
        EXPECT_DOUBLE_EQ(a.x, c.x) << c.key;
        EXPECT_DOUBLE_EQ(a.y, c.y + KeyboardTilt::kInHand) << c.key;
        EXPECT_EQ(a.z, 1) << c.key;
    }
    KeyboardTilt both;
    both.set(KeyboardTilt::Left, true);
    both.set(KeyboardTilt::Right, true);
    EXPECT_EQ(both.read(1).x, 0);
}

TEST(KeyboardTilt, FaceDownHoldsAndAShakeIsOneReading) {
    KeyboardTilt k;
    k.set(KeyboardTilt::FaceDown, true);
    EXPECT_EQ(k.read(0.025).z, -1);
    EXPECT_EQ(k.read(2).z, -1);
    k.set(KeyboardTilt::FaceDown, false);
    EXPECT_EQ(k.read(0.025).z, 1);

    k.set(KeyboardTilt::Left, true);
    k.read(1);
    k.shake();
    Accel s = k.read(0.025);
    EXPECT_EQ(s.x, KeyboardTilt::kShake);
    EXPECT_EQ(s.y, KeyboardTilt::kShake);
    EXPECT_EQ(s.z, 1);
    Accel after = k.read(0.025);
    EXPECT_DOUBLE_EQ(after.x, KeyboardTilt::kMaxTilt);  // back to the held tilt
    EXPECT_EQ(after.y, KeyboardTilt::kInHand);
}

// Untouched, the keyboard's device is in the player's hand, not lying flat
// and still (a room that asks for that would pass by itself): flat only once
// laid down, and picked up again by any tilt, turn or shake.
TEST(KeyboardTilt, InTheHandUntilLaidDownFlat) {
    auto roundedFlat = [](Accel a) {  // as the hold-still room reads it: one decimal
        auto r = [](double v) { return std::floor(v * 10 + 0.5) / 10; };
        return std::abs(r(a.x)) < 0.1 && std::abs(r(a.y)) < 0.1 && r(a.z) > 0.9 && r(a.z) < 1.1;
    };
    KeyboardTilt k;
    EXPECT_FALSE(roundedFlat(k.read(5)));
    k.layDown();
    Accel flat = k.read(0.025);
    EXPECT_EQ(flat.x, 0);
    EXPECT_EQ(flat.y, 0);
    EXPECT_EQ(flat.z, 1);
    EXPECT_TRUE(roundedFlat(k.read(5)));
    for (auto pickUp : {+[](KeyboardTilt& t) { t.set(KeyboardTilt::Up, true), t.set(KeyboardTilt::Up, false); },
                        +[](KeyboardTilt& t) { t.set(KeyboardTilt::FaceDown, true), t.set(KeyboardTilt::FaceDown, false); },
                        +[](KeyboardTilt& t) { t.shake(), t.read(0.025); }}) {
        k.layDown();
        pickUp(k);
        EXPECT_FALSE(roundedFlat(k.read(5)));
    }
}

TEST(SensorAxes, DeviceAndControllerReadLikeALandscapePhone) {
    const float g = SDL_STANDARD_GRAVITY;
    const float s = g * 0.5f, c = g * 0.8660254f;  // 30 degrees
    struct Case {
        const char* what;
        bool controller;
        int turns;
        float raw[3];
        double x, y, z;
    };
    const Case cases[] = {
        {"flat, natural", false, 0, {0, 0, g}, 0, 0, 1},
        {"flat, turned left", false, 1, {0, 0, g}, 0, 0, 1},
        {"held upright in landscape, turned left", false, 1, {g, 0, 0}, 0, 1, 0},
        {"held upright in landscape, turned right", false, 3, {-g, 0, 0}, 0, 1, 0},
        // Turned left, the screen's right edge is the device's bottom.
        {"right edge lowered, turned left", false, 1, {0, s, c}, -0.5, 0, 0.8660254},
        {"right edge lowered, turned right", false, 3, {0, -s, c}, -0.5, 0, 0.8660254},
        {"controller flat", true, 0, {0, g, 0}, 0, 0, 1},
        {"controller, right side lowered", true, 0, {-s, c, 0}, -0.5, 0, 0.8660254},
        {"controller, far edge lowered", true, 0, {0, c, s}, 0, -0.5, 0.8660254},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Accel a = k.controller ? lk::controllerReading(k.raw) : lk::phoneReading(k.raw, k.turns);
        EXPECT_NEAR(a.x, k.x, 1e-6);
        EXPECT_NEAR(a.y, k.y, 1e-6);
        EXPECT_NEAR(a.z, k.z, 1e-6);
    }
}

// Events as SDL delivers them on a phone, pushed through SDL's own queue.
TEST(SystemEvents, LifeCycleLowMemoryAndTheBackKeyMapToTheGameActions) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    using lk::SystemAction;
    auto key = [](SDL_Keycode sym, SDL_Scancode code, Uint32 type, Uint8 repeat) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = code;
        e.key.repeat = repeat;
        return e;
    };
    auto plain = [](Uint32 type) {
        SDL_Event e{};
        e.type = type;
        return e;
    };
    struct Case {
        const char* what;
        SDL_Event ev;
        SystemAction want;
    };
    const Case cases[] = {
        {"going to the background", plain(SDL_APP_WILLENTERBACKGROUND), SystemAction::Background},
        {"back in the foreground", plain(SDL_APP_DIDENTERFOREGROUND), SystemAction::Foreground},
        {"low memory", plain(SDL_APP_LOWMEMORY), SystemAction::LowMemory},
        {"the system ends the app", plain(SDL_APP_TERMINATING), SystemAction::Quit},
        {"the window closes", plain(SDL_QUIT), SystemAction::Quit},
        {"Android's back button", key(SDLK_AC_BACK, SDL_SCANCODE_AC_BACK, SDL_KEYDOWN, 0), SystemAction::Back},
        {"Escape", key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, SDL_KEYDOWN, 0), SystemAction::Back},
        {"back held down", key(SDLK_AC_BACK, SDL_SCANCODE_AC_BACK, SDL_KEYDOWN, 1), SystemAction::None},
        {"back let go", key(SDLK_AC_BACK, SDL_SCANCODE_AC_BACK, SDL_KEYUP, 0), SystemAction::None},
        {"another key", key(SDLK_a, SDL_SCANCODE_A, SDL_KEYDOWN, 0), SystemAction::None},
    };
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Event in = c.ev;
        ASSERT_EQ(SDL_PushEvent(&in), 1) << SDL_GetError();
        SDL_Event out{};
        ASSERT_EQ(SDL_PeepEvents(&out, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1) << SDL_GetError();
        EXPECT_EQ(int(lk::systemAction(out)), int(c.want));
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(TextField, BackspaceRemovesOneWholeCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"walnut", "walnu"}, {"ma\xC3\xB1", "ma"}, {"x\xE2\x82\xAC", "x"},
        {"\xF0\x9F\x94\x91", ""}, {"", ""}, {"\x80\x80", ""},
    };
    for (auto [in, out] : cases) {
        std::string s = in;
        lk::eraseLastChar(s);
        EXPECT_EQ(s, out) << in;
    }
}

// A real window on SDL's offscreen driver, drawn through the letterbox.
// A hidden 1000 x 480 window on SDL's offscreen driver, with the small
// desktop scene on its engine.
class DesktopWindow : public ::testing::Test {
protected:
    static constexpr int W = 1000, H = 480;
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        win = SDL_CreateWindow("Latchkey", 0, 0, W, H, SDL_WINDOW_HIDDEN);
        ASSERT_NE(win, nullptr) << SDL_GetError();
        r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(r, nullptr) << SDL_GetError();
        e.defineScreen({1, "desk", "desktop/scene.svg", {}});
        e.showScreen("desk");
    }
    void TearDown() override {
        if (r) SDL_DestroyRenderer(r);
        if (win) SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_Window* win = nullptr;
    SDL_Renderer* r = nullptr;
    lk::ArtLibrary art{lkt::fixtureAssets()};
    lkt::FakeAudio audio;
    lk::Engine e{art, audio};
};

TEST_F(DesktopWindow, DrawsTheStageInsideBlackBars) {
    auto file = std::filesystem::temp_directory_path() / ("lk-desktop-" + std::to_string(getpid()) + ".png");
    {
        lk::Renderer renderer(r);
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(r, &ow, &oh);
        lk::Letterbox lb = lk::Letterbox::fit(1000, 480, ow, oh);
        lk::drawLetterboxed(r, renderer, e, lb);
        std::string err;
        ASSERT_TRUE(lk::saveRendererPng(r, file.string(), err)) << err;
    }

    int pw = 0, ph = 0;
    std::vector<std::uint32_t> px;
    {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_NO_THROW(lk::decodePng(bytes, pw, ph, px));
    }
    ASSERT_EQ(pw, 1000);
    auto at = [&](int x, int y) { return px[size_t(y) * pw + x] & 0xffffff; };
    struct Probe {
        const char* what;
        int x, y;  // window pixels; the stage starts at x 100
        std::uint32_t rgb;
    };
    const Probe probes[] = {
        {"left bar", 50, 240, 0x000000},
        {"right bar", 950, 400, 0x000000},
        {"left bar where a shape reaches past the stage", 60, 60, 0x000000},
        {"that shape on the stage", 120, 60, 0x6b3f5a},
        {"left half", 300, 300, 0x3f7f7a},
        {"right half", 800, 400, 0xc8643c},
        {"square object", 750, 170, 0xe2a63b},
    };
    for (const Probe& p : probes) {
        std::uint32_t got = at(p.x, p.y);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((got >> shift) & 255), int((p.rgb >> shift) & 255), 2)
                << p.what << ": got #" << std::hex << got;
    }
    std::filesystem::remove(file);
}

}  // namespace

namespace {

// The frame's pixels, as the renderer holds them.
std::vector<std::uint32_t> readFrame(SDL_Renderer* r, int w, int h) {
    std::vector<std::uint32_t> px(size_t(w) * h);
    SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4);
    for (auto& v : px) v &= 0xffffff;
    return px;
}

// The same scene drawn whole, from nothing, on a renderer of its own.
std::vector<std::uint32_t> drawnWhole(const lk::Engine& e, int w, int h, int strip = 0) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    std::vector<std::uint32_t> px;
    {
        lk::Renderer whole(r);
        lk::drawLetterboxed(r, whole, e, lk::Letterbox::fit(w, h, w, h, strip));
        px = readFrame(r, w, h);
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
    return px;
}

// Draws the scene's next frame with `renderer` and counts the pixels where it
// differs from the same scene drawn whole, afresh.
long frameAgainstWhole(SDL_Renderer* r, lk::Renderer& renderer, const lk::Engine& e, int w, int h) {
    lk::drawLetterboxed(r, renderer, e, lk::Letterbox::fit(w, h, w, h));
    std::vector<std::uint32_t> got = readFrame(r, w, h);
    SDL_RenderPresent(r);
    std::vector<std::uint32_t> want = drawnWhole(e, w, h);
    long differ = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) differ += got[i] != want[i];
    return differ;
}

}  // namespace

// A window that redraws only what changed shows, frame after frame, what
// drawing everything afresh shows: pieces that move, turn, fade, hide and
// come back, while the kept frame goes from a texture to the window itself
// and the scenery under a moving piece is flattened.
TEST_F(DesktopWindow, RedrawingOnlyWhatChangedShowsWhatAFullDrawShows) {
    lk::Obj& square = e.obj("square");
    lk::Obj& bar = e.obj("overhang");
    struct Step {
        const char* what;
        void (*change)(lk::Obj& square, lk::Obj& bar);
        int strip = 0;  // output rows kept free along the bottom
    };
    const Step steps[] = {
        {"first frame", [](lk::Obj&, lk::Obj&) {}},
        {"square moved", [](lk::Obj& s, lk::Obj&) { s.x -= 37.5; }},
        {"square moved across the halves", [](lk::Obj& s, lk::Obj&) { s.x -= 260.25; s.y += 11; }},
        {"square turned", [](lk::Obj& s, lk::Obj&) { s.setRotation(33); }},
        {"bar half faded", [](lk::Obj&, lk::Obj& b) { b.alpha = 0.5; }},
        {"bar moved over the still scenery", [](lk::Obj&, lk::Obj& b) { b.x += 90; b.y += 7.5; }},
        {"nothing changed", [](lk::Obj&, lk::Obj&) {}},
        {"square hidden", [](lk::Obj& s, lk::Obj&) { s.visible = false; }},
        {"square back, larger, elsewhere", [](lk::Obj& s, lk::Obj&) {
             s.visible = true;
             s.scaleX = s.scaleY = 1.7;
             s.x = 700;
             s.y = 400;
         }},
        {"the stage shrunk above a strip", [](lk::Obj&, lk::Obj&) {}, 96},
        {"the square moved on the smaller stage", [](lk::Obj& s, lk::Obj&) { s.x -= 50; }, 96},
        {"the stage whole again", [](lk::Obj&, lk::Obj&) {}},
        {"bar moved onto the square", [](lk::Obj&, lk::Obj& b) { b.x = 640; b.y = 380; b.alpha = 1; }},
    };
    for (bool intoWindow : {true, false}) {
        SCOPED_TRACE(intoWindow ? "kept in the window" : "kept in a texture");
        square.x = 650, square.y = 170, square.scaleX = square.scaleY = 1, square.visible = true;
        square.setRotation(0);
        bar.x = 0, bar.y = 60, bar.alpha = 1;
        lk::Renderer renderer(r);
        renderer.setRetained(true, intoWindow);
        for (const Step& st : steps) {
            SCOPED_TRACE(st.what);
            st.change(square, bar);
            lk::drawLetterboxed(r, renderer, e, lk::Letterbox::fit(W, H, W, H, st.strip));
            std::vector<std::uint32_t> got = readFrame(r, W, H);
            SDL_RenderPresent(r);
            std::vector<std::uint32_t> want = drawnWhole(e, W, H, st.strip);
            long differ = 0;
            // Pixel (0, 0) of the first frames holds the marker that tells
            // whether the window keeps its picture.
            for (size_t i = &st - steps < 3 ? 1 : 0; i < got.size(); ++i) differ += got[i] != want[i];
            EXPECT_EQ(differ, 0);
        }
        EXPECT_EQ(renderer.keepsWindow(), intoWindow) << "the software window keeps its picture";
        EXPECT_GT(renderer.baseBuilds(), 0) << "the still scenery was flattened";
        EXPECT_LT(renderer.lastRedrawnPixels(), long(W) * H / 2) << "a small change redraws a small part";
    }
}

TEST_F(DesktopWindow, TheTexturesOfAScreenLeftGoOverTheFollowingFramesAndNothingDrawnGoes) {
    e.defineScreen({2, "other", "engine/scene.svg", {}});
    lk::Renderer renderer(r);
    renderer.setRetained(true);
    auto frame = [&] { lk::drawLetterboxed(r, renderer, e, lk::Letterbox::fit(W, H, W, H)); };
    frame();
    frame();
    ASSERT_GT(renderer.textureBytes(), 0u);
    e.showScreen("other");
    frame();
    frame();  // the sweep: the desk's textures begin to go
    for (int i = 0; i < 50 && renderer.retiringTextures() > 0; ++i) frame();
    EXPECT_EQ(renderer.retiringTextures(), 0u);
    // Back on the first screen, every frame still equals a whole fresh draw.
    e.showScreen("desk");
    for (int i = 0; i < 3; ++i) frame();
    std::vector<std::uint32_t> got = readFrame(r, W, H), want = drawnWhole(e, W, H);
    long differ = 0;
    for (size_t i = 1; i < got.size(); ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0);
}

TEST_F(DesktopWindow, UnderAnOpaqueCoverNothingIsDrawnAndTheFrameStaysExact) {
    e.defineScreen({3, "cover", "desktop/cover.svg", {}});
    e.showScreen("cover");
    lk::Obj& cover = e.obj("cover");
    lk::Obj& square = e.obj("square");
    lk::Obj& spot = e.obj("spot");
    struct Step {
        const char* what;
        void (*change)(lk::Obj& cover, lk::Obj& square, lk::Obj& spot);
        // 1: what changed is under the cover; 0: nothing is covered; -1:
        // either (the opaque halves of the scenery may hide a piece of it)
        int covered;
    };
    const Step steps[] = {
        {"cover hidden", [](lk::Obj& c, lk::Obj&, lk::Obj&) { c.visible = false; }, 0},
        // Parts of where the square was may lie inside where it is now.
        {"square moved", [](lk::Obj&, lk::Obj& s, lk::Obj&) { s.x -= 40; }, -1},
        // The frame around the spot is not opaque inside: the spot shows (the
        // opaque scenery beneath may count as covering it).
        {"spot moved in the frame's opening", [](lk::Obj&, lk::Obj&, lk::Obj& p) { p.x += 15; }, -1},
        {"cover shown", [](lk::Obj& c, lk::Obj&, lk::Obj&) { c.visible = true; }, 1},
        {"cover moved a little, still over the stage", [](lk::Obj& c, lk::Obj&, lk::Obj&) { c.x += 6.5; c.y -= 3; }, 1},
        // Its left edge 10 units past the stage's: opaque across nearly all its width.
        {"cover moved to just past the stage's edge", [](lk::Obj& c, lk::Obj&, lk::Obj&) { c.x = 420; c.y = 240; }, 1},
        {"square moved under it", [](lk::Obj&, lk::Obj& s, lk::Obj&) { s.x += 80; }, 1},
        {"cover half faded", [](lk::Obj& c, lk::Obj&, lk::Obj&) { c.alpha = 0.5; }, -1},
        {"cover scaled up, opaque again",
         [](lk::Obj& c, lk::Obj&, lk::Obj&) { c.alpha = 1; c.scaleX = c.scaleY = 3; }, 1},
        {"cover gone", [](lk::Obj& c, lk::Obj&, lk::Obj&) { c.visible = false; c.scaleX = c.scaleY = 1; }, -1},
    };
    for (bool intoWindow : {true, false}) {
        SCOPED_TRACE(intoWindow ? "kept in the window" : "kept in a texture");
        cover.x = 400, cover.y = 240, cover.alpha = 1, cover.scaleX = cover.scaleY = 1;
        square.x = 650;
        spot.x = 200;
        lk::Renderer renderer(r);
        renderer.setRetained(true, intoWindow);
        // Past the first frames, which find out whether the window keeps its picture.
        for (int i = 0; i < 3; ++i) lk::drawLetterboxed(r, renderer, e, lk::Letterbox::fit(W, H, W, H)), SDL_RenderPresent(r);
        for (const Step& st : steps) {
            SCOPED_TRACE(st.what);
            st.change(cover, square, spot);
            EXPECT_EQ(frameAgainstWhole(r, renderer, e, W, H), 0);
            if (st.covered == 1) {
                EXPECT_GT(renderer.lastCoveredPixels(), 0);
            }
            if (st.covered == 0) {
                EXPECT_EQ(renderer.lastCoveredPixels(), 0);
            }
        }
    }
}


// Eyelids closing over the stage from above and below, each opaque and as
// wide as the stage but neither covering it whole, and then a door in its
// middle: under each, nothing is drawn, while what changes across the whole
// stage (a fading veil, a square moving under a lid and out) still shows
// exactly where they leave it open, and a lid turned hides nothing.
TEST_F(DesktopWindow, UnderOpaqueBandsAsWideAsTheStageNothingIsDrawnAndTheFrameStaysExact) {
    e.defineScreen({4, "lids", "desktop/lids.svg", {}});
    e.showScreen("lids");
    lk::Obj& veil = e.obj("veil");
    lk::Obj& square = e.obj("square");
    lk::Obj& top = e.obj("lidTop");
    lk::Obj& bottom = e.obj("lidBottom");
    lk::Obj& door = e.obj("door");
    struct Step {
        const char* what;
        void (*change)(lk::Obj& veil, lk::Obj& square, lk::Obj& top, lk::Obj& bottom);
        // 1: some of what was redrawn lies under a lid, and some not;
        // -1: either (the opaque scenery may count as covering a small rectangle)
        int covered;
    };
    const Step steps[] = {
        {"veil fading under open lids",
         [](lk::Obj& v, lk::Obj&, lk::Obj& t, lk::Obj& b) { v.alpha = 0.6, t.y = -400, b.y = 880; }, -1},
        {"lids half closed, the veil fading on",
         [](lk::Obj& v, lk::Obj&, lk::Obj& t, lk::Obj& b) { v.alpha = 0.4, t.y = 0, b.y = 480; }, 1},
        // Where it was is under the lid; where it is now, not.
        {"square moved out from under the top lid into the gap",
         [](lk::Obj&, lk::Obj& s, lk::Obj&, lk::Obj&) { s.y = 240; }, -1},
        {"square moved in the gap", [](lk::Obj&, lk::Obj& s, lk::Obj&, lk::Obj&) { s.x = 600; }, -1},
        {"lids nearly closed, square under the bottom one",
         [](lk::Obj& v, lk::Obj& s, lk::Obj& t, lk::Obj& b) { v.alpha = 0.3, s.y = 400, t.y = 60, b.y = 420; }, 1},
        {"the top lid turned a little: it hides nothing, the bottom one still does",
         [](lk::Obj& v, lk::Obj&, lk::Obj& t, lk::Obj&) { v.alpha = 0.2, t.setRotation(2); }, 1},
        {"lids gone", [](lk::Obj& v, lk::Obj&, lk::Obj& t, lk::Obj& b) {
             v.alpha = 0.1, t.visible = b.visible = false, t.setRotation(0);
         }, -1},
        // Opaque over neither the stage's width nor its height: the veil
        // still shows round it.
        {"a door in the middle", [](lk::Obj& v, lk::Obj&, lk::Obj&, lk::Obj&) { v.alpha = 0.3; }, 1},
    };
    for (bool intoWindow : {true, false}) {
        SCOPED_TRACE(intoWindow ? "kept in the window" : "kept in a texture");
        veil.alpha = 0.8, square.y = 60, top.y = -400, bottom.y = 880, top.visible = bottom.visible = true;
        door.visible = false;
        lk::Renderer renderer(r);
        renderer.setRetained(true, intoWindow);
        // Drawn at its own size, where the software renderer's clipped
        // copies land where whole ones do.
        renderer.setExactClips(true);
        for (int i = 0; i < 3; ++i) lk::drawLetterboxed(r, renderer, e, lk::Letterbox::fit(W, H, W, H)), SDL_RenderPresent(r);
        long quadsBefore = 0;
        for (const Step& st : steps) {
            SCOPED_TRACE(st.what);
            st.change(veil, square, top, bottom);
            door.visible = std::string(st.what) == "a door in the middle";
            EXPECT_EQ(frameAgainstWhole(r, renderer, e, W, H), 0);
            if (st.covered == 1) {
                EXPECT_GT(renderer.lastCoveredPixels(), 0);
                EXPECT_LT(renderer.lastCoveredPixels(), renderer.lastRedrawnPixels()) << "the gap is drawn";
            }
            // Nothing beneath the door is drawn: the frame costs what it cost
            // without it, but for the knob and the door's own frame of texels.
            if (std::string(st.what) == "a door in the middle") {
                EXPECT_LT(renderer.lastQuadPixels(), quadsBefore + 20000);
            }
            quadsBefore = renderer.lastQuadPixels();
        }
    }
}

namespace {

// Pixels where two frames differ by more than 24 levels in a channel.
long pixelsApart(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    long far = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)) > 24) {
                ++far;
                break;
            }
    return far;
}

// A hidden window with SDL's OpenGL renderer, where this machine has one.
struct GlWindow {
    SDL_Window* w = nullptr;
    SDL_Renderer* r = nullptr;
    GlWindow(int width, int height) {
        w = SDL_CreateWindow("Latchkey", 0, 0, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (!w) return;
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    }
    ~GlWindow() {
        if (r) SDL_DestroyRenderer(r);
        if (w) SDL_DestroyWindow(w);
    }
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;
};

}  // namespace

// A large picture mostly clear is drawn as the runs of its inked tiles, on
// the GL renderer the game uses (SDL's software renderer draws whole). It
// looks as it does drawn in one piece however it is placed, turned, scaled,
// mirrored or faded: no tile with ink left out, none out of place or turned
// the other way, no seam where two runs meet. (A few single pixels along the
// rays' slanted edges may round the other way.)
TEST_F(DesktopWindow, APictureDrawnAsItsInkedTilesLooksAsItDoesInOnePiece) {
    GlWindow glWin(W, H);
    if (!glWin.r) GTEST_SKIP() << "no GL renderer here: " << SDL_GetError();
    SDL_Renderer* gl = glWin.r;
    e.defineScreen({4, "rays", "desktop/rays.svg", {}});
    e.showScreen("rays");
    lk::Obj& rays = e.obj("rays");
    // Filtered, as the game draws.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    auto drawn = [&](bool apart, long& inked) {
        lk::Renderer renderer(gl);
        renderer.setDrawApart(apart);
        lk::drawLetterboxed(gl, renderer, e, lk::Letterbox::fit(W, H, W, H));
        inked = renderer.inkedDraws();
        return readFrame(gl, W, H);
    };
    struct Case {
        const char* what;
        double x, y, turn, sx, sy, alpha;
    };
    const Case cases[] = {
        {"as drawn", 400, 240, 0, 1, 1, 1},
        {"moved by a fraction", 391.3, 247.6, 0, 1, 1, 1},
        {"turned", 400, 240, 33, 1, 1, 1},
        {"scaled up and turned", 420, 250, -71, 1.6, 1.6, 1},
        {"mirrored", 400, 240, 12, 1, -1, 1},
        {"squashed and faded", 380, 230, 0, 1.3, 0.7, 0.5},
        {"reaching off the stage", 90, 60, 20, 1.4, 1.4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rays.x = c.x, rays.y = c.y, rays.scaleX = c.sx, rays.scaleY = c.sy, rays.alpha = c.alpha;
        rays.setRotation(c.turn);
        long inked = 0, none = 0;
        std::vector<std::uint32_t> apart = drawn(true, inked), whole = drawn(false, none);
        EXPECT_GT(inked, 0) << "the rays were drawn as their inked tiles";
        EXPECT_EQ(none, 0);
        EXPECT_LT(pixelsApart(apart, whole), 20);
    }
    SDL_ResetHint(SDL_HINT_RENDER_SCALE_QUALITY);
}

// On the GL renderer, the frame that first flattens the scenery under a
// change over the whole stage, with a strip kept below the stage: the
// change is drawn on the stage, not on the stage shifted down over the
// strip (SDL kept the scissor worked out for the flattened texture, which
// is upside down to the window's), and what lies beside it stays.
TEST_F(DesktopWindow, OnGLTheFrameThatFlattensTheSceneryStillDrawsOnTheStage) {
    GlWindow shown(W, H), whole(W, H);
    if (!shown.r || !whole.r) GTEST_SKIP() << "no GL renderer here: " << SDL_GetError();
    constexpr int kStrip = 96;
    const lk::Letterbox lb = lk::Letterbox::fit(W, H, W, H, kStrip);
    lk::Obj& bar = e.obj("overhang");
    lk::Renderer renderer(shown.r);
    renderer.setRetained(true);
    // The first frames find out whether the window keeps its picture.
    for (int i = 0; i < 3; ++i) lk::drawLetterboxed(shown.r, renderer, e, lb), SDL_RenderPresent(shown.r);
    if (!renderer.keepsWindow()) GTEST_SKIP() << "this GL window does not keep its picture";
    for (double x : {300.0, 420.0}) {
        SCOPED_TRACE(x);
        bar.x = x, bar.y = 240, bar.scaleX = bar.scaleY = 12, bar.alpha = 0.5;  // over the whole stage
        lk::drawLetterboxed(shown.r, renderer, e, lb);
        std::vector<std::uint32_t> got = readFrame(shown.r, W, H);
        SDL_RenderPresent(shown.r);
        std::vector<std::uint32_t> want;
        {
            lk::Renderer fresh(whole.r);
            lk::drawLetterboxed(whole.r, fresh, e, lb);
            want = readFrame(whole.r, W, H);
        }
        EXPECT_LT(pixelsApart(got, want), 20);
    }
    EXPECT_GT(renderer.baseBuilds(), 0) << "the scenery under the bar was flattened";
}
