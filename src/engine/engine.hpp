// The scene engine: screens of artwork objects, named and owned handlers,
// one game clock (display updates, timers, tweens, sound completions), input
// dispatch by drawn shape, and the display root above all screens.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/art.hpp"
#include "engine/feedback.hpp"
#include "engine/platform.hpp"
#include "engine/scene.hpp"

namespace lk {

enum class Ev { Down, Up, Move, Leave, Enter, Tick, Accel, Zoom, Key, Timer, TimerDone, SoundDone };
const char* evName(Ev e);

struct Event {
    Ev type = Ev::Tick;
    Target* target = nullptr;   // what the event is about (the pressed object, the timer ...)
    Target* current = nullptr;  // whose handler is running
    Pt at;                      // presses, moves: stage units
    double ax = 0, ay = 0, az = 0;  // accelerometer, in g
    double zoomX = 1, zoomY = 1;    // zoom gesture factors
    std::string key;                // "enter", "back", or a key name
    bool defaultPrevented = false;  // the back key's system action is suppressed
    Obj* obj() const { return dynamic_cast<Obj*>(target); }
};

using Fn = std::function<void(Event&)>;

// Removes the last UTF-8 character of `s` (all of its bytes).
void eraseLastChar(std::string& s);

// Game time is counted in units of 1/3000 s, so display updates (30 or 1 per
// second), millisecond timers and 25 ms accelerometer readings all fall on
// whole units and the clock never drifts.
using GameTime = std::int64_t;
constexpr GameTime kUnitsPerSecond = 3000;
inline GameTime msToUnits(double ms) { return static_cast<GameTime>(ms * 3.0 + 0.5); }

class Engine;

// What handlers, timers and tweens belong to: a room's visit, a screen, a
// panel. When it goes, everything it owns is detached and freed with it.
class Owner {
public:
    Owner(Engine& e, std::string label);
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    std::uint64_t id() const { return id_; }
    const std::string& label() const { return label_; }

private:
    Engine& e_;
    std::uint64_t id_;
    std::string label_;
};

// Names an owner where handlers are attached: an Owner, or the name of a
// long-lived owner (one per name).
struct OwnerRef {
    OwnerRef(const Owner& o) : id(o.id()), label(o.label()) {}
    OwnerRef(std::string name) : label(std::move(name)) {}
    OwnerRef(const char* name) : label(name) {}
    std::uint64_t id = 0;  // 0: the long-lived owner called `label`
    std::string label;
};

class Timer : public Target {
public:
    Timer(Engine& e, std::string name, double delayMs, int repeatCount)
        : engine_(e), name_(std::move(name)), delay_(msToUnits(delayMs)), repeat_(repeatCount) {}
    std::string label() const override { return "timer " + name_; }
    void start();
    void stop() { running_ = false; }
    void reset() { running_ = false; count_ = 0; }
    bool running() const { return running_; }
    int currentCount() const { return count_; }
    int repeatCount() const { return repeat_; }

private:
    friend class Engine;
    Engine& engine_;
    std::string name_;
    GameTime delay_;
    int repeat_;
    int count_ = 0;
    bool running_ = false;
    GameTime due_ = 0;
    std::uint64_t owner_ = 0;
};

class SoundChannel : public Target {
public:
    SoundChannel(ChannelId id, std::string effect) : id(id), effect(std::move(effect)) {}
    std::string label() const override { return "channel " + std::to_string(id) + " (" + effect + ")"; }
    ChannelId id;
    std::string effect;
};

class RootTarget : public Target {
public:
    explicit RootTarget(std::string l) : l_(std::move(l)) {}
    std::string label() const override { return l_; }

private:
    std::string l_;
};

enum class Prop { X, Y, Rotation, ScaleX, ScaleY, Alpha };
using TweenId = std::uint64_t;

struct ScreenDef {
    int number = 0;
    std::string label;
    std::string art;  // path under assets/, or empty
    std::function<void()> entry;
    // Runs when the screen is left, before its objects go.
    std::function<void()> leave = {};
};

class Engine {
public:
    Engine(ArtLibrary& art, Audio& audio);
    ~Engine();

    ArtLibrary& art() { return art_; }
    const ArtLibrary& art() const { return art_; }
    Audio& audio() { return audio_; }

