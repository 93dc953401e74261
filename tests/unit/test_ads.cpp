// Adverts: where the banner goes when a creative arrives, when video adverts
// are set up and shown, and the house banner of the desktop build.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ads/adverts.hpp"
#include "app/game.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/sdl/ads_house.hpp"
#include "platform/null/audio_headless.hpp"
#include "platform/null/headless.hpp"

namespace {

// Boots the whole game headless on one of two advert providers: a fake whose banner and video
// objects write their calls to one shared log, or the house banner driven by a clock the test sets
// by hand. Start-up makes the game create and load its banner; a test then fires the loaded
// callback, changes screen or polls, and compares the log's new tail or the banner's rectangle.
// The provider is passed by reference, so each test declares it before Running and it is still
// there when the game is destroyed.
class MemStore : public lk::Store {
public:
    // An unknown name gets an empty record here, so a later peek finds one even if nothing was
    // flushed.
    lk::Record open(const std::string& n) override { return recs[n]; }
    void flush(const std::string& n, const lk::Record& r) override { recs[n] = r; }
    // Looks up with find, not operator[], so asking for a name never creates its record.
    std::optional<lk::Record> peek(const std::string& n) const override {
        auto it = recs.find(n);
        if (it == recs.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, lk::Record> recs;
};

// A scriptable ad network that writes down every call the game makes.
struct FakeNet : lk::AdProvider {
    int screenW = 1280, screenH = 720;
    int width = 320, height = 50, creative = 320;
    bool supported = true, available = true;
    std::vector<std::string> log;
    // Kept here and not in the banner, which the game owns, so that a test can fire it. It is
    // empty until the game subscribes, and calling an empty std::function throws.
    std::function<void()> loaded;

    struct B : lk::Banner {
        // The banner has no state of its own: sizes, callback and log all live in the net, where a
        // test can still reach them after the game has taken the banner.
        FakeNet& n;
        explicit B(FakeNet& n) : n(n) {}
        void load() override { n.log.push_back("load"); }
        void onLoaded(std::function<void()> fn) override { n.loaded = std::move(fn); }
        int width() const override { return n.width; }
        int height() const override { return n.height; }
        int creativeWidth() const override { return n.creative; }
        // Writes the width back as well as logging it, so the next loaded event finds the banner
        // already at the creative's width and logs no second "w=".
        void setWidth(int w) override {
            n.width = w;
            n.log.push_back("w=" + std::to_string(w));
        }
        void setX(int x) override { n.log.push_back("x=" + std::to_string(x)); }
        void setY(int y) override { n.log.push_back("y=" + std::to_string(y)); }
        void show() override { n.log.push_back("show"); }
    };
    struct V : lk::VideoAds {
        FakeNet& n;
        explicit V(FakeNet& n) : n(n) {}
        bool isSupported() const override { return n.supported; }
        // Only the fact of subscribing is logged; the callback is dropped, so the game never gets
        // a status from this fake.
        void onStatus(std::function<void(const std::string&)>) override { n.log.push_back("subscribe"); }
        void configure(const std::string& v, const std::string& a, const std::string& z) override {
            n.log.push_back("configure " + v + " " + a + " " + z);
        }
        bool isVideoAvailable() const override { return n.available; }
        void showVideo() override { n.log.push_back("video"); }
    };

    // The banner refers back to this object, so the net must stay where it is and outlive the
    // game.
    std::unique_ptr<lk::Banner> createBanner(const std::string& unit) override {
        log.push_back("banner " + unit);
        return std::make_unique<B>(*this);
    }
    std::unique_ptr<lk::VideoAds> createVideo() override { return std::make_unique<V>(*this); }
    int screenWidth() const override { return screenW; }
    int screenHeight() const override { return screenH; }
};

// The whole game, started on a given ad provider.
struct Running {
    // Members are destroyed in reverse order, so the game, declared last, goes before the audio,
    // store and device it was built on.
    std::unique_ptr<lk::HeadlessAudio> audio;
    MemStore store;
    lk::HeadlessDevice device;
    std::unique_ptr<lk::Game> game;
    explicit Running(lk::AdProvider& ads) {
        // The audio must exist before the game, yet takes its time from the game's engine, so the
        // clock looks the game up at each call and gives 0 until there is one. It captures this,
        // so a Running must not be moved.
        audio = std::make_unique<lk::HeadlessAudio>([this] { return game ? game->engine().nowMs() : 0.0; });
        audio->load(LK_ASSET_DIR);
        game = std::make_unique<lk::Game>(lk::Platform{*audio, store, device, ads}, lk::GameSettings{lk::assetFolder(LK_ASSET_DIR)});
        game->start();
        game->engine().advanceUpdate();
    }
};

// The entries from index `from` on, which must not exceed the size. The tests pass a size taken
// earlier from the same growing log, so no new calls gives an empty list.
std::vector<std::string> tail(const std::vector<std::string>& v, size_t from) { return {v.begin() + from, v.end()}; }

}  // namespace

TEST(Adverts, StartUpCreatesAndLoadsTheBannerOnceThenSetsUpVideoOnlyWhereSupported) {
    const std::string unit = LK_AD_BANNER_UNIT, app = LK_AD_VIDEO_APP, zone = LK_AD_VIDEO_ZONE;
    for (bool supported : {true, false}) {
        FakeNet net;
        net.supported = supported;
        Running r(net);
        // The whole log is compared in order, so a second banner or load would fail, and so would
        // configuring video before subscribing to its status.
        std::vector<std::string> want = {"banner " + unit, "load"};
        if (supported) {
            want.push_back("subscribe");
            want.push_back("configure 1.0 " + app + " " + zone);
        }
        EXPECT_EQ(net.log, want) << "supported " << supported;
        EXPECT_EQ(r.game->engine().screenLabel(), "menuScreen");
    }
}

TEST(Adverts, EachLoadedEventCentresTheBannerAtTheBottomAndShowsIt) {
    struct Case {
        int screenW, screenH, width, height, creative;
        std::vector<std::string> placing;
    };
    // x is half of what the creative leaves of the screen's width, y the screen's height less the
    // banner's: for 800 x 480 with a 468 x 90 creative, (800 - 468) / 2 = 166 and 480 - 90 = 390.
    // A new width must be set before the position.
    const Case cases[] = {
        // a creative narrower than the banner: resized first, centred on its own width
        {1280, 720, 400, 50, 320, {"w=320", "x=480", "y=670", "show"}},
        {1280, 720, 320, 50, 320, {"x=480", "y=670", "show"}},
        {1280, 720, 300, 50, 320, {"w=320", "x=480", "y=670", "show"}},
        {801, 481, 320, 100, 320, {"x=240", "y=381", "show"}},  // odd sizes round down
        {800, 480, 728, 90, 468, {"w=468", "x=166", "y=390", "show"}},
    };
    for (const Case& c : cases) {
        FakeNet net;
        net.screenW = c.screenW;
        net.screenH = c.screenH;
        net.width = c.width;
        net.height = c.height;
        net.creative = c.creative;
        Running r(net);
        ASSERT_TRUE(net.loaded);
        // Skips what start-up logged, so only the calls made by the event are compared.
        size_t mark = net.log.size();
        net.loaded();
        EXPECT_EQ(tail(net.log, mark), c.placing) << c.width << " / " << c.creative;
        // a second creative of the same size places it the same way again
        mark = net.log.size();
        net.loaded();
        std::vector<std::string> again = c.placing;
        if (c.width != c.creative) again.erase(again.begin());  // already at the creative's width
        EXPECT_EQ(tail(net.log, mark), again) << c.width << " / " << c.creative;
    }
}

TEST(Adverts, AVideoIsShownOnlyWhenSupportedAndAvailable) {
    struct Case {
        bool supported, available, shows;
    };
    for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                          Case{false, false, false}}) {
        FakeNet net;
        net.supported = c.supported;
        net.available = c.available;
        Running r(net);
        size_t mark = net.log.size();
        r.game->gotoScreen("lefkalv15");
        EXPECT_EQ(r.game->engine().screenLabel(), "lefkalv15");
        // The request is recorded whether or not a video can be shown; only the log tells the two
        // apart.
        EXPECT_TRUE(r.game->advertRequested());
        EXPECT_EQ(tail(net.log, mark), c.shows ? std::vector<std::string>{"video"} : std::vector<std::string>{})
            << c.supported << c.available;
        mark = net.log.size();
        // This screen asks for no video, so the log stays as it was even where one is available.
        r.game->gotoScreen("lefkalv16");
        EXPECT_EQ(tail(net.log, mark), std::vector<std::string>{});
    }
}

