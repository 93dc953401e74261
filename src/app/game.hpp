// The game's root object: owns the engine, every screen and all game state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/platform.hpp"
#include "engine/script.hpp"

namespace lk {

class OptionsPanel;
class Adverts;
class UnlockCodes;
class EndScreen;
class Level;

struct Platform {
    Audio& audio;
    Store& store;
    Device& device;
    AdProvider& ads;
};

struct GameSettings {
    std::string assetDir = LK_ASSET_DIR;
    std::optional<std::string> arch;  // overrides the device's CPU architecture
    std::uint64_t randomSeed = 1;
    bool trace = false;
};

// The outbound links, by the short name scripts use.
std::string linkAddress(const std::string& key);

class Game : public ScriptHost {
public:
    Game(Platform p, GameSettings s);
    ~Game() override;

    // Runs start-up (screen 1); the menu follows at the next display update.
    void start();

    // ---- ScriptHost ----
    Engine& engine() override { return engine_; }
    void gotoScreen(const std::string& label) override;
    int unlocked() const override { return numberOfButtons; }
    std::optional<StoreValue> stored(const std::string& key) const override;
    std::string openedLink() const override { return openedLink_; }
    bool advertRequested() const override { return advertRequested_; }
    void clearActionLog() override;
    double musicVolume() const override;
    double fxVolume() const override;
    bool screenshot(const std::string& file, std::string& error) override;

    // ---- shared with the rest of the game ----
    ArtLibrary& art() { return art_; }
    Platform& platform() { return p_; }
    OptionsPanel& options() { return *options_; }
    Adverts& adverts() { return *adverts_; }

    // The progress record and its working copy.
    int numberOfButtons = 2;
    int levelsUnlocked() const;
    void setLevelsUnlocked(int v);
    void setRecordInt(const std::string& key, std::int64_t v);
    std::int64_t recordInt(const std::string& key, std::int64_t dflt) const;
    void flushRecord();

    // The current-cleanup hook: the cleanup of the stage last entered.
    std::function<void()> hetkePuhastus;
    // The item hidden in stage 1 for stage 46.
    bool trickyLevelCH39 = false;
    bool trickCH39 = false;

    void openLink(const std::string& key);
    void noteAdvertRequest() { advertRequested_ = true; }
    // Keeps a level alive while its handlers or its cleanup hook may still run.
    void keepLevel(std::shared_ptr<Level> l);
    Level* currentLevel() const { return current_.get(); }
    void setCurrentLevel(std::shared_ptr<Level> l);

    std::string arch() const;

private:
    // Every artwork file and sound effect the game names is there and of
    // the right kind; throws ArtError naming the first that is not.
    void checkAssets() const;
    void startUp();
    void menuEntry();
    void selectEntry();
    void leaveMenu();
    void menuPlay();
    void showStageSelectButtons();

    Platform p_;
    GameSettings s_;
    ArtLibrary art_;
    Engine engine_;
    Record record_;
    std::string saveProblem_;  // why the last flush failed, said once
    std::unique_ptr<OptionsPanel> options_;
    std::unique_ptr<Adverts> adverts_;
    std::unique_ptr<UnlockCodes> codes_;
    std::unique_ptr<EndScreen> end_;
    std::shared_ptr<Level> current_;
    std::vector<std::shared_ptr<Level>> levels_;
    std::string openedLink_;
    bool advertRequested_ = false;
};

}  // namespace lk
