// The random player. Every action is a line of the script language, carried
// out by the script runner itself, so the lines it printed replay exactly
// what it did. After every line (and every display update: ticks run one at
// a time) the invariants of the game are checked; the first one broken ends
// the run with the seed, the update number and a replay script.
#include "harness/monkey.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <sstream>
#include <vector>

#include "app/game.hpp"
#include "app/options/options.hpp"
#include "harness/script.hpp"
#include "platform/null/audio_headless.hpp"
#include "platform/common/file_store.hpp"
#include "platform/null/headless.hpp"
#include "harness/headless_game.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/common/synth.hpp"
#include "platform/common/temp_dir.hpp"
#include "stages/level.hpp"
#include "stages/stage_table.hpp"

namespace lk {

namespace {

namespace fs = std::filesystem;

// The player's own random numbers (splitmix64): the same on every machine,
// and apart from the game's random source.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        // The state steps by an odd constant and wraps at 2^64, so it passes through every value
        // before it repeats; the lines below only scramble a copy. A change to a constant changes
        // the play that each seed stands for.
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result
    // runs from 0 up to but not including 1, so chance(1) always holds and chance(0) never does.
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // With n of 0 or less no number is drawn, so the stream does not move on.
    int upTo(int n) { return n <= 0 ? 0 : int(next() % std::uint64_t(n)); }  // 0 .. n-1
    int between(int lo, int hi) { return lo + upTo(hi - lo + 1); }            // lo .. hi
    bool chance(double p) { return unit() < p; }
    // The list must not be empty: upTo(0) is 0, and v[0] would then lie past the end.
    template <class T> const T& pick(const std::vector<T>& v) { return v[size_t(upTo(int(v.size())))]; }

private:
    std::uint64_t s_;
};

// Two decimals at most: what the line says is exactly what runs.
std::string num(double v) {
    // Prints two decimals and strips zeros from the right: 12.50 becomes 12.5, and 3.00 becomes
    // "3." and then 3. The strip stops at the point, so 100.00 keeps the zeros of its 100. A small
    // negative such as -0.001 prints as -0.00 and ends as plain 0.
    char b[48];
    std::snprintf(b, sizeof b, "%.2f", v);
    std::string s = b;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

std::shared_ptr<const Assets> assets(const MonkeyOptions& o) { return gameAssets(o.assetDir); }
std::string archOf(const MonkeyOptions& o) { return o.arch.empty() ? std::string("ARM") : o.arch; }

// The record store, counting flushes so the checks can look at the record
// right after each one.
class CountingStore : public Store {
public:
    explicit CountingStore(const fs::path& dir) : inner_(dir) {}
    Record open(const std::string& n) override { return inner_.open(n); }
    void flush(const std::string& n, const Record& r) override {
        inner_.flush(n, r);
        // Counted after the inner store returns, so a flush that throws is not counted.
        ++flushes;
    }
    std::optional<Record> peek(const std::string& n) const override { return inner_.peek(n); }
    std::uint64_t flushes = 0;

private:
    FileStore inner_;
};

// A headless game as the script runner builds it for --script.
class MonkeyHost : public HeadlessGame {
public:
    MonkeyHost(const MonkeyOptions& o, const fs::path& dir) : HeadlessGame(settings(o), std::make_unique<CountingStore>(dir)) {
        // Runs after the base class has started the game, so the hook sees a game that is already
        // going.
        if (o.onStart) o.onStart(game());
    }
    // The cast holds because the constructor above hands the base class a CountingStore and
    // nothing else.
    CountingStore& counting() { return static_cast<CountingStore&>(store()); }

private:
    static GameSettings settings(const MonkeyOptions& o) {
        GameSettings s;
        s.assets = assets(o);
        s.arch = archOf(o);
        s.randomSeed = o.randomSeed;
        return s;
    }
};

// One fresh game driven by a script runner.
struct Session {
    // Declared first so that it is destroyed last: the runner and its game are gone before the
    // folder that holds their record.
    TempDir dir{"latchkey-monkey-"};
    // Borrowed from the runner, which owns the host. It is null until the factory below first runs
    // and moves to the new host whenever the runner builds another, so read it afresh instead of
    // keeping a copy. The factory holds this Session's address, so a Session must stay where it
    // was made.
    MonkeyHost* host = nullptr;
    std::ostringstream sink;
    ScriptRunner runner;
    explicit Session(const MonkeyOptions& o)
        : runner(
              [this, o]() -> std::unique_ptr<ScriptHost> {
                  auto h = std::make_unique<MonkeyHost>(o, dir.path());
                  host = h.get();
                  return h;
              },
              sink) {}
};

// kind is a fixed word that playMonkey() compares to decide whether a replay broke the same way;
// what is the message for people and may differ between two runs.
struct Broken {
    std::string kind, what;
};

// Carries out one line through the script runner.
std::optional<Broken> runLine(Session& s, const std::string& text, int number) {
    std::string err;
    int errLine = 0;
    auto parsed = parseScript(text, err, errLine);
    if (!parsed) return Broken{"script", "line '" + text + "' is not a script line: " + err};
    if (parsed->empty()) return std::nullopt;
    ScriptLine L = parsed->front();
    // The text was parsed by itself, so its place in the whole run has to be put in by hand.
    L.number = number;
    std::string msg;
    int status = s.runner.execLine(L, msg);
    if (status == 0) return std::nullopt;
    // The game's own failures: an exception out of a handler, or artwork a
    // room needs and lacks. Anything else is the script's doing.
    bool game = msg.rfind("the game failed: ", 0) == 0 || msg.rfind("assets/", 0) == 0;
    // The game's own failures come first, so an exception during an expect line counts as
    // "exception" and not as "expect".
    return Broken{game ? "exception" : L.words[0] == "expect" ? "expect" : "script", msg};
}

// ---- the invariants ----------------------------------------------------------------

const char* const kFixedOwners[] = {"options", "menu", "menu-field", "select", "exit", "app", "end"};
// bounded() reports only what goes past these, so exactly 5000 handlers still pass.
constexpr size_t kMaxObjects = 50000, kMaxHandlers = 5000, kMaxRootObjects = 16, kMaxSounding = 512;

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

// Holds what earlier checks saw, because several rules compare the game with its own past: the
// count that must not fall, how long the guard has been held, which rooms were entered. It
// therefore has to see the game after each line. reset() drops what belongs to one game but keeps
// stages_ and art_, which describe the whole run.
class Checker {
public:
    explicit Checker(const Assets& assets) {
        SoundBank bank;
        bank.loadDefinitions(assets);
        // The longest effect sets how long guard() lets the locked-door guard stay held.
        for (auto& n : bank.effectNames()) longestMs_ = std::max(longestMs_, bank.durationMs(n));
    }

    // A new game (a replay's restart): everything seen so far is forgotten.
    void reset(MonkeyHost* h) {
        host_ = h;
        lastUnlocked_.reset();
        // Starts from the present count, so only flushes made after this moment are compared with
        // the game.
        flushes_ = h ? h->counting().flushes : 0;
        heldSince_.reset();
        visitId_ = 0;
        visitCode_.clear();
        visitScreen_ = 0;
        visitLive_ = false;
        anims_.clear();
        entered_.clear();
    }

    const std::set<int>& stages() const { return stages_; }
    // Screens and exit animations seen: each is an art file whose shapes the
    // game keeps measured once it has been pressed at.
    size_t artSeen() const { return art_.size(); }

    std::optional<Broken> check(MonkeyHost& h) {
        // A restart gives a new host, and the old one's unlocked count or room visits would be
        // false evidence against it.
        if (&h != host_) reset(&h);
        Game& g = h.game();
        Engine& e = g.engine();
        if (e.updates() == 0) return std::nullopt;  // start-up has not shown the menu yet
        art_.insert(e.screenLabel());
        for (auto& o : e.rootObjects()) art_.insert(o->name());
        if (auto b = progress(h)) return b;
        if (auto b = guard(g)) return b;
        if (auto b = handlers(g)) return b;
        // Has to run before bounded(), which reads the objectCount_ filled in here.
        if (auto b = objects(e)) return b;
        if (auto b = bounded(h)) return b;
        return std::nullopt;
    }

private:
    std::optional<Broken> progress(MonkeyHost& h) {
        Game& g = h.game();
        int n = g.unlocked();
        if (lastUnlocked_ && n < *lastUnlocked_)
            return Broken{"progress", "the unlocked count fell from " + std::to_string(*lastUnlocked_) + " to " + std::to_string(n)};
        lastUnlocked_ = n;
        // Storage is compared only when a flush has happened since the last check. Between flushes
        // the record may lag: a game that has unlocked 5 rooms while storage still says 4 is no
        // error until the next flush.
        if (h.counting().flushes != flushes_) {
            flushes_ = h.counting().flushes;
            if (auto v = g.stored("levelsUnlocked")) {
                // Only a whole-number value will do; a 5 stored as any other type is reported as
                // "not a whole number".
                auto* i = std::get_if<std::int64_t>(&*v);
                if (!i || *i != n)
                    return Broken{"progress", "after a flush levelsUnlocked on storage is " +
                                                  (i ? std::to_string(*i) : std::string("not a whole number")) +
                                                  " but the game holds " + std::to_string(n)};
            }
        }
        return std::nullopt;
    }

    std::optional<Broken> guard(Game& g) {
        Engine& e = g.engine();
        int gp = g.options().gPosition;
        if (gp != 0 && gp != 1) return Broken{"guard", "the locked-door guard is " + std::to_string(gp)};
        if (gp == 0) {
            heldSince_.reset();
            return std::nullopt;
        }
        // The time runs from the first check that found the guard held, and any check that finds
        // it at 0 clears it. Two short holds with a release seen between them are not added up.
        if (!heldSince_) heldSince_ = e.now();
        // One display update is added because the guard can only be seen to drop at an update, up
        // to a frame after the sound has ended.
        GameTime limit = msToUnits(longestMs_) + kUnitsPerSecond / e.displayRate();
        GameTime held = e.now() - *heldSince_;
        if (held > limit)
            return Broken{"guard", "the locked-door guard has been held for " + num(double(held) / 3.0) +
                                       " ms, longer than the longest effect (" + num(longestMs_) + " ms) and a frame"};
        return std::nullopt;
    }

    // Which stage visit is live: the level last entered, while its screen
    // shows and its exit has not started. Every other level must own nothing.
    std::optional<Broken> handlers(Game& g) {
        Engine& e = g.engine();
        Level* cur = g.currentLevel();
        std::set<const Obj*> roots;
        for (auto& o : e.rootObjects()) roots.insert(o.get());
        std::uint64_t visit = cur ? cur->owner().id() : 0;
        // The owner's id marks a visit, so entering the same room again counts as a new one. Code,
        // screen and exit animation are copied here because the comparisons below still need them
        // when there is no current level any more.
        if (visit != visitId_) {
            visitId_ = visit;
            visitCode_ = cur ? cur->code() : std::string();
            visitScreen_ = cur ? cur->info().screen : 0;
            visitAnim_ = cur ? cur->info().exitAnim : std::string();
            visitLive_ = cur && e.screenNumber() == visitScreen_;
            // Whatever is on the root at entry was there before this visit. An exit animation
            // among it, say the last room's, must not be taken for the end of the new visit.
            anims_ = roots;
            if (cur) {
                entered_.insert(visitCode_);
                stages_.insert(cur->stage());
            }
        }
        // Goes one way only: once the screen changes or a new exit animation appears, the visit
        // stays ended until another id turns up.
        if (visitLive_) {
            if (e.screenNumber() != visitScreen_) visitLive_ = false;
            for (auto& o : e.rootObjects())
                if (o->name() == visitAnim_ && !anims_.count(o.get())) visitLive_ = false;
        }
        // Forget animations that went, so a new one at the same address counts as new.
        for (auto it = anims_.begin(); it != anims_.end();) it = roots.count(*it) ? std::next(it) : anims_.erase(it);
        // Goes through all rooms entered in this game, not just the last one, so handlers that
        // appear late under an old room's name are found too. The live visit is skipped, since it
        // may own handlers.
        for (const std::string& code : entered_) {
            if (visitLive_ && code == visitCode_) continue;
            if (e.ownedCount(code) > 0) {
                // The room's number starts at the third character of its code.
                const StageInfo& st = stageByCode(std::atoi(code.c_str() + 2));
                return Broken{"handlers", "level " + code + " (stage " + std::to_string(st.stage) +
                                              ") was cleaned up but still has handlers attached: " +
                                              joined(e.ownedNames(code))};
            }
        }
        return std::nullopt;
    }

    std::optional<Broken> objects(Engine& e) {
        std::optional<Broken> b;
        objectCount_ = 0;
        e.forEachObject([&](Obj& o) {
            // Counts before the early return, because the walk goes on after the first broken
            // object and the total should cover them all.
            ++objectCount_;
            if (b) return;
            // States count from 1, and an object with no states at all must show 1. The test for
            // finite numbers comes before the one for the opacity's range because NaN is neither
            // below 0 nor above 1 and would pass there.
            if (o.state() < 1 || o.state() > std::max(1, o.stateCount()))
                b = Broken{"state", o.path() + " shows state " + std::to_string(o.state()) + " of " +
                                        std::to_string(o.stateCount())};
            else if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.rotation()) ||
                     !std::isfinite(o.scaleX) || !std::isfinite(o.scaleY) || !std::isfinite(o.alpha))
                b = Broken{"state", o.path() + " has a position, rotation, scale or opacity that is not a number"};
            else if (o.alpha < 0 || o.alpha > 1)
                b = Broken{"state", o.path() + " has opacity " + num(o.alpha)};
        });
        return b;
    }

