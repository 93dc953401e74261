/*
 * Turns JSON sound definitions into 16-bit mono samples. readEffects and readMusic check the files
 * and build Layers; a music note is a Layer too, so one renderer serves both. renderInstance picks
 * the loop for a layer's wave, filter and detune, and renderEffect or renderMusic mixes the
 * soundings and scales the result to a fixed peak. SoundBank keeps it all behind one Impl:
 * definitions come first, then renderEffects, before effect() can find a sound, while the music is
 * rendered on first request. Noise seeds come from names and positions, so equal definitions give
 * equal seeds.
 */
#include "platform/common/synth.hpp"

#include "engine/regular_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/common/asset_loader.hpp"

namespace lk {

namespace {

using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;
// Applies to the end of the whole effect, repeats and release included; the same figure also caps
// 'start', 'hold' and 'every' singly.
constexpr double kMaxEffectSeconds = 1.5;
constexpr double kEffectPeak = 0.7079;  // -3 dBFS
constexpr double kMusicPeak = 0.5;      // -6 dBFS, so effects sit above it
constexpr int kBlock = 16;              // control values are updated per block
constexpr int kEdgeFade = 64;           // ~3 ms fade at both ends of every effect

// ---- definitions -------------------------------------------------------------

enum class Wave { Sine, Square, Saw, Triangle, Noise };
enum class Filter { None, Low, High, Band };

// One sound source; times are in seconds. For a music note readMusic sets freq, start, hold and
// seed, and the repeat fields keep their defaults.
struct Layer {
    Wave wave = Wave::Sine;
    double freq = 440, freqEnd = 440, slideTime = 0;  // slideTime 0: the whole sound
    bool expSlide = true;
    double duty = 0.5;
    double detune = 0;  // cents; non-zero adds a second, detuned oscillator
    double vibRate = 0, vibDepth = 0;    // Hz, semitones
    double tremRate = 0, tremDepth = 0;  // Hz, 0..1
    double start = 0;
    double attack = 0.005, decay = 0, sustain = 1, hold = 0, release = 0.05;
    double gain = 1;
    Filter filter = Filter::None;
    double cutoff = 1000, cutoffEnd = 1000, q = 0.7071;
    int repeat = 1;
    // Repetition r sounds pitchStep * r semitones higher and gainStep to the power r as loud; the
    // gap between starts is multiplied by everyScale after each one.
    double every = 0, everyScale = 1, pitchStep = 0, gainStep = 1;
    uint32_t seed = 1;

