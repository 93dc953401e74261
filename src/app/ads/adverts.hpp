// The banner at the bottom of the screen and the occasional video advert.
// Nothing in the game waits for an advert or depends on one.
#pragma once

#include <memory>
#include <string>

#include "engine/platform.hpp"

namespace lk {

class Game;

struct AdSettings {
    std::string bannerUnit = LK_AD_BANNER_UNIT;
    std::string videoApp = LK_AD_VIDEO_APP;
    std::string videoZone = LK_AD_VIDEO_ZONE;
    std::string version = "1.0";
};

class Adverts {
public:
    Adverts(Game& g, AdProvider& provider, AdSettings s = {});
    // Creates and loads the banner, then sets up the video adverts.
    void startUp();
    // Centres the banner at the bottom of the physical screen and shows it.
    void placeBanner();
    // The game's one request for a video advert.
    void watchVideo();

    Banner* banner() const { return banner_.get(); }
    VideoAds* video() const { return video_.get(); }

private:
    Game& g_;
    AdProvider& provider_;
    AdSettings s_;
    std::unique_ptr<Banner> banner_;
    std::unique_ptr<VideoAds> video_;
};

}  // namespace lk
