#include "stages/level.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "app/ads/adverts.hpp"
#include "app/options/options.hpp"
#include "stages/inventory.hpp"

namespace lk {

namespace {

std::map<int, LevelFactory>& registry() {
    static std::map<int, LevelFactory> r;
    return r;
}

// A room whose puzzle is not built yet: its door opens on the first press.
class KitLevel : public Level {
public:
    KitLevel(Game& g, int code) : Level(g, code) {}
};

}  // namespace

bool registerLevel(int code, LevelFactory make) {
    registry()[code] = std::move(make);
    return true;
}

bool levelBuilt(int code) { return registry().count(code) > 0; }

std::shared_ptr<Level> makeLevel(Game& g, int code) {
    if (auto it = registry().find(code); it != registry().end()) return it->second(g);
    const auto& kit = unbuiltLevels();
    if (std::find(kit.begin(), kit.end(), code) != kit.end()) return std::make_shared<KitLevel>(g, code);
    throw std::logic_error("level " + codeName(code) + " has neither a file nor a kit room");
}

void enterStageScreen(Game& g, int screen) {
    auto level = makeLevel(g, screen - 3);
    g.setCurrentLevel(level);
    level->enter();
}

Level::Level(Game& g, int code)
    : g_(g), e_(g.engine()), code_(codeName(code)), n_(code), info_(stageByCode(code)) {}

std::string Level::hint() const {
    Obj* r = e_.find("levelCH" + std::to_string(n_));
    if (!r) {  // a room drawn inside another object (stage 20's sliding wall)
        auto all = e_.findAll("levelCH" + std::to_string(n_));
        if (all.size() == 1) r = all.front();
    }
    if (!r) return {};
    auto it = r->def().data.find("hint");
    return it == r->def().data.end() ? std::string() : it->second;
}

void Level::onPress(Obj& obj, const std::string& name, std::function<void(Obj&)> fn) {
    e_.on(code_, name, &obj, Ev::Down, [fn = std::move(fn), &obj](Event&) { fn(obj); });
}

void Level::onTick(const std::string& name, std::function<void()> fn) {
    e_.on(code_, name, &e_.root(), Ev::Tick, [fn = std::move(fn)](Event&) { fn(); });
}

void Level::fx(const std::string& name) { g_.options().fx(name); }
void Level::lockedSound() { g_.options().lockedSound(); }

void Level::enter() {
    setup();
    kontroller = stage() + 1;
    if (info_.showsLabel) {
        Obj& label = o("levelike");
        if (label.text) label.text->text = "stage " + std::to_string(stage());
    }
    o("optionsBut").visible = true;
    std::weak_ptr<Level> weak = weak_from_this();
    std::shared_ptr<Level> self = shared_from_this();
    g_.hetkePuhastus = [self] { self->puhastus(); };
    if (door.standard) {
        room();  // the room and its door must be in the artwork
        onPress(o("uks" + code_), "fuks" + code_, [this](Obj&) { fuks(); });
    }
    kontrolli();
    arm();
    if (info_.skip) onPress(o("skipLevel" + code_), "momo" + code_, [this](Obj&) { momo(); });
    if (info_.advertOnEntry) g_.adverts().watchVideo();
}

void Level::doorNeeds(Item& item) {
    door.opening = [&item] { return item.selected(); };
    door.consume = [&item] { item.consume(); };
    door.locked = [&item] { return !item.selected(); };
}

void Level::kontrolli() {
    if (g_.numberOfButtons < kontroller) {
        g_.numberOfButtons += 1;
        g_.setLevelsUnlocked(g_.numberOfButtons);
        g_.flushRecord();
    }
}

void Level::fuks() {
    Obj& r = room();
    if (r.state() == door.closedReady && (!door.opening || door.opening())) {
        if (door.consume) door.consume();
        fx("uksAvaneb");
        r.showState(door.open);
        return;
    }
    if (r.state() == door.open) {
        exitSequence();
        return;
    }
    if (g_.options().guardFree() && door.locked && door.locked()) lockedSound();
}

void Level::puhastus() {
    e_.offOwner(code_);
    cleanupExtra();
}

void Level::exitSequence() {
    puhastus();
    const std::string anim = info_.exitAnim;
    Obj& a = e_.addToRoot("exits/" + anim + ".svg", anim);
    a.x = 400;
    a.y = 240.2;
    a.pressable = false;  // the room below stays live once the next one shows
    a.play(1);
    if (info_.advertOnExit) g_.adverts().watchVideo();
    Engine* e = &e_;
    Game* g = &g_;
    std::weak_ptr<Level> self = weak_from_this();
    Obj* ap = &a;
    const int sw = info_.switchState;
    const std::string next = info_.next, watcher = "lopp" + code_;
    e_.on("exit", watcher, &e_.root(), Ev::Tick, [e, g, self, ap, sw, next, watcher](Event&) {
        if (ap->state() == sw) {
            // The player may have gone into another room while the animation
            // played (it does not block presses); that room is left here, so
            // its cleanup runs first.
            Level* cur = g->currentLevel();
            if (cur && cur != self.lock().get() && g->hetkePuhastus) g->hetkePuhastus();
            e->showScreen(next);
        } else if (ap->state() == ap->stateCount()) {
            e->off(watcher, &e->root(), Ev::Tick);
            e->removeFromRoot(*ap);
        }
    });
}

}  // namespace lk
