/*
 * Drives a scene of objects by events: input, timers, sound completions and display updates become
 * Event values, matched by target uid and event type against one shared handler list. Handlers may
 * change the scene while they run, so detaching only marks a handler dead, and removed objects and
 * timers are buried until the outermost event closes in endEvent, which also carries out a
 * requested screen change. Between display updates advanceTime moves the clock, and advanceUpdate
 * performs the update itself; both run timers and sound completions in order of due time through
 * processDue. Touches find their object by searching the drawn layers from the top down.
 */
#include "engine/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace lk {

const char* evName(Ev e) {
    switch (e) {
        case Ev::Down: return "down";
        case Ev::Up: return "up";
        case Ev::Move: return "move";
        case Ev::Leave: return "leave";
        case Ev::Enter: return "enter";
        case Ev::Tick: return "tick";
        case Ev::Accel: return "accel";
        case Ev::Zoom: return "zoom";
        case Ev::Key: return "key";
        case Ev::Timer: return "timer";
        case Ev::TimerDone: return "timer-complete";
        case Ev::SoundDone: return "sound-complete";
    }
    return "?";
}

void Timer::start() {
    // Starting a running timer changes nothing; in particular its due time is not pushed back.
    if (running_) return;
    // A timer that has used up its repeats begins a new round. A smaller count is kept: with
    // repeat 3 and count 2, it fires once more and is finished. A repeat of 0 never finishes.
    if (repeat_ > 0 && count_ >= repeat_) count_ = 0;
    running_ = true;
    // At least one unit ahead, so a timer with no delay that is started in a handler is not due
    // again at the same instant.
    due_ = engine_.now() + std::max<GameTime>(delay_, 1);
}

Engine::Engine(ArtLibrary& art, Audio& audio) : art_(art), audio_(audio) {}

// Handlers, timers and tweens are recorded under this id, and the destructor releases them all, so
// the engine must outlive its owners.
Owner::Owner(Engine& e, std::string label) : e_(e), id_(e.newOwnerId()), label_(std::move(label)) {}
Owner::~Owner() { e_.release(id_); }

Engine::~Engine() {
    laterDeletes_.clear();  // what they own detaches itself from this engine
    handlers_.clear();
    screenObjs_.clear();
    persistent_.clear();
    rootObjs_.clear();
    graveyard_.clear();
}

// ---- handlers ---------------------------------------------------------------

void Engine::trace(const std::string& what, const Handler& h) const {
    if (trace_) std::fprintf(stderr, "[%llu] %s %s (%s) %s\n", static_cast<unsigned long long>(updates_),
                             what.c_str(), h.name.c_str(), h.ownerLabel.c_str(), evName(h.ev));
}

// Gives the same id for a name on every call, creating it on the first. Ids come from newOwnerId
// as an Owner's do, so release treats both kinds alike.
std::uint64_t Engine::namedOwner(const std::string& name) {
    auto [it, fresh] = namedOwners_.try_emplace(name, 0);
    if (fresh) it->second = newOwnerId();
    return it->second;
}

// A null target means the root. New handlers go to the end of the list, which makes attachment
// order the order in which they run.
void Engine::attach(std::uint64_t owner, const std::string& label, const std::string& name, Target* t, Ev ev,
                    Fn fn) {
    std::uint64_t tid = t ? t->uid() : root_.uid();
    // Attaching the same name, target, event and owner again is ignored: the function attached
    // first stays and the new one is dropped.
    for (auto& h : handlers_)
        if (h->alive && h->target == tid && h->ev == ev && h->name == name && h->owner == owner) return;
    auto h = std::make_shared<Handler>();
    h->id = nextHandler_++;
    h->owner = owner;
    h->ownerLabel = label;
    h->name = name;
    h->target = tid;
    h->ev = ev;
    h->fn = std::move(fn);
    trace("attach", *h);
    handlers_.push_back(std::move(h));
}

// Detaches by name whoever the owner is. The entry is only marked, because a dispatch under way
// may hold it in its own list and checks the flag before calling; endEvent removes it later.
void Engine::off(const std::string& name, Target* t, Ev ev) {
    std::uint64_t tid = t ? t->uid() : root_.uid();
    for (auto& h : handlers_)
        if (h->alive && h->target == tid && h->ev == ev && h->name == name) {
            h->alive = false;
            trace("detach", *h);
        }
}

// An id of 0 means the owner is known by label alone. The label is looked up without namedOwner,
// so an unknown one does nothing and gets no id.
void Engine::offOwner(const OwnerRef& owner) {
    if (owner.id) release(owner.id);
    else if (auto it = namedOwners_.find(owner.label); it != namedOwners_.end()) release(it->second);
}

