// A whole game on the null platform, as the script runner, the random player
// and start-up measurements play it: silent sound that keeps real lengths in
// game time, no adverts, links only noted.
#pragma once

#include <functional>
#include <memory>

#include "app/game.hpp"
#include "platform/null/audio_headless.hpp"
#include "platform/null/headless.hpp"
#include "harness/script.hpp"

namespace lk {

// Draws the engine's current frame into a PNG file, with the answers to
// touches (ripples, padlocks, flashes) only when `marks`; false with a message.
using ScreenshotPort = std::function<bool(Engine&, const std::string& file, bool marks, std::string& error)>;

class HeadlessGame : public ScriptHost {
public:
    // The renderer that screenshots use; without one a screenshot fails.
    static void setScreenshotPort(ScreenshotPort port);

    // Starts the game (screen 1) on `store` with the settings; without
    // assets, on the game's own (gameAssets()).
    HeadlessGame(GameSettings s, std::unique_ptr<Store> store);
    ~HeadlessGame() override;

    Game& game() { return *game_; }
    HeadlessAudio& audio() { return *audio_; }
    HeadlessDevice& device() { return device_; }
    Store& store() { return *store_; }

    Engine& engine() override { return game_->engine(); }
    void gotoScreen(const std::string& l) override { game_->gotoScreen(l); }
    int unlocked() const override { return game_->unlocked(); }
    std::optional<StoreValue> stored(const std::string& k) const override { return game_->stored(k); }
    void writeStored(const std::string& k, const StoreValue& v) override { game_->writeStored(k, v); }
    std::string openedLink() const override { return game_->openedLink(); }
    bool advertRequested() const override { return game_->advertRequested(); }
    void clearActionLog() override { game_->clearActionLog(); }
    double musicVolume() const override { return game_->musicVolume(); }
    double fxVolume() const override { return game_->fxVolume(); }
    bool screenshot(const std::string& f, bool marks, std::string& e) override;

private:
    std::unique_ptr<Store> store_;
    std::unique_ptr<HeadlessAudio> audio_;
    HeadlessDevice device_;
    NullAds ads_;
    std::unique_ptr<Game> game_;
};

}  // namespace lk