    // ---- handlers --------------------------------------------------------
    // Attaching the same name of the same owner to the same target and event
    // twice keeps one. An owner given by name is one long-lived owner per
    // name (the menu, the options panel); a room's visit has an Owner of its own.
    void on(const OwnerRef& owner, const std::string& name, Target* t, Ev ev, Fn fn) {
        attach(idOf(owner), owner.label, name, t, ev, std::move(fn));
    }
    void off(const std::string& name, Target* t, Ev ev);
    // Detaches the owner's handlers, and stops and frees its timers and tweens.
    void offOwner(const OwnerRef& owner);
    bool attached(const std::string& name, const Target* t, Ev ev) const;
    // Handlers attached now by owners of this name or label.
    size_t ownedCount(const std::string& owner) const;
    size_t ownedCount(const Owner& owner) const;
    std::vector<std::string> ownedNames(const std::string& owner) const;
    // Everything alive now: for tests and the random player's growth checks.
    size_t handlerCount() const;
    size_t timerCount() const { return timers_.size(); }
    size_t tweenCount() const { return tweens_.size(); }
    Target& root() { return root_; }
    Target& accelerometer() { return accel_; }
    void setTrace(bool on) { trace_ = on; }

    // ---- screens -----------------------------------------------------------
    void defineScreen(ScreenDef def);
    // Applied once the event being dispatched has run to its end; outside a
    // dispatch, at once.
    void showScreen(const std::string& label);
    void showScreenNumber(int number);
    void showScreenAtNextUpdate(int number) { atNextUpdate_ = number; }
    // Whether a screen's drawing is there to be shown (a page that fetches
    // the art as the game goes says no until it has come). A screen switch to
    // a drawing that is not there waits, with the game's clock, which its
    // host stops meanwhile (waitingForArt); showHeldScreen tries again.
    // Unset: every drawing is there.
    void setArtGate(std::function<bool(const std::string& artPath)> gate) { artGate_ = std::move(gate); }
    bool waitingForArt() const { return depth_ == 0 && pendingScreen_.has_value(); }
    void showHeldScreen() {
        if (waitingForArt()) asEvent([] {});
    }
    // Parses the artwork of the screen the next update shows and measures
    // its pieces and those of the objects on every screen, so that neither
    // the first frame nor the first touch waits for it. (Start-up calls it
    // from another thread while nothing else uses the engine.)
    void readNextScreenArt();
    int screenNumber() const { return screen_ ? screen_->number : 0; }
    std::string screenLabel() const { return screen_ ? screen_->label : std::string(); }
    const ArtFile* screenArt() const { return screenArt_; }
    const ScreenDef* screenDef(int number) const;
    const ScreenDef* screenDef(const std::string& label) const;

    // Objects on the current screen, the persistent ones and those on the
    // display root, by dotted path.
    Obj* find(const std::string& dotted) const;
    // As find, but a missing object or too few states is an ArtError naming
    // the file that should have held it.
    Obj& obj(const std::string& dotted, int minStates = 1) const;
    // A bare name anywhere below the current screen's objects; must be unique.
    std::vector<Obj*> findAll(const std::string& bareName) const;
    // Objects from `artPath` that live on every screen with their state.
    void addPersistent(const std::string& artPath);
    // An instance of a top-level object of `artPath`, on the display root
    // above everything, until removed.
    Obj& addToRoot(const std::string& artPath, const std::string& name);
    void removeFromRoot(Obj& o);
    const std::vector<std::unique_ptr<Obj>>& screenObjects() const { return screenObjs_; }
    const std::vector<std::unique_ptr<Obj>>& persistentObjects() const { return persistent_; }
    const std::vector<std::unique_ptr<Obj>>& rootObjects() const { return rootObjs_; }
    template <class F> void forEachObject(F&& f) const;

    // ---- time --------------------------------------------------------------
    GameTime now() const { return now_; }
    double nowMs() const { return double(now_) / 3.0; }
    std::uint64_t updates() const { return updates_; }
    void setDisplayRate(int perSecond);
    int displayRate() const { return rate_; }
    GameTime nextUpdateTime() const { return lastUpdate_ + kUnitsPerSecond / rate_; }
    // Runs timers and sound completions due before the next update, then the
    // update itself.
    void advanceUpdate();
    // Runs what falls due up to `t` (before the next update) and sets the
    // clock to `t`.
    void advanceTime(GameTime t);

    Timer& timer(const OwnerRef& owner, const std::string& name, double delayMs, int repeatCount);
    TweenId tween(const OwnerRef& owner, Obj& o, Prop p, double from, double to, double seconds);
    void reverseTween(TweenId id);
    bool tweening(TweenId id) const;

