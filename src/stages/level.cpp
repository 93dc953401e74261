#include "stages/level.hpp"

#include <cctype>
#include <map>
#include <stdexcept>

#include "stages/inventory.hpp"
#include "stages/rooms.hpp"

namespace lk {

namespace {

// `itCHn_k` and `asiCHn_k`: a room's items and inventory slots.
bool itemName(const std::string& n) {
    size_t i = n.rfind("itCH", 0) == 0 ? 4 : n.rfind("asiCH", 0) == 0 ? 5 : 0;
    if (i == 0) return false;
    size_t digits = 0, under = 0, after = 0;
    for (; i < n.size(); ++i) {
        if (n[i] == '_' && !under && digits) under = 1;
        else if (std::isdigit(static_cast<unsigned char>(n[i]))) (under ? after : digits)++;
        else return false;
    }
    return digits && under && after;
}

std::map<int, LevelFactory>& registry() {
    static std::map<int, LevelFactory> r;
    return r;
}

}  // namespace

bool registerLevel(int code, LevelFactory make) {
    registry()[code] = std::move(make);
    return true;
}

bool levelBuilt(int code) { return registry().count(code) > 0; }

std::unique_ptr<Level> makeLevel(StageHost& h, int code) {
    if (auto it = registry().find(code); it != registry().end()) return it->second(h);
    throw std::logic_error("level " + codeName(code) + " has no room");
}

// ---- the room on screen -------------------------------------------------------------

Rooms::~Rooms() {
    // Handlers of the room may still be attached; they go with its owner.
    current_.reset();
}

void Rooms::enter(const StageInfo& stage) { enter(makeLevel(host_, stage.code)); }

void Rooms::enter(std::unique_ptr<Level> room) {
    leave();
    current_ = std::move(room);
    current_->rooms_ = this;
    current_->enter();
}

void Rooms::leave() {
    if (!current_) return;
    current_->puhastus();
    // Its handlers may be on the stack of the event that left the screen.
    host_.engine().deleteLater(std::move(current_));
}

void Rooms::hetkePuhastus() {
    if (current_) current_->puhastus();
}

// ---- the shared life of a room ---------------------------------------------------

Level::Level(StageHost& h, int code)
    : h_(h), e_(h.engine()), code_(codeName(code)), n_(code), info_(stageByCode(code)), owner_(e_, code_) {}

CrossItem& Level::cross() {
    if (!rooms_) throw std::logic_error("level " + code_ + " is not on screen");
    return rooms_->cross_;
}

std::string Level::hint() const {
    const Obj* r = room_ ? room_ : e_.find(door.inside + "levelCH" + std::to_string(n_));
    if (!r) return {};
    auto it = r->def().data.find("hint");
    return it == r->def().data.end() ? std::string() : it->second;
}

void Level::onPress(Obj& obj, const std::string& name, std::function<void(Obj&)> fn) {
    e_.on(owner_, name, &obj, Ev::Down, [fn = std::move(fn), &obj](Event&) { fn(obj); });
}

void Level::flashOnPress(std::vector<Obj*> objs, std::function<bool(const Obj&)> refused) {
    e_.on(owner_, "flashOnPress", &e_.root(), Ev::Down,
          [this, objs = std::move(objs), refused = std::move(refused)](Event& ev) {
              for (Obj* a = e_.topmostDrawn(ev.at); a; a = a->parent())
                  if (std::find(objs.begin(), objs.end(), a) != objs.end()) {
                      if (a->shown() && refused(*a)) missed(a);
                      return;
                  }
          });
}

void Level::onTick(const std::string& name, std::function<void()> fn) {
    e_.on(owner_, name, &e_.root(), Ev::Tick, [fn = std::move(fn)](Event&) { fn(); });
}

void Level::enter() {
    // Items and slots take a finger that lands just beside them.
    e_.forEachObject([](Obj& o) {
        if (itemName(o.name())) o.reach = true;
    });
    // The room and its door must be in the artwork.
    room_ = &o(door.inside + "levelCH" + std::to_string(n_), door.roomStates());
    doorObj_ = &o(door.inside + "uks" + code_);
    setup();
    kontroller_ = stage() + 1;
    if (info_.showsLabel) {
        Obj& label = o("levelike");
        if (label.text) label.text->text = "stage " + std::to_string(stage());
    }
    o("optionsBut").visible = true;
    if (door.standard) onPress(*doorObj_, "fuks" + code_, [this](Obj&) { fuks(); });
    kontrolli();
    arm();
    if (info_.skip) onPress(o("skipLevel" + code_), "momo" + code_, [this](Obj&) { momo(); });
    if (info_.advertOnEntry) h_.watchVideo();
}

void Level::doorNeeds(Item& item) {
    door.opening = [&item] { return item.selected(); };
    door.consume = [&item] { item.consume(); };
    door.locked = [&item] { return !item.selected(); };
}

void Level::kontrolli() {
    if (h_.unlocked() < kontroller_) {
        h_.unlockUpTo(h_.unlocked() + 1);
        h_.flushRecord();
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
    if (door.locked && door.locked()) lockedDoor(&r);
}

void Level::puhastus() {
    if (cleaned_) return;
    cleaned_ = true;
    e_.offOwner(owner_);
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
    if (info_.advertOnExit) h_.watchVideo();
    // The watcher outlives the room: the next room's screen shows at the
    // switch state (leaving whatever room is on screen then), and the
    // animation plays on above it to its end.
    Engine* e = &e_;
    Rooms* rooms = rooms_;
    Obj* ap = &a;
    const int sw = info_.switchState;
    const std::string next = info_.next, watcher = "lopp" + code_;
    e_.on("exit", watcher, &e_.root(), Ev::Tick, [e, rooms, ap, sw, next, watcher](Event&) {
        if (ap->state() == sw) {
            // The player may have gone into another room while the animation
            // played (it does not block presses); that room is left here.
            if (rooms) rooms->hetkePuhastus();
            e->showScreen(next);
        } else if (ap->state() == ap->stateCount()) {
            e->off(watcher, &e->root(), Ev::Tick);
            e->removeFromRoot(*ap);
        }
    });
}

}  // namespace lk
