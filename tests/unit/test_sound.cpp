// The synthesised sound bank and the two sound backends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <SDL.h>

#include "platform/null/audio_headless.hpp"
#include "platform/sdl/audio_sdl.hpp"
#include "platform/sdl/mixer_calls.hpp"
#include "platform/common/synth.hpp"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kCatalogue = {
    "uksAvaneb", "uksKinni", "collectItem", "puzzleVahetus", "poss", "negative", "kromps", "beep",
    "swis", "slide", "slideMaal", "swoosh", "shatter", "safeDoor", "kirstLahti", "cracker",
    "winning", "varin", "ticker", "smok", "ringring", "power", "maas", "kuku", "knok", "glassHit",
    "ele", "drill", "chops", "bounce"};

double dbfs(double x) { return 20 * std::log10(std::max(x, 1e-9)); }

double peakOf(const lk::Pcm& p) {
    int m = 0;
    for (int16_t s : p.samples) m = std::max(m, std::abs(static_cast<int>(s)));
    return m / 32768.0;
}

// RMS of the loudest 100 ms: how loud an effect sounds, whatever its length.
double loudestRms(const lk::Pcm& p) {
    const size_t w = static_cast<size_t>(p.rate / 10);
    double sum = 0, best = 0;
    for (size_t i = 0; i < p.samples.size(); ++i) {
        double x = p.samples[i] / 32768.0;
        sum += x * x;
        if (i >= w) {
            double y = p.samples[i - w] / 32768.0;
            sum -= y * y;
        }
        best = std::max(best, sum);
    }
    return std::sqrt(best / static_cast<double>(w));
}

const lk::SoundBank& bank() {
    static const lk::SoundBank b = [] {
        lk::SoundBank s;
        s.load(LK_ASSET_DIR);
        return s;
    }();
    return b;
}

TEST(SoundBank, EveryCatalogueEffectIsShortLevelledAndClickFree) {
    const auto& b = bank();
    std::vector<std::string> names = b.effectNames();
    std::vector<std::string> want = kCatalogue;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    for (const std::string& name : kCatalogue) {
        SCOPED_TRACE(name);
        const lk::Pcm& p = b.effect(name);
        ASSERT_EQ(p.rate, lk::SoundBank::kRate);
        ASSERT_EQ(p.channels, 1);
        ASSERT_FALSE(p.samples.empty());
        // The headless build times effects from the definition alone; it must
        // agree with the rendered length to the sample.
        EXPECT_DOUBLE_EQ(b.durationMs(name), p.samples.size() * 1000.0 / p.rate);
        EXPECT_LT(b.durationMs(name), 1500.0);
        EXPECT_NEAR(dbfs(peakOf(p)), -3.0, 0.3);
        double rms = dbfs(loudestRms(p));
        EXPECT_GT(rms, -21.0) << "much quieter than the other effects";
        EXPECT_LT(rms, -4.0);
        EXPECT_LE(std::abs(p.samples.front()), 64);
        EXPECT_LE(std::abs(p.samples.back()), 64);
        // Both ends ramp: within the first and last millisecond the level
        // stays under a line rising from zero to the peak.
        const size_t ramp = static_cast<size_t>(p.rate / 1000);
        const double full = 32767 * 0.71;
        for (size_t i = 0; i < ramp; ++i) {
            double limit = full * static_cast<double>(i + 1) / ramp;
            EXPECT_LE(std::abs(p.samples[i]), limit) << "sample " << i;
            EXPECT_LE(std::abs(p.samples[p.samples.size() - 1 - i]), limit) << "sample " << i << " from the end";
        }
    }
}

struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double run(double x) {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

constexpr double kPi = 3.14159265358979323846;

// A second-order high-pass at `hz` with quality `q`.
Biquad highPass(double hz, double q, double rate) {
    double k = std::tan(kPi * hz / rate), a0 = 1 + k / q + k * k;
    return {1 / a0, -2 / a0, 1 / a0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

// What a phone's small speaker leaves of a sound: nothing much below 300 Hz
// (a fourth-order Butterworth high-pass, 24 dB an octave below it).
std::vector<int16_t> phoneSpeaker(const lk::Pcm& p) {
    Biquad a = highPass(300, 0.5411961001461971, p.rate), b = highPass(300, 1.3065629648763766, p.rate);
    std::vector<int16_t> out(p.samples.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(b.run(a.run(p.samples[i]))), -32768L, 32767L));
    return out;
}

// Loudness as the ear weighs it: the K-weighting of broadcast loudness
// meters (a high shelf of +4 dB above about 1.7 kHz and a high-pass at about
// 38 Hz), then the mean power of the loudest 400 ms (the whole effect when it
// is shorter), in LUFS.
double loudestLufs(const lk::Pcm& p) {
    const double pi = kPi, rate = p.rate;
    double k = std::tan(pi * 1681.974450955533 / rate), q = 0.7071752369554196;
    double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    k = std::tan(pi * 38.13547087602444 / rate);
    q = 0.5003270373238773;
    a0 = 1 + k / q + k * k;
    Biquad high{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    std::vector<double> power(p.samples.size());
    for (size_t i = 0; i < p.samples.size(); ++i) {
        double y = high.run(shelf.run(p.samples[i] / 32768.0));
        power[i] = y * y;
    }
    const size_t w = std::min(power.size(), static_cast<size_t>(0.4 * rate));
    double sum = 0, best = 0;
    for (size_t i = 0; i < power.size(); ++i) {
        sum += power[i];
        if (i >= w) sum -= power[i - w];
        if (i + 1 >= w) best = std::max(best, sum);
    }
    return -0.691 + 10 * std::log10(std::max(best / static_cast<double>(w), 1e-12));
}

// Every effect stays clear of clipping, carries no offset, fades in and out,
// and sounds about as loud as the others.
TEST(SoundBank, EffectsHaveHeadroomNoOffsetCleanEndsAndEvenLoudness) {
    const auto& b = bank();
    std::vector<std::pair<double, std::string>> loudness;
    for (const std::string& name : b.effectNames()) {
        SCOPED_TRACE(name);
        const lk::Pcm& p = b.effect(name);
        ASSERT_GT(p.samples.size(), 200u);
        EXPECT_LE(dbfs(peakOf(p)), -1.0);
        double sum = 0;
        for (int16_t s : p.samples) sum += s;
        EXPECT_LT(std::abs(sum / static_cast<double>(p.samples.size())) / 32768.0, 0.001) << "DC offset";
        // The first and last 2 ms rise from and fall to silence.
        const size_t edge = static_cast<size_t>(p.rate / 500);
        for (size_t i = 0; i < edge; ++i) {
            double limit = 32768 * std::pow(10.0, -1.0 / 20) * static_cast<double>(i + 1) / edge;
            EXPECT_LE(std::abs(p.samples[i]), limit) << "sample " << i;
            EXPECT_LE(std::abs(p.samples[p.samples.size() - 1 - i]), limit) << "sample " << i << " from the end";
        }
        loudness.emplace_back(loudestLufs(p), name);
    }
    std::sort(loudness.begin(), loudness.end());
    const double median = loudness[loudness.size() / 2].first;
    for (auto& [lufs, name] : loudness) EXPECT_NEAR(lufs, median, 3.0) << name << " against the median";
}

// On a phone's speaker every effect is still heard about as loud as the
// others: a thud that lives below 300 Hz would all but vanish there.
TEST(SoundBank, EffectsStayEvenOnAPhoneSpeaker) {
    const auto& b = bank();
    std::vector<std::pair<double, std::string>> loudness;
    for (const std::string& name : b.effectNames()) {
        lk::Pcm small = b.effect(name);
        small.samples = phoneSpeaker(small);
        loudness.emplace_back(loudestLufs(small), name);
    }
    std::sort(loudness.begin(), loudness.end());
    const double median = loudness[loudness.size() / 2].first;
    for (auto& [lufs, name] : loudness) EXPECT_NEAR(lufs, median, 6.0) << name << " against the median";
}

TEST(SoundBank, RenderingIsDeterministicAndEffectsDiffer) {
    lk::SoundBank again;
    again.load(LK_ASSET_DIR);
    for (const std::string& name : kCatalogue)
        EXPECT_EQ(again.effect(name).samples, bank().effect(name).samples) << name;
    EXPECT_EQ(again.music().samples, bank().music().samples);
    for (size_t i = 0; i < kCatalogue.size(); ++i)
        for (size_t j = i + 1; j < kCatalogue.size(); ++j)
            EXPECT_NE(bank().effect(kCatalogue[i]).samples, bank().effect(kCatalogue[j]).samples)
                << kCatalogue[i] << " sounds exactly like " << kCatalogue[j];
}

TEST(SoundBank, MusicLoopsSeamlesslyForOverAMinute) {
    const lk::Pcm& m = bank().music();
    EXPECT_EQ(bank().musicName(), "TitleMusic");
    ASSERT_EQ(m.rate, lk::SoundBank::kRate);
    EXPECT_GE(m.samples.size(), static_cast<size_t>(60 * m.rate));
    EXPECT_DOUBLE_EQ(bank().musicDurationMs(), m.samples.size() * 1000.0 / m.rate);
    EXPECT_LT(peakOf(m), 0.71);
    EXPECT_GT(loudestRms(m), 0.03);
    // Across the loop point the wave moves no more than it does from sample
    // to sample in the 10 ms on either side (notes ringing past the end must
    // carry on at the start).
    const size_t n = m.samples.size(), near = static_cast<size_t>(m.rate / 100);
    int nearStep = 0;
    for (size_t i = 1; i < near; ++i) {
        nearStep = std::max(nearStep, std::abs(m.samples[i] - m.samples[i - 1]));
        nearStep = std::max(nearStep, std::abs(m.samples[n - i] - m.samples[n - i - 1]));
    }
    EXPECT_LE(std::abs(m.samples.front() - m.samples.back()), nearStep);
    // ... and it is not silence there (a fade to nothing would also be "seamless").
    int nearEnd = 0;
    for (size_t i = m.samples.size() - m.rate / 10; i < m.samples.size(); ++i)
        nearEnd = std::max(nearEnd, std::abs(static_cast<int>(m.samples[i])));
    EXPECT_GT(nearEnd, 1000);
}

// The music is a piece, not a short loop: over three minutes, and its
// sections differ (the second minute is no copy of the first).
TEST(SoundBank, MusicRunsThreeMinutesWithVariation) {
    const lk::Pcm& m = bank().music();
    const size_t minute = static_cast<size_t>(60 * m.rate);
    ASSERT_GE(m.samples.size(), 3 * minute);
    size_t same = 0;
    for (size_t i = 0; i < minute; ++i) same += std::abs(m.samples[i] - m.samples[i + minute]) < 64;
    EXPECT_LT(same, minute / 2);
}

// ---- bad definitions ----------------------------------------------------------

class BadDefinitions : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // A folder of its own: the same test may be running in another build.
        std::string tmpl = (fs::temp_directory_path() / "lk-sound-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        fs::create_directories(dir / "sounds");
        write("music.json", R"({"TitleMusic": {"tempo": 120, "voices": [
            {"name": "lead", "wave": "sine", "bars": ["C4:1 E4:1 G4:2"]}]}})");
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    void write(const std::string& file, const std::string& text) {
        std::ofstream(dir / "sounds" / file) << text;
    }
    // Rendering and the definitions-only load must reject a file alike.
    std::string loadError() {
        std::string msg[2];
        for (int i = 0; i < 2; ++i) {
            lk::SoundBank b;
            try {
                i == 0 ? b.load(dir.string()) : b.loadDefinitions(dir.string());
                msg[i] = "(no error)";
            } catch (const std::runtime_error& e) {
                msg[i] = e.what();
            }
        }
        EXPECT_EQ(msg[0], msg[1]);
        return msg[1];
    }
};

