// What the game needs from the machine it runs on. The headless build and the
// SDL2 desktop build each provide these; the game never talks to SDL directly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/assets.hpp"

namespace lk {

// ---- sound ---------------------------------------------------------------

using ChannelId = int;  // 0 means "no channel"

class Audio {
public:
    virtual ~Audio() = default;
    // Loads or renders every effect and the music. Names are asset names
    // (`uksAvaneb`, `TitleMusic`). Throws std::runtime_error naming the file.
    virtual void load(const Assets& assets) = 0;
    // Starts an effect once from its beginning at `volume` (0..1) and returns
    // its channel. Effects overlap freely.
    virtual ChannelId playEffect(const std::string& name, double volume) = 0;
    virtual void setChannelVolume(ChannelId ch, double volume) = 0;
    // Stops the sound on a channel now; no completion is reported for it.
    virtual void stopChannel(ChannelId ch) = 0;
    // Starts the music looping `loops` times.
    virtual void playMusic(const std::string& name, int loops) = 0;
    virtual void setMusicVolume(double volume) = 0;
    // Length of an effect in milliseconds (the headless build completes
    // effects after exactly this much game time).
    virtual double effectDurationMs(const std::string& name) const = 0;
    // Whether load() found a definition of the effect. A device that plays
    // nothing can play anything, so by default every name is known.
    virtual bool hasEffect(const std::string&) const { return true; }
    // Channels whose sound finished since the last call, in order. Called on
    // the game thread once per frame and whenever game time advances.
    virtual std::vector<ChannelId> takeCompleted(double nowMs) = 0;
    // Earliest game time at which a playing effect completes (headless only;
    // the desktop returns nullopt and reports completions as they happen).
    virtual std::optional<double> nextCompletionMs() const { return std::nullopt; }
};

// ---- key-value store -----------------------------------------------------

// One named record: string keys, values are integers, numbers or strings.
using StoreValue = std::variant<std::int64_t, double, std::string>;
using Record = std::map<std::string, StoreValue>;

class Store {
public:
    virtual ~Store() = default;
    // Opens the record NAME: what was last flushed, or empty. A damaged file
    // opens empty and is kept aside as NAME.bad.
    virtual Record open(const std::string& name) = 0;
    // Writes the record atomically: afterwards storage holds exactly `rec`,
    // and a crash at any moment leaves the old or the new record whole.
    virtual void flush(const std::string& name, const Record& rec) = 0;
    // What storage holds now (for tests and the script runner).
    virtual std::optional<Record> peek(const std::string& name) const = 0;
};

// ---- adverts ---------------------------------------------------------------

class Banner {
public:
    virtual ~Banner() = default;
    virtual void load() = 0;
    virtual void onLoaded(std::function<void()> fn) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int creativeWidth() const = 0;
    virtual void setWidth(int) = 0;
    virtual void setX(int) = 0;
    virtual void setY(int) = 0;
    virtual void show() = 0;
};

class VideoAds {
public:
    virtual ~VideoAds() = default;
    virtual bool isSupported() const = 0;
    virtual void onStatus(std::function<void(const std::string&)> fn) = 0;
    virtual void configure(const std::string& version, const std::string& appId,
                           const std::string& zoneId) = 0;
    virtual bool isVideoAvailable() const = 0;
    virtual void showVideo() = 0;
};

class AdProvider {
public:
    virtual ~AdProvider() = default;
    virtual std::unique_ptr<Banner> createBanner(const std::string& adUnit) = 0;
    virtual std::unique_ptr<VideoAds> createVideo() = 0;
    // Size of the physical screen in device pixels.
    virtual int screenWidth() const = 0;
    virtual int screenHeight() const = 0;
};

// ---- the rest of the device ------------------------------------------------

class Device {
public:
    virtual ~Device() = default;
    virtual std::string cpuArchitecture() const = 0;  // "ARM" on arm builds
    virtual void setKeepAwake(bool on) = 0;
    virtual void openLink(const std::string& url) = 0;
    // Suppress the system's own action for the back key (leaving the app).
    virtual void setConsumeBackKey(bool on) = 0;
};

}  // namespace lk