    // Time from the start to the release. In a music note hold may be negative, but readMusic
    // picks it so that this sum is the held part of the note.
    double gate() const { return attack + decay + hold; }
    double length() const { return gate() + release; }
    // Start of the r-th repetition, from the layer's start.
    double repeatOffset(int r) const {
        // The gap itself changes as it goes: every 0.1 and everyScale 0.5 put repetition 3 at 0.1
        // + 0.05 + 0.025 = 0.175 s.
        double t = 0, step = every;
        for (int i = 0; i < r; ++i) {
            t += step;
            step *= everyScale;
        }
        return t;
    }
    // Repetitions share one length and their offsets never decrease, so the last one to start is
    // also the last to end.
    double end() const { return start + repeatOffset(repeat - 1) + length(); }
};

struct EffectDef {
    std::vector<Layer> layers;
    double drive = 0;
    // Settled while reading, so durationMs() can answer before anything is rendered.
    size_t frames = 0;
};

// frames stays 0 until a definition is read, which music() takes as "nothing loaded"; echoTaps 0
// means no echo.
struct MusicDef {
    std::string name;
    size_t frames = 0;
    double beatSeconds = 0.5;
    int echoTaps = 0;
    double echoDelay = 0, echoGain = 0;
    // Every note is one layer placed in the loop (start = time in the loop).
    std::vector<Layer> notes;
};

// A place in a definition file, for error messages:
// "effects.json: effect 'beep': layer 2: 'freq' must be ...".
class Where {
public:
    explicit Where(std::string where) : where_(std::move(where)) {}
    // Checks rely on this never returning: the code after a failed one goes straight on to use the
    // value.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(where_ + ": " + what);
    }
    const std::string& where() const { return where_; }

protected:
    std::string where_;
};

// Reads one JSON object of a definition; unknown keys are errors, so a
// misspelt parameter is reported instead of silently ignored.
class Reader : public Where {
public:
    // The object test and the key check run on construction, so a nested object such as "filter"
    // is checked only once a Reader is made for it.
    Reader(std::string where, const json& obj, const std::set<std::string>& allowed)
        : Where(std::move(where)), obj_(obj) {
        if (!obj_.is_object()) fail("must be an object");
        for (auto& [k, v] : obj_.items()) {
            (void)v;
            if (!allowed.count(k)) fail("unknown key '" + k + "'");
        }
    }
    bool has(const char* key) const { return obj_.contains(key); }
    // An absent key gives `def` as it is, without the range check; a key that is present must be a
    // number within lo .. hi, both ends allowed.
    double num(const char* key, double def, double lo, double hi) const {
        if (!obj_.contains(key)) return def;
        const json& v = obj_.at(key);
        if (!v.is_number()) fail(std::string("'") + key + "' must be a number");
        double d = v.get<double>();
        // Written as a negation so that a NaN, for which both comparisons are false, would be
        // refused too.
        if (!(d >= lo && d <= hi)) {
            std::ostringstream s;
            s << "'" << key << "' is " << d << ", must be within " << lo << " .. " << hi;
            fail(s.str());
        }
        return d;
    }
    double required(const char* key, double lo, double hi) const {
        if (!obj_.contains(key)) fail(std::string("'") + key + "' is missing");
        // The 0 is never used as a default, since the key is known to be there.
        return num(key, 0, lo, hi);
    }
    std::string str(const char* key, const std::string& def) const {
        if (!obj_.contains(key)) return def;
        const json& v = obj_.at(key);
        if (!v.is_string()) fail(std::string("'") + key + "' must be a string");
        return v.get<std::string>();
    }
    const json& at(const char* key) const { return obj_.at(key); }

private:
    // A reference, not a copy: the parsed document must outlive the Reader, as `doc` does in
    // readEffects and readMusic.
    const json& obj_;
};

// Must match what readVoice reads: a parameter added there but not here is rejected as an unknown
// key before readVoice runs.
const std::set<std::string> kVoiceKeys = {
    "wave", "duty", "detune", "vibrato", "tremolo", "attack", "decay", "sustain", "release",
    "gain", "filter"};

// Fields shared by effect layers and music voices: the oscillator, its
// modulation, envelope shape and filter.
void readVoice(const Reader& r, Layer& l) {
    // The empty default makes an absent 'wave' and an empty one end in the same message.
    std::string wave = r.str("wave", "");
    if (wave == "sine") l.wave = Wave::Sine;
    else if (wave == "square") l.wave = Wave::Square;
    else if (wave == "saw") l.wave = Wave::Saw;
    else if (wave == "triangle") l.wave = Wave::Triangle;
    else if (wave == "noise") l.wave = Wave::Noise;
    else if (wave.empty()) r.fail("'wave' is missing");
    else r.fail("unknown wave '" + wave + "' (sine, square, saw, triangle, noise)");
    l.duty = r.num("duty", 0.5, 0.05, 0.95);
    l.detune = r.num("detune", 0, -100, 100);
    if (r.has("vibrato")) {
        Reader v(r.where() + ": vibrato", r.at("vibrato"), {"rate", "depth"});
        l.vibRate = v.required("rate", 0, 200);
        l.vibDepth = v.required("depth", 0, 24);
    }
    if (r.has("tremolo")) {
        Reader v(r.where() + ": tremolo", r.at("tremolo"), {"rate", "depth"});
        l.tremRate = v.required("rate", 0, 200);
        l.tremDepth = v.required("depth", 0, 1);
    }
    l.attack = r.num("attack", 0.005, 0.0005, 2);
    l.decay = r.num("decay", 0, 0, 2);
    l.sustain = r.num("sustain", 1, 0, 1);
    // The lower limit keeps the division by release in envelopeAt finite and gives every sounding
    // some length.
    l.release = r.num("release", 0.05, 0.001, 2);
    l.gain = r.num("gain", 1, 0, 4);
    if (r.has("filter")) {
        Reader f(r.where() + ": filter", r.at("filter"), {"type", "cutoff", "cutoffEnd", "q"});
        std::string type = f.str("type", "");
        if (type == "lowpass") l.filter = Filter::Low;
        else if (type == "highpass") l.filter = Filter::High;
        else if (type == "bandpass") l.filter = Filter::Band;
        else f.fail("unknown filter type '" + type + "' (lowpass, highpass, bandpass)");
        // The lower limit keeps the logarithms in ControlCurve finite. Without 'cutoffEnd' both
        // ends are equal and the filter stands still.
        l.cutoff = f.required("cutoff", 20, 10000);
        l.cutoffEnd = f.num("cutoffEnd", l.cutoff, 20, 10000);
        // Never 0, because the renderer divides by it.
        l.q = f.num("q", 0.7071, 0.3, 30);
    }
}

Layer readLayer(const Reader& r) {
    Layer l;
    readVoice(r, l);
    if (l.wave == Wave::Noise) {
        // For noise, freq (optional) is the rate at which a new random value
        // is drawn: low values give a rumble, none gives white noise.
        l.freq = r.num("freq", 0, 0, 20000);
    } else {
        l.freq = r.required("freq", 10, 10000);
    }
    // Defaults to the start frequency, which means no slide. Only noise may have 0 here, where it
    // stands for white noise.
    l.freqEnd = r.num("freqEnd", l.freq, l.wave == Wave::Noise ? 0 : 10, 20000);
    std::string slide = r.str("slide", "exp");
    if (slide == "lin") l.expSlide = false;
    else if (slide != "exp") r.fail("unknown slide '" + slide + "' (exp, lin)");
    // White noise has no rate to slide from or to, and ControlCurve decides on it from 'freq'
    // alone for the whole sound. So 'freq' 400 with 'freqEnd' 0 is refused, as is 'freqEnd'
    // without 'freq'.
    if (l.wave == Wave::Noise && (l.freq == 0) != (l.freqEnd == 0))
        r.fail("noise 'freq' and 'freqEnd' must both be set or both be absent");
    l.slideTime = r.num("slideTime", 0, 0, 2);
    l.start = r.num("start", 0, 0, kMaxEffectSeconds);
    l.hold = r.num("hold", 0, 0, kMaxEffectSeconds);
    l.repeat = static_cast<int>(r.num("repeat", 1, 1, 64));
    // The cast above drops a fraction, so the raw value is compared with the result: 2.5 became 2,
    // differs and is refused.
    if (r.has("repeat") && r.at("repeat").get<double>() != l.repeat) r.fail("'repeat' must be a whole number");
    l.every = r.num("every", 0, 0, kMaxEffectSeconds);
    // A zero gap would pile all repetitions onto the same instant.
    if (l.repeat > 1 && l.every <= 0) r.fail("'every' must be set when 'repeat' is above 1");
    l.everyScale = r.num("everyScale", 1, 0.1, 4);
    l.pitchStep = r.num("pitchStep", 0, -24, 24);
    l.gainStep = r.num("gainStep", 1, 0, 4);
    return l;
}

std::set<std::string> withVoiceKeys(std::set<std::string> extra) {
    extra.insert(kVoiceKeys.begin(), kVoiceKeys.end());
    return extra;
}

json readJsonFile(const Assets& assets, const std::string& rel) {
    const std::string path = assets.where(rel);
    std::string text = assets.read(rel);  // AssetError names the file
    try {
        return json::parse(text, nullptr, true, /*ignore_comments=*/true);
    } catch (const json::exception& e) {
        // The parser knows only the text, so the path is added here.
        throw std::runtime_error(path + ": not valid JSON: " + e.what());
    }
}

// Xor and multiply byte by byte (FNV-1a), wrapping at 32 bits. Unlike std::hash, the result is the
// same with every standard library, so a name keeps its noise.
uint32_t hashName(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h ? h : 1;
}

size_t framesFor(double seconds) {
    // Rounds up so that the tail is not cut. The small subtraction stops rounding error from
    // adding a frame: 4410.0000000001 gives 4410, not 4411.
    return static_cast<size_t>(std::ceil(seconds * SoundBank::kRate - 1e-9));
}

// Stops at the first problem with an exception naming the file, effect and layer, so a caller gets
// a complete map or none.
std::map<std::string, EffectDef> readEffects(const Assets& assets, const std::string& rel) {
    const std::string path = assets.where(rel);
    json doc = readJsonFile(assets, rel);
    if (!doc.is_object() || !doc.contains("effects") || !doc["effects"].is_object())
        throw std::runtime_error(path + ": needs an object \"effects\" keyed by effect name");
    std::map<std::string, EffectDef> out;
    for (auto& [name, def] : doc["effects"].items()) {
        std::string where = path + ": effect '" + name + "'";
        Reader r(where, def, {"about", "drive", "layers"});
        EffectDef e;
        e.drive = r.num("drive", 0, 0, 20);
        if (!r.has("layers") || !r.at("layers").is_array() || r.at("layers").empty())
            r.fail("needs a non-empty list \"layers\"");
        double end = 0;
        int index = 0;
        for (const json& lj : r.at("layers")) {
            ++index;
            Reader lr(where + ": layer " + std::to_string(index), lj,
                      withVoiceKeys({"about", "freq", "freqEnd", "slide", "slideTime", "start",
                                     "hold", "repeat", "every", "everyScale", "pitchStep",
                                     "gainStep"}));
            Layer l = readLayer(lr);
            // Two noise layers of one effect get different seeds and do not play the same
            // sequence. Moving a layer to another place in the list changes its seed, and so its
            // noise.
            l.seed = hashName(name) + 0x9e3779b9u * static_cast<uint32_t>(index);
            end = std::max(end, l.end());
            e.layers.push_back(l);
        }
        // The tolerance lets through sums of times that land just above the limit by rounding.
        if (end > kMaxEffectSeconds + 1e-9) {
            std::ostringstream s;
            s << "lasts " << end << " s, longer than " << kMaxEffectSeconds << " s";
            r.fail(s.str());
        }
        e.frames = framesFor(end);
        out.emplace(name, std::move(e));
    }
    if (out.empty()) throw std::runtime_error(path + ": defines no effects");
    return out;
}

// "C4", "F#5", "Bb1" -> frequency in Hz; 0 for a rest "r".
double noteFreq(const std::string& n, const Where& r) {
    // Semitones above the C of the same octave.
    static const std::map<char, int> base = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                             {'G', 7}, {'A', 9}, {'B', 11}};
    if (n == "r") return 0;
    auto bad = [&]() { r.fail("bad note '" + n + "' (like C4, F#5, Bb1 or r)"); };
    if (n.size() < 2 || !base.count(n[0])) bad();
    int semis = base.at(n[0]);
    size_t i = 1;
    if (n[i] == '#') { ++semis; ++i; }
    else if (n[i] == 'b') { --semis; ++i; }
    // Exactly one character, the octave digit, must be left. The length is tested first, so "F#",
    // which has none, fails before n[i] is looked at.
    if (i + 1 != n.size() || n[i] < '0' || n[i] > '8') bad();
    // A4 gives 12 * 5 + 9 = 69, which the next line turns into 440 Hz; C4 gives 60, about 261.6
    // Hz. An accidental may cross the octave: B#4 gives 72, the same as C5.
    int midi = 12 * (n[i] - '0' + 1) + semis;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Flattens voices, bars and chords into one list of notes with absolute start times. The voices
// run in parallel from time 0 and must all last equally long, since together they form one loop.
MusicDef readMusic(const Assets& assets, const std::string& rel) {
    const std::string path = assets.where(rel);
    json doc = readJsonFile(assets, rel);
    if (!doc.is_object() || doc.size() != 1)
        throw std::runtime_error(path + ": must hold exactly one piece of music, keyed by name");
    auto it = doc.begin();
    MusicDef m;
    m.name = it.key();
    std::string where = path + ": music '" + m.name + "'";
    Reader r(where, it.value(), {"about", "tempo", "echo", "voices"});
    double tempo = r.required("tempo", 30, 300);
    // Tempo is in beats per minute: 120 gives 0.5 s a beat.
    m.beatSeconds = 60.0 / tempo;
    if (r.has("echo")) {
        Reader e(where + ": echo", r.at("echo"), {"beats", "gain", "taps"});
        m.echoDelay = e.required("beats", 0.01, 8) * m.beatSeconds;
        m.echoGain = e.required("gain", 0, 0.9);
        m.echoTaps = static_cast<int>(e.num("taps", 1, 1, 8));
    }
    if (!r.has("voices") || !r.at("voices").is_array() || r.at("voices").empty())
        r.fail("needs a non-empty list \"voices\"");
    // Negative means no voice has been measured yet; the first one then sets the length the others
    // must match.
    double loopBeats = -1;
    int vindex = 0;
    for (const json& vj : r.at("voices")) {
        ++vindex;
        // Runs before the Reader has checked that the voice is an object, hence the tests here. A
        // voice without a name goes by its number, from 1.
        std::string vname = vj.is_object() && vj.contains("name") && vj["name"].is_string()
                                ? vj["name"].get<std::string>()
                                : std::to_string(vindex);
        std::string vwhere = where + ": voice '" + vname + "'";
        Reader vr(vwhere, vj, withVoiceKeys({"name", "about", "legato", "bars"}));
        // What the notes of a voice have in common; each note copies it and fills in its own
        // pitch, start, hold and seed.
        Layer proto;
        readVoice(vr, proto);
        double legato = vr.num("legato", 0.9, 0.05, 1);
        if (!vr.has("bars") || !vr.at("bars").is_array()) vr.fail("needs a list \"bars\" of note strings");
        // Position within the voice, carried across bars. Bars serve only to locate errors: their
        // lengths are not compared with each other.
        double beat = 0;
        int bar = 0;
        for (const json& bj : vr.at("bars")) {
            ++bar;
            Where br(vwhere + ": bar " + std::to_string(bar));
            if (!bj.is_string()) br.fail("must be a string of notes");
            std::istringstream tokens(bj.get<std::string>());
            std::string tok;
            while (tokens >> tok) {
                size_t colon = tok.find(':');
                if (colon == std::string::npos) br.fail("note '" + tok + "' needs a length, like C4:1");
                double beats = 0;
                try {
                    size_t used = 0;
                    beats = std::stod(tok.substr(colon + 1), &used);
                    // std::stod stops quietly at the first character it cannot use. In "C4:1x" it
                    // reads one character of two, so this throws, and the handler below reports a
                    // bad length.
                    if (used != tok.size() - colon - 1) throw std::invalid_argument(tok);
                } catch (const std::exception&) {
                    br.fail("bad length in '" + tok + "'");
                }
                // std::stod also accepts "nan" and "inf"; the negated test refuses both.
                if (!(beats > 0 && beats <= 64)) br.fail("bad length in '" + tok + "'");
                std::string chord = tok.substr(0, colon);
                size_t pos = 0;
                // One layer per chord member, all starting at the same beat: "C4+E4+G4:2" adds
                // three notes, and `beat` moves on by 2 once, after the loop.
                while (true) {
                    size_t plus = chord.find('+', pos);
                    std::string n = chord.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
                    double f = noteFreq(n, br);
                    // A rest has frequency 0: it adds no note, but its length still counts below.
                    if (f > 0) {
                        Layer l = proto;
                        l.freq = l.freqEnd = f;
                        // With 0.5 s beats, a one-beat note at beat 4 starts at 2 s. Legato 0.9
                        // then gives a gate of 0.45 s, so with attack 0.005 and no decay, hold is
                        // 0.445 s. The release comes on top and may run into the next note.
                        l.start = beat * m.beatSeconds;
                        // The key is held for part of the note's length; a note
                        // shorter than its attack and decay is released early.
                        l.hold = beats * m.beatSeconds * legato - l.attack - l.decay;
                        // The running count gives notes of the same voice different seeds.
                        l.seed = hashName(vname) + static_cast<uint32_t>(m.notes.size());
                        m.notes.push_back(l);
                    } else if (chord.find('+') != std::string::npos) {
                        br.fail("a rest cannot be part of a chord in '" + tok + "'");
                    }
                    if (plus == std::string::npos) break;
                    pos = plus + 1;
                }
                beat += beats;
            }
        }
        if (loopBeats < 0) loopBeats = beat;
        else if (std::abs(beat - loopBeats) > 1e-6) {
            std::ostringstream s;
            s << "lasts " << beat << " beats, the first voice " << loopBeats;
            vr.fail(s.str());
        }
    }
    // Reached when the voices have only empty bars. A loop of 0 frames must not get through,
    // because renderMusic takes remainders by that count.
    if (loopBeats <= 0) r.fail("has no notes");
    m.frames = framesFor(loopBeats * m.beatSeconds);
    return m;
}

// ---- rendering ------------------------------------------------------------------

struct SineTable {
    static constexpr int kBits = 11;
    static constexpr int N = 1 << kBits;
    // One entry more than the turn has steps, so that v[i + 1] exists for the last step, 2047.
    std::array<float, N + 1> v;
    SineTable() {
        for (int i = 0; i <= N; ++i) v[i] = static_cast<float>(std::sin(2 * kPi * i / N));
    }
    float operator()(uint32_t phase) const {  // a full turn is 2^32
        // The top 11 bits pick the entry and the lower 21 are the fraction towards the next. A
        // quarter turn, 2^30, gives entry 512 and fraction 0: the sine's peak, 1.
        uint32_t i = phase >> (32 - kBits);
        float f = static_cast<float>(phase & ((1u << (32 - kBits)) - 1)) * (1.0f / (1u << (32 - kBits)));
        return v[i] + (v[i + 1] - v[i]) * f;
    }
};
const SineTable& sineTable() {
    // Built on first use, and only once even if several threads arrive together.
    static const SineTable t;
    return t;
}

struct Rng {  // xorshift32: tiny, fast and the same everywhere
    uint32_t s;
    // Zero must be avoided: shifts and xors would turn it into zero for ever.
    explicit Rng(uint32_t seed) : s(seed ? seed : 1) {}
    float next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Maps the 32-bit state onto -1 .. 1.
        return static_cast<float>(s) * (2.0f / 4294967296.0f) - 1.0f;
    }
};

