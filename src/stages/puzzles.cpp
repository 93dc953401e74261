/*
 * Turns presses and ticks into solved puzzles for a room. Objects are looked up first, and arm()
 * then attaches the handlers through the Level, which is held by reference. Dials are judged by
 * their states on each tick through watchOnce(), while a PressSequence gathers letters and judges
 * them within the press itself.
 */
#include "stages/puzzles.hpp"

#include "stages/level.hpp"

namespace lk {

void watchOnce(Level& l, const std::string& name, std::function<bool()> condition, std::function<void()> then) {
    Engine& e = l.engine();
    l.onTick(name, [&e, name, condition = std::move(condition), then = std::move(then)] {
        if (!condition()) return;
        e.off(name, &e.root(), Ev::Tick);
        then();
    });
}

Dials::Dials(Level& l, std::vector<std::string> names, std::vector<int> code, int states)
    : l_(l), code_(std::move(code)), states_(states) {
    for (auto& n : names) dials_.push_back(&l.o(n, states));
}

bool Dials::solved() const {
    for (size_t i = 0; i < dials_.size(); ++i)
        if (dials_[i]->state() != code_[i]) return false;
    return true;
}

void Dials::arm() {
    for (Obj* d : dials_)
        l_.onPress(*d, "dial_" + d->name(), [this](Obj& o) {
            if (!sound.empty()) l_.fx(sound);
            int len = states_ - first + 1;
            int s = o.state() - first + step;
            // The % operator keeps the sign, so len is added before the second one. With 11 states
            // and first 2, len is 10: state 11 gives 10, then 0, and shows 2; with step -1, state
            // 2 gives -1, then 9, and shows 11.
            s = ((s % len) + len) % len;
            o.showState(s + first);
        });
    watchOnce(l_, watcherName, [this] { return solved(); }, [this] {
        disarm();
        if (onSolved) onSolved();
    });
}

void Dials::disarm() {
    for (Obj* d : dials_) l_.offPress(*d, "dial_" + d->name());
    l_.offTick(watcherName);
}

PressSequence::PressSequence(Level& l, std::string word) : l_(l), word_(std::move(word)) {
    onWrong = [this] {
        l_.rejected();
        reset();
    };
    onStep = [this] { l_.fx("puzzleVahetus"); };
}

void PressSequence::tile(const std::string& name, const std::string& letter, bool onlyWhileUnlit) {
    tiles_.push_back({&l_.o(name, 2), letter, onlyWhileUnlit});
}

void PressSequence::arm() {
    // Captures the index, not a reference, because a later tile() call may move the elements of
    // tiles_.
    for (size_t i = 0; i < tiles_.size(); ++i)
        l_.onPress(*tiles_[i].obj, "tile_" + tiles_[i].obj->name(), [this, i](Obj&) { pressed(tiles_[i]); });
}

void PressSequence::disarm() {
    for (auto& t : tiles_) l_.offPress(*t.obj, "tile_" + t.obj->name());
}

void PressSequence::reset() {
    for (auto& t : tiles_) t.obj->showState(1);
    answer_.clear();
}

void PressSequence::pressed(Tile& t) {
    if (t.onlyWhileUnlit && t.obj->state() != 1) return;
    t.obj->showState(2);
    answer_ += t.letter;
    // For the word abc, the answer ab matches the first two letters and goes on, while b fails at
    // once. By default a wrong press is cleared too, so it does not start the next try.
    if (word_.compare(0, answer_.size(), answer_) != 0 || answer_.size() > word_.size()) {
        if (onWrong) onWrong();
    } else if (answer_.size() < word_.size()) {
        if (onStep) onStep();
    } else if (onComplete) {
        onComplete();
    }
}

double quarterTurn(double r) {
    if (r == 0) return 90;
    if (r == 90) return 180;
    if (r == 180 || r == -180) return -90;
    if (r == -90) return 0;
    return r;
}

}  // namespace lk
