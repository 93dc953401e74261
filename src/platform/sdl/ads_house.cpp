#include "platform/sdl/ads_house.hpp"

#include <SDL.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace lk {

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
    ~HouseBanner() override {
        st_->alive = false;
        st_->shown = false;
        st_->onLoaded = nullptr;
        st_->dueAt.reset();
    }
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

// The house has no video adverts: a request shows nothing.
class NoHouseVideo : public VideoAds {
public:
    bool isSupported() const override { return false; }
    void onStatus(std::function<void(const std::string&)>) override {}
    void configure(const std::string&, const std::string&, const std::string&) override {}
    bool isVideoAvailable() const override { return false; }
    void showVideo() override {}
};

int scaled(int units, double density) { return int(std::lround(units * density)); }

// The picture at w x h pixels, colour straight (not premultiplied) as SDL wants it.
SDL_Surface* rasterise(const std::string& file, int w, int h) {
    GError* err = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &err);
    if (!handle) {
        std::fprintf(stderr, "latchkey: house banner: %s\n", err ? err->message : file.c_str());
        if (err) g_error_free(err);
        return nullptr;
    }
    cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(cs);
    RsvgRectangle vp{0, 0, double(w), double(h)};
    bool ok = rsvg_handle_render_document(handle, cr, &vp, &err);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (err) g_error_free(err);
    SDL_Surface* s = ok ? SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888) : nullptr;
    if (s) {
        cairo_surface_flush(cs);
        const unsigned char* src = cairo_image_surface_get_data(cs);
        int stride = cairo_image_surface_get_stride(cs);
        for (int y = 0; y < h; ++y) {
            auto* in = reinterpret_cast<const std::uint32_t*>(src + y * stride);
            auto* out = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(s->pixels) + y * s->pitch);
            for (int x = 0; x < w; ++x) {
                std::uint32_t v = in[x], a = v >> 24;
                if (a == 0 || a == 255) {
                    out[x] = a ? v : 0;
                    continue;
                }
                auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
                out[x] = (a << 24) | (un((v >> 16) & 255) << 16) | (un((v >> 8) & 255) << 8) | un(v & 255);
            }
        }
    }
    cairo_surface_destroy(cs);
    return s;
}

}  // namespace

HouseAds::HouseAds(Device& device, std::string assetDir, std::string link, Clock clock)
    : device_(device), svg_(std::move(assetDir) + "/ads/house-banner.svg"), link_(std::move(link)),
      clock_(clock ? std::move(clock) : Clock([] { return std::uint64_t(SDL_GetTicks64()); })) {
    std::error_code ec;
    haveArt_ = std::filesystem::is_regular_file(svg_, ec);
    if (!haveArt_) std::fprintf(stderr, "latchkey: house banner: no %s\n", svg_.c_str());
}

HouseAds::~HouseAds() { dropTexture(); }

std::unique_ptr<Banner> HouseAds::createBanner(const std::string&) {
    st_ = std::make_shared<State>();
    st_->canLoad = haveArt_;
    st_->w = st_->creativeW = scaled(kWidth, density_);
    st_->h = scaled(kHeight, density_);
    return std::make_unique<HouseBanner>(st_, clock_);
}

std::unique_ptr<VideoAds> HouseAds::createVideo() { return std::make_unique<NoHouseVideo>(); }

void HouseAds::setScreenSize(int w, int h, double density) {
    if (!(density > 0) || !std::isfinite(density)) density = 1.0;
    bool changed = w != screenW_ || h != screenH_ || density != density_;
    screenW_ = w;
    screenH_ = h;
    density_ = density;
    if (!st_ || !st_->alive) return;
    st_->creativeW = scaled(kWidth, density);
    st_->h = scaled(kHeight, density);
    // A banner already in place is placed again, as a refreshed creative would be.
    if (changed && st_->everLoaded && !st_->dueAt) st_->dueAt = clock_();
}

void HouseAds::poll() {
    if (!st_ || !st_->alive || !st_->dueAt || clock_() < *st_->dueAt) return;
    st_->dueAt.reset();
    st_->everLoaded = true;
    // The handler may call back into the banner; keep it alive while it runs.
    std::function<void()> fn = st_->onLoaded;
    if (fn) fn();
}

bool HouseAds::shown() const { return st_ && st_->alive && st_->shown; }

SDL_Rect HouseAds::rect() const {
    if (!shown()) return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{st_->x, st_->y, st_->w, st_->h};
}

bool HouseAds::press(int x, int y) {
    if (!shown()) return false;
    SDL_Rect r = rect();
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
        texW_ = at.w;
        texH_ = at.h;
        if (SDL_Surface* s = rasterise(svg_, at.w, at.h)) {
            tex_ = SDL_CreateTextureFromSurface(r, s);
            SDL_FreeSurface(s);
            if (tex_) SDL_SetTextureBlendMode(tex_, SDL_BLENDMODE_BLEND);
        }
    }
    if (tex_) SDL_RenderCopy(r, tex_, nullptr, &at);
}

void HouseAds::dropTexture() {
    if (tex_) SDL_DestroyTexture(tex_);
    tex_ = nullptr;
    texW_ = texH_ = 0;
}

}  // namespace lk