void Engine::release(std::uint64_t owner) {
    for (auto& h : handlers_)
        if (h->alive && h->owner == owner) {
            h->alive = false;
            trace("detach", *h);
        }
    // A timer may be the one whose event is running: it goes when the event ends.
    for (auto it = timers_.begin(); it != timers_.end();)
        if ((*it)->owner_ == owner) {
            (*it)->stop();
            timerGraveyard_.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    // Outside any event no timer's handler can be running, so the buried timers can go at once.
    if (depth_ == 0) timerGraveyard_.clear();
    for (auto& tw : tweens_)
        if (tw.owner == owner) {
            // Without an object the tween can no longer be reversed into life, and endEvent drops
            // its record.
            tw.done = true;
            tw.obj = nullptr;
        }
}

// Compares addresses only and never reads through `t`, so it may be asked about a timer that has
// already been destroyed, as processDue does.
bool Engine::timerAlive(const Timer* t) const {
    return std::any_of(timers_.begin(), timers_.end(), [t](auto& x) { return x.get() == t; });
}

size_t Engine::handlerCount() const {
    return size_t(std::count_if(handlers_.begin(), handlers_.end(), [](auto& h) { return h->alive; }));
}

size_t Engine::ownedCount(const Owner& owner) const {
    size_t n = 0;
    for (auto& h : handlers_)
        if (h->alive && h->owner == owner.id()) ++n;
    return n;
}

bool Engine::attached(const std::string& name, const Target* t, Ev ev) const {
    std::uint64_t tid = t ? t->uid() : root_.uid();
    for (auto& h : handlers_)
        if (h->alive && h->target == tid && h->ev == ev && h->name == name) return true;
    return false;
}

// Counts by label rather than id, so owners that share a label are counted together.
size_t Engine::ownedCount(const std::string& owner) const {
    size_t n = 0;
    for (auto& h : handlers_)
        if (h->alive && h->ownerLabel == owner) ++n;
    return n;
}

std::vector<std::string> Engine::ownedNames(const std::string& owner) const {
    std::vector<std::string> v;
    for (auto& h : handlers_)
        if (h->alive && h->ownerLabel == owner) v.push_back(h->name + " (" + evName(h->ev) + ")");
    return v;
}

void Engine::dispatch(Event& ev, Target* t) {
    if (!t) return;
    std::uint64_t tid = t->uid();
    // Handlers may attach others while running, which can move the storage of handlers_, so the
    // matching ones are copied first. The shared pointers keep each one alive through its call,
    // and a handler attached during this dispatch waits for the next.
    std::vector<std::shared_ptr<Handler>> run;
    for (auto& h : handlers_)
        if (h->alive && h->target == tid && h->ev == ev.type) run.push_back(h);
    for (auto& h : run) {
        if (!h->alive) continue;  // detached by a handler before it in this event
        ev.current = t;
        trace("dispatch", *h);
        h->fn(ev);
    }
}

// Runs the target's handlers, then each ancestor's, then the root's. The chain is taken before any
// handler runs; if one of them removes an object, destroyTree has marked that object's handlers
// dead, and its place in the chain is passed without effect.
void Engine::dispatchBubbling(Event& ev, Obj* target) {
    // Objects destroyed during the event are only buried, so the chain stays valid.
    std::vector<Obj*> chain;
    for (Obj* o = target; o; o = o->parent()) chain.push_back(o);
    for (Obj* o : chain) dispatch(ev, o);
    dispatch(ev, &root_);
}

// Closes one level of nesting. Everything after the first line happens only when the outermost
// event ends, when no handler is left that could hold a buried object.
void Engine::endEvent() {
    if (--depth_ > 0) return;
    depth_ = 0;
    int guard = 0;
    // A screen's leave or entry code may ask for another screen, so the switch is repeated. The
    // limit stops two screens that send to each other from looping for ever; a request left over
    // after 16 turns stays pending for a later event.
    while (pendingScreen_ && guard++ < 16) {
        int n = *pendingScreen_;
        auto it = screens_.find(n);
        // Its drawing not there yet: the switch stays pending (waitingForArt).
        if (it != screens_.end() && artGate_ && !it->second.art.empty() && !artGate_(it->second.art)) break;
        // Cleared before applyScreen, so that a request made by the screen's own leave or entry
        // code is kept and served by the next turn.
        pendingScreen_.reset();
        if (it != screens_.end()) {
            // Raised while the screen is built, so events ending inside its entry code count as
            // nested and do not start this clean-up again or empty the graveyards.
            ++depth_;
            applyScreen(it->second);
            --depth_;
        }
    }
    graveyard_.clear();
    timerGraveyard_.clear();
    // Compact the handler list now that no dispatch holds positions in it.
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(), [](auto& h) { return !h->alive; }),
                    handlers_.end());
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](auto& t) { return t.obj == nullptr; }),
                  tweens_.end());
    // Swapped into a local, so the destructors run on leaving this function, after the list has
    // been emptied. Anything they queue for later deletion goes into the fresh list and waits for
    // the next event.
    std::vector<std::shared_ptr<void>> doomed;
    doomed.swap(laterDeletes_);
}

// Closes an event without its consequences: a requested screen change is dropped instead of
// applied. Dead handlers, ended tweens and later deletes stay until the next endEvent.
void Engine::abandonEvent() {
    if (--depth_ > 0) return;
    depth_ = 0;
    pendingScreen_.reset();
    graveyard_.clear();
    timerGraveyard_.clear();
}

// ---- screens ------------------------------------------------------------------

void Engine::defineScreen(ScreenDef def) {
    // A redefined screen may have a new label, so the old one is taken out of the index first;
    // otherwise it would still lead to this number.
    if (auto old = screens_.find(def.number); old != screens_.end()) screenByLabel_.erase(old->second.label);
    if (!def.label.empty()) screenByLabel_[def.label] = def.number;
    screens_[def.number] = std::move(def);
}

