// The game's root object: owns the engine, every screen and all game state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/platform.hpp"
#include "stages/host.hpp"
#include "stages/rooms.hpp"

namespace lk {

class OptionsPanel;
class Adverts;
class UnlockCodes;
class EndScreen;

struct Platform {
    Audio& audio;
    Store& store;
    Device& device;
    AdProvider& ads;
};

struct GameSettings {
    // Where the game reads its artwork and sounds; whoever builds the game
    // hands it in.
    std::shared_ptr<const Assets> assets;
    std::optional<std::string> arch = {};  // overrides the device's CPU architecture
    std::uint64_t randomSeed = 1;
    bool trace = false;
};

// The outbound links, by the short name scripts use.
std::string linkAddress(const std::string& key);

class Game : public StageHost {
public:
    Game(Platform p, GameSettings s);
    ~Game() override;

    // Runs start-up (screen 1); the menu follows at the next display update.
    void start();

    Engine& engine() override { return engine_; }
    const Engine& engine() const { return engine_; }
    // Leaves the current screen as the home control does and shows LABEL as
    // the game's own moves do.
    void gotoScreen(const std::string& label);
    // The progress record as flushed to storage.
    std::optional<StoreValue> stored(const std::string& key) const;
    std::optional<Record> storedRecord() const;
    // Sets one value of the record in storage only, as an earlier run would
    // have left it; the running game's own copy stays as it is, so it counts
    // from the next start.
    void writeStored(const std::string& key, const StoreValue& v);
    // Outbound link opened / video advert requested since the last clear.
    std::string openedLink() const { return openedLink_; }
    bool advertRequested() const { return advertRequested_; }
    void clearActionLog();
    double musicVolume() const;
    double fxVolume() const;

    // ---- what the rooms ask of the game ----
    // The unlocked count lives in the progress record alone; this is the
    // working value the stage buttons and the progress check read.
    int unlocked() const override;
    void unlockUpTo(int n) override;
    void flushRecord() override;
    void fx(const std::string& name) override;
    void lockedSound() override;
    bool guardFree() const override;
    void stopFxChannel() override;
    void watchVideo() override;

    // ---- shared with the rest of the shell ----
    ArtLibrary& art() { return art_; }
    Platform& platform() { return p_; }
    OptionsPanel& options() { return *options_; }
    Adverts& adverts() { return *adverts_; }
    Rooms& rooms() { return rooms_; }

    void setRecordInt(const std::string& key, std::int64_t v);
    std::int64_t recordInt(const std::string& key, std::int64_t dflt) const;
    // The current-cleanup hook: cleans up the stage last entered.
    void hetkePuhastus() { rooms_.hetkePuhastus(); }
    Level* currentLevel() const { return rooms_.current(); }

    void openLink(const std::string& key);
    void noteAdvertRequest() { advertRequested_ = true; }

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
    void showStage(int stage);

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
    Rooms rooms_{*this};  // after the engine: rooms go first
    std::string openedLink_;
    bool advertRequested_ = false;
};

}  // namespace lk
