/*
 * Creates a banner and a video object through the provider and shows them on request. Either may
 * be null, and is then passed over. The banner is placed from its load callback, which holds this
 * object.
 */
#include "app/ads/adverts.hpp"

#include "app/game.hpp"

namespace lk {

Adverts::Adverts(Game& g, AdProvider& provider, AdSettings s) : g_(g), provider_(provider), s_(std::move(s)) {}

void Adverts::startUp() {
    banner_ = provider_.createBanner(s_.bannerUnit);
    if (banner_) {
        banner_->onLoaded([this] { placeBanner(); });
        banner_->load();
    }
    video_ = provider_.createVideo();
    if (video_ && video_->isSupported()) {
        video_->onStatus([](const std::string&) {});  // start and finish are of no interest
        video_->configure(s_.version, s_.videoApp, s_.videoZone);
    }
}

void Adverts::placeBanner() {
    if (!banner_) return;
    int sw = provider_.screenWidth(), sh = provider_.screenHeight();
    // The height is read after setWidth, so a height changed by it counts. A 320-wide creative on
    // a 1080-wide screen gets x = 380.
    if (banner_->width() != banner_->creativeWidth()) {
        banner_->setWidth(banner_->creativeWidth());
        banner_->setX((sw - banner_->creativeWidth()) / 2);
        banner_->setY(sh - banner_->height());
    } else {
        banner_->setX((sw - banner_->width()) / 2);
        banner_->setY(sh - banner_->height());
    }
    banner_->show();
}

void Adverts::watchVideo() {
    // Noted before the checks, so a request counts even when no video can be shown.
    g_.noteAdvertRequest();
    if (video_ && video_->isSupported() && video_->isVideoAvailable()) video_->showVideo();
}

}  // namespace lk