// Rounds off the jump of a saw or square over one step on each side, to reduce aliasing. `t` is
// the position in the cycle, 0 .. 1, and `dt` the step per sample. At t = 0 it returns -1, so the
// saw gives 2 * 0 - 1 + 1 = 0, the middle of its jump.
inline float polyBlep(float t, float dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

constexpr double kTurn = 4294967296.0;  // phase units per cycle

// One oscillator. Phase is fixed-point (2^32 a cycle), so it wraps by itself.
template <Wave W>
struct Osc {
    uint32_t phase = 0;
    uint32_t duty = 1u << 31;
    float held = 0, next = 0;  // noise: sample-and-hold with a glide between values

    float sample(uint32_t inc, Rng& rng) {
        const float t = static_cast<float>(phase) * (1.0f / 4294967296.0f);
        // Capped at half a cycle so that the stretches before and after a jump do not overlap.
        const float dt = std::min(static_cast<float>(inc) * (1.0f / 4294967296.0f), 0.5f);
        float out = 0;
        if constexpr (W == Wave::Sine) {
            out = sineTable()(phase);
        } else if constexpr (W == Wave::Triangle) {
            // Starts at 1, falls to -1 at half the cycle and rises again. There is no jump, so no
            // correction.
            out = 4 * std::abs(t - 0.5f) - 1;
        } else if constexpr (W == Wave::Saw) {
            out = 2 * t - 1 - polyBlep(t, dt);
        } else if constexpr (W == Wave::Square) {
            // The unsigned subtraction wraps, giving the distance since the falling edge wherever
            // the phase stands. That edge goes down, so its correction is subtracted.
            const float t2 = static_cast<float>(phase - duty) * (1.0f / 4294967296.0f);
            out = (phase < duty ? 1.0f : -1.0f) + polyBlep(t, dt) - polyBlep(t2, dt);
        } else {  // noise
            // Step 0 marks white noise: a new value for every sample, with the phase left where it
            // is.
            if (inc == 0) return rng.next();
            out = held + (next - held) * t;
        }
        uint32_t before = phase;
        phase += inc;
        if constexpr (W == Wave::Noise) {
            // Unsigned addition gave a smaller number, so the phase passed the end of a cycle. The
            // glide goes on from the value it has just reached, without a jump.
            if (phase < before) {  // wrapped: draw the next value
                held = next;
                next = rng.next();
            }
        }
        return out;
    }
};

inline double shapeDown(double x) {  // 1 -> 0 with a natural, curved fall
    double y = 1 - x;
    return y * y;
}

// Loudness at time t, 0 .. 1. The release starts from the level reached at the gate, not from
// sustain, so a note let go early does not jump. With attack 0.1 and a gate of 0.05, it rises to
// 0.5 and falls from there.
double envelopeAt(const Layer& l, double t) {
    auto level = [&](double u) {
        if (u < l.attack) return u / l.attack;
        u -= l.attack;
        if (u < l.decay) return l.sustain + (1 - l.sustain) * shapeDown(u / l.decay);
        return l.sustain;
    };
    double g = std::max(l.gate(), 0.0);
    if (t < g) return level(t);
    double r = (t - g) / l.release;
    if (r >= 1) return 0;
    return level(g) * shapeDown(r);
}

// Pitch, loudness and filter cutoff at time t into a sounding; these change
// slowly and are updated once per block, linearly in between.
struct Control {
    // inc is in phase units per sample, 2^32 being a full cycle.
    double inc, amp, cutoff;
};

struct ControlCurve {
    // Refers to the caller's layer and must not outlive it; renderInstance makes one curve per
    // sounding.
    const Layer& l;
    double pitchMul, gainMul, slide, lf0, lf1, lc0, lc1;
    bool white;
    // The logarithms are taken once here because at() runs for every block. The floor of 1e-3
    // keeps them finite for noise with frequency 0.
    ControlCurve(const Layer& layer, double pm, double gm)
        : l(layer), pitchMul(pm), gainMul(gm),
          slide(layer.slideTime > 0 ? layer.slideTime : layer.length()),
          lf0(std::log(std::max(layer.freq, 1e-3))), lf1(std::log(std::max(layer.freqEnd, 1e-3))),
          lc0(std::log(layer.cutoff)), lc1(std::log(layer.cutoffEnd)),
          white(layer.wave == Wave::Noise && layer.freq <= 0) {}
    Control at(double t) const {
        Control c;
        double x = std::min(t / slide, 1.0);
        // An exponential slide covers equal intervals in equal times: from 400 to 100 Hz it is at
        // 200 halfway, where the linear one is at 250.
        double f = l.freq == l.freqEnd ? l.freq
                   : l.expSlide      ? std::exp(lf0 + (lf1 - lf0) * x)
                                     : l.freq + (l.freqEnd - l.freq) * x;
        // The swing is in semitones either way: depth 12 reaches an octave up and an octave down.
        if (l.vibDepth > 0) f *= std::exp2(l.vibDepth / 12.0 * std::sin(2 * kPi * l.vibRate * t));
        // At most half a cycle per sample. White noise passes 0, which Osc takes as its signal to
        // draw every sample afresh.
        c.inc = white ? 0 : std::min(f * pitchMul / SoundBank::kRate, 0.5) * kTurn;
        c.amp = envelopeAt(l, t) * l.gain * gainMul;
        // Only ever lowers the level, starting from full: depth 0.5 moves it between 1 and 0.5.
        if (l.tremDepth > 0) c.amp *= 1 - l.tremDepth * (0.5 - 0.5 * std::cos(2 * kPi * l.tremRate * t));
        // The filter sweep spans the whole sounding, whatever slideTime says.
        double xl = std::min(t / l.length(), 1.0);
        // The cutoff moves with the pitch of a repetition, so the filter keeps its place relative
        // to the note.
        c.cutoff = (l.cutoff == l.cutoffEnd ? l.cutoff : std::exp(lc0 + (lc1 - lc0) * xl)) * pitchMul;
        return c;
    }
};

// Wave, filter and detune are template arguments so that the choices are made at compile time and
// not for every sample. Fills all of `out`, whose size sets the length.
template <Wave W, Filter F, bool Detuned>
void renderWith(const Layer& l, const ControlCurve& curve, uint32_t seed, std::vector<float>& out) {
    const double rate = SoundBank::kRate;
    const size_t frames = out.size();
    Rng rng(seed);
    Osc<W> osc, osc2;
    osc.duty = osc2.duty = static_cast<uint32_t>(l.duty * kTurn);
    // Both oscillators draw from one generator, so their noise differs. The order of the draws is
    // part of the sound: changing it changes the noise.
    osc.next = rng.next();
    osc2.phase = 0x5f000000u;  // a detuned partner starts out of phase
    osc2.next = rng.next();
    // 1200 cents make an octave; 100 give a factor of about 1.059.
    const double detuneMul = std::exp2(l.detune / 1200.0);
    // State-variable filter (trapezoidal), coefficients per block.
    float ic1 = 0, ic2 = 0;
    float a1 = 0, a2 = 0, a3 = 0, k = 0;
    double lastCutoff = -1;
    Control c0 = curve.at(0);
    for (size_t b = 0; b < frames; b += kBlock) {
        const size_t n = std::min<size_t>(kBlock, frames - b);
        // The end of this block becomes the start of the next, so pitch and loudness meet without
        // steps. The last block may be shorter, hence n and not kBlock.
        const Control c1 = curve.at(static_cast<double>(b + n) / rate);
        if constexpr (F != Filter::None) {
            // The tangent is costly, so a steady cutoff is worked out once; the starting value -1
            // forces the first time. Within a block the coefficients stay fixed.
            if (c0.cutoff != lastCutoff) {
                lastCutoff = c0.cutoff;
                // The tangent grows without bound towards half the rate, so the cutoff is held
                // below that.
                double g = std::tan(kPi * std::min(c0.cutoff, 0.45 * rate) / rate);
                k = static_cast<float>(1 / l.q);
                a1 = static_cast<float>(1 / (1 + g * (g + k)));
                a2 = static_cast<float>(g) * a1;
                a3 = static_cast<float>(g) * a2;
            }
        }
        // Phase steps in whole phase units, stepping linearly through the block.
        int64_t inc = static_cast<int64_t>(c0.inc);
        const double perSample = 1.0 / static_cast<double>(n);
        const int64_t dInc = static_cast<int64_t>((c1.inc - c0.inc) * perSample);
        int64_t inc2 = static_cast<int64_t>(c0.inc * detuneMul);
        const int64_t dInc2 = static_cast<int64_t>((c1.inc - c0.inc) * detuneMul * perSample);
        const float amp0 = static_cast<float>(c0.amp), dAmp = static_cast<float>((c1.amp - c0.amp) * perSample);
        float* o = out.data() + b;
        for (size_t i = 0; i < n; ++i) {
            float v = osc.sample(static_cast<uint32_t>(inc), rng);
            inc += dInc;
            if constexpr (Detuned) {
                // Averaged, not added, so that two oscillators stay within the range of one.
                v = 0.5f * (v + osc2.sample(static_cast<uint32_t>(inc2), rng));
                inc2 += dInc2;
            }
            if constexpr (F != Filter::None) {
                const float v3 = v - ic2;
                const float v1 = a1 * ic1 + a2 * v3;
                const float v2 = ic2 + a2 * ic1 + a3 * v3;
                // ic1 and ic2 are the filter's memory and carry over from block to block;
                // resetting them would click.
                ic1 = 2 * v1 - ic1;
                ic2 = 2 * v2 - ic2;
                // v2 is the low-pass output and v1 the band-pass one, scaled by k so that its peak
                // gain is 1 whatever q is. The high-pass is what remains of the input after both
                // are taken away.
                if constexpr (F == Filter::Low) v = v2;
                else if constexpr (F == Filter::Band) v = k * v1;
                else v = v - k * v1 - v2;
            }
            o[i] = v * (amp0 + dAmp * static_cast<float>(i));
        }
        c0 = c1;
    }
}

// With renderFilter and the switch in renderInstance, this turns run-time settings into template
// arguments one at a time: 5 waves, 4 filters and 2 detune cases. A new wave or filter needs its
// own case in those switches.
template <Wave W, Filter F>
void renderDetune(const Layer& l, const ControlCurve& c, uint32_t seed, std::vector<float>& out) {
    if (l.detune != 0) renderWith<W, F, true>(l, c, seed, out);
    else renderWith<W, F, false>(l, c, seed, out);
}

template <Wave W>
void renderFilter(const Layer& l, const ControlCurve& c, uint32_t seed, std::vector<float>& out) {
    switch (l.filter) {
        case Filter::None: renderDetune<W, Filter::None>(l, c, seed, out); break;
        case Filter::Low: renderDetune<W, Filter::Low>(l, c, seed, out); break;
        case Filter::High: renderDetune<W, Filter::High>(l, c, seed, out); break;
        case Filter::Band: renderDetune<W, Filter::Band>(l, c, seed, out); break;
    }
}

// Renders one sounding of a layer (pitch and gain scaled for repetitions)
// into out, which is resized to the sounding's length.
void renderInstance(const Layer& l, double pitchMul, double gainMul, uint32_t seed,
                    std::vector<float>& out) {
    // The caller passes the same vector again and again; assign sets the new length and can reuse
    // its memory.
    out.assign(framesFor(l.length()), 0.0f);
    ControlCurve curve(l, pitchMul, gainMul);
    switch (l.wave) {
        case Wave::Sine: renderFilter<Wave::Sine>(l, curve, seed, out); break;
        case Wave::Square: renderFilter<Wave::Square>(l, curve, seed, out); break;
        case Wave::Saw: renderFilter<Wave::Saw>(l, curve, seed, out); break;
        case Wave::Triangle: renderFilter<Wave::Triangle>(l, curve, seed, out); break;
        case Wave::Noise: renderFilter<Wave::Noise>(l, curve, seed, out); break;
    }
}


// Gives 0 for silence or an empty mix, which callers test before they divide by it.
double peakOf(const std::vector<float>& v) {
    float p = 0;
    for (float x : v) p = std::max(p, std::abs(x));
    return p;
}

// Asymmetric waves, filtered noise and saturation leave the wave off centre.
// A gentle high-pass (about 10 Hz) takes out the drifting part.
void highPassOffset(std::vector<float>& v) {
    // The factor sits just below 1: a constant input comes out as 1, r, r * r and so on, fading
    // away, while fast changes pass almost untouched.
    const double r = 1 - 2 * kPi * 10.0 / SoundBank::kRate;
    double prevIn = 0, prevOut = 0;
    for (float& x : v) {
        double y = x - prevIn + r * prevOut;
        prevIn = x;
        prevOut = y;
        x = static_cast<float>(y);
    }
}

// What is left of the mean goes out as one slow hump, zero at both ends, so
// the faded ends stay silent.
void removeMean(std::vector<float>& v) {
    // With one or two samples the hump is zero everywhere and could not be scaled to anything.
    if (v.size() < 3) return;
    double sum = 0, hump = 0;
    const double n = static_cast<double>(v.size() - 1);
    std::vector<float> w(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / n));
        sum += v[i];
        hump += w[i];
    }
    // Scaled so that the hump's sum equals the wave's: a sum of 10 and a hump sum of 50 give 0.2,
    // and 0.2 * 50 takes away exactly 10.
    const float c = static_cast<float>(sum / hump);
    for (size_t i = 0; i < v.size(); ++i) v[i] -= c * w[i];
}

