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

    // Reads the definitions and opens the device (only one SdlAudio can own
    // it at a time; a second one stays silent). The effects, then the music,
    // are rendered on a worker thread meanwhile; the first effect played
    // waits for the effects if need be, the music starts once it is ready.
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

    // True when no device could be opened and sounds are only timed.
    bool silent() const { return !open_; }
    // Mixer channels available for effects (grows as needed).
    int effectChannels() const;

private:
    static void onChannelFinished(int channel);
    void finished(int channel);  // audio thread
    void openDevice();
    void closeDevice();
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
    bool open_ = false;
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