    std::optional<Broken> bounded(MonkeyHost& h) {
        Engine& e = h.engine();
        if (objectCount_ > kMaxObjects)
            return Broken{"growth", std::to_string(objectCount_) + " scene objects exist"};
        if (e.rootObjects().size() > kMaxRootObjects)
            return Broken{"growth", std::to_string(e.rootObjects().size()) + " objects are on the display root"};
        if (h.audio().playingCount() > kMaxSounding)
            return Broken{"growth", std::to_string(h.audio().playingCount()) + " sound effects are playing at once"};
        // Handlers are counted owner by owner, so a new fixed owner has to be added to
        // kFixedOwners before its handlers count towards the limit.
        size_t n = 0;
        for (const char* owner : kFixedOwners) n += e.ownedCount(owner);
        for (const std::string& code : entered_) n += e.ownedCount(code);
        if (n > kMaxHandlers) return Broken{"growth", std::to_string(n) + " handlers are attached"};
        return std::nullopt;
    }

    double longestMs_ = 0;
    MonkeyHost* host_ = nullptr;
    std::optional<int> lastUnlocked_;
    std::uint64_t flushes_ = 0;
    std::optional<GameTime> heldSince_;
    std::uint64_t visitId_ = 0;  // the owner of the room visit last seen
    std::string visitCode_, visitAnim_;
    int visitScreen_ = 0;
    bool visitLive_ = false;
    std::set<const Obj*> anims_;
    std::set<std::string> entered_;
    std::set<int> stages_;
    std::set<std::string> art_;
    size_t objectCount_ = 0;
};