    // Uniform in [0, 1); values queued with forceRandom come first.
    double random();
    void seedRandom(std::uint64_t s) { rng_.seed(s); }
    void forceRandom(std::vector<double> v) { forced_.insert(forced_.end(), v.begin(), v.end()); }

    // ---- sound -------------------------------------------------------------
    SoundChannel* playEffect(const std::string& name, double volume);
    void stopChannel(SoundChannel* ch);
    SoundChannel* channel(ChannelId id) const;
    // Effects started since the log was last cleared.
    const std::vector<std::string>& effectLog() const { return effectLog_; }
    void clearEffectLog() { effectLog_.clear(); }

    // ---- input -------------------------------------------------------------
    void fingerDown(Pt p);
    void fingerUp(Pt p);
    void fingerMove(Pt p);
    void fingerLeave();
    void fingerEnter(Pt p);
    bool fingerIsDown() const { return fingerDown_; }
    Pt fingerAt() const { return finger_; }
    void accelReading(double x, double y, double z);
    void setAccelInterval(double ms) { accelMs_ = ms; }
    double accelIntervalMs() const { return accelMs_ > 0 ? accelMs_ : 50; }
    bool accelListened() const;
    void zoom(Pt centre, double fx, double fy);
    // Returns whether a handler suppressed the key's system action.
    bool key(const std::string& name);
    void typeText(const std::string& text);
    // The keyboard's backspace: the focused field loses its last character.
    void eraseChar();
    Obj* focus() const { return focus_; }
    void setFocus(Obj* o) { focus_ = o; }
    void drag(Obj& o, Rect bounds) { drag_ = {o.uid(), bounds, {}, true}; dragObj_ = &o; }
    void stopDrag() { drag_.active = false; dragObj_ = nullptr; }
    // Application brought to the foreground / sent to the background.
    void onActivate(std::function<void()> f) { activate_ = std::move(f); }
    void onDeactivate(std::function<void()> f) { deactivate_ = std::move(f); }
    void activate();
    void deactivate();

    // ---- feedback ----------------------------------------------------------
    // The marks drawn over the screens (a ripple at every finger down).
    Feedback& feedback() { return feedback_; }
    const Feedback& feedback() const { return feedback_; }
    // A locked door or a move the room turns down, answered where the press
    // that caused it landed; outside a press, at the middle of `at`.
    void notify(MarkKind k, const Obj* at = nullptr);

    // ---- shapes ------------------------------------------------------------
    // How far (stage units) from an object with `reach` a finger may land and
    // still press it, when it lands on nothing that answers.
    static constexpr double kFingerReach = 14;
    // The object a press at p goes to (topmost pressable drawn shape).
    Obj* pressTarget(Pt p) const;
    // Where a finger that lands at p presses: as pressTarget, but when the
    // shape there answers no presses, the nearest object with `reach` within
    // kFingerReach takes it.
    Obj* fingerTarget(Pt p) const;
    // The topmost drawn object at p, pressable or not.
    Obj* topmostDrawn(Pt p) const;
    // A point on the stage where `o` (or one of its children) is the topmost
    // drawn object; none when it is hidden or covered everywhere.
    std::optional<Pt> pointOn(const Obj& o) const;
    // Bounding box in stage units of what the object draws now.
    Rect bounds(const Obj& o) const;
    bool overlaps(const Obj& a, const Obj& b) const { return bounds(a).overlaps(bounds(b)); }
    // Whether presses can reach the object: its own flag and every ancestor's
    // flag for its children.
    static bool reachable(const Obj& o);
    // Whether a press on the object reaches a handler (its own or an ancestor's).
    bool answersPress(const Obj* o) const;

    // Deletes `p` once the event being dispatched has run to its end (at
    // once outside a dispatch): its handlers may still be on the stack.
    template <class T> void deleteLater(std::unique_ptr<T> p) {
        laterDeletes_.push_back(std::shared_ptr<void>(std::move(p)));
        if (depth_ == 0) laterDeletes_.clear();
    }

