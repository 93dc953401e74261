// The game's own banner for builds without an advert network: a picture of
// the developer's other games at the bottom of the window whose press opens
// the developer's page. It has no video adverts.
#pragma once

#include <SDL_rect.h>
#include <SDL_render.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/geom.hpp"
#include "engine/platform.hpp"

namespace lk {

class HouseAds : public AdProvider {
public:
    // Milliseconds since some fixed moment; SDL's tick count unless given.
    using Clock = std::function<std::uint64_t()>;
    // How long the banner takes to "arrive" after its load is asked for.
    static constexpr std::uint64_t kLoadDelayMs = 600;
    // The banner's size at density 1, in device pixels.
    static constexpr int kWidth = 320, kHeight = 50;

    // Use: create it before the game and hand it to the game as its
    // AdProvider; tell it the window size, and each frame poll() it, draw()
    // it after the stage and give it presses first.

    // `link` is the page a press opens: the developer's page of games.
    HouseAds(Device& device, std::shared_ptr<const Assets> assets, std::string link = LK_LINK_DEVELOPER,
             Clock clock = {});
    // The same, on the asset folder `assetDir`.
    HouseAds(Device& device, std::string assetDir, std::string link = LK_LINK_DEVELOPER, Clock clock = {});
    ~HouseAds() override;

    std::unique_ptr<Banner> createBanner(const std::string& adUnit) override;
    std::unique_ptr<VideoAds> createVideo() override;
    int screenWidth() const override { return screenW_; }
    int screenHeight() const override { return screenH_; }

    // The window's drawable size in device pixels and its pixel density
    // (device pixels per density-independent pixel). A change after the
    // banner arrived delivers a fresh loaded event at the next poll, so the
    // banner is placed again for the new size.
    void setScreenSize(int w, int h, double density = 1.0);

    // Called by the main loop on the game thread once per frame: delivers
    // the loaded event when it is due.
    void poll();

    // Whether the window has room for the banner beside the stage. Without
    // it (a window hardly larger than the stage) the banner is neither drawn
    // nor pressed, as a network serves no creative where none fits, so it
    // never lies over a control; the game's banner stays as it was.
    void setRoom(bool room) { room_ = room; }

    // What a front-end needs to draw and press the banner.
    bool shown() const;
    SDL_Rect rect() const;  // device pixels; empty while nothing is shown
    // The height, in device pixels, the banner takes once it is there: from
    // the moment its load is asked for, so that a front-end can keep room
    // for it and the stage does not shrink when it arrives. 0 when no banner
    // is coming (none made, its picture missing, or the game gone).
    int reservedHeight() const;
    const std::string& svgPath() const { return svg_; }
    // True if (x, y), in device pixels, hit the shown banner; then the
    // developer's page has been opened.
    bool press(int x, int y);

    // Draws the shown banner at rect() over whatever the frame holds; call
    // after the stage. The picture is rasterised once per size.
    void draw(SDL_Renderer* r);
    // Forgets the texture (the renderer lost its textures, or is going).
    void dropTexture();

    struct State;  // shared with the banner object

private:
    static constexpr const char* kArt = "ads/house-banner.svg";
    Device& device_;
    std::shared_ptr<const Assets> assets_;
    std::string svg_;
    bool room_ = true;
    std::string link_;
    Clock clock_;
    int screenW_ = int(kStageW), screenH_ = int(kStageH);
    double density_ = 1.0;
    std::shared_ptr<State> st_;
    bool haveArt_ = false;  // without its picture the banner never arrives
    SDL_Texture* tex_ = nullptr;
    int texW_ = 0, texH_ = 0;
};

}  // namespace lk