// Resident memory of this process in bytes (0 where it cannot be read).
std::uint64_t residentBytes() {
    // The second number in statm is the resident size in pages, so it is multiplied by the page
    // size: 25600 pages of 4096 bytes are 100 MiB. The caller takes 0 as no measurement.
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) return 0;
    return resident * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

// ---- the player ---------------------------------------------------------------------

// Text for the code field: long, control characters, non-ASCII and broken
// UTF-8, and now and then a word that might be a code. Never a quote or a
// line break, which the script line could not hold.
std::string randomText(Rng& r) {
    // The zero byte is built with a count because a plain literal would end at it and give an
    // empty string. The literal split before "A" is needed too: A is a hex digit and would
    // otherwise be read as part of the escape.
    static const std::vector<std::string> pieces = {
        "walnut", "MANGO", "turnip", "abc", "0123456789", " ", "\t", "\x01", "\x7f", "\x08", "\x1f", "\r",
        std::string(1, '\0'), "\xc3\xa9", "\xc3\x9f", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x99\x82", "\xff",
        "\xc3", "\xe2\x82", "\xc3" "A", "\xed\xa0\x80", "\xc0\xaf", "\xc2\x85", "\xef\xbb\xbf", "#", "\\", "'"};
    std::string s;
    // A quarter of the texts are long, a quarter are words, and the other half are mixtures of 1
    // to 12 pieces.
    int kind = r.upTo(4);
    if (kind == 0) {  // long
        int n = r.between(40, 3000);
        for (int i = 0; i < n; ++i) s += char('a' + r.upTo(26));
    } else if (kind == 1) {  // a code, in any case, maybe with spaces
        s = r.pick(std::vector<std::string>{"walnut", "mango", "turnip", "Walnut", "TURNIP", " mango", "mango "});
    } else {
        int n = r.between(1, 12);
        for (int i = 0; i < n; ++i) s += r.pick(pieces);
    }
    // A trailing CR would be read as the line's end.
    if (!s.empty() && s.back() == '\r') s.back() = '.';
    return s;
}

