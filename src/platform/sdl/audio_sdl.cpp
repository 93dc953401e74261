#include "platform/sdl/audio_sdl.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include <SDL.h>

#include "engine/beside.hpp"
#include "engine/shared_library.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/sdl/mixer_calls.hpp"

namespace lk {

namespace {

constexpr int kMusicChannel = 0;
constexpr int kFirstMixerChannels = 17;  // the music and 16 effects
std::atomic<SdlAudio*> gDeviceOwner{nullptr};

int mixVolume(double v) { return static_cast<int>(std::lrint(std::clamp(v, 0.0, 1.0) * MIX_MAX_VOLUME)); }

Mix_Chunk* chunkOf(const Pcm& pcm) {
    auto* data = reinterpret_cast<Uint8*>(const_cast<int16_t*>(pcm.samples.data()));
    return mixerCalls().Mix_QuickLoad_RAW(data, static_cast<Uint32>(pcm.samples.size() * sizeof(int16_t)));
}

}  // namespace

SdlAudio::SdlAudio() : lastNowAt_(std::chrono::steady_clock::now()) {}

SdlAudio::~SdlAudio() { closeDevice(); }

void SdlAudio::load(const std::string& assetDir) { load(AssetFolder(assetDir)); }

void SdlAudio::load(const Assets& assets) {
    closeDevice();
    defs_.loadDefinitions(assets);  // throws here on a bad definition
    bank_.loadDefinitions(assets);
    effectsReady_ = false;
    musicReady_ = false;
    deviceTried_ = false;
    // The device is opened beside the game, once the effects are rendered:
    // loading the mixer and opening a sound server can take longer than the
    // window takes to show its first frame, which does not wait for it.
    // Until it is open, effects are timed silently; the music starts once the
    // device is open and the music rendered.
    if constexpr (kBesideThreads) {
        musicRender_ = std::thread([this] {
            bool rendered = renderEffects();
            {
                std::unique_lock<std::mutex> lock(holdMu_);
                holdCv_.wait(lock, [this] { return !held_ || closing_; });
                if (closing_) rendered = false;
            }
            openAndRenderMusic(rendered);
        });
    } else {
        // Without threads: the effects now, the device (on the page's thread,
        // as a browser's sound must be) once it is no longer held.
        effectsRendered_ = renderEffects();
        openPending_ = true;
        if (!held_) releaseDevice();
    }
}

bool SdlAudio::renderEffects() {
    try {
        bank_.renderEffects();
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "latchkey: sound: %s; playing silently\n", e.what());
        return false;
    }
}

void SdlAudio::openAndRenderMusic(bool rendered) {
    if (rendered) openDevice();
    deviceTried_ = true;
    if (!open_) return;  // every sound stays timed and silent
    effectsReady_ = true;
    try {
        bank_.music();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "latchkey: sound: %s; no music\n", e.what());
        return;
    }
    musicReady_ = true;
}

void SdlAudio::holdDevice() {
    std::lock_guard<std::mutex> lock(holdMu_);
    held_ = true;
}

void SdlAudio::releaseDevice() {
    {
        std::lock_guard<std::mutex> lock(holdMu_);
        held_ = false;
    }
    holdCv_.notify_all();
    if (openPending_) {
        openPending_ = false;
        openAndRenderMusic(effectsRendered_);
    }
}