void Engine::readNextScreenArt() {
    std::set<const ArtFile*> files;
    // The screen asked for at the next update comes first because runUpdate overwrites the pending
    // one with it.
    std::optional<int> n = atNextUpdate_ ? atNextUpdate_ : pendingScreen_;
    if (const ScreenDef* d = n ? screenDef(*n) : nullptr; d && !d->art.empty()) files.insert(&art_.file(d->art));
    for (auto& o : persistent_) files.insert(o->def().file);
    // Measured now, the pieces need not be when first drawn or pointed at.
    for (const ArtFile* f : files)
        if (f)
            for (auto& p : f->pieces()) p->contentHash();  // measures the ink first
}

const ScreenDef* Engine::screenDef(int number) const {
    auto it = screens_.find(number);
    return it == screens_.end() ? nullptr : &it->second;
}

const ScreenDef* Engine::screenDef(const std::string& label) const {
    auto it = screenByLabel_.find(label);
    return it == screenByLabel_.end() ? nullptr : screenDef(it->second);
}

void Engine::showScreen(const std::string& label) {
    auto* d = screenDef(label);
    if (!d) throw std::invalid_argument("no screen labelled '" + label + "'");
    showScreenNumber(d->number);
}

// Only records the request; the last one made before the outermost event ends wins. An unknown
// number throws here, at the caller, rather than later in endEvent.
void Engine::showScreenNumber(int number) {
    if (!screens_.count(number)) throw std::invalid_argument("no screen " + std::to_string(number));
    pendingScreen_ = number;
    // With no event open there is no end to wait for, so an empty event is run and its end carries
    // out the switch.
    if (depth_ == 0) asEvent([] {});
}

// Cuts the engine's own links to the object and everything below it: focus, drag, tweens and
// handlers. It frees nothing; the caller moves the object to the graveyard afterwards.
void Engine::destroyTree(Obj& o) {
    std::vector<std::uint64_t> uids;
    std::function<void(Obj&)> rec = [&](Obj& x) {
        uids.push_back(x.uid());
        if (focus_ == &x) focus_ = nullptr;
        if (dragObj_ == &x) stopDrag();
        for (auto& tw : tweens_)
            if (tw.obj == &x) tw.obj = nullptr;
        for (auto& c : x.children()) rec(*c);
    };
    rec(o);
    // Sorted so that one pass over the handlers can look up each target by binary search, instead
    // of a pass for every object in the tree.
    std::sort(uids.begin(), uids.end());
    for (auto& h : handlers_)
        if (h->alive && std::binary_search(uids.begin(), uids.end(), h->target)) h->alive = false;
}

// The order matters: the old screen's leave code runs while its objects still exist, and the new
// screen's entry code runs last, when its objects can be found by name.
void Engine::applyScreen(const ScreenDef& def) {
    if (screen_ && screen_->leave) screen_->leave();
    for (auto& o : screenObjs_) {
        destroyTree(*o);
        graveyard_.push_back(std::move(o));
    }
    screenObjs_.clear();
    // The names point at objects that have just been buried, so they must go before anything looks
    // one up.
    screenByName_.clear();
    accelMs_ = 0;  // each screen asks for its own interval, or has the default
    screen_ = &def;
    screenArt_ = def.art.empty() ? nullptr : &art_.file(def.art);
    if (screenArt_)
        for (auto& c : screenArt_->root().children) {
            // One object for each child of the art's root, in the same order, because collectHits
            // uses a layer's childIndex as the index into this list. If two children share a name,
            // the later one is found by it.
            screenObjs_.push_back(std::make_unique<Obj>(*c));
            screenByName_[c->name] = screenObjs_.back().get();
        }
    // Hit masks and rasters of screens no longer shown are made again if needed.
    std::set<const ArtFile*> keep(persistentArt_.begin(), persistentArt_.end());
    keep.insert(screenArt_);
    for (auto& o : rootObjs_) keep.insert(o->def().file);
    art_.releaseExcept(keep);
    if (def.entry) def.entry();
}

// Resolves "a.b.c" by finding "a" at the top level and asking it for "b.c". Screen objects are
// tried first, then persistent ones, then the root's, newest first. If the screen has "a" but
// nothing at "b.c" below it, the search goes on to the persistent objects. Returns null when
// nothing fits.
Obj* Engine::find(const std::string& dotted) const {
    auto dot = dotted.find('.');
    std::string head = dotted.substr(0, dot);
    auto below = [&](Obj* top) { return dot == std::string::npos ? top : top->child(dotted.substr(dot + 1)); };
    if (auto it = screenByName_.find(head); it != screenByName_.end())
        if (Obj* o = below(it->second)) return o;
    if (auto it = persistentByName_.find(head); it != persistentByName_.end())
        if (Obj* o = below(it->second)) return o;
    // The display root holds a few animations at a time.
    for (auto it = rootObjs_.rbegin(); it != rootObjs_.rend(); ++it)
        if ((*it)->name() == head) return below(it->get());
    return nullptr;
}

// The strict form of find: a missing object, or one with fewer than `minStates` states, throws an
// ArtError that names the art file. When the object itself is missing, the current screen's file
// is named.
Obj& Engine::obj(const std::string& dotted, int minStates) const {
    Obj* o = find(dotted);
    std::string file = screenArt_ ? screenArt_->name() : "(no screen art)";
    if (!o) throw ArtError(file, dotted, "missing from the artwork");
    if (o->stateCount() < minStates)
        throw ArtError(o->def().file ? o->def().file->name() : file, dotted,
                       "has " + std::to_string(o->stateCount()) + " states, needs " + std::to_string(minStates));
    return *o;
}