class Player {
public:
    // Seed and stage both go into the player's stream, so one seed plays differently on each
    // stage. The game itself gets the plain seed, which is all that a replay has to name.
    explicit Player(const MonkeyOptions& o)
        : rng_(o.randomSeed * 0x2545F4914F6CDD1Dull + std::uint64_t(o.stage) * 0x9E3779B97F4A7C15ull + 1) {
        // home_ stays empty when no stage was chosen, and wander() takes that as leave to roam.
        if (o.stage >= 1 && o.stage <= kStageCount) home_ = stageByNumber(o.stage).label;
    }

    std::vector<std::string> start() const {
        // The tick comes first because start-up shows the menu only with an update; the jump to
        // the home stage follows it.
        std::vector<std::string> v{"tick"};
        if (!home_.empty()) v.push_back("goto " + home_);
        return v;
    }

    // The next few lines, given the game as it stands.
    std::vector<std::string> next(MonkeyHost& h) {
        Game& g = h.game();
        Engine& e = g.engine();
        std::vector<std::string> out;
        // A jump or a tap that closes a panel goes out alone: anything else planned now would aim
        // at a screen that is about to change.
        if (auto back = wander(e)) return {*back};
        // A pinch already begun goes on before a new action is drawn. When its object can no
        // longer be pressed, pinch() adds nothing and the turn falls through to the choices below.
        if (zoomLeft_ > 0) {
            pinch(e, out);
            if (!out.empty()) return out;
        }
        // An earlier turn left the finger outside the window, so it comes back before anything
        // else is done with it.
        if (fingerOut_) {
            fingerOut_ = false;
            out.push_back("enter " + point(anywhere()));
        }
        // One number from 0 to 99 picks the action, and the limits below add up: a roll of 43 is
        // past 40 but under 46, so it is a blind tap, which gets 6 turns in 100. An open door is
        // tried first and takes half of the turns on which it can be pressed. To change one share,
        // shift all the limits after it.
        int roll = rng_.upTo(100);
        if (auto door = openDoor(g); door && rng_.chance(0.5)) {
            out.push_back("tap " + *door);
        } else if (roll < 40) {
            if (auto p = target(e)) out.push_back("tap " + *p);
            else out.push_back("tap " + point(anywhere()));
        } else if (roll < 46) {
            out.push_back("tap " + point(anywhere()));
        } else if (roll < 54) {
            drag(e, out);
        } else if (roll < 58) {
            out.push_back("move " + point(anywhere()));
        } else if (roll < 61) {
            out.push_back("leave");
            if (rng_.chance(0.7)) ticks(out, rng_.between(1, 5));
            if (rng_.chance(0.8)) out.push_back("enter " + point(anywhere()));
            else fingerOut_ = true;
        } else if (roll < 71) {
            tilt(out);
        } else if (roll < 74) {
            zoom(e, out);
        } else if (roll < 78) {
            typing(e, out);
        } else if (roll < 81) {
            // Seven times in ten the back key, twice enter, once one of the others.
            int k = rng_.upTo(10);
            out.push_back(k < 7 ? "key back" : k < 9 ? "key enter" : "key " + rng_.pick(std::vector<std::string>{"a", "escape", "menu", "space"}));
        } else if (roll < 87) {
            options(e, out);
        } else if (roll < 89) {
            // The matching activate goes into the same batch, so no later turn is planned while
            // the game is inactive.
            out.push_back("deactivate");
            ticks(out, rng_.between(1, 3));
            if (rng_.chance(0.3)) out.push_back("tap " + point(anywhere()));
            out.push_back("activate");
        } else {
            ticks(out, rng_.between(5, 45));
        }
        // Can be 0, and some actions add no line, so the batch may come back empty; playMonkey()
        // then asks again.
        int after = rng_.upTo(5);
        ticks(out, after);
        return out;
    }

private:
    static Pt clampToStage(Pt p) { return {std::clamp(p.x, 0.0, 799.0), std::clamp(p.y, 0.0, 479.0)}; }
    // Reaches some 20 units past the range of clampToStage() on each side, so presses just off the
    // edge are tried as well.
    Pt anywhere() { return {rng_.range(-20, 820), rng_.range(-20, 500)}; }
    static std::string point(Pt p) { return num(p.x) + " " + num(p.y); }
    void ticks(std::vector<std::string>& out, int n) {
        for (int i = 0; i < n; ++i) out.push_back("tick");
    }

    // With a home stage: come back to it a little while after leaving.
    // Without: move on from a screen the player seems stuck on.
    std::optional<std::string> wander(Engine& e) {
        const std::string label = e.screenLabel();
        if (!home_.empty()) {
            if (label == home_) {
                awaySince_.reset();
                return std::nullopt;
            }
            // The first sight of another screen only starts the clock and draws how long to stay
            // away, from 0.5 to 4 seconds. The time spent there lets menus and exits be played as
            // well.
            if (!awaySince_) {
                awaySince_ = e.now();
                awayFor_ = GameTime(rng_.range(0.5, 4.0) * kUnitsPerSecond);
                return std::nullopt;
            }
            if (e.now() - *awaySince_ < awayFor_) return std::nullopt;
            // awaySince_ is kept while panels are being closed, so the next turn comes straight
            // back here and closes the next one or jumps.
            if (auto close = closeMenuPanel(e)) return close;
            awaySince_.reset();
            return "goto " + home_;
        }
        if (label != lastLabel_) {
            lastLabel_ = label;
            since_ = e.now();
            return std::nullopt;
        }
        // The prefix is seven characters long, which is why the number is read from label + 7
        // below.
        bool stage = label.rfind("lefkalv", 0) == 0;
        // A room gets 45 seconds of game time without a change of screen, any other screen 20.
        GameTime limit = (stage ? 45 : 20) * kUnitsPerSecond;
        if (e.now() - since_ < limit) return std::nullopt;
        if (auto close = closeMenuPanel(e)) return close;
        since_ = e.now();
        // From a room the walk goes to the next number and wraps at the end: 5 leads to 6, and
        // kStageCount leads to 1. From any other screen the stage is drawn at random.
        int k = stage ? std::atoi(label.c_str() + 7) % kStageCount + 1 : rng_.between(1, kStageCount);
        return "goto " + stageByNumber(k).label;
    }

