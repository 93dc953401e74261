// The options panel, the music, the sound effects with the locked-door guard,
// and what happens when the application goes to the background and back.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace lk {

class Game;

// The sound-effect catalogue: every effect the game plays, by asset name.
const std::vector<std::string>& soundEffects();

class OptionsPanel {
public:
    explicit OptionsPanel(Game& g);

    // Start-up steps: hide what starts hidden, start the sounds, attach the
    // panel's handlers, register the application handlers (on ARM only).
    void prepare();
    void startSound();
    void attachHandlers();
    void registerAppHandlers();

    // Plays an effect once with the current effects volume; its channel
    // becomes the effects channel.
    void fx(const std::string& name);
    // The locked-door sound under the guard: plays only while the guard is free.
    void lockedSound();
    bool guardFree() const { return gPosition == 0; }
    // Stops whatever sounds on the effects channel (and frees the guard if
    // that was the locked sound).
    void stopFxChannel();

    // The panel handlers.
    void opp();
    void oppt();
    void tagasi();
    void how();
    void tagasiHowTost();
    void backToHome();
    void backLevel();
    void toggleSound();
    void togFX();
    // The keyboard's mute key: both switches off, or both on when both are off.
    void muteKey();
    void handleActivate();
    void handleDeactivate();
    void handleKeys(Event& ev);

    bool soundOn = true, FXOn = true;
    double musicVolume = 1;
    double myFXTransform = 1;
    ChannelId myFXChan = 0;  // the channel of the effect started last
    int gPosition = 0;

    static constexpr double kShownY = 263, kHiddenY = -160;

private:
    Obj& o(const std::string& n);
    void leaveStage(const std::string& label);
    void setRoomHint();
    Game& g_;
    Engine& e_;
    ChannelId guardChan_ = 0;
};

}  // namespace lk
