// Kinds of puzzle that many rooms share. A room configures one in a few
// lines; the handlers belong to the room and go with its cleanup.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/scene.hpp"

namespace lk {

class Level;

// A tick handler that waits for a condition, runs `then` once and detaches
// itself. Combination puzzles have no confirm button: this is their check.
void watchOnce(Level& l, const std::string& name, std::function<bool()> condition, std::function<void()> then);

// Dials that step through their states on each press, wrapping from the last
// state back to the first; solved when every dial shows its state of the code
// (checked every tick, so success comes at the tick after the last press).
class Dials {
public:
    Dials(Level& l, std::vector<std::string> names, std::vector<int> code, int states);
    std::string sound = "puzzleVahetus";  // played on every press
    int step = 1;                          // states per press (negative turns back)
    int first = 1;                         // the state a dial wraps round to (2: state 1 is only the start look)
    std::string watcherName = "dialWatcher";
    // Runs once when solved, after the dials' presses and the watcher are detached.
    std::function<void()> onSolved;
    void arm();
    void disarm();
    bool solved() const;
    Obj& dial(size_t i) const { return *dials_[i]; }
    size_t size() const { return dials_.size(); }

private:
    Level& l_;
    std::vector<Obj*> dials_;
    std::vector<int> code_;
    int states_;
};

// Tiles pressed in order to spell a word; the answer so far is checked
// against the word's prefixes after every press.
class PressSequence {
public:
    PressSequence(Level& l, std::string word);
    // A tile adds `letter`; `onlyWhileUnlit`: it reacts only in state 1.
    void tile(const std::string& name, const std::string& letter, bool onlyWhileUnlit = false);
    // Defaults: wrong plays "negative" and resets; a step plays "puzzleVahetus".
    std::function<void()> onWrong, onStep, onComplete;
    void arm();
    void disarm();
    void reset();  // every tile unlit, answer empty
    const std::string& answer() const { return answer_; }

private:
    struct Tile {
        Obj* obj;
        std::string letter;
        bool onlyWhileUnlit;
    };
    void pressed(Tile& t);
    Level& l_;
    std::string word_, answer_;
    std::vector<Tile> tiles_;
};

// Pieces that turn a quarter clockwise per press: 0, 90, 180, -90, 0.
// A rotation other than those four does not change.
double quarterTurn(double rotation);

}  // namespace lk