// Searches the current screen only, at every depth, with a parent listed before its children.
// Persistent and root objects are not included.
std::vector<Obj*> Engine::findAll(const std::string& bare) const {
    std::vector<Obj*> out;
    std::function<void(Obj&)> rec = [&](Obj& o) {
        if (o.name() == bare) out.push_back(&o);
        for (auto& c : o.children()) rec(*c);
    };
    for (auto& o : screenObjs_) rec(*o);
    return out;
}

// These objects are left alone by applyScreen, and listing the file in persistentArt_ keeps its
// masks and rasters from being released at each change. On equal names the last one added is
// found.
void Engine::addPersistent(const std::string& artPath) {
    const ArtFile& f = art_.file(artPath);
    persistentArt_.push_back(&f);
    for (auto& c : f.root().children) {
        persistent_.push_back(std::make_unique<Obj>(*c));
        persistentByName_[c->name] = persistent_.back().get();
    }
}

Obj& Engine::addToRoot(const std::string& artPath, const std::string& name) {
    const ArtFile& f = art_.file(artPath);
    const ObjDef& d = f.require(name);
    // Held by pointer, so the returned reference stays good while the list grows, until the object
    // is removed and its event has ended.
    rootObjs_.push_back(std::make_unique<Obj>(d));
    return *rootObjs_.back();
}

void Engine::removeFromRoot(Obj& o) {
    for (auto it = rootObjs_.begin(); it != rootObjs_.end(); ++it)
        if (it->get() == &o) {
            destroyTree(o);
            graveyard_.push_back(std::move(*it));
            rootObjs_.erase(it);
            // Outside an event nothing is walking the object, so it is freed at once; inside one
            // it waits for endEvent. The reference passed in is dead after that.
            if (depth_ == 0) graveyard_.clear();
            return;
        }
}

// ---- time ------------------------------------------------------------------------

void Engine::setDisplayRate(int perSecond) { rate_ = std::clamp(perSecond, 1, 120); }

// The engine owns the timer, and the reference is good until its owner is released.
Timer& Engine::timer(const OwnerRef& owner, const std::string& name, double delayMs, int repeat) {
    timers_.push_back(std::make_unique<Timer>(*this, name, delayMs, repeat));
    timers_.back()->owner_ = idOf(owner);
    return *timers_.back();
}

TweenId Engine::tween(const OwnerRef& owner, Obj& o, Prop p, double from, double to, double seconds) {
    // The duration is rounded to the nearest unit and is at least 1, since runTweens divides by
    // it.
    TweenRec t{nextTween_++, idOf(owner), &o, p, from, to, now_, std::max<GameTime>(1, GameTime(seconds * kUnitsPerSecond + 0.5))};
    // Applied at once, so the object does not show its old value until the next update.
    setProp(o, p, from);
    tweens_.push_back(t);
    return t.id;
}

// Turns a tween round from where it stands. With a duration of 100 and 30 elapsed, the start moves
// to 70 ago, so it runs at 0.7 of the way back. The easing is symmetric (0.18 at 0.3, 0.82 at
// 0.7), so the value does not jump. A finished tween counts as fully elapsed and plays back from
// its end.
void Engine::reverseTween(TweenId id) {
    for (auto& t : tweens_)
        if (t.id == id && t.obj) {
            GameTime elapsed = std::min(now_ - t.start, t.dur);
            t.reversed = !t.reversed;
            t.start = now_ - (t.dur - elapsed);
            t.done = false;
        }
}

bool Engine::tweening(TweenId id) const {
    for (auto& t : tweens_)
        if (t.id == id) return t.obj && !t.done;
    return false;
}

void Engine::setProp(Obj& o, Prop p, double v) {
    switch (p) {
        case Prop::X: o.x = v; break;
        case Prop::Y: o.y = v; break;
        case Prop::Rotation: o.setRotation(v); break;
        case Prop::ScaleX: o.scaleX = v; break;
        case Prop::ScaleY: o.scaleY = v; break;
        case Prop::Alpha: o.alpha = std::clamp(v, 0.0, 1.0); break;
    }
}

void Engine::runTweens() {
    for (auto& t : tweens_) {
        if (!t.obj || t.done) continue;
        double pos = std::clamp(double(now_ - t.start) / double(t.dur), 0.0, 1.0);
        if (pos >= 1.0) {
            setProp(*t.obj, t.prop, t.reversed ? t.from : t.to);  // ends exactly on the end value
            // The record is kept after the end so that reverseTween can start it again; it goes
            // only when its object or owner does.
            t.done = true;
            continue;
        }
        // Eases in and out: a quarter of the time gives 0.125 of the way, half gives 0.5 and three
        // quarters 0.875.
        double k = pos < 0.5 ? 2 * pos * pos : 1 - 2 * (1 - pos) * (1 - pos);
        double a = t.reversed ? t.to : t.from, b = t.reversed ? t.from : t.to;
        setProp(*t.obj, t.prop, a + (b - a) * k);
    }
}

// Forced values are handed out first, in order and unchanged. After that the low 11 bits of a draw
// are dropped and the rest is scaled by 2^-53, which turns a 64-bit draw into a number from 0 up
// to but not including 1.
double Engine::random() {
    if (!forced_.empty()) {
        double v = forced_.front();
        forced_.erase(forced_.begin());
        return v;
    }
    return double(rng_() >> 11) * (1.0 / 9007199254740992.0);
}

