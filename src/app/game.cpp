#include "app/game.hpp"

#include "engine/messages.hpp"

#include <algorithm>
#include <cstdio>

#include "app/ads/adverts.hpp"
#include "app/codes/codes.hpp"
#include "app/end/end_screen.hpp"
#include "app/options/options.hpp"
#include "stages/level.hpp"

namespace lk {

namespace {
const char* kRecord = "myData";
// Counted in stage buttons that are live, the first being stage 1's.
constexpr int kMinUnlocked = 2, kMaxUnlocked = kStageCount + 1;
const char* kMenuArt = "screens/menuScreen.svg";
}  // namespace

// An unknown key gives an empty string, which openLink takes as nothing to open.
std::string linkAddress(const std::string& key) {
    if (key == "promo") return LK_LINK_PROMO;
    if (key == "developer") return LK_LINK_DEVELOPER;
    if (key == "rate") return LK_LINK_RATE;
    if (key == "gameA") return LK_LINK_GAME_A;
    if (key == "gameB") return LK_LINK_GAME_B;
    if (key == "gameC") return LK_LINK_GAME_C;
    return {};
}

Game::Game(Platform p, GameSettings s)
    : p_(p), s_(std::move(s)), art_(s_.assets), engine_(art_, p_.audio) {
    engine_.setTrace(s_.trace);
    engine_.seedRandom(s_.randomSeed);
    options_ = std::make_unique<OptionsPanel>(*this);
    adverts_ = std::make_unique<Adverts>(*this, p_.ads);
    codes_ = std::make_unique<UnlockCodes>(*this);
    end_ = std::make_unique<EndScreen>(*this);

    engine_.defineScreen({kStartScreen, "", "", [this] { startUp(); }});
    engine_.defineScreen({kMenuScreen, "menuScreen", kMenuArt, [this] { menuEntry(); }});
    engine_.defineScreen({kSelectScreen, "selectScreen", "screens/selectScreen.svg", [this] { selectEntry(); }});
    // The entry callback keeps a reference to st, so the table's entries have to last as long as
    // the engine.
    for (const StageInfo& st : stageTable())
        engine_.defineScreen({st.screen, st.label, "rooms/" + codeName(st.code) + ".svg",
                              [this, &st] { rooms_.enter(st); }, [this] { rooms_.leave(); }});
    engine_.defineScreen({kEndScreen, kEndLabel, "screens/l6pp.svg", [this] { end_->entry(); }});
    // Runs before addPersistent, so the options artwork is checked before it is put to use.
    checkAssets();
    // The options panel and the options button live on every screen.
    engine_.addPersistent("shared/options.svg");
    // The answers to touches drawn over every screen.
    engine_.feedback().useArt(art_.file("shared/feedback.svg"));
}

void Game::checkAssets() const {
    // Cheap checks only (a file is parsed when its screen first shows), but
    // they find a missing or broken file before the first frame, not when a
    // player first reaches it.
    std::vector<std::string> art = {kMenuArt, "screens/selectScreen.svg", "screens/l6pp.svg", "shared/options.svg"};
    for (const StageInfo& st : stageTable()) {
        art.push_back("rooms/" + codeName(st.code) + ".svg");
        art.push_back("exits/" + st.exitAnim + ".svg");
    }
    for (const std::string& f : art) art_.check(f);
    for (const std::string& fx : soundEffects())
        if (!p_.audio.hasEffect(fx))
            throw ArtError("assets/sounds/effects.json", "", "no effect '" + fx + "', which the game plays");
}

// Defined here because destroying the owned panel, adverts, codes and end screen needs their
// complete types, which this file includes.
Game::~Game() = default;

void Game::start() { engine_.showScreenNumber(kStartScreen); }

// A value in the settings overrides what the device reports.
std::string Game::arch() const { return s_.arch ? *s_.arch : p_.device.cpuArchitecture(); }

void Game::startUp() {
    adverts_->startUp();
    options_->prepare();
    rooms_.reset();
    options_->startSound();
    options_->attachHandlers();
    record_ = p_.store.open(kRecord);
    // Writes back what was just opened. The defaults added below stay in memory until a later
    // flush.
    flushRecord();
    // A key holding something other than a whole number counts as absent.
    for (const char* key : {"levelsUnlocked", "kasAlgusJubaOlnud", "rateBox"}) {
        auto it = record_.find(key);
        if (it != record_.end() && !std::holds_alternative<std::int64_t>(it->second)) record_.erase(it);
    }
    // emplace leaves an existing key alone, so saved values win. It has to follow the loop above:
    // a count stored as text is erased there first and then gets 2 here.
    record_.emplace("levelsUnlocked", std::int64_t{2});
    record_.emplace("kasAlgusJubaOlnud", std::int64_t{0});
    record_.emplace("rateBox", std::int64_t{0});
    if (arch() == "ARM") options_->registerAppHandlers();
    // Only a request: the menu appears at the next update, after this entry has finished.
    engine_.showScreenAtNextUpdate(kMenuScreen);
}

// ---- the record -----------------------------------------------------------------

std::int64_t Game::recordInt(const std::string& key, std::int64_t dflt) const {
    // A missing key and a value of another type both give the default.
    auto it = record_.find(key);
    if (it == record_.end()) return dflt;
    if (auto* v = std::get_if<std::int64_t>(&it->second)) return *v;
    return dflt;
}

void Game::setRecordInt(const std::string& key, std::int64_t v) { record_[key] = v; }

// The count is one more than the number of open stages, so the lowest value, 2, means stage 1
// alone. Clamping happens in 64 bits before the conversion to int, so a huge stored number cannot
// wrap round.
int Game::unlocked() const {
    // A hand-edited or damaged count is taken at the nearest sensible bound.
    return int(std::clamp<std::int64_t>(recordInt("levelsUnlocked", kMinUnlocked), kMinUnlocked, kMaxUnlocked));
}

void Game::unlockUpTo(int n) {
    // The count never goes down: with 30 stored, a request for 26 changes nothing. Only record_
    // changes here; saving is left to flushRecord.
    if (unlocked() < n) record_["levelsUnlocked"] = std::int64_t{std::min(n, kMaxUnlocked)};
}

void Game::fx(const std::string& name) { options_->fx(name); }
void Game::lockedSound() { options_->lockedSound(); }
bool Game::guardFree() const { return options_->guardFree(); }
void Game::stopFxChannel() { options_->stopFxChannel(); }
void Game::watchVideo() { adverts_->watchVideo(); }

void Game::flushRecord() {
    try {
        p_.store.flush(kRecord, record_);
        saveProblem_.clear();
    } catch (const std::exception& e) {
        // A full or read-only disk must not end the game; the next flush tries
        // again. The same reason is given once, not at every stage.
        // A reason the store gave when it opened the record is not told again.
        if (saveProblem_ != e.what()) sayOnce(std::string("progress not saved: ") + e.what(), e.what());
        saveProblem_ = e.what();
    }
}

std::optional<Record> Game::storedRecord() const { return p_.store.peek(kRecord); }

void Game::writeStored(const std::string& key, const StoreValue& v) {
    // Works on the stored record and leaves record_ alone, so the running game does not see the
    // value until startUp opens the store again.
    Record rec = p_.store.peek(kRecord).value_or(Record{});
    rec[key] = v;
    p_.store.flush(kRecord, rec);
}

// No stored record and no such key both give nullopt.
std::optional<StoreValue> Game::stored(const std::string& key) const {
    auto rec = p_.store.peek(kRecord);
    if (!rec) return std::nullopt;
    auto it = rec->find(key);
    if (it == rec->end()) return std::nullopt;
    return it->second;
}

// ---- menu ---------------------------------------------------------------------------

void Game::menuEntry() {
    Engine& e = engine_;
    e.obj("videoKlipp", 93);
    e.obj("passField.oigeVale", 3);
    e.on("menu-field", "exclusiveOfferDown", &e.obj("exclusiveOffer1"), Ev::Down, [](Event&) {});
    e.obj("optionsBut").visible = false;
    codes_->attach();
    e.on("menu", "exclusiveOfferUp", &e.obj("exclusiveOffer1"), Ev::Up, [](Event&) {});
    e.on("menu", "menuPlay", &e.obj("titlePanel.playBut"), Ev::Down, [this](Event&) { menuPlay(); });
    e.on("menu", "leva", &e.obj("levButton"), Ev::Down, [this](Event&) {
        // leaveMenu finds its objects by name on the menu, so it has to run before the screen
        // changes.
        leaveMenu();
        engine_.showScreen("selectScreen");
    });
    e.on("menu", "promoLink", &e.obj("promoLink"), Ev::Down, [this](Event&) { openLink("promo"); });
    e.on("menu", "oppt", &e.obj("optButton"), Ev::Down, [this](Event&) { options_->oppt(); });
}

void Game::leaveMenu() {
    Engine& e = engine_;
    // Handlers are taken off by name, object and event, so these three must match what menuEntry
    // and UnlockCodes::attach registered. The "menu-field" handlers are not touched here.
    e.off("exclusiveOfferUp", &e.obj("exclusiveOffer1"), Ev::Up);
    e.off("unLocker", &e.obj("passField.unLocker"), Ev::Down);
    e.off("leva", &e.obj("levButton"), Ev::Down);
    e.off("menuPlay", &e.obj("titlePanel.playBut"), Ev::Down);
    e.off("promoLink", &e.obj("promoLink"), Ev::Down);
    e.off("oppt", &e.obj("optButton"), Ev::Down);
}

void Game::menuPlay() {
    Engine& e = engine_;
    // The first play runs the clip and goes straight to stage 1; later plays lead to stage select.
    if (recordInt("kasAlgusJubaOlnud", 0) == 0) {
        Obj& clip = e.obj("videoKlipp");
        clip.play(2);
        e.on("menu", "teemeAra", &clip, Ev::Tick, [this, &clip](Event&) {
            // Called on each tick of the clip, but does nothing until state 93 is reached.
            if (clip.state() != 93) return;
            leaveMenu();
            engine_.off("teemeAra", &clip, Ev::Tick);
            engine_.obj("optionsBut").visible = true;
            engine_.showScreen(stageByNumber(1).label);
        });
        // Set as the clip starts, not when it ends. The play button is still live then, so a
        // second press takes the other branch and goes to stage select.
        setRecordInt("kasAlgusJubaOlnud", 1);
    } else {
        leaveMenu();
        e.obj("optionsBut").visible = true;
        e.showScreen("selectScreen");
    }
}

// ---- stage select ----------------------------------------------------------------------

void Game::selectEntry() {
    Engine& e = engine_;
    Obj& prev = e.obj("prevButton");
    Obj& next = e.obj("nextButton");
    Obj& back = e.obj("backsButton");
    Obj& strip = e.obj("levels");
    prev.visible = false;
    e.on("select", "menuBack", &back, Ev::Down, [this, &prev, &next, &back](Event&) {
        engine_.off("prevStages", &prev, Ev::Down);
        engine_.off("nextStages", &next, Ev::Down);
        engine_.off("menuBack", &back, Ev::Down);
        engine_.showScreenNumber(kMenuScreen);
    });
    e.obj("optionsBut").visible = false;
    for (int n = 1; n <= kStageButtons; ++n) {
        Obj& b = e.obj("levels.lv" + std::to_string(n));
        b.alpha = 0.5;
        b.pressable = false;
    }
    // Each room's button shows one of three looks: locked (state 2, a
    // padlock), open (state 1) and passed (state 1 with a check mark: every
    // open room but the newest). The buttons past the last room stand for
    // no room and have a look of their own.
    for (int n = 1; n <= kStageCount; ++n) {
        const std::string b = "levels.lv" + std::to_string(n);
        e.obj(b, 2).showState(n < unlocked() ? 1 : 2);
        e.obj(b + ".done").visible = n + 1 < unlocked();
    }
    for (int n = 1; n < unlocked() && n <= kStageButtons; ++n) {
        Obj& b = e.obj("levels.lv" + std::to_string(n));
        e.on("select", "moseDown", &b, Ev::Down, [this, n, &prev, &next, &back](Event&) {
            engine_.obj("optionsBut").visible = true;
            engine_.off("prevStages", &prev, Ev::Down);
            engine_.off("nextStages", &next, Ev::Down);
            engine_.off("menuBack", &back, Ev::Down);
            showStage(n);
        });
        b.pressable = true;
        b.alpha = 1;
    }
    e.on("select", "prevStages", &prev, Ev::Down, [&strip, &prev, &next](Event&) {
        if (strip.x == -kStageW) {
            prev.visible = false;
            strip.x = 0;
        } else if (strip.x == -2 * kStageW) {
            next.visible = true;
            strip.x = -kStageW;
        }
    });
    e.on("select", "nextStages", &next, Ev::Down, [&strip, &prev, &next](Event&) {
        if (strip.x == 0) {
            prev.visible = true;
            strip.x = -kStageW;
        } else if (strip.x == -kStageW) {
            next.visible = false;
            strip.x = -2 * kStageW;
        }
    });
}

// ---- shared -------------------------------------------------------------------------------

void Game::openLink(const std::string& key) {
    std::string url = linkAddress(key);
    if (url.empty()) return;
    // Keeps the key, not the address, and only for a link that is really passed to the device.
    openedLink_ = key;
    p_.device.openLink(url);
}

void Game::showStage(int stage) {
    // Buttons past the last stage stand for stages not made yet: they stay dimmed.
    if (stage < 1 || stage > kStageCount) return;
    // Stage numbers and screen numbers differ, so the table translates one into the other.
    engine_.showScreenNumber(stageByNumber(stage).screen);
}

void Game::gotoScreen(const std::string& label) {
    engine_.asEvent([&] {
        int n = engine_.screenNumber();
        // Has to happen before showScreen, while the room being left is still the current one.
        if (n >= kFirstRoomScreen) rooms_.hetkePuhastus();
        engine_.obj("optionsBut").visible = false;
        // The options panel lives on across screens, so an open one would otherwise stay open over
        // the new screen.
        engine_.obj("valikud").y = OptionsPanel::kHiddenY;
        // An unknown label gives null here, and the options button then stays hidden.
        const ScreenDef* d = engine_.screenDef(label);
        // Stages and the end screen (reached from the last stage) show the options button.
        if (d && d->number >= kFirstRoomScreen) engine_.obj("optionsBut").visible = true;
        engine_.showScreen(label);
    });
}

void Game::clearActionLog() {
    // Forgets the last link key and the advert request, so whatever is recorded afterwards comes
    // from later actions.
    openedLink_.clear();
    advertRequested_ = false;
}

double Game::musicVolume() const { return options_->musicVolume; }
double Game::fxVolume() const { return options_->myFXTransform; }

}  // namespace lk