TEST_F(BadDefinitions, ErrorNamesTheFileTheEffectAndTheFault) {
    struct Case {
        const char* effects;
        const char* mentions;
    };
    const Case cases[] = {
        {R"({"effects": {"thud": {"layers": [{"wave": "sinx", "freq": 100}]}}})", "unknown wave 'sinx'"},
        {R"({"effects": {"thud": {"layers": [{"wave": "sine"}]}}})", "'freq' is missing"},
        {R"({"effects": {"thud": {"layers": [{"wave": "sine", "freq": -5}]}}})", "'freq'"},
        {R"({"effects": {"thud": {"layers": [{"wave": "sine", "freq": 100, "gian": 1}]}}})", "unknown key 'gian'"},
        {R"({"effects": {"thud": {"layers": [{"wave": "sine", "freq": 100, "hold": 1.4, "release": 0.2}]}}})",
         "longer than 1.5 s"},
        {R"({"effects": {"thud": {"layers": [{"wave": "sine", "freq": 100, "repeat": 3}]}}})", "'every'"},
        {R"({"effects": {"thud": {"layers": [{"wave": "noise", "filter": {"type": "notch", "cutoff": 500}}]}}})",
         "unknown filter type 'notch'"},
        {R"({"effects": {"thud": {"layers": []}}})", "layers"},
        {R"({"effects": {"thud": {"layers": [{"wave": "sine", "freq": "high"}]}}})", "must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effects);
        write("effects.json", c.effects);
        std::string err = loadError();
        EXPECT_NE(err.find("effects.json"), std::string::npos) << err;
        EXPECT_NE(err.find("'thud'"), std::string::npos) << err;
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    }
}

TEST_F(BadDefinitions, BrokenFilesAndMusicAreReported) {
    const std::string good = R"({"effects": {"tick": {"layers": [{"wave": "noise", "decay": 0.01, "sustain": 0}]}}})";
    struct Case {
        std::string effects, music, mentions;
    };
    const Case cases[] = {
        {R"({"effects": {"tick": )", "", "effects.json: not valid JSON"},
        {good, R"({"TitleMusic": {"tempo": 120, "voices": [{"name": "lead", "wave": "sine", "bars": ["H4:1"]}]}})",
         "music.json: music 'TitleMusic': voice 'lead': bar 1: bad note 'H4'"},
        {good, R"({"TitleMusic": {"tempo": 120, "voices": [{"name": "lead", "wave": "sine", "bars": ["C4"]}]}})",
         "needs a length"},
        {good, R"({"TitleMusic": {"tempo": 120, "voices": [
             {"name": "lead", "wave": "sine", "bars": ["C4:4"]},
             {"name": "bass", "wave": "sine", "bars": ["C2:3"]}]}})",
         "voice 'bass': lasts 3 beats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        write("effects.json", c.effects);
        if (!c.music.empty()) write("music.json", c.music);
        std::string err = loadError();
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    }
    fs::remove(dir / "sounds" / "music.json");
    write("effects.json", good);
    EXPECT_NE(loadError().find("music.json: cannot be read"), std::string::npos);
}

