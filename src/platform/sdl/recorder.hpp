// A desktop session written down as a script (docs/scripts.md) that the
// headless runner plays back to the same screens and states: every input
// goes to the engine through here, and, while recording, its line is written
// and flushed first, after a `tick N` for the display updates since the last.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine/platform.hpp"
#include "platform/null/audio_headless.hpp"

namespace lk {

class SessionRecorder {
public:
    // Without a file nothing is written and every call only reaches the engine.
    explicit SessionRecorder(Engine& e) : e_(e) {}
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // Starts writing to `path`, which must be (or become) a regular file;
    // false with a message when it cannot be opened. A write that fails
    // later is said through `say` at once and stops the recording.
    bool open(const std::string& path, std::string& error, std::function<void(const std::string&)> say = {});
    bool recording() const { return out_ != nullptr; }
    // Why the recording stopped short; empty while all was written.
    const std::string& failed() const { return failed_; }
    // The first lines: the flags the replay needs, and the record the
    // session starts from (written to storage, then a restart).
    void begin(const std::optional<Record>& start, const std::string& args);

    void fingerDown(Pt p);
    void fingerUp(Pt p);
    void fingerMove(Pt p);
    void fingerLeave();
    void fingerEnter(Pt p);
    void zoom(Pt centre, double f);
    bool key(const std::string& name);
    void typeText(const std::string& text);
    void eraseChar();
    void activate();
    void deactivate();
    // A reading taken at game time `t` (before the next display update).
    void accelReading(GameTime t, double x, double y, double z);
    // A move the desktop makes itself (`goto`), written before it is made.
    void note(const std::string& line) { write(line); }
    // The last lines: where the session ended.
    void finish(const std::string& screen, int unlocked);

    // Numbers as the script reads them back exactly.
    static std::string number(double v);
    static std::string quoted(const std::string& text);

private:
    void write(const std::string& line);
    void fail(int err);
    Engine& e_;
    std::FILE* out_ = nullptr;
    std::string path_;
    std::string failed_;
    std::function<void(const std::string&)> say_;
    std::uint64_t written_ = 0;  // display updates accounted for in the file
};

// Sound for a recorded session: it is heard through `real`, but the headless
// game's sound keeps its time, so every effect ends after its length in game
// time and the completions the rooms wait for fall where the replay has them.
class GameClockAudio : public Audio {
public:
    GameClockAudio(Audio& real, std::function<double()> nowMs) : real_(real), clock_(std::move(nowMs)) {}
    // `real` is loaded by its owner.
    void load(const Assets& assets) override { clock_.load(assets); }
    ChannelId playEffect(const std::string& name, double volume) override;
    void setChannelVolume(ChannelId ch, double volume) override;
    void stopChannel(ChannelId ch) override;
    void playMusic(const std::string& name, int loops) override { real_.playMusic(name, loops); }
    void setMusicVolume(double volume) override { real_.setMusicVolume(volume); }
    double effectDurationMs(const std::string& name) const override { return clock_.effectDurationMs(name); }
    std::vector<ChannelId> takeCompleted(double nowMs) override;
    std::optional<double> nextCompletionMs() const override { return clock_.nextCompletionMs(); }

private:
    Audio& real_;
    HeadlessAudio clock_;
    std::map<ChannelId, ChannelId> heard_;  // the clock's channel -> the real one
};

}  // namespace lk
