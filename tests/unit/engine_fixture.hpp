// A small engine on the fixture scene, with a fake sound device whose
// effects last a known time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "platform/common/asset_loader.hpp"

namespace lkt {

// For a test that draws SVG it writes itself: only a build that links
// librsvg can (the others show the art baked at build time).
#define LK_NEEDS_RUNTIME_SVG() \
    if (!lk::runtimeSvg()) GTEST_SKIP() << "draws art made by the test: needs librsvg at run time"

// The test fixtures, with the art the build baked from them (a build
// without librsvg shows only baked art).
inline std::shared_ptr<const lk::Assets> fixtureAssets() {
    return std::make_shared<lk::AssetFolder>(LK_FIXTURE_DIR, LK_FIXTURE_BAKED);
}

class FakeAudio : public lk::Audio {
public:
    void load(const lk::Assets&) override {}
    lk::ChannelId playEffect(const std::string& name, double) override {
        lk::ChannelId id = next_++;
        ends_[id] = (clock ? clock() : 0.0) + durationMs;
        names.push_back(name);
        return id;
    }
    void setChannelVolume(lk::ChannelId, double) override {}
    void stopChannel(lk::ChannelId ch) override { ends_.erase(ch); }
    void playMusic(const std::string&, int) override {}
    void setMusicVolume(double) override {}
    double effectDurationMs(const std::string&) const override { return durationMs; }
    std::vector<lk::ChannelId> takeCompleted(double nowMs) override {
        std::vector<lk::ChannelId> done;
        for (auto it = ends_.begin(); it != ends_.end();)
            if (it->second <= nowMs) {
                done.push_back(it->first);
                it = ends_.erase(it);
            } else {
                ++it;
            }
        return done;
    }
    std::optional<double> nextCompletionMs() const override {
        std::optional<double> best;
        for (auto& [id, t] : ends_)
            if (!best || t < *best) best = t;
        return best;
    }
    std::function<double()> clock;
    double durationMs = 500;
    std::vector<std::string> names;

private:
    lk::ChannelId next_ = 1;
    std::map<lk::ChannelId, double> ends_;
};

struct EngineFixture {
    lk::ArtLibrary art{fixtureAssets()};
    FakeAudio audio;
    lk::Engine e{art, audio};
    std::vector<std::string> log;

    EngineFixture() {
        audio.clock = [this] { return e.nowMs(); };
        e.defineScreen({1, "scene", "engine/scene.svg", [this] { log.push_back("enter scene"); }});
        e.defineScreen({2, "other", "engine/other.svg", [this] { log.push_back("enter other"); }});
        e.showScreen("scene");
    }
    void press(lk::Pt p) {
        e.fingerDown(p);
        e.fingerUp(p);
    }
    // Records every press that reaches `name` (and bubbles through it).
    void listen(const std::string& name, lk::Ev ev = lk::Ev::Down) {
        e.on("test", "log-" + name, &e.obj(name), ev, [this, name](lk::Event&) { log.push_back(name); });
    }
};

}  // namespace lkt
