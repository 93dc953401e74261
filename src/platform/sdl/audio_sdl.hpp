// Sound on the desktop (and Android) through SDL2_mixer. The music loops on
// its own mixer channel; every effect gets a mixer channel of its own, and
// more are allocated when all are busy. Completions are collected on the
// audio thread and handed to the game thread by takeCompleted().
//
// When no audio device can be opened the game still runs: effects play
// silently and complete after their length, timed by the clock passed to
// takeCompleted().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/platform.hpp"
#include "platform/common/synth.hpp"

struct Mix_Chunk;

namespace lk {

class SdlAudio : public Audio {
public:
    SdlAudio();
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Reads the definitions; a worker thread then renders the effects, opens
    // the device (only one SdlAudio can own it at a time; a second one stays
    // silent) and renders the music. Effects played before the device is
    // open are timed silently; the music starts once it is open and ready.
    void load(const Assets& assets) override;
    void load(const std::string& assetDir);  // the asset folder assetDir
    // An unknown effect name is reported on stderr and returns 0.
    ChannelId playEffect(const std::string& name, double volume) override;
    void setChannelVolume(ChannelId ch, double volume) override;
    void stopChannel(ChannelId ch) override;
    void playMusic(const std::string& name, int loops) override;
    void setMusicVolume(double volume) override;
    double effectDurationMs(const std::string& name) const override;
    bool hasEffect(const std::string& name) const override { return defs_.hasEffect(name); }
    std::vector<ChannelId> takeCompleted(double nowMs) override;

    // True while no device is open and sounds are only timed.
    bool silent() const { return !open_; }
    // Returns once the worker has opened the device or given up.
    void waitForDevice() const;
    // The device waits to be opened until releaseDevice (the desktop opens
    // it after its first frame: loading the mixer and starting the sound
    // system beside the opening window made the window slower to show).
    // holdDevice comes before load.
    void holdDevice();
    void releaseDevice();
    // Mixer channels available for effects (grows as needed).
    int effectChannels() const;

private:
    static void onChannelFinished(int channel);
    void finished(int channel);  // audio thread
    void openDevice();
    void closeDevice();
    bool renderEffects();                     // false: the sounds stay silent
    void openAndRenderMusic(bool rendered);  // once the device may open
    // Without threads (a page in a browser): what is left of load() for
    // releaseDevice() to do.
    bool openPending_ = false, effectsRendered_ = false;
    double estimateNowMs() const;
    ChannelId playSilently(ChannelId id, const std::string& name);

    SoundBank defs_;  // definitions: names and lengths, for the game's thread
    SoundBank bank_;  // the rendered sounds, made on the worker
    std::thread musicRender_;  // renders the effects, then the music
    std::atomic<bool> effectsReady_{false};
    void makeChunks();
    std::atomic<bool> musicReady_{false};
    bool musicPending_ = false;
    int musicLoops_ = 0;
    void startMusicIfReady();
    std::mutex holdMu_;  // guards the two fields below
    std::condition_variable holdCv_;
    bool held_ = false, closing_ = false;
    std::atomic<bool> open_{false};         // set by the worker, once the device is ready
    std::atomic<bool> deviceTried_{false};  // the worker opened the device or gave up
    std::map<std::string, Mix_Chunk*> chunks_;
    Mix_Chunk* musicChunk_ = nullptr;
    double musicVolume_ = 1;

    ChannelId nextId_ = 1;
    std::unordered_map<ChannelId, int> mixerChannelOf_;  // game thread only

    mutable std::mutex mu_;  // guards the two fields below
    std::vector<ChannelId> slot_;  // mixer channel -> the sound on it, 0 if free
    std::vector<ChannelId> completed_;

    // Silent sounds, by end time on the caller's clock.
    std::map<std::pair<double, ChannelId>, bool> timed_;
    std::unordered_map<ChannelId, double> timedEnd_;
    double lastNowMs_ = 0;
    std::chrono::steady_clock::time_point lastNowAt_;
};

}  // namespace lk