    // A player cannot leave the menu while the options panel is open there,
    // so neither does the player's own jump: it closes the panel first (the
    // help box, then the panel).
    std::optional<std::string> closeMenuPanel(Engine& e) {
        Obj* title = e.find("titlePanel");
        // On the menu a hidden title panel is taken as the sign that the options panel is open.
        // Elsewhere, or with the title showing, there is nothing to close.
        if (e.screenLabel() != "menuScreen" || !title || title->visible) return std::nullopt;
        for (const char* b : {"valikud.backster", "valikud.uusGoTo"}) {
            Obj* o = e.find(b);
            if (!o || !o->shown()) continue;
            if (auto p = on(e, *o)) return "tap " + point(*p);
        }
        return std::nullopt;
    }

    // Objects that take presses and can be seen somewhere on the stage.
    std::vector<Obj*> candidates(Engine& e, const std::string& under = {}) {
        // The pointers are used at once, while the turn is being planned. They must not be kept
        // over a line that runs, since the game may remove objects.
        std::vector<Obj*> v;
        e.forEachObject([&](Obj& o) {
            if (!o.shown() || !Engine::reachable(o)) return;
            // Callers pass the prefix with its dot, "valikud.", so that the panel itself and names
            // that merely begin alike stay out.
            if (!under.empty() && o.path().rfind(under, 0) != 0) return;
            v.push_back(&o);
        });
        return v;
    }

    std::optional<Pt> on(Engine& e, Obj& o) {
        auto p = e.pointOn(o);
        if (!p) return std::nullopt;
        // Rounds to the two decimals that num() prints, so the point handed back is the one the
        // script line will carry: 123.4567 becomes 123.46.
        return Pt{std::round(p->x * 100) / 100, std::round(p->y * 100) / 100};
    }

    // A point on an object that takes presses: mostly the options panel's
    // controls while it is open, otherwise anything on screen.
    std::optional<std::string> target(Engine& e) {
        Obj* panel = e.find("valikud");
        // An exact comparison: a panel still sliding into place counts as closed.
        bool open = panel && panel->y == OptionsPanel::kShownY;
        std::vector<Obj*> c = candidates(e, open && rng_.chance(0.5) ? "valikud." : "");
        // A candidate may have no point that can be pressed, hence up to six draws. With none
        // found the caller taps blindly or does nothing.
        for (int tries = 0; tries < 6 && !c.empty(); ++tries) {
            Obj* o = c[size_t(rng_.upTo(int(c.size())))];
            if (auto p = on(e, *o)) return point(*p);
        }
        return std::nullopt;
    }

    // The door of the room on screen when it stands open, to walk through.
    std::optional<std::string> openDoor(Game& g) {
        Engine& e = g.engine();
        Level* l = g.currentLevel();
        // The current level may still be set after its screen has gone, so the screen on show is
        // compared as well. Rooms without a standard door are left out, as their state numbers
        // would not tell whether it is open.
        if (!l || e.screenNumber() != l->info().screen || !l->door.standard) return std::nullopt;
        Obj* room = e.find("levelCH" + std::to_string(l->number()));
        Obj* door = e.find("uks" + l->code());
        if (!room || !door || room->state() != l->door.open) return std::nullopt;
        if (auto p = on(e, *door)) return point(*p);
        return std::nullopt;
    }

    void drag(Engine& e, std::vector<std::string>& out) {
        Pt a = anywhere();
        auto c = candidates(e);
        if (!c.empty() && rng_.chance(0.8))
            if (auto p = on(e, *c[size_t(rng_.upTo(int(c.size())))])) a = *p;
        // Half of the drags end anywhere, the others within 150 units of their start in each
        // direction.
        Pt b = rng_.chance(0.5) ? anywhere() : Pt{a.x + rng_.range(-150, 150), a.y + rng_.range(-150, 150)};
        out.push_back("down " + point(a));
        int steps = rng_.between(1, 12);
        bool outside = false;
        for (int i = 1; i <= steps; ++i) {
            // Runs from 1/steps to 1, so four steps stand at 0.25, 0.5, 0.75 and 1 of the way.
            // Each move is shifted by up to 3 units, like an unsteady finger.
            double t = double(i) / steps;
            if (!outside && rng_.chance(0.05)) {
                out.push_back("leave");
                outside = true;
            } else if (outside && rng_.chance(0.5)) {
                out.push_back("enter " + point(clampToStage({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t})));
                outside = false;
            }
            out.push_back("move " + point({a.x + (b.x - a.x) * t + rng_.range(-3, 3), a.y + (b.y - a.y) * t + rng_.range(-3, 3)}));
            out.push_back("tick");
        }
        // The finger comes back in before it is lifted, so each drag closes its own down with an
        // up inside the window.
        if (outside) out.push_back("enter " + point(clampToStage(b)));
        out.push_back("up");
    }