// Runs everything due up to `limit`, one event at a time. The earliest is searched for afresh each
// turn because a handler may start, stop, add or release timers. The guard ends the call after
// 100000 turns if handlers keep making new work.
void Engine::processDue(GameTime limit, bool inclusive) {
    auto due = [&](GameTime t) { return inclusive ? t <= limit : t < limit; };
    for (int guard = 0; guard < 100000; ++guard) {
        Timer* next = nullptr;
        for (auto& t : timers_)
            if (t->running_ && due(t->due_) && (!next || t->due_ < next->due_)) next = t.get();
        std::optional<double> sndMs = audio_.nextCompletionMs();
        GameTime sndT = sndMs ? msToUnits(*sndMs) : 0;
        bool snd = sndMs && due(sndT);
        if (!next && !snd) break;
        // At the same instant a timer goes before a sound completion; between timers due together,
        // the one created first goes first.
        if (next && (!snd || next->due_ <= sndT)) {
            // Handlers see the time at which their event was due, not the limit being advanced to.
            // The maximum keeps the clock from going back for an event that was already overdue.
            now_ = std::max(now_, next->due_);
            Timer* t = next;
            t->count_++;
            bool last = t->repeat_ > 0 && t->count_ >= t->repeat_;
            // Counted from the due time rather than from now, so lateness does not build up: a
            // delay of 50 due at 100 is next due at 150. It is set before the handler runs, so
            // that a stop or restart in the handler has the last word.
            t->due_ += std::max<GameTime>(t->delay_, 1);
            // Already stopped when its last event runs, so a handler can call start() on it and
            // begin a new round.
            if (last) t->running_ = false;
            Event ev;
            ev.type = Ev::Timer;
            ev.target = t;
            asEvent([&] { dispatch(ev, t); });
            // The first event's handler may have released the timer, which is then destroyed when
            // that event ends, so its address is checked before it is used again.
            if (last && timerAlive(t)) {
                Event done;
                done.type = Ev::TimerDone;
                done.target = t;
                asEvent([&] { dispatch(done, t); });
            }
        } else {
            now_ = std::max(now_, sndT);
            dispatchCompleted(audio_.takeCompleted(nowMs()));
        }
    }
}

void Engine::dispatchCompleted(const std::vector<ChannelId>& done) {
    for (ChannelId id : done) {
        auto it = channels_.find(id);
        // A channel stopped earlier has already left the map, and its late completion is ignored.
        if (it == channels_.end()) continue;
        SoundChannel* ch = it->second.get();
        Event ev;
        ev.type = Ev::SoundDone;
        ev.target = ch;
        asEvent([&] { dispatch(ev, ch); });
        // Erased by id, not through `it`, because the handler may have removed the channel itself.
        // Until here the channel can still be looked up.
        channels_.erase(id);
    }
}

// Never reaches the next update: the clock stops one unit short of it, however large `t` is, and
// advanceUpdate takes that last step.
void Engine::advanceTime(GameTime t) {
    GameTime limit = std::min(t, nextUpdateTime() - 1);
    processDue(limit, true);
    now_ = std::max(now_, limit);
}

void Engine::advanceUpdate() {
    GameTime due = nextUpdateTime();
    // Exclusive, so for an update at 100 a timer due at 99 runs before it, and one due at exactly
    // 100 runs on the next advance.
    processDue(due, false);
    now_ = due;
    lastUpdate_ = due;
    // A device that plays in real time reports completions as they happen.
    if (!audio_.nextCompletionMs()) dispatchCompleted(audio_.takeCompleted(nowMs()));
    runUpdate();
}

// Playheads move first, then tweens, then the Tick handlers run, so these see the objects in their
// new places. A screen change taken up here is applied when the event ends, after the old screen
// has had this last tick.
void Engine::runUpdate() {
    ++updates_;
    feedback_.prune(now_);
    asEvent([&] {
        if (atNextUpdate_) {
            pendingScreen_ = *atNextUpdate_;
            atNextUpdate_.reset();
        }
        forEachObject([](Obj& o) { o.advancePlayhead(); });
        runTweens();
        Event ev;
        ev.type = Ev::Tick;
        ev.target = &root_;
        // The list is kept between updates so that a steady game allocates nothing.
        std::vector<std::shared_ptr<Handler>>& run = tickRun_;
        run.clear();
        // Tick is not matched by target: every live Tick handler runs, in order of attachment,
        // whatever it was attached to.
        for (auto& h : handlers_)
            if (h->alive && h->ev == Ev::Tick) run.push_back(h);
        for (size_t i = 0; i < run.size(); ++i) {
            std::shared_ptr<Handler> h = run[i];
            if (!h->alive) continue;
            trace("dispatch", *h);
            h->fn(ev);
        }
        // Gives up the references, so detached handlers are not kept alive until the next update;
        // the vector keeps its storage.
        run.clear();
    });
}

// ---- sound ---------------------------------------------------------------------

SoundChannel* Engine::playEffect(const std::string& name, double volume) {
    ChannelId id = audio_.playEffect(name, volume);
    if (effectLog_.size() >= 512) effectLog_.erase(effectLog_.begin(), effectLog_.begin() + 256);  // nobody reads old ones
    effectLog_.push_back(name);
    auto ch = std::make_unique<SoundChannel>(id, name);
    // Taken before ownership moves into the map. The pointer is good until the channel is stopped
    // or its completion event has run; holders who outlast that should keep the id and ask
    // channel(), which then gives null.
    SoundChannel* raw = ch.get();
    channels_[id] = std::move(ch);
    return raw;
}