void toPcm(const std::vector<float>& mix, double gain, Pcm& pcm) {
    pcm.rate = SoundBank::kRate;
    pcm.channels = 1;
    pcm.samples.resize(mix.size());
    // The gain is meant to bring the mix to its target peak, so the clamp below is only a guard.
    // It is symmetric: -32768 is not used.
    const float scale = static_cast<float>(gain * 32767);
    for (size_t i = 0; i < mix.size(); ++i) {
        float s = std::clamp(mix[i] * scale, -32767.0f, 32767.0f);
        // The cast cuts towards zero, so half is added away from zero to round to the nearest:
        // -3.7 becomes -4.2 and then -4.
        pcm.samples[i] = static_cast<int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
    }
}

// The order matters: saturation shifts the centre, so the offset is removed after it; the fades
// can shift it again, so the mean goes after them; the peak is scaled last because each step
// changes it.
Pcm renderEffect(const EffectDef& e) {
    std::vector<float> mix(e.frames, 0.0f), part;
    for (const Layer& l : e.layers) {
        for (int r = 0; r < l.repeat; ++r) {
            // Each repetition gets its own seed, so repeated noise does not repeat sample for
            // sample. Repetition 0 has factors of 1 for pitch and gain.
            renderInstance(l, std::exp2(r * l.pitchStep / 12.0), std::pow(l.gainStep, r),
                           l.seed + 7919u * static_cast<uint32_t>(r), part);
            size_t at = static_cast<size_t>(std::lrint((l.start + l.repeatOffset(r)) * SoundBank::kRate));
            // The start is rounded to the nearest frame and the length up, so a part can reach
            // past the end of the mix; the excess is dropped.
            for (size_t i = 0; i < part.size() && at + i < mix.size(); ++i) mix[at + i] += part[i];
        }
    }
    double peak = peakOf(mix);
    if (peak > 0 && e.drive > 0) {
        // Soft saturation lifts quiet tails and transients towards the loudness
        // of the other effects without raising the peak.
        const double d = e.drive, norm = 1 / std::tanh(d);
        // A sample at the peak keeps its value, quieter ones rise: with drive 3, a tenth of the
        // peak becomes about 0.29 of it.
        for (float& x : mix) x = static_cast<float>(std::tanh(d * x / peak) * norm * peak);
    }
    highPassOffset(mix);
    // At most half the effect, so the two fades never overlap in a very short one.
    size_t fade = std::min<size_t>(kEdgeFade, mix.size() / 2);
    for (size_t i = 0; i < fade; ++i) {
        float g = static_cast<float>(i) / fade;
        mix[i] *= g;
        mix[mix.size() - 1 - i] *= g;
    }
    removeMean(mix);
    peak = peakOf(mix);
    Pcm pcm;
    toPcm(mix, peak > 0 ? kEffectPeak / peak : 0, pcm);
    return pcm;
}