    // Runs `f` as one event: screen changes and removals asked for inside it
    // are applied when it returns.
    template <class F> void asEvent(F&& f) {
        ++depth_;
        try {
            f();
        } catch (...) {
            // The event is abandoned: nothing it asked for is applied later.
            abandonEvent();
            throw;
        }
        endEvent();
    }

private:
    friend class Owner;
    struct Handler {
        std::uint64_t id;
        std::uint64_t owner;
        std::string ownerLabel, name;
        std::uint64_t target;
        Ev ev;
        Fn fn;
        bool alive = true;
    };
    struct TweenRec {
        TweenId id;
        std::uint64_t owner;
        Obj* obj;
        Prop prop;
        double from, to;
        GameTime start, dur;
        bool reversed = false, done = false;
    };
    struct DragState {
        std::uint64_t uid = 0;
        Rect bounds;
        Pt grab;
        bool active = false;
    };

    void attach(std::uint64_t owner, const std::string& label, const std::string& name, Target* t, Ev ev, Fn fn);
    std::uint64_t idOf(const OwnerRef& r) { return r.id ? r.id : namedOwner(r.label); }
    std::uint64_t namedOwner(const std::string& name);
    std::uint64_t newOwnerId() { return nextOwner_++; }
    void release(std::uint64_t owner);
    bool timerAlive(const Timer* t) const;
    void dispatch(Event& ev, Target* t);
    void dispatchBubbling(Event& ev, Obj* target);
    void pointerEvent(Ev type, Pt p, double zoomX = 1, double zoomY = 1);
    void endEvent();
    void abandonEvent();
    void applyScreen(const ScreenDef& def);
    void destroyTree(Obj& o);
    void runUpdate();
    void processDue(GameTime limit, bool inclusive);
    void dispatchCompleted(const std::vector<ChannelId>& done);
    void runTweens();
    static void setProp(Obj& o, Prop p, double v);
    void trace(const std::string& what, const Handler& h) const;

    // shapes
    void collectHits(Pt p, std::vector<Obj*>& out) const;
    bool hitObj(const Obj& o, const Affine& parentM, Pt p, std::vector<Obj*>& out) const;
    void piecesOf(const Obj& o, const Affine& m, std::vector<std::pair<Piece*, Affine>>& out) const;

    ArtLibrary& art_;
    Audio& audio_;
    RootTarget root_{"root"}, accel_{"accelerometer"};
    std::vector<std::shared_ptr<Handler>> handlers_;
    std::vector<std::shared_ptr<Handler>> tickRun_;
    std::uint64_t nextHandler_ = 1;
    bool trace_ = false;
    int depth_ = 0;

    std::map<int, ScreenDef> screens_;
    std::unordered_map<std::string, int> screenByLabel_;
    const ScreenDef* screen_ = nullptr;
    const ArtFile* screenArt_ = nullptr;
    std::optional<int> pendingScreen_;
    std::function<bool(const std::string&)> artGate_;
    std::optional<int> atNextUpdate_;
    std::vector<std::unique_ptr<Obj>> screenObjs_, persistent_, rootObjs_;
    // Top-level objects by name; where two share a name the later one counts.
    std::unordered_map<std::string, Obj*> screenByName_, persistentByName_;
    std::vector<std::unique_ptr<Obj>> graveyard_;
    std::vector<const ArtFile*> persistentArt_;

    GameTime now_ = 0, lastUpdate_ = 0;
    std::uint64_t updates_ = 0;
    int rate_ = 30;
    std::map<std::string, std::uint64_t> namedOwners_;
    std::uint64_t nextOwner_ = 1;
    std::vector<std::unique_ptr<Timer>> timers_;
    std::vector<std::unique_ptr<Timer>> timerGraveyard_;
    std::vector<std::shared_ptr<void>> laterDeletes_;
    std::vector<TweenRec> tweens_;
    TweenId nextTween_ = 1;
    std::mt19937_64 rng_{1};
    std::vector<double> forced_;

    std::map<ChannelId, std::unique_ptr<SoundChannel>> channels_;
    std::vector<std::string> effectLog_;

    bool fingerDown_ = false;
    Pt finger_;
    Feedback feedback_;
    std::optional<Pt> pressing_;  // where the press being dispatched landed
    double accelMs_ = 0;
    Obj* focus_ = nullptr;
    DragState drag_;
    Obj* dragObj_ = nullptr;
    std::function<void()> activate_, deactivate_;
};

template <class F> void Engine::forEachObject(F&& f) const {
    std::function<void(Obj&)> rec = [&](Obj& o) {
        f(o);
        for (auto& c : o.children()) rec(*c);
    };
    for (auto& o : screenObjs_) rec(*o);
    for (auto& o : persistent_) rec(*o);
    for (auto& o : rootObjs_) rec(*o);
}

}  // namespace lk