// Stops a sound early: its handlers are marked dead and no completion event is sent for it.
void Engine::stopChannel(SoundChannel* ch) {
    if (!ch) return;
    auto it = channels_.find(ch->id);
    if (it == channels_.end()) return;
    audio_.stopChannel(ch->id);
    for (auto& h : handlers_)
        if (h->alive && h->target == ch->uid()) h->alive = false;
    // Last, because `ch` is destroyed here and its id and uid are needed above.
    channels_.erase(it);
}

SoundChannel* Engine::channel(ChannelId id) const {
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : it->second.get();
}

// ---- input ---------------------------------------------------------------------

// A finger event at p: to the object there, its ancestors, then the root.
void Engine::pointerEvent(Ev type, Pt p, double zoomX, double zoomY) {
    // A finger's reach counts where it lands; the release, the moves and the
    // rest go to what is drawn there.
    Obj* t = type == Ev::Down ? fingerTarget(p) : pressTarget(p);
    // A press on an input field takes the focus. A press anywhere else leaves the focus where it
    // was.
    if (type == Ev::Down && t && t->text && t->text->def && t->text->def->input) focus_ = t;
    Event ev;
    ev.type = type;
    ev.at = p;
    ev.zoomX = zoomX;
    ev.zoomY = zoomY;
    ev.target = t ? static_cast<Target*>(t) : &root_;
    // Saved and put back, so that a press raised inside another press's handler leaves the outer
    // position as it was for notify.
    std::optional<Pt> outer = pressing_;
    if (type == Ev::Down || type == Ev::Up) pressing_ = p;
    if (t) dispatchBubbling(ev, t);
    else dispatch(ev, &root_);
    pressing_ = outer;
}

// The mark goes where a press is being handled, else to the middle of the object if it has any
// drawn extent, else to the finger's last position.
void Engine::notify(MarkKind k, const Obj* at) {
    Pt p = finger_;
    if (pressing_) {
        p = *pressing_;
    } else if (at) {
        Rect b = bounds(*at);
        if (b.w > 0 || b.h > 0) p = {b.x + b.w / 2, b.y + b.h / 2};
    }
    feedback_.add(k, p, now_);
}

void Engine::fingerDown(Pt p) {
    asEvent([&] {
        fingerDown_ = true;
        finger_ = p;
        feedback_.add(MarkKind::Touch, p, now_);
        pointerEvent(Ev::Down, p);
    });
}

void Engine::fingerUp(Pt p) {
    asEvent([&] {
        fingerDown_ = false;
        finger_ = p;
        // Before the event is sent, so Up handlers find the drag already over.
        stopDrag();
        pointerEvent(Ev::Up, p);
    });
}

void Engine::fingerMove(Pt p) {
    asEvent([&] {
        Pt prev = finger_;
        finger_ = p;
        if (drag_.active && dragObj_) {
            Obj& o = *dragObj_;
            // Move by the finger's travel in the parent's units, within bounds.
            Affine inv = o.parent() ? o.parent()->stageTransform().inverse() : Affine{};
            // Both points are mapped and only their difference is used, so the parent's offset
            // drops out. Under a parent drawn at twice its size, a finger travel of 10 moves the
            // object by 5.
            Pt a = inv.apply(prev), b = inv.apply(p);
            // Travel beyond the bounds is not remembered: when the finger turns back, the object
            // follows at once.
            o.x = std::clamp(o.x + (b.x - a.x), drag_.bounds.x, drag_.bounds.x + drag_.bounds.w);
            o.y = std::clamp(o.y + (b.y - a.y), drag_.bounds.y, drag_.bounds.y + drag_.bounds.h);
        }
        pointerEvent(Ev::Move, p);
    });
}

void Engine::fingerLeave() {
    asEvent([&] {
        Event ev;
        ev.type = Ev::Leave;
        ev.target = &root_;
        dispatch(ev, &root_);
    });
}

void Engine::fingerEnter(Pt p) {
    asEvent([&] {
        // The next move is measured from here, so a drag does not leap by the distance covered
        // while the finger was away.
        finger_ = p;
        Event ev;
        ev.type = Ev::Enter;
        ev.at = p;
        ev.target = &root_;
        dispatch(ev, &root_);
    });
}

bool Engine::accelListened() const {
    for (auto& h : handlers_)
        if (h->alive && h->ev == Ev::Accel) return true;
    return false;
}

// Sent to a target of its own, so only handlers attached to that target hear it; it does not
// bubble to the root.
void Engine::accelReading(double x, double y, double z) {
    asEvent([&] {
        Event ev;
        ev.type = Ev::Accel;
        ev.ax = x;
        ev.ay = y;
        ev.az = z;
        ev.target = &accel_;
        dispatch(ev, &accel_);
    });
}

void Engine::zoom(Pt c, double fx, double fy) {
    asEvent([&] { pointerEvent(Ev::Zoom, c, fx, fy); });
}