// No edge fades or offset removal here, unlike renderEffect: a fade would be heard as a gap at
// each turn of the loop.
Pcm renderMusic(const MusicDef& m) {
    const size_t n = m.frames;
    std::vector<float> mix(n, 0.0f), part;
    for (const Layer& l : m.notes) {
        renderInstance(l, 1, 1, l.seed, part);
        // The loop is circular: a note ringing past the end sounds on at the
        // start, so the loop point is seamless.
        size_t at = static_cast<size_t>(std::lrint(l.start * SoundBank::kRate)) % n;
        for (size_t i = 0; i < part.size();) {
            // Copies up to the end of the loop, then goes on from 0, as often as needed. With n =
            // 1000, a part of 250 frames at 900 fills 900 .. 999 and then 0 .. 149.
            size_t run = std::min(part.size() - i, n - at);
            for (size_t j = 0; j < run; ++j) mix[at + j] += part[i + j];
            i += run;
            at = (at + run) % n;
        }
    }
    if (m.echoTaps > 0) {
        // Taps read from this copy and not from the growing mix, so an echo is not echoed again.
        std::vector<float> dry = mix;
        size_t d = static_cast<size_t>(std::lrint(m.echoDelay * SoundBank::kRate)) % n;
        float g = 1;
        for (int t = 1; t <= m.echoTaps; ++t) {
            // Each tap is weaker by the same factor: gain 0.5 gives 0.5, 0.25, 0.125.
            g *= static_cast<float>(m.echoGain);
            size_t shift = (d * t) % n;
            // The first `shift` frames take their echo from the end of the loop, as if it had
            // already been playing.
            for (size_t i = 0; i < shift; ++i) mix[i] += g * dry[i + n - shift];
            for (size_t i = shift; i < n; ++i) mix[i] += g * dry[i - shift];
        }
    }
    double peak = peakOf(mix);
    Pcm pcm;
    toPcm(mix, peak > 0 ? kMusicPeak / peak : 0, pcm);
    return pcm;
}

}  // namespace