void SdlAudio::waitForDevice() const {
    if (!musicRender_.joinable()) return;  // never loaded, or closed
    while (!deviceTried_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SdlAudio::makeChunks() {
    if (!chunks_.empty()) return;
    // The effects render on the worker from start-up on; the first one played
    // waits for them if need be.
    while (!effectsReady_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const std::string& name : bank_.effectNames()) chunks_[name] = chunkOf(bank_.effect(name));
}

void SdlAudio::openDevice() {
    SdlAudio* none = nullptr;
    if (!gDeviceOwner.compare_exchange_strong(none, this)) {
        std::fprintf(stderr, "latchkey: sound: the audio device is already in use; playing silently\n");
        return;
    }
    try {
        mixerCalls();
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "latchkey: sound: %s; playing silently\n", e.what());
        gDeviceOwner = nullptr;
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "latchkey: sound: no audio (%s); playing silently\n", SDL_GetError());
        gDeviceOwner = nullptr;
        return;
    }
    // No format changes allowed: the mixer then runs at exactly the rate and
    // format the bank was rendered in, and SDL converts for the hardware.
    if (mixerCalls().Mix_OpenAudioDevice(SoundBank::kRate, AUDIO_S16SYS, 1, 1024, nullptr, 0) != 0) {
        std::fprintf(stderr, "latchkey: sound: cannot open the audio device (%s); playing silently\n", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        gDeviceOwner = nullptr;
        return;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (!mixerCalls().Mix_QuerySpec(&rate, &format, &channels) || rate != SoundBank::kRate || format != AUDIO_S16SYS ||
        channels != 1) {
        std::fprintf(stderr, "latchkey: sound: the device opened in an unexpected format; playing silently\n");
        mixerCalls().Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        gDeviceOwner = nullptr;
        return;
    }
    mixerCalls().Mix_AllocateChannels(kFirstMixerChannels);
    mixerCalls().Mix_ReserveChannels(1);
    {
        std::lock_guard<std::mutex> lock(mu_);
        slot_.assign(kFirstMixerChannels, 0);
    }
    mixerCalls().Mix_ChannelFinished(&SdlAudio::onChannelFinished);
    open_ = true;
}

void SdlAudio::closeDevice() {
    openPending_ = false;
    {
        // A worker still held back gives up rather than open the device.
        std::lock_guard<std::mutex> lock(holdMu_);
        closing_ = true;
    }
    holdCv_.notify_all();
    if (musicRender_.joinable()) musicRender_.join();
    {
        std::lock_guard<std::mutex> lock(holdMu_);
        closing_ = false;
    }
    if (!open_) return;
    // After this returns the audio thread can no longer call back into us.
    mixerCalls().Mix_ChannelFinished(nullptr);
    mixerCalls().Mix_HaltChannel(-1);
    for (auto& [name, chunk] : chunks_) mixerCalls().Mix_FreeChunk(chunk);
    chunks_.clear();
    if (musicChunk_) mixerCalls().Mix_FreeChunk(musicChunk_);
    musicChunk_ = nullptr;
    mixerCalls().Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
    gDeviceOwner = nullptr;
    std::lock_guard<std::mutex> lock(mu_);
    for (ChannelId& id : slot_) {
        if (id) completed_.push_back(id);  // cut short by the shutdown
        id = 0;
    }
}

void SdlAudio::onChannelFinished(int channel) {
    if (SdlAudio* self = gDeviceOwner.load()) self->finished(channel);
}

void SdlAudio::finished(int channel) {
    std::lock_guard<std::mutex> lock(mu_);
    if (channel < 0 || channel >= static_cast<int>(slot_.size()) || slot_[channel] == 0) return;
    completed_.push_back(slot_[channel]);
    slot_[channel] = 0;
}

double SdlAudio::estimateNowMs() const {
    auto since = std::chrono::steady_clock::now() - lastNowAt_;
    return lastNowMs_ + std::chrono::duration<double, std::milli>(since).count();
}

ChannelId SdlAudio::playSilently(ChannelId id, const std::string& name) {
    double end = estimateNowMs() + defs_.durationMs(name);
    timed_.emplace(std::make_pair(end, id), true);
    timedEnd_[id] = end;
    return id;
}

ChannelId SdlAudio::playEffect(const std::string& name, double volume) {
    if (!defs_.hasEffect(name)) {
        std::fprintf(stderr, "latchkey: sound: no effect '%s'\n", name.c_str());
        return 0;
    }
    ChannelId id = nextId_++;
    if (!open_) return playSilently(id, name);

    // Claim a free mixer channel before starting it, so a completion on the
    // audio thread always finds the sound it belongs to. A channel is free
    // only once its completion has been seen (or it was stopped).
    int channel = -1;
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (size_t c = kMusicChannel + 1; c < slot_.size(); ++c) {
            if (slot_[c] == 0) {
                channel = static_cast<int>(c);
                slot_[c] = id;
                break;
            }
        }
        count = slot_.size();
    }
    if (channel < 0) {
        mixerCalls().Mix_AllocateChannels(static_cast<int>(count * 2));
        std::lock_guard<std::mutex> lock(mu_);
        slot_.resize(count * 2, 0);
        channel = static_cast<int>(count);
        slot_[channel] = id;
    }
    mixerCalls().Mix_Volume(channel, mixVolume(volume));
    makeChunks();
    auto chunk = chunks_.find(name);
    if (chunk == chunks_.end() || mixerCalls().Mix_PlayChannel(channel, chunk->second, 0) < 0) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            slot_[channel] = 0;
        }
        return playSilently(id, name);
    }
    mixerChannelOf_[id] = channel;
    return id;
}

