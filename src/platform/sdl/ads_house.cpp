/*
 * Acts as both the advert network and its display for one picture banner. The banner object handed
 * out only records what it is told in a state shared with the provider. A load request sets a due
 * time there; polling delivers the loaded event once that time passes; drawing and hit testing
 * then read the same state. The main loop must therefore keep polling, or a requested banner never
 * arrives.
 */
#include "platform/sdl/ads_house.hpp"

#include "platform/common/asset_loader.hpp"
#include "platform/sdl/svg_surface.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/null/headless.hpp"
#include "platform/sdl/svg_surface.hpp"

namespace lk {

// Held by both the provider and the banner, so either may go first; `alive` tells the provider
// that the banner has gone.
struct HouseAds::State {
    bool alive = true;  // the banner object still exists
    bool canLoad = true;
    bool everLoaded = false;
    std::optional<std::uint64_t> dueAt;  // when the next loaded event is delivered
    std::function<void()> onLoaded;
    bool shown = false;
    int x = 0, y = 0, w = kWidth, h = kHeight, creativeW = kWidth;
};

namespace {

class HouseBanner : public Banner {
public:
    HouseBanner(std::shared_ptr<HouseAds::State> st, std::function<std::uint64_t()> now)
        : st_(std::move(st)), now_(std::move(now)) {}
    // The provider may still hold the state, so this ends everything it could act on: nothing more
    // is drawn, and no pending event reaches a handler whose owner may be gone.
    ~HouseBanner() override {
        st_->alive = false;
        st_->shown = false;
        st_->onLoaded = nullptr;
        st_->dueAt.reset();
    }
    // A repeated request does not postpone one already pending: asked at 1000 ms it is due at
    // 1600, and asking again at 1300 leaves it at 1600.
    void load() override {
        if (st_->canLoad && !st_->dueAt) st_->dueAt = now_() + HouseAds::kLoadDelayMs;
    }
    void onLoaded(std::function<void()> fn) override { st_->onLoaded = std::move(fn); }
    int width() const override { return st_->w; }
    int height() const override { return st_->h; }
    int creativeWidth() const override { return st_->creativeW; }
    void setWidth(int w) override { st_->w = w; }
    void setX(int x) override { st_->x = x; }
    void setY(int y) override { st_->y = y; }
    void show() override { st_->shown = true; }

private:
    std::shared_ptr<HouseAds::State> st_;
    std::function<std::uint64_t()> now_;
};

// Rounds to the nearest pixel, halves away from zero: 50 units at density 1.25 are 62.5, so 63.
int scaled(int units, double density) { return int(std::lround(units * density)); }

}  // namespace

HouseAds::HouseAds(Device& device, std::string assetDir, std::string link, Clock clock)
    : HouseAds(device, assetFolder(assetDir), std::move(link), std::move(clock)) {}

// `svg_` is built from `assets_`, so `assets_` must stay declared before it in the class.
HouseAds::HouseAds(Device& device, std::shared_ptr<const Assets> assets, std::string link, Clock clock)
    : device_(device), assets_(std::move(assets)), svg_(assets_->where(kArt)), link_(std::move(link)),
      clock_(clock ? std::move(clock) : Clock([] { return std::uint64_t(SDL_GetTicks64()); })) {
    haveArt_ = assets_->exists(kArt);
    if (!haveArt_) std::fprintf(stderr, "latchkey: house banner: no %s\n", svg_.c_str());
}

HouseAds::~HouseAds() { dropTexture(); }

// Only the newest banner is polled, drawn and pressed; an earlier one keeps its own, now detached,
// state.
std::unique_ptr<Banner> HouseAds::createBanner(const std::string&) {
    st_ = std::make_shared<State>();
    st_->canLoad = haveArt_;
    st_->w = st_->creativeW = scaled(kWidth, density_);
    st_->h = scaled(kHeight, density_);
    return std::make_unique<HouseBanner>(st_, clock_);
}

// The house has no video adverts: a request shows nothing.
std::unique_ptr<VideoAds> HouseAds::createVideo() { return std::make_unique<NoVideo>(); }

void HouseAds::setScreenSize(int w, int h, double density) {
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(density > 0) || !std::isfinite(density)) density = 1.0;
    bool changed = w != screenW_ || h != screenH_ || density != density_;
    screenW_ = w;
    screenH_ = h;
    density_ = density;
    if (!st_ || !st_->alive) return;
    // The width in use, `w`, is left to the banner's owner: going from density 1 to 2 makes
    // `creativeW` 640 and `h` 100, while `w` stays 320 until setWidth().
    st_->creativeW = scaled(kWidth, density);
    st_->h = scaled(kHeight, density);
    // A banner already in place is placed again, as a refreshed creative would be.
    if (changed && st_->everLoaded && !st_->dueAt) st_->dueAt = clock_();
}

void HouseAds::poll() {
    if (!st_ || !st_->alive || !st_->dueAt || clock_() < *st_->dueAt) return;
    // Cleared before the handler runs, so a load() made inside it can schedule another event.
    st_->dueAt.reset();
    st_->everLoaded = true;
    // The handler may call back into the banner; keep it alive while it runs.
    std::function<void()> fn = st_->onLoaded;
    if (fn) fn();
}

bool HouseAds::shown() const { return room_ && st_ && st_->alive && st_->shown; }

SDL_Rect HouseAds::rect() const {
    if (!shown()) return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{st_->x, st_->y, st_->w, st_->h};
}

// Ignores `room_`, so the answer does not change when the banner is hidden for lack of space.
int HouseAds::reservedHeight() const {
    if (!st_ || !st_->alive || !(st_->shown || st_->dueAt || st_->everLoaded)) return 0;
    return st_->h;
}

bool HouseAds::press(int x, int y) {
    if (!shown()) return false;
    SDL_Rect r = rect();
    // The right and bottom edges are outside: with x 0 and width 320, 319 hits and 320 misses.
    if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h) return false;
    if (!link_.empty()) device_.openLink(link_);
    return true;
}

void HouseAds::draw(SDL_Renderer* r) {
    if (!shown() || !r) return;
    SDL_Rect at = rect();
    if (at.w <= 0 || at.h <= 0) return;
    if (texW_ != at.w || texH_ != at.h) {
        // One try per size: a picture that cannot be drawn is not retried every frame.
        dropTexture();
        // Must follow dropTexture(), which zeroes both sizes.
        texW_ = at.w;
        texH_ = at.h;
        if (SurfacePtr s = svgSurface(*assets_, kArt, at.w, at.h, "house banner")) {
            tex_ = SDL_CreateTextureFromSurface(r, s.get());
            if (tex_) SDL_SetTextureBlendMode(tex_, SDL_BLENDMODE_BLEND);
        }
    }
    if (tex_) SDL_RenderCopy(r, tex_, nullptr, &at);
}

// Zero sizes never match a drawable banner, so the next draw() rasterises again, even after a
// failed try.
void HouseAds::dropTexture() {
    if (tex_) SDL_DestroyTexture(tex_);
    tex_ = nullptr;
    texW_ = texH_ = 0;
}

}  // namespace lk