    void tilt(std::vector<std::string>& out) {
        int pose = rng_.upTo(4);
        int n = rng_.between(2, 30);
        double tx = rng_.range(-1, 1), ty = rng_.range(-1, 1);
        for (int i = 0; i < n; ++i) {
            double x, y, z;
            if (pose == 0) {  // lying still, face up
                x = rng_.range(-0.02, 0.02), y = rng_.range(-0.02, 0.02), z = -1 + rng_.range(-0.02, 0.02);
            } else if (pose == 1) {  // held tilted
                x = tx + rng_.range(-0.05, 0.05), y = ty + rng_.range(-0.05, 0.05);
                // Completes a reading of length 1, as gravity gives a device held still: x = 0.6
                // and y = 0 make z = -0.8. The max keeps the root from a negative number when x
                // and y alone are already longer than 1, as with 0.9 and 0.9.
                z = -std::sqrt(std::max(0.0, 1 - x * x - y * y));
            } else if (pose == 2) {  // face down
                x = rng_.range(-0.05, 0.05), y = rng_.range(-0.05, 0.05), z = 1;
            } else {  // shaken: well over 1.5 g, back and forth
                double s = i % 2 ? -1 : 1;
                x = s * rng_.range(1.6, 3.5), y = rng_.range(-2, 2), z = rng_.range(-2, 1);
            }
            out.push_back("accel " + num(x) + " " + num(y) + " " + num(z));
            out.push_back("tick");
        }
    }

    // A pinch is a run of zoom events on one object, one per update, for as
    // long as the object can still be pressed.
    void zoom(Engine& e, std::vector<std::string>& out) {
        auto c = candidates(e);
        for (int tries = 0; tries < 4 && !c.empty(); ++tries) {
            Obj* o = c[size_t(rng_.upTo(int(c.size())))];
            std::string name = o->path();
            // The line names the object as one bare word, so a path with a space, tab, quote or #
            // cannot be written. The lookup must also lead back to this very object, or the zoom
            // would go to another one of the same name.
            if (name.find_first_of(" \t\"#") != std::string::npos || e.find(name) != o) continue;
            zoomName_ = name;
            zoomLeft_ = rng_.between(1, 6);
            zoomGrow_ = rng_.chance(0.5);
            pinch(e, out);
            return;
        }
    }

    void pinch(Engine& e, std::vector<std::string>& out) {
        // Looked up by name each time, because the object may have gone or been covered since the
        // last update; the rest of the pinch is then dropped.
        Obj* o = e.find(zoomName_);
        if (zoomLeft_ <= 0 || !o || !on(e, *o)) {
            zoomLeft_ = 0;
            return;
        }
        --zoomLeft_;
        // One pinch keeps its direction: factors from 1 to 2 when growing, 0.5 to 1 when
        // shrinking. In three cases of ten the height gets a factor of its own from the whole
        // range, so uneven zooms occur too.
        double f = zoomGrow_ ? rng_.range(1.0, 2.0) : rng_.range(0.5, 1.0);
        double fy = rng_.chance(0.7) ? f : rng_.range(0.5, 2.0);
        out.push_back("zoom " + zoomName_ + " " + num(f) + " " + num(fy));
        out.push_back("tick");
    }

    void typing(Engine& e, std::vector<std::string>& out) {
        std::vector<Obj*> fields;
        e.forEachObject([&](Obj& o) {
            if (o.shown() && o.text && o.text->def && o.text->def->input) fields.push_back(&o);
        });
        // Usually a visible input field is tapped first. The typing below goes ahead without one
        // as well, to try keys that no field is waiting for.
        if (!fields.empty() && rng_.chance(0.9))
            if (auto p = on(e, *fields[size_t(rng_.upTo(int(fields.size())))])) out.push_back("tap " + point(*p));
        int n = rng_.between(1, 3);
        for (int i = 0; i < n; ++i) out.push_back("type \"" + randomText(rng_) + "\"");
        if (rng_.chance(0.5)) out.push_back("key enter");
    }

    // Opens the options panel (in a room or on the menu) and works one of its controls.
    void options(Engine& e, std::vector<std::string>& out) {
        for (const char* b : {"optionsBut", "optButton"}) {
            Obj* o = e.find(b);
            if (!o || !o->shown()) continue;
            if (auto p = on(e, *o)) {
                // Only the button is tapped here. The controls get their turn on later calls, when
                // target() finds the panel open.
                out.push_back("tap " + point(*p));
                return;
            }
        }
        if (auto p = target(e)) out.push_back("tap " + *p);
    }

    Rng rng_;
    std::string home_;
    // Set only while the player is off its home stage.
    std::optional<GameTime> awaySince_;
    GameTime awayFor_ = 0;
    std::string lastLabel_;
    GameTime since_ = 0;
    bool fingerOut_ = false;
    std::string zoomName_;
    int zoomLeft_ = 0;
    bool zoomGrow_ = false;
};

// ---- history and replays ---------------------------------------------------------------

struct Entry {
    std::string line;  // "tick" entries carry a count
    // 0 marks a line that is not a tick; a run of ticks counts up from 1.
    long ticks = 0;
    std::string screen;  // the screen showing before the line ran
};

class History {
public:
    void add(const std::string& line, const std::string& screen) {
        // Ticks merge only while the screen stays the same, so three ticks on one screen are one
        // entry, replayed as "tick 3". A tick on a new screen starts its own entry, which lets
        // visit_ point at exactly the place where the screen changed.
        if (line == "tick" && !v_.empty() && v_.back().ticks > 0 && v_.back().screen == screen) {
            ++v_.back().ticks;
            return;
        }
        if (!v_.empty() && screen != v_.back().screen) visit_ = v_.size();
        v_.push_back({line, line == "tick" ? 1 : 0, screen});
    }
    size_t size() const { return v_.size(); }
    size_t visitStart() const { return visit_; }
    // Lines [from, end), preceded by what brings a fresh game to the screen
    // that showed at `from`.
    std::string script(size_t from) const {
        std::string s;
        // A replay from the middle cannot restore what the skipped lines did; it only gets a fresh
        // game onto the right screen. From 0 the lines run as they were. For any other value, from
        // must be below size().
        if (from > 0) {
            s += "tick\n";
            const std::string& screen = v_[from].screen;
            if (!screen.empty() && screen != "menuScreen") s += "goto " + screen + "\n";
        }
        for (size_t i = from; i < v_.size(); ++i)
            s += v_[i].ticks > 1 ? "tick " + std::to_string(v_[i].ticks) + "\n" : v_[i].line + "\n";
        return s;
    }

private:
    std::vector<Entry> v_;
    size_t visit_ = 0;
};