// ---- headless backend -----------------------------------------------------------

TEST(HeadlessAudio, EffectsCompleteAfterTheirLengthInCompletionOrder) {
    double now = 0;
    lk::HeadlessAudio audio([&] { return now; });
    audio.load(LK_ASSET_DIR);
    const double lockMs = audio.effectDurationMs("uksKinni");
    const double clickMs = audio.effectDurationMs("puzzleVahetus");
    const double doorMs = audio.effectDurationMs("uksAvaneb");
    ASSERT_LT(clickMs, lockMs);
    ASSERT_LT(lockMs, doorMs);
    EXPECT_DOUBLE_EQ(lockMs, bank().durationMs("uksKinni"));

    lk::ChannelId door = audio.playEffect("uksAvaneb", 1);
    now = 5;
    lk::ChannelId lock = audio.playEffect("uksKinni", 0.5);
    lk::ChannelId click = audio.playEffect("puzzleVahetus", 1);
    lk::ChannelId clickTwin = audio.playEffect("puzzleVahetus", 1);  // same end time: start order
    std::set<lk::ChannelId> ids = {door, lock, click, clickTwin};
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.count(0), 0u);

    EXPECT_EQ(audio.nextCompletionMs(), 5 + clickMs);
    EXPECT_TRUE(audio.takeCompleted(5 + clickMs - 0.01).empty());
    EXPECT_EQ(audio.takeCompleted(5 + clickMs), (std::vector<lk::ChannelId>{click, clickTwin}));
    // A late poll hands out everything due, earliest first.
    EXPECT_EQ(audio.takeCompleted(doorMs + 100), (std::vector<lk::ChannelId>{lock, door}));
    EXPECT_EQ(audio.nextCompletionMs(), std::nullopt);
    EXPECT_TRUE(audio.takeCompleted(1e9).empty());
}