// ---- the bank -------------------------------------------------------------------

struct SoundBank::Impl {
    // Everything read from the definitions; `effects` below holds only what renderEffects has
    // rendered.
    std::map<std::string, EffectDef> defs;
    std::map<std::string, Pcm> effects;
    MusicDef musicDef;
    // A once_flag cannot be reset, so new music needs a new Impl. Mutable, like the samples,
    // because the const music() fills them in.
    mutable std::once_flag musicOnce;
    mutable Pcm music;
};

SoundBank::SoundBank() : impl_(std::make_unique<Impl>()) {}
// Defaulted here and not in the class, because destroying the Impl needs its full definition.
SoundBank::~SoundBank() = default;
// The bank moved from is left without an Impl; give it a new one by assignment or loadDefinitions
// before calling anything that reads it.
SoundBank::SoundBank(SoundBank&&) noexcept = default;
SoundBank& SoundBank::operator=(SoundBank&&) noexcept = default;

// Both files are read into a fresh Impl, which replaces the old one only if neither throws, so a
// failed load leaves the bank as it was. A successful one drops all rendered sounds, and
// references handed out by effect() or music() dangle.
void SoundBank::loadDefinitions(const Assets& assets) {
    auto fresh = std::make_unique<Impl>();
    fresh->defs = readEffects(assets, "sounds/effects.json");
    fresh->musicDef = readMusic(assets, "sounds/music.json");
    impl_ = std::move(fresh);
}

