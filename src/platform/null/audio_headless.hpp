// Sound for headless runs (script tests, the benchmark runner): nothing is
// rendered or played, but every effect takes exactly its real length in game
// time, so completions arrive as they would on a device.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include "engine/platform.hpp"
#include "platform/common/synth.hpp"

namespace lk {

class HeadlessAudio : public Audio {
public:
    // nowMs: the game clock, read when an effect starts.
    explicit HeadlessAudio(std::function<double()> nowMs);

    void load(const Assets& assets) override;
    void load(const std::string& assetDir);  // the asset folder assetDir
    // Throws std::invalid_argument for an effect that is not in the bank,
    // so a misspelt name fails the script test that plays it.
    ChannelId playEffect(const std::string& name, double volume) override;
    void setChannelVolume(ChannelId ch, double volume) override;
    void stopChannel(ChannelId ch) override;
    void playMusic(const std::string& name, int loops) override;
    void setMusicVolume(double volume) override;
    double effectDurationMs(const std::string& name) const override;
    bool hasEffect(const std::string& name) const override { return bank_.hasEffect(name); }
    std::vector<ChannelId> takeCompleted(double nowMs) override;
    std::optional<double> nextCompletionMs() const override;

    double musicVolume() const { return musicVolume_; }
    // The last volume given to a channel (also after it finished); 0 for
    // a channel that was never started.
    double channelVolume(ChannelId ch) const;
    const std::string& musicPlaying() const { return music_; }
    int musicLoops() const { return musicLoops_; }
    // Channels still sounding.
    size_t playingCount() const { return pending_.size(); }

private:
    std::function<double()> nowMs_;
    SoundBank bank_;
    ChannelId nextId_ = 1;
    // (end time, channel): ids grow, so equal end times complete in start order.
    std::map<std::pair<double, ChannelId>, std::string> pending_;
    std::unordered_map<ChannelId, double> endOf_;
    std::unordered_map<ChannelId, double> volumes_;
    double musicVolume_ = 1;
    std::string music_;
    int musicLoops_ = 0;
};

}  // namespace lk