TEST(HeadlessAudio, StoppedChannelsNeverCompleteAndVolumesAreKept) {
    double now = 100;
    lk::HeadlessAudio audio([&] { return now; });
    audio.load(LK_ASSET_DIR);
    lk::ChannelId a = audio.playEffect("beep", 1);
    lk::ChannelId b = audio.playEffect("beep", 0.25);
    audio.stopChannel(a);
    audio.stopChannel(a);  // twice is harmless
    EXPECT_EQ(audio.nextCompletionMs(), 100 + audio.effectDurationMs("beep"));
    EXPECT_EQ(audio.takeCompleted(10000), std::vector<lk::ChannelId>{b});
    EXPECT_EQ(audio.channelVolume(b), 0.25);
    audio.setChannelVolume(b, 0);  // after it finished: still recorded, no harm
    EXPECT_EQ(audio.channelVolume(b), 0);
    EXPECT_EQ(audio.channelVolume(a), 1);
    EXPECT_GT(audio.playEffect("beep", 1), b);  // ids are never reused

    audio.playMusic("TitleMusic", 1000);
    EXPECT_EQ(audio.musicPlaying(), "TitleMusic");
    EXPECT_EQ(audio.musicLoops(), 1000);
    audio.setMusicVolume(0);
    EXPECT_EQ(audio.musicVolume(), 0);
    EXPECT_THROW(audio.playEffect("uksAvanab", 1), std::invalid_argument);
    EXPECT_THROW(audio.playMusic("TitelMusic", 1), std::invalid_argument);
}

// ---- SDL2_mixer backend -----------------------------------------------------------

double wallMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The device the mixer plays on: the one device of the process that is
// playing (0 when there is none).
SDL_AudioDeviceID mixerDevice() {
    for (SDL_AudioDeviceID id = 1; id <= 64; ++id)
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) return id;
    return 0;
}

