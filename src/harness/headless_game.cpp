/*
 * Builds and tears down a headless game, and draws screenshots through one renderer shared by the
 * whole process, reporting an error when none is set.
 */
#include "harness/headless_game.hpp"

#include "platform/common/asset_loader.hpp"

namespace lk {

namespace {
ScreenshotPort& port() {
    static ScreenshotPort p;
    return p;
}
}  // namespace

void HeadlessGame::setScreenshotPort(ScreenshotPort p) { port() = std::move(p); }

bool HeadlessGame::screenshot(const std::string& file, bool marks, std::string& error) {
    if (!port()) {
        error = "this program draws no screenshots";
        return false;
    }
    return port()(game_->engine(), file, marks, error);
}

HeadlessGame::HeadlessGame(GameSettings s, std::unique_ptr<Store> store) : store_(std::move(store)) {
    // The sound needs the game's clock but is built before the game, so the clock reads 0 until
    // game_ is set.
    audio_ = std::make_unique<HeadlessAudio>([this] { return game_ ? game_->engine().nowMs() : 0.0; });
    if (!s.assets) s.assets = gameAssets();
    audio_->load(*s.assets);
    game_ = std::make_unique<Game>(Platform{*audio_, *store_, device_, ads_}, std::move(s));
    game_->start();
}

HeadlessGame::~HeadlessGame() { game_.reset(); }

}  // namespace lk
