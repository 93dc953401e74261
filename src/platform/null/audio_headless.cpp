/*
 * Simulates playback by bookkeeping alone: starting an effect computes its end time from the game
 * clock and the bank's duration, and takeCompleted() hands back the channels whose end has passed.
 * The definitions must be loaded first, since names and durations come from the bank. pending_ and
 * endOf_ describe the same running channels and change together.
 */
#include "platform/null/audio_headless.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/common/asset_loader.hpp"

namespace lk {

HeadlessAudio::HeadlessAudio(std::function<double()> nowMs) : nowMs_(std::move(nowMs)) {}

void HeadlessAudio::load(const Assets& assets) { bank_.loadDefinitions(assets); }
void HeadlessAudio::load(const std::string& assetDir) { load(AssetFolder(assetDir)); }

ChannelId HeadlessAudio::playEffect(const std::string& name, double volume) {
    if (!bank_.hasEffect(name)) throw std::invalid_argument("no sound effect '" + name + "'");
    ChannelId id = nextId_++;
    double end = nowMs_() + bank_.durationMs(name);
    // Started at 1000 with a length of 250, an effect ends at 1250, and takeCompleted(1250)
    // already returns it.
    pending_.emplace(std::make_pair(end, id), name);
    endOf_[id] = end;
    volumes_[id] = std::clamp(volume, 0.0, 1.0);
    return id;
}

void HeadlessAudio::setChannelVolume(ChannelId ch, double volume) {
    // Accepts ids handed out so far, finished ones included; others would leave entries for
    // channels that never started.
    if (ch > 0 && ch < nextId_) volumes_[ch] = std::clamp(volume, 0.0, 1.0);
}

void HeadlessAudio::stopChannel(ChannelId ch) {
    auto it = endOf_.find(ch);
    if (it == endOf_.end()) return;
    // pending_ is keyed by end time first, so endOf_ supplies the exact value needed to find the
    // entry. A stopped channel is never reported as completed.
    pending_.erase({it->second, ch});
    endOf_.erase(it);
}

void HeadlessAudio::playMusic(const std::string& name, int loops) {
    if (name != bank_.musicName()) throw std::invalid_argument("no music '" + name + "'");
    music_ = name;
    musicLoops_ = loops;
}

void HeadlessAudio::setMusicVolume(double volume) { musicVolume_ = std::clamp(volume, 0.0, 1.0); }

double HeadlessAudio::effectDurationMs(const std::string& name) const { return bank_.durationMs(name); }

std::vector<ChannelId> HeadlessAudio::takeCompleted(double nowMs) {
    std::vector<ChannelId> done;
    // The map is sorted by end time, so the first entry still in the future ends the search.
    while (!pending_.empty() && pending_.begin()->first.first <= nowMs) {
        ChannelId id = pending_.begin()->first.second;
        done.push_back(id);
        endOf_.erase(id);
        pending_.erase(pending_.begin());
    }
    return done;
}

std::optional<double> HeadlessAudio::nextCompletionMs() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.begin()->first.first;
}

double HeadlessAudio::channelVolume(ChannelId ch) const {
    auto it = volumes_.find(ch);
    return it == volumes_.end() ? 0.0 : it->second;
}

}  // namespace lk