// Plays more overlapping effects than the mixer starts with, stops one, and
// waits for the rest to be reported, each exactly once. With a device, the
// mixer is held still while they start, so all of them sound at once; a
// sound that took over a busy channel would cut the earlier one short and
// lose its completion. The polls give a time long past the end of any of
// them, for the sounds that are only timed.
void playAndCollect(lk::SdlAudio& audio) {
    const double pollMs = 1e9;
    const SDL_AudioDeviceID device = audio.silent() ? 0 : mixerDevice();
    ASSERT_TRUE(audio.silent() || device != 0) << "no audio device is playing";
    if (device) SDL_LockAudioDevice(device);
    std::vector<lk::ChannelId> started;
    for (int i = 0; i < 20; ++i) started.push_back(audio.playEffect(i % 2 ? "puzzleVahetus" : "beep", 0.1));
    lk::ChannelId stopped = started[3];
    audio.stopChannel(stopped);
    audio.setChannelVolume(started[4], 0);
    if (device) {
        EXPECT_EQ(lk::mixerCalls().Mix_Playing(-1) - lk::mixerCalls().Mix_Playing(0), 19) << "effects on the mixer while all but one play";
        SDL_UnlockAudioDevice(device);
    }
    std::set<lk::ChannelId> unique(started.begin(), started.end());
    ASSERT_EQ(unique.size(), started.size());
    ASSERT_EQ(unique.count(0), 0u);

    // Every effect lasts well under a second and a half: a minute is only a
    // bound for a machine under heavy load, never a wait.
    std::set<lk::ChannelId> want(started.begin(), started.end());
    want.erase(stopped);
    std::vector<lk::ChannelId> done;
    const double deadline = wallMs() + 60000;
    auto allDone = [&] {
        return std::all_of(want.begin(), want.end(),
                           [&](lk::ChannelId id) { return std::count(done.begin(), done.end(), id) > 0; });
    };
    while (!allDone() && wallMs() < deadline) {
        for (lk::ChannelId id : audio.takeCompleted(pollMs)) done.push_back(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A little longer, for a late second report or one of the stopped sound.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (lk::ChannelId id : audio.takeCompleted(pollMs)) done.push_back(id);
    std::multiset<lk::ChannelId> got(done.begin(), done.end());
    for (lk::ChannelId id : started) EXPECT_EQ(got.count(id), id == stopped ? 0u : 1u) << "channel " << id;
    EXPECT_GT(audio.playEffect("beep", 1), *unique.rbegin());
    EXPECT_EQ(audio.playEffect("noSuchEffect", 1), 0);
}

TEST(SdlAudio, CompletesEveryOverlappingEffectOnceWithADevice) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    lk::SdlAudio audio;
    audio.load(LK_ASSET_DIR);
    audio.waitForDevice();
    ASSERT_FALSE(audio.silent());
    audio.playMusic("TitleMusic", 1000);
    audio.setMusicVolume(0);
    playAndCollect(audio);
}

// The device opens beside the game, and the desktop holds it back until its
// first frame is shown: what is asked for before it is open is not lost. An
// effect is timed silently and completes; the music starts once the device is
// open and the music rendered.
TEST(SdlAudio, WhatIsAskedForWhileTheDeviceIsHeldOrOpeningIsNotLost) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        // Gone while still held (a window that never showed a frame): its
        // worker gives up rather than keep the destructor waiting.
        lk::SdlAudio gone;
        gone.holdDevice();
        gone.load(LK_ASSET_DIR);
    }
    lk::SdlAudio audio;
    audio.holdDevice();
    audio.load(LK_ASSET_DIR);
    audio.playMusic("TitleMusic", 1000);
    lk::ChannelId early = audio.playEffect("beep", 1);
    ASSERT_NE(early, 0);
    // Held, it stays shut however long the effects take to render.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(audio.silent());
    audio.releaseDevice();
    audio.waitForDevice();
    ASSERT_FALSE(audio.silent());
    bool earlyDone = false, music = false;
    const double deadline = wallMs() + 60000;
    while (!(earlyDone && music) && wallMs() < deadline) {
        for (lk::ChannelId id : audio.takeCompleted(1e9)) earlyDone = earlyDone || id == early;
        music = lk::mixerCalls().Mix_Playing(0) == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(earlyDone) << "the effect played before the device was open completes";
    EXPECT_TRUE(music) << "the music asked for before the device was open plays";
}

TEST(SdlAudio, WithoutADeviceEffectsStillCompleteOnTime) {
    ::setenv("SDL_AUDIODRIVER", "noSuchDriver", 1);
    lk::SdlAudio audio;
    audio.load(LK_ASSET_DIR);
    audio.waitForDevice();
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(audio.silent());
    audio.playMusic("TitleMusic", 1000);
    playAndCollect(audio);

    // Timed by the clock given to takeCompleted, carried on by the wall
    // clock from there to the start: the start falls at 1000 plus at most
    // the time these two calls took.
    const auto before = std::chrono::steady_clock::now();
    audio.takeCompleted(1000);
    lk::ChannelId id = audio.playEffect("beep", 1);
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    const double len = audio.effectDurationMs("beep");
    EXPECT_TRUE(audio.takeCompleted(1000 + len - 20).empty());
    EXPECT_EQ(audio.takeCompleted(1000 + len + took + 1), std::vector<lk::ChannelId>{id});
}

}  // namespace