// The key goes to the focused object and bubbles up from it, or straight to the root without a
// focus. Returns true when a handler prevented the default.
bool Engine::key(const std::string& name) {
    bool prevented = false;
    asEvent([&] {
        Event ev;
        ev.type = Ev::Key;
        ev.key = name;
        ev.target = focus_ ? static_cast<Target*>(focus_) : &root_;
        if (focus_) dispatchBubbling(ev, focus_);
        else dispatch(ev, &root_);
        prevented = ev.defaultPrevented;
    });
    return prevented;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes there
// are not one (stray or missing continuation bytes, overlong forms, UTF-16
// surrogates, code points past U+10FFFF).
size_t utf8Length(const std::string& s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    // Lead bytes C0 and C1 could only begin overlong forms of ASCII, and F5 upwards would pass
    // U+10FFFF, so both are refused, as is a continuation byte in first place.
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the string is refused here, which keeps the reads below
    // inside it.
    if (len == 0 || i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    unsigned char c1 = b(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    if (c == 0xF0 && c1 < 0x90) return 0;   // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // past U+10FFFF
    return len;
}

}  // namespace

void Engine::typeText(const std::string& s) {
    if (!focus_ || !focus_->text) return;
    auto& tf = *focus_->text;
    // A limit of 0 means the field takes any length.
    int limit = tf.def ? tf.def->maxChars : 0;
    // Count characters, not bytes, so a field of 32 holds 32 letters of any script.
    size_t count = 0;
    for (unsigned char c : tf.text)
        if ((c & 0xC0) != 0x80) ++count;
    size_t i = 0;
    while (i < s.size()) {
        size_t len = utf8Length(s, i);
        if (len == 0) {  // a malformed byte is skipped on its own
            ++i;
            continue;
        }
        // The C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F, hence the look at the
        // second byte after a C2.
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Control characters (C0, DEL and C1) are not typed.
        bool printable = len > 1 ? (c != 0xC2 || static_cast<unsigned char>(s[i + 1]) >= 0xA0)
                                 : (c >= 0x20 && c != 0x7f);
        if (printable) {
            // At the limit the rest of the input is dropped.
            if (limit > 0 && count >= size_t(limit)) break;
            tf.text.append(s, i, len);
            ++count;
        }
        i += len;
    }
}

// Steps back over continuation bytes to the lead byte, so a whole character goes: "aé" is 61 C3
// A9, and the cut at index 1 leaves "a".
void eraseLastChar(std::string& s) {
    if (s.empty()) return;
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    s.erase(i);
}

void Engine::eraseChar() {
    if (focus_ && focus_->text && focus_->text->def && focus_->text->def->input) eraseLastChar(focus_->text->text);
}

void Engine::activate() {
    asEvent([&] {
        if (activate_) activate_();
    });
}

void Engine::deactivate() {
    asEvent([&] {
        if (deactivate_) deactivate_();
    });
}

// ---- shapes ------------------------------------------------------------------------

bool Engine::reachable(const Obj& o) {
    // Only the ancestors' childrenPressable counts; the object's own flag concerns what is below
    // it.
    if (!o.pressable) return false;
    for (Obj* p = o.parent(); p; p = p->parent())
        if (!p->childrenPressable) return false;
    return true;
}

// Appends to `out`, topmost first, every object whose own drawing covers p.
bool Engine::hitObj(const Obj& o, const Affine& parentM, Pt p, std::vector<Obj*>& out) const {
    // An invisible object hides its children from presses as well.
    if (!o.visible) return false;
    Affine m = parentM * o.localTransform();
    Pt local = m.inverse().apply(p);
    bool any = false;
    // Listed before the layers, so an object's text counts as lying on top of its own pieces and
    // children.
    if (o.text && o.text->def && o.text->def->box.contains(local)) {
        out.push_back(const_cast<Obj*>(&o));
        any = true;
    }
    forEachLayer(
        o, true,
        [&](Piece* piece, const Affine* pose, double alpha, const Layer&) {
            if (alpha <= 0 && pose) return;  // a clip part faded out takes no presses
            if (piece->hit(pose ? pose->inverse().apply(local) : local)) {
                // Added once for each piece that is hit, so an object may appear in the list more
                // than once.
                out.push_back(const_cast<Obj*>(&o));
                any = true;
            }
        },
        [&](Obj& c) { any |= hitObj(c, m, p, out); });
    for (auto& b : o.bitmaps) (void)b;  // bitmap layers are drawn, not pressed
    return any;
}

// Lists hits from the top down: root objects above persistent ones, and those above the screen. In
// the first two groups, what was added last lies on top.
void Engine::collectHits(Pt p, std::vector<Obj*>& out) const {
    Affine id;
    for (auto it = rootObjs_.rbegin(); it != rootObjs_.rend(); ++it) hitObj(**it, id, p, out);
    for (auto it = persistent_.rbegin(); it != persistent_.rend(); ++it) hitObj(**it, id, p, out);
    if (screenArt_) {
        // The screen's depth order is that of its art's layers, not of screenObjs_, so the layers
        // are walked and lead to the objects by index.
        const auto& layers = screenArt_->root().layers;
        for (auto it = layers.rbegin(); it != layers.rend(); ++it)
            if (it->kind == Layer::Child && it->childIndex < screenObjs_.size())
                hitObj(*screenObjs_[it->childIndex], id, p, out);
    }
}

Obj* Engine::pressTarget(Pt p) const {
    std::vector<Obj*> hits;
    collectHits(p, hits);
    for (Obj* h : hits) {
        // A parent that keeps its children from taking presses takes them itself.
        Obj* t = h;
        // The walk goes on to the top, so the outermost ancestor that refuses presses for its
        // children is the one chosen.
        for (Obj* a = h->parent(); a; a = a->parent())
            if (!a->childrenPressable) t = a;
        // A target that is not pressable lets the press through to the next hit beneath it.
        if (reachable(*t)) return t;
    }
    return nullptr;
}

// Whether a handler would hear a press on `o`: one attached to it or to an
// ancestor it bubbles through.
bool Engine::answersPress(const Obj* o) const {
    // Handlers on the root do not count: the root hears every press, so counting them would make
    // any object seem to answer.
    for (const Obj* a = o; a; a = a->parent())
        for (auto& h : handlers_)
            if (h->alive && h->ev == Ev::Down && h->target == a->uid()) return true;
    return false;
}

Obj* Engine::fingerTarget(Pt p) const {
    Obj* exact = pressTarget(p);
    // What lies exactly under the finger wins if it has reach itself or something would hear the
    // press. Otherwise a small object nearby may take it.
    if (exact && (exact->reach || answersPress(exact))) return exact;
    // Most presses land far from every small thing: no need to look round.
    bool near = false;
    forEachObject([&](Obj& o) {
        if (near || !o.reach || !o.shown()) return;
        Rect b = bounds(o);
        // A rough test against the object's bounding box, widened by the reach on every side; the
        // rings below decide exactly.
        near = p.x >= b.x - kFingerReach && p.x <= b.x + b.w + kFingerReach && p.y >= b.y - kFingerReach &&
               p.y <= b.y + b.h + kFingerReach;
    });
    if (!near) return exact;
    // Rings of points around the finger, nearest first: the first that lands
    // on an object with reach (and nothing above it) takes the press.
    constexpr int kDirections = 16;
    // Rings are 2 units apart, and the small tolerance keeps the one at the full reach from being
    // lost to rounding.
    for (double r = 2; r <= kFingerReach + 1e-9; r += 2) {
        for (int i = 0; i < kDirections; ++i) {
            // Sixteen directions are 22.5 degrees apart, so on a ring of radius 10 the points lie
            // about 3.9 apart.
            double a = 2 * 3.14159265358979323846 * i / kDirections;
            Obj* t = pressTarget({p.x + r * std::cos(a), p.y + r * std::sin(a)});
            if (t && t->reach) return t;
        }
    }
    return exact;
}

// Unlike pressTarget, this ignores whether the object may be pressed; it tells only what is drawn
// on top.
Obj* Engine::topmostDrawn(Pt p) const {
    std::vector<Obj*> hits;
    collectHits(p, hits);
    return hits.empty() ? nullptr : hits.front();
}

void Engine::piecesOf(const Obj& o, const Affine& parentM, std::vector<std::pair<Piece*, Affine>>& out) const {
    if (!o.visible) return;
    Affine m = parentM * o.localTransform();
    forEachLayer(
        o, false,
        [&](Piece* piece, const Affine* pose, double alpha, const Layer&) {
            // Pieces faded out completely are left out, so they add nothing to bounds and offer no
            // points to pointOn.
            if (alpha > 0) out.push_back({piece, pose ? m * *pose : m});
        },
        [&](Obj& c) { piecesOf(c, m, out); });
}

// Finds a stage point where this object is the topmost thing drawn. Without one it settles for the
// first point where a descendant is on top, and gives nothing if the object is not shown or no
// tried point is uncovered.
std::optional<Pt> Engine::pointOn(const Obj& o) const {
    if (!o.shown()) return std::nullopt;
    // Starts from the parent's transform, since piecesOf applies the object's own; using the
    // object's stage transform here would apply it twice.
    Affine base = o.parent() ? o.parent()->stageTransform() : Affine{};
    std::vector<std::pair<Piece*, Affine>> pieces;
    piecesOf(o, base, pieces);
    auto isMine = [&](Obj* t) {
        for (Obj* a = t; a; a = a->parent())
            if (a == &o) return true;
        return false;
    };
    std::optional<Pt> fallback;
    // Prefer a point on the object's own drawing, then on its children's.
    for (auto& [piece, m] : pieces) {
        for (Pt lp : piece->samplePoints()) {
            Pt sp = m.apply(lp);
            if (!kStageRect.contains(sp)) continue;
            Obj* top = topmostDrawn(sp);
            if (top == &o) return sp;
            if (!fallback && top && isMine(top)) fallback = sp;
        }
    }
    if (o.text && o.text->def) {
        const Rect& b = o.text->def->box;
        Pt sp = o.stageTransform().apply({b.x + b.w / 2, b.y + b.h / 2});
        if (kStageRect.contains(sp) && topmostDrawn(sp) == &o) return sp;
    }
    return fallback;
}

// The result is in stage units and joins the inked parts of the object's and its descendants'
// pieces. Only the object's own text box is added, not those of its descendants.
Rect Engine::bounds(const Obj& o) const {
    Affine base = o.parent() ? o.parent()->stageTransform() : Affine{};
    std::vector<std::pair<Piece*, Affine>> pieces;
    piecesOf(o, base, pieces);
    Rect r;
    for (auto& [piece, m] : pieces) r = r.united(m.mapRect(piece->ink()));
    if (o.text && o.text->def) r = r.united(o.stageTransform().mapRect(o.text->def->box));
    return r;
}

}  // namespace lk