std::string header(const MonkeyOptions& o, const MonkeyResult& r) {
    std::ostringstream s;
    // checkScript() reads the seed and architecture from this first line, so a replay runs with
    // the same ones on its own.
    s << "# args: --seed " << o.randomSeed << " --arch " << archOf(o) << "\n";
    s << "# Random play (seed " << o.randomSeed;
    if (o.stage) s << ", stage " << o.stage;
    s << ") broke at display update " << r.updates << ": " << r.broken << "\n";
    return s.str();
}

// Runs lines with the checks; "tick N" runs as N single updates.
struct Driver {
    // A reference, so the options must outlive the driver.
    const MonkeyOptions& o;
    Session session;
    Checker checker;
    MonkeyResult result;
    int lineNo = 0;

    explicit Driver(const MonkeyOptions& opts) : o(opts), session(opts), checker(*assets(opts)) {}

    bool start() {
        try {
            session.runner.start();
        } catch (const std::exception& ex) {
            // The host may not exist yet at this point; note(), which fail() calls, then leaves
            // the counters as they are.
            fail({"exception", std::string("the game did not start: ") + ex.what()});
            return false;
        }
        return true;
    }

    void fail(const Broken& b) {
        result.held = false;
        result.kind = b.kind;
        result.broken = b.what;
        note();
    }

    void note() {
        if (!session.host) return;
        Engine& e = session.host->engine();
        // Copied out now because the result is returned after the driver and its game are gone.
        result.updates = e.updates();
        result.gameSeconds = double(e.now()) / kUnitsPerSecond;
        result.stages = checker.stages();
    }

    // false once something broke.
    bool line(const std::string& text) {
        ++lineNo;
        if (text != "tick") ++result.actions;
        // The line runs first and the invariants are checked after it. A line that fails is
        // reported by itself, without a check of the state it left behind.
        if (auto b = runLine(session, text, lineNo)) {
            fail(*b);
            return false;
        }
        // The host is read again here, since the line just run may have restarted the game.
        if (auto b = checker.check(*session.host)) {
            fail(*b);
            return false;
        }
        return true;
    }
};

}  // namespace

MonkeyResult checkScript(const MonkeyOptions& given, const std::string& text) {
    // As --script plays it: the seed and architecture come from the script's
    // own "# args:" line, else the defaults of --script.
    MonkeyOptions o = given;
    o.randomSeed = 1;
    o.arch = buildArchitecture();
    std::vector<std::string> args = scriptArgs(text);
    // Looks at pairs, so a --seed or --arch with no value at the end of the line is passed over.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--seed") o.randomSeed = std::strtoull(args[i + 1].c_str(), nullptr, 10);
        if (args[i] == "--arch") o.arch = args[i + 1];
    }
    Driver d(o);
    std::string err;
    int errLine = 0;
    auto lines = parseScript(text, err, errLine);
    if (!lines) {
        d.result.held = false;
        d.result.kind = "script";
        d.result.broken = "line " + std::to_string(errLine) + ": " + err;
        return d.result;
    }
    if (!d.start()) return d.result;
    for (const ScriptLine& L : *lines) {
        // "tick 300" becomes 300 single updates, so a fault that shows for one update only is
        // still met, as it was in the first run.
        if (L.words[0] == "tick" && L.words.size() > 1) {
            long n = std::strtol(L.words[1].c_str(), nullptr, 10);
            for (long i = 0; i < n; ++i)
                if (!d.line("tick")) return d.result;
            continue;
        }
        if (!d.line(L.text)) return d.result;
    }
    d.note();
    return d.result;
}

