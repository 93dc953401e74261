// The null platform: no window, no audio device, no network. The script
// runner, the random player and the tests run the game on it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/geom.hpp"
#include "engine/platform.hpp"

namespace lk {

// "ARM" on arm builds, the machine's own name otherwise.
std::string buildArchitecture();

class HeadlessDevice : public Device {
public:
    std::string cpuArchitecture() const override { return buildArchitecture(); }
    void setKeepAwake(bool on) override { keepAwake = on; }
    void openLink(const std::string& url) override { opened.push_back(url); }
    void setConsumeBackKey(bool on) override { consumeBack = on; }

    bool keepAwake = false, consumeBack = false;
    std::vector<std::string> opened;
};

// No sound at all: effects start and never report (for tests, benchmarks and
// fuzzing that have no game clock to follow).
class SilentAudio : public Audio {
public:
    void load(const Assets&) override {}
    ChannelId playEffect(const std::string&, double) override { return 0; }
    void setChannelVolume(ChannelId, double) override {}
    void stopChannel(ChannelId) override {}
    void playMusic(const std::string&, int) override {}
    void setMusicVolume(double) override {}
    double effectDurationMs(const std::string&) const override { return 0; }
    std::vector<ChannelId> takeCompleted(double) override { return {}; }
};

// Video adverts where there are none: unsupported, a request shows nothing.
class NoVideo : public VideoAds {
public:
    bool isSupported() const override { return false; }
    void onStatus(std::function<void(const std::string&)>) override {}
    void configure(const std::string&, const std::string&, const std::string&) override {}
    bool isVideoAvailable() const override { return false; }
    void showVideo() override {}
};

// Adverts that never arrive: no banner ever loads; video is unsupported.
class NullAds : public AdProvider {
public:
    std::unique_ptr<Banner> createBanner(const std::string& adUnit) override;
    std::unique_ptr<VideoAds> createVideo() override;
    int screenWidth() const override { return int(kStageW); }
    int screenHeight() const override { return int(kStageH); }
};

}  // namespace lk