// ---- the house banner -----------------------------------------------------------

namespace {

struct House {
    // The lambda in `ads` reads this at each call, so a test passes time by adding to it.
    std::uint64_t now = 1000;
    lk::HeadlessDevice device;
    lk::HouseAds ads{device, LK_ASSET_DIR, "https://example.test/dev", [this] { return now; }};
};

bool same(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

}  // namespace

TEST(HouseAds, TheBannerArrivesAfterItsDelayOnAPollAndSitsAtTheBottomCentre) {
    House h;
    h.ads.setScreenSize(1280, 720);
    EXPECT_EQ(h.ads.reservedHeight(), 0);  // no banner made yet
    Running r(h.ads);
    h.ads.poll();
    EXPECT_FALSE(h.ads.shown());
    // Its room is kept from the load on, so the stage does not shrink when it comes.
    EXPECT_EQ(h.ads.reservedHeight(), 50);
    // One millisecond short of the delay, then exactly on it: the banner arrives as soon as the
    // full delay has passed, not one later.
    h.now += lk::HouseAds::kLoadDelayMs - 1;
    h.ads.poll();
    EXPECT_FALSE(h.ads.shown());
    // This point is inside the rectangle the banner will take, so it is refused only because
    // nothing is shown.
    EXPECT_FALSE(h.ads.press(640, 700));  // nothing there yet
    h.now += 1;
    h.ads.poll();
    ASSERT_TRUE(h.ads.shown());
    EXPECT_TRUE(same(h.ads.rect(), SDL_Rect{480, 670, 320, 50}));
    EXPECT_EQ(h.ads.reservedHeight(), 50);
    EXPECT_EQ(h.ads.svgPath(), std::string(LK_ASSET_DIR) + "/ads/house-banner.svg");
    // video adverts are not offered, so a request shows nothing and waits for nothing
    r.game->gotoScreen("lefkalv15");
    EXPECT_EQ(r.game->engine().screenLabel(), "lefkalv15");
}

TEST(HouseAds, APressOnTheBannerOpensTheDeveloperPageAndOnlyThere) {
    House h;
    h.ads.setScreenSize(1280, 720);
    Running r(h.ads);
    h.now += lk::HouseAds::kLoadDelayMs;
    h.ads.poll();
    struct Case {
        int x, y;
        bool hit;
    };
    // The right and bottom edges are exclusive: the banner at 480,670 of 320 x 50 covers x 480 to
    // 799 and y 670 to 719, so 800 and 720 miss.
    for (const Case& c : {Case{480, 670, true}, Case{799, 719, true}, Case{640, 690, true}, Case{479, 690, false},
                          Case{800, 690, false}, Case{640, 669, false}, Case{640, 720, false}}) {
        h.device.opened.clear();
        EXPECT_EQ(h.ads.press(c.x, c.y), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(h.device.opened, c.hit ? std::vector<std::string>{"https://example.test/dev"}
                                         : std::vector<std::string>{})
            << c.x << "," << c.y;
    }
}

TEST(HouseAds, AResizeOrANewDensityPlacesTheBannerAgainAtTheNextPoll) {
    House h;
    h.ads.setScreenSize(800, 480);
    Running r(h.ads);
    h.now += lk::HouseAds::kLoadDelayMs;
    h.ads.poll();
    EXPECT_TRUE(same(h.ads.rect(), SDL_Rect{240, 430, 320, 50}));
    h.ads.setScreenSize(1000, 600);
    EXPECT_TRUE(same(h.ads.rect(), SDL_Rect{240, 430, 320, 50}));  // not before the poll
    h.ads.poll();
    EXPECT_TRUE(same(h.ads.rect(), SDL_Rect{340, 550, 320, 50}));
    // The density scales the banner, not the screen: 320 x 50 becomes 640 x 100, placed at (2000 -
    // 640) / 2 = 680 and 1200 - 100 = 1100.
    h.ads.setScreenSize(2000, 1200, 2.0);
    h.ads.poll();
    EXPECT_TRUE(same(h.ads.rect(), SDL_Rect{680, 1100, 640, 100}));
    h.ads.setScreenSize(2000, 1200, 0.0);  // a nonsense density counts as 1
    h.ads.poll();
    EXPECT_TRUE(same(h.ads.rect(), SDL_Rect{840, 1150, 320, 50}));
}

// A window with no room for the banner beside the stage neither shows nor
// presses it, and shows it again once there is room.
TEST(HouseAds, WithoutRoomBesideTheStageTheBannerIsNeitherShownNorPressed) {
    House h;
    h.ads.setScreenSize(800, 480);
    Running r(h.ads);
    h.now += lk::HouseAds::kLoadDelayMs;
    h.ads.poll();
    ASSERT_TRUE(h.ads.shown());
    // Unlike a new screen size, this takes effect at once, without a poll, in both directions.
    h.ads.setRoom(false);
    EXPECT_FALSE(h.ads.shown());
    EXPECT_TRUE(same(h.ads.rect(), SDL_Rect{0, 0, 0, 0}));
    // Within the banner's usual place (x 240 to 559, y 430 to 479), so the refusal comes from the
    // lack of room; the same press succeeds below.
    EXPECT_FALSE(h.ads.press(400, 460));
    EXPECT_TRUE(h.device.opened.empty());
    EXPECT_EQ(h.ads.reservedHeight(), 50);  // still what the front-end sizes the strip by
    h.ads.setRoom(true);
    EXPECT_TRUE(same(h.ads.rect(), SDL_Rect{240, 430, 320, 50}));
    EXPECT_TRUE(h.ads.press(400, 460));
}

TEST(HouseAds, NothingIsShownOrPressableOnceTheGameHasGone) {
    House h;
    h.ads.setScreenSize(1280, 720);
    {
        // The inner scope destroys the game, and its banner with it, while the provider lives on.
        Running r(h.ads);
        h.now += lk::HouseAds::kLoadDelayMs;
        h.ads.poll();
        ASSERT_TRUE(h.ads.shown());
    }
    // A resize and a poll would place a banner again, so they must not bring back one whose game
    // has gone.
    h.ads.setScreenSize(1000, 600);
    h.ads.poll();
    EXPECT_FALSE(h.ads.shown());
    EXPECT_EQ(h.ads.reservedHeight(), 0);
    EXPECT_FALSE(h.ads.press(640, 700));
    EXPECT_TRUE(h.device.opened.empty());
}

TEST(HouseAds, WithoutItsPictureTheBannerNeverArrives) {
    lk::HeadlessDevice device;
    std::uint64_t now = 0;
    lk::HouseAds ads(device, "/nonexistent", "https://example.test/dev", [&] { return now; });
    Running r(ads);
    // Far beyond the delay, so a banner that is still absent is not merely late. The game itself
    // loads from the real asset folder; only the provider's is missing.
    now += 10 * lk::HouseAds::kLoadDelayMs;
    ads.poll();
    EXPECT_FALSE(ads.shown());
    EXPECT_EQ(ads.reservedHeight(), 0);  // nor is room kept for it
    EXPECT_FALSE(ads.press(400, 460));
}

TEST(HouseAds, DrawsItsPictureOverTheBannerRectAndNowhereElse) {
    House h;
    h.ads.setScreenSize(640, 360);
    Running r(h.ads);
    h.now += lk::HouseAds::kLoadDelayMs;
    h.ads.poll();
    // A software renderer draws into this surface, so the pixels can be read back without a
    // window. At 32 bits a pixel is one std::uint32_t.
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 640, 360, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_TRUE(target);
    SDL_Renderer* sr = SDL_CreateSoftwareRenderer(target);
    ASSERT_TRUE(sr);
    SDL_SetRenderDrawColor(sr, 0, 0, 0, 255);
    SDL_RenderClear(sr);
    h.ads.draw(sr);
    h.ads.draw(sr);  // the second frame reuses the picture
    // SDL may queue drawing commands; presenting carries them out, so it must come before any
    // pixel is read.
    SDL_RenderPresent(sr);
    auto px = [&](int x, int y) {
        // The pitch is in bytes, so it is divided by 4 to step in pixels; the mask drops alpha,
        // which makes the black background read as 0.
        return static_cast<std::uint32_t*>(target->pixels)[y * target->pitch / 4 + x] & 0xffffff;
    };
    SDL_Rect b = h.ads.rect();
    EXPECT_TRUE(same(b, SDL_Rect{160, 310, 320, 50}));
    EXPECT_EQ(px(b.x + b.w / 2, b.y - 1), 0u);      // above it: untouched
    EXPECT_EQ(px(b.x - 1, b.y + b.h / 2), 0u);      // left of it
    EXPECT_EQ(px(b.x + 200, b.y + 8), 0xf4e4c1u);   // the cream card
    EXPECT_NE(px(b.x + 2, b.y + b.h / 2), 0u);      // its outline at the left edge
    // A texture belongs to its renderer and dies with it, so the provider lets go of its own
    // first. The renderer in turn goes before the surface it draws into.
    h.ads.dropTexture();
    SDL_DestroyRenderer(sr);
    SDL_FreeSurface(target);
}
