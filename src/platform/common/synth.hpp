// The game's sounds are not recordings: every effect and the title music are
// rendered at start-up from small parameter files (assets/sounds/*.json), so
// they can be tuned in a text editor. Rendering is deterministic: the same
// definitions give the same samples on every run (noise comes from a
// fixed-seed generator of our own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets.hpp"

namespace lk {

struct Pcm {
    std::vector<int16_t> samples;  // interleaved if channels > 1
    int rate = 0;
    int channels = 1;
};

class SoundBank {
public:
    static constexpr int kRate = 22050;  // every sound is mono at this rate

    SoundBank();
    ~SoundBank();
    SoundBank(SoundBank&&) noexcept;
    SoundBank& operator=(SoundBank&&) noexcept;

    // Reads sounds/effects.json and sounds/music.json of the assets and
    // renders every effect. The music is rendered on the first music() call.
    // Throws std::runtime_error naming the file and the effect on a bad
    // definition.
    void load(const Assets& assets);
    // The same checks as load(), but renders nothing: enough for durations.
    void loadDefinitions(const Assets& assets);
    // The same, reading the asset folder `assetDir`.
    void load(const std::string& assetDir);
    void loadDefinitions(const std::string& assetDir);
    // Renders every effect of the definitions loaded (what load() adds to
    // loadDefinitions()).
    void renderEffects();

    bool hasEffect(const std::string& name) const;
    // Throws std::out_of_range naming the effect if it is unknown (or if
    // only the definitions were loaded).
    const Pcm& effect(const std::string& name) const;
    // Length of an effect in ms: exactly its sample count at kRate.
    double durationMs(const std::string& name) const;
    std::vector<std::string> effectNames() const;

    // The looping title music (one loop; the end joins the start seamlessly).
    const std::string& musicName() const;
    const Pcm& music() const;
    double musicDurationMs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lk