void SdlAudio::setChannelVolume(ChannelId ch, double volume) {
    auto it = mixerChannelOf_.find(ch);
    if (it == mixerChannelOf_.end()) return;
    bool playing;
    {
        std::lock_guard<std::mutex> lock(mu_);
        playing = slot_[it->second] == ch;
    }
    if (playing) mixerCalls().Mix_Volume(it->second, mixVolume(volume));
}

void SdlAudio::stopChannel(ChannelId ch) {
    if (auto t = timedEnd_.find(ch); t != timedEnd_.end()) {
        timed_.erase({t->second, ch});
        timedEnd_.erase(t);
    }
    auto it = mixerChannelOf_.find(ch);
    if (it == mixerChannelOf_.end()) return;
    int channel = it->second;
    mixerChannelOf_.erase(it);
    bool playing;
    {
        std::lock_guard<std::mutex> lock(mu_);
        playing = slot_[channel] == ch;
        if (playing) slot_[channel] = 0;  // the halt below then reports nothing
        std::erase(completed_, ch);       // it may have just finished: not reported either
    }
    if (playing) mixerCalls().Mix_HaltChannel(channel);
}

void SdlAudio::playMusic(const std::string& name, int loops) {
    if (name != defs_.musicName()) {
        std::fprintf(stderr, "latchkey: sound: no music '%s'\n", name.c_str());
        return;
    }
    if (deviceTried_ && !open_) return;
    // The device may still be opening, the music still rendering: it starts
    // the moment both are done, rather than holding up the first frame.
    musicLoops_ = loops;
    musicPending_ = true;
    startMusicIfReady();
}

void SdlAudio::startMusicIfReady() {
    if (!musicPending_ || !musicReady_) return;
    if (musicRender_.joinable()) musicRender_.join();
    musicPending_ = false;
    if (!musicChunk_) musicChunk_ = chunkOf(bank_.music());
    mixerCalls().Mix_Volume(kMusicChannel, mixVolume(musicVolume_));
    // Mixer loops count the repeats after the first play; -1 is endless.
    mixerCalls().Mix_PlayChannel(kMusicChannel, musicChunk_, musicLoops_ > 0 ? musicLoops_ - 1 : -1);
}

void SdlAudio::setMusicVolume(double volume) {
    musicVolume_ = std::clamp(volume, 0.0, 1.0);
    if (open_) mixerCalls().Mix_Volume(kMusicChannel, mixVolume(musicVolume_));
}

double SdlAudio::effectDurationMs(const std::string& name) const { return defs_.durationMs(name); }

std::vector<ChannelId> SdlAudio::takeCompleted(double nowMs) {
    startMusicIfReady();
    lastNowMs_ = nowMs;
    lastNowAt_ = std::chrono::steady_clock::now();
    std::vector<ChannelId> done;
    {
        std::lock_guard<std::mutex> lock(mu_);
        done.swap(completed_);
    }
    for (ChannelId id : done) mixerChannelOf_.erase(id);
    while (!timed_.empty() && timed_.begin()->first.first <= nowMs) {
        ChannelId id = timed_.begin()->first.second;
        done.push_back(id);
        timedEnd_.erase(id);
        timed_.erase(timed_.begin());
    }
    return done;
}

int SdlAudio::effectChannels() const {
    std::lock_guard<std::mutex> lock(mu_);
    return slot_.empty() ? 0 : static_cast<int>(slot_.size()) - 1;
}

}  // namespace lk