MonkeyResult playMonkey(const MonkeyOptions& o) {
    Driver d(o);
    History hist;
    if (!d.start()) return d.result;
    Player player(o);
    std::deque<std::string> queue;
    for (auto& l : player.start()) queue.push_back(l);
    const GameTime end = GameTime(o.seconds * kUnitsPerSecond);
    const bool longRun = o.seconds >= 120;
    // A quarter of the run, at most a minute: 120 seconds warm up for 30, and 600 for 60.
    const GameTime warm = GameTime(std::min(60.0, o.seconds / 4) * kUnitsPerSecond);
    std::uint64_t warmRss = 0;
    size_t warmArt = 0;
    int sinceTick = 0;
    while (true) {
        Engine& e = d.session.host->engine();
        if (queue.empty()) {
            // The end is looked at only between batches, so a drag or an inactive spell is
            // finished and the run may go a little past the time asked for.
            if (e.now() >= end) break;
            for (auto& l : player.next(*d.session.host)) queue.push_back(l);
            // Time always moves on, whatever the dice said.
            if (++sinceTick > 20) {
                queue.push_back("tick");
                sinceTick = 0;
            }
            if (queue.empty()) continue;
        }
        std::string text = queue.front();
        queue.pop_front();
        if (text == "tick") sinceTick = 0;
        // Read before the line runs, because History stores the screen on which each line was
        // given.
        std::string screen = e.screenLabel();
        hist.add(text, screen);
        // Logged before it runs, so the line that breaks something is in the log too.
        if (o.log) *o.log << text << "\n";
        if (!d.line(text)) break;
        // Taken once, at the first line past the warm-up. A warmRss of 0 means not measured, and
        // the check after the loop is then left out.
        if (longRun && !warmRss && e.now() >= warm) {
            warmRss = residentBytes();
            warmArt = d.checker.artSeen();
        }
    }
    d.note();
    if (d.result.held && longRun && warmRss) {
        // Generous: a quarter more than after warm-up, 64 MiB, and 16 MiB for
        // every screen or exit animation first met after warm-up (their shapes
        // stay measured for presses).
        std::uint64_t now = residentBytes();
        size_t newArt = d.checker.artSeen() - warmArt;
        // Shifting by 20 counts in MiB and by 24 in steps of 16 MiB. With 200 MiB after warm-up
        // and 3 new screens the bound is 200 + 50 + 64 + 48 = 362 MiB.
        std::uint64_t bound = warmRss + warmRss / 4 + (std::uint64_t(64) << 20) + (std::uint64_t(newArt) << 24);
#if defined(__SANITIZE_ADDRESS__)
        bound += std::uint64_t(512) << 20;  // the sanitizer keeps freed memory in quarantine
#endif
        if (now > bound) {
            d.result.held = false;
            d.result.kind = "memory";
            d.result.broken = "resident memory grew from " + std::to_string(warmRss >> 20) + " MiB after warm-up to " +
                              std::to_string(now >> 20) + " MiB (" + std::to_string(newArt) +
                              " screens and exit animations first shown since; allowed " + std::to_string(bound >> 20) +
                              " MiB)";
        }
    }
    // Memory growth belongs to the length of the run, so no shorter replay is looked for.
    if (d.result.held || d.result.kind == "memory") return d.result;

    // The shortest replay that breaks the same way from a fresh start: the
    // last few actions, then the current visit, then the whole run.
    std::vector<size_t> froms;
    size_t n = hist.size(), want = size_t(std::max(1, o.replayActions));
    // Starting points go from the latest to the earliest, each added only if it lies before the
    // last. With 500 entries, 40 wanted and a visit that began at 430, they are 460, 430 and 0. A
    // run of ticks counts as one entry.
    froms.push_back(n > want ? n - want : 0);
    if (hist.visitStart() < froms.back()) froms.push_back(hist.visitStart());
    if (froms.back() != 0) froms.push_back(0);
    std::string head = header(o, d.result);
    for (size_t from : froms) {
        std::string body = hist.script(from);
        // Plays the candidate in a game and folder of its own, so nothing left over from the
        // broken run can help it to fail.
        MonkeyResult again = checkScript(o, head + body);
        // Only the kind has to match, since numbers and names in the message may differ when the
        // replay starts later.
        if (!again.held && again.kind == d.result.kind) {
            d.result.replay = head + body + "# broken here\n";
            d.result.replayChecked = true;
            return d.result;
        }
    }
    // No candidate broke the same way, so the shortest one is handed over with a note that says
    // so.
    d.result.replay = head + "# (this replay did not break the same way from a fresh start)\n" + hist.script(froms.front());
    return d.result;
}

// Returns 0 when all invariants held, 1 when one broke or the run itself failed, and 2 for options
// that cannot be played.
int runMonkey(const MonkeyOptions& given) {
    if (!std::isfinite(given.seconds) || given.seconds < 0 || given.seconds > 1e9) {
        std::fprintf(stderr, "latchkey: --monkey needs a number of seconds of game time\n");
        return 2;
    }
    if (given.stage < 0 || given.stage > kStageCount) {
        std::fprintf(stderr, "latchkey: --stage needs a stage from 1 to %d\n", kStageCount);
        return 2;
    }
    MonkeyOptions o = given;
    std::ofstream log;
    // An empty value counts as not set. The stream lives in this function, as o.log only points at
    // it.
    if (const char* path = std::getenv("LATCHKEY_MONKEY_LOG"); path && *path) {
        log.open(path, std::ios::binary);
        if (log) o.log = &log;
    }
    MonkeyResult r;
    try {
        r = playMonkey(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "latchkey: random play failed: %s\n", e.what());
        return 1;
    }
    std::string stages;
    for (int s : r.stages) stages += " " + std::to_string(s);
    if (r.held) {
        std::printf("random play held: %llu display updates, %llu actions, %.1f s of game time, seed %llu, stages%s\n",
                    static_cast<unsigned long long>(r.updates), static_cast<unsigned long long>(r.actions),
                    r.gameSeconds, static_cast<unsigned long long>(o.randomSeed), stages.empty() ? " none" : stages.c_str());
        return 0;
    }
    std::cout << "random play broke an invariant (" << r.kind << "): seed " << o.randomSeed;
    if (o.stage) std::cout << ", stage " << o.stage;
    std::cout << ", display update " << r.updates << ", game time " << num(r.gameSeconds) << " s\n  " << r.broken << "\n";
    // Memory growth and a game that did not start come back without a replay.
    if (r.replay.empty()) {
        std::cout << "Run again with the same seed to see it; there is no shorter replay for this one.\n";
        return 1;
    }
    size_t lines = size_t(std::count(r.replay.begin(), r.replay.end(), '\n'));
    // Up to 200 lines are printed for copying. A longer replay goes to a file in the current
    // folder, named by seed and stage, so a second run of the same pair replaces it.
    if (lines > 200) {
        std::string file = "monkey-replay-seed" + std::to_string(o.randomSeed) + "-stage" + std::to_string(o.stage) + ".lks";
        std::ofstream(file, std::ios::binary) << r.replay;
        std::cout << "Replay (" << lines << " lines" << (r.replayChecked ? ", checked" : "") << ") written to "
                  << fs::absolute(file).string() << "; run it with latchkey --script " << file << " --args-from-script\n";
        return 1;
    }
    std::cout << "Replay" << (r.replayChecked ? " (checked: it breaks the same way from a fresh start)" : "")
              << "; save it and run latchkey --script FILE --args-from-script:\n"
              << "----\n" << r.replay << "----\n";
    return 1;
}

}  // namespace lk