void SoundBank::load(const Assets& assets) {
    loadDefinitions(assets);
    renderEffects();
}

void SoundBank::renderEffects() {
    // emplace keeps an entry that is already there, so a second call does the work again but
    // leaves existing references valid.
    for (auto& [name, def] : impl_->defs) impl_->effects.emplace(name, renderEffect(def));
}

void SoundBank::load(const std::string& assetDir) { load(AssetFolder(assetDir)); }
void SoundBank::loadDefinitions(const std::string& assetDir) { loadDefinitions(AssetFolder(assetDir)); }

// Asks about definitions, not samples: it can be true while effect() still throws because
// renderEffects has not run.
bool SoundBank::hasEffect(const std::string& name) const { return impl_->defs.count(name) > 0; }

// The reference points into the bank and lasts until the definitions are loaded again or the bank
// is destroyed.
const Pcm& SoundBank::effect(const std::string& name) const {
    auto it = impl_->effects.find(name);
    if (it == impl_->effects.end()) throw std::out_of_range("no rendered sound effect '" + name + "'");
    return it->second;
}

double SoundBank::durationMs(const std::string& name) const {
    auto it = impl_->defs.find(name);
    if (it == impl_->defs.end()) throw std::out_of_range("no sound effect '" + name + "'");
    return it->second.frames * 1000.0 / kRate;
}

// In the map's sorted order, not that of the file.
std::vector<std::string> SoundBank::effectNames() const {
    std::vector<std::string> names;
    for (auto& [name, def] : impl_->defs) names.push_back(name);
    return names;
}

const std::string& SoundBank::musicName() const { return impl_->musicDef.name; }

const Pcm& SoundBank::music() const {
    // Tested before call_once, so asking too early does not use up the flag.
    if (impl_->musicDef.frames == 0) throw std::out_of_range("no music loaded");
    // The first caller pays for the whole rendering, and others arriving meanwhile wait for it. If
    // it throws, the flag stays unset and the next call tries again.
    std::call_once(impl_->musicOnce, [this] { impl_->music = renderMusic(impl_->musicDef); });
    return impl_->music;
}

double SoundBank::musicDurationMs() const { return impl_->musicDef.frames * 1000.0 / kRate; }

}  // namespace lk
