// The headless script runner: plays the game from a script of presses,
// tilts and expectations (see docs/scripts.md).
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace lk {

// What the runner needs of the game beyond the engine.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual Engine& engine() = 0;
    // Leaves the current screen as the home control does and shows LABEL as
    // the game's own moves do.
    virtual void gotoScreen(const std::string& label) = 0;
    virtual int unlocked() const = 0;
    // The progress record as flushed to storage.
    virtual std::optional<StoreValue> stored(const std::string& key) const = 0;
    // Sets one value of the record in storage, for the next start.
    virtual void writeStored(const std::string& key, const StoreValue& v) = 0;
    // Outbound link opened / video advert requested since the last clear.
    virtual std::string openedLink() const = 0;
    virtual bool advertRequested() const = 0;
    virtual void clearActionLog() = 0;
    virtual double musicVolume() const = 0;
    virtual double fxVolume() const = 0;
    // Draws the current frame into a PNG file, the answers to touches over it
    // only with `marks`; false with a message on error.
    virtual bool screenshot(const std::string& file, bool marks, std::string& error) = 0;
};

// What a script may ask for, checked as each line is read so that no script
// can run for ever or take the machine's memory (docs/scripts.md).
struct ScriptLimits {
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;  // the whole script
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    static constexpr long kMaxUpdates = 1'000'000;   // display updates, the whole script
    static constexpr long kMaxLineUpdates = 108'000;  // one line: tick, until ... within (an hour)
    static constexpr double kMaxSeconds = 3600;       // wait, hold
    static constexpr long kMaxPresses = 10'000;       // pressuntil ... max
    static constexpr long kMaxSteps = 10'000;         // drag ... STEPS
    static constexpr double kMaxCoordinate = 100'000; // X, Y (the stage is 800 x 480)
    static constexpr double kMaxSpan = 10'000;        // scrub W, H
    static constexpr double kMaxAccel = 1000;         // g
    static constexpr double kMaxZoom = 1000;          // zoom factors, above 0
    static constexpr std::size_t kMaxRandom = 1000;   // values on one random line
    static constexpr int kMaxRestarts = 1000;
    static constexpr int kMaxScreenshots = 1000;
};

struct ScriptLine {
    int number = 0;
    std::string text;
    std::vector<std::string> words;
};

// Splits a line into words; "quoted text" is one word (quotes removed, ""
// is the empty word). Returns false on an unterminated quote.
bool splitWords(const std::string& line, std::vector<std::string>& words);

// Parses a whole script; on a syntax error returns nullopt and sets `error`
// to "LINE: text: message".
std::optional<std::vector<ScriptLine>> parseScript(const std::string& text, std::string& error, int& errorLine);

// The extra command-line flags in a script's first line "# args: ...".
std::vector<std::string> scriptArgs(const std::string& text);

// Reads a script file: a regular file of at most ScriptLimits::kMaxBytes.
// False with `error` saying why otherwise.
bool readScript(const std::string& path, std::string& text, std::string& error);

// `text` made safe to print on a terminal: control characters, bytes that
// are not UTF-8 and over-long text are escaped or cut.
std::string printable(const std::string& text, std::size_t maxBytes = 200);

class ScriptRunner {
public:
    // `makeHost` starts the game afresh (at start-up and on `restart`).
    ScriptRunner(std::function<std::unique_ptr<ScriptHost>()> makeHost, std::ostream& out);
    // Runs FILE; returns the exit status (0 all held, 1 one failed, 2 unusable).
    int run(const std::string& path);
    int runText(const std::string& displayName, const std::string& text);
    // A lower bound than ScriptLimits::kMaxUpdates on the display updates a
    // script may run (for fuzzing).
    void limitUpdates(long n) { maxUpdates_ = n; }

    // One line at a time, for the random player: start() starts the game as
    // run() does; execLine() carries out one parsed line exactly as run()
    // would and returns 0, or the status run() would end with (1, 2) and sets
    // `message` to what run() would print after "FILE:LINE: text: ".
    void start() { host_ = makeHost_(); }
    int execLine(const ScriptLine& L, std::string& message);
    ScriptHost* host() const { return host_.get(); }

    // What the lines read so far may cost at most, and the first problem
    // found on the line being read.
    struct Cost {
        long updates = 0;
        int restarts = 0, screenshots = 0;
        long maxUpdates = ScriptLimits::kMaxUpdates;
        std::string problem;
        // Word i as a number in [lo, hi]; out of it, the problem is noted and lo returned.
        double within(const std::vector<std::string>& w, size_t i, double lo, double hi, const char* what);
        double coordinate(const std::vector<std::string>& w, size_t i);
    };
    // One script command: the forms of its arguments, what it does, and the
    // most display updates a line of it can run (null: none), noting in the
    // Cost a bound it breaks.
    struct Command {
        std::vector<std::vector<std::string>> forms;
        void (*run)(ScriptRunner& r, const std::vector<std::string>& words, Engine& e);
        long (*cost)(Cost& c, const std::vector<std::string>& words) = nullptr;
    };
    static const std::map<std::string, Command>& commands();

    // One kind of expectation: the forms of the words after its kind, the
    // message when none fits, and the check.
    struct Expectation {
        std::vector<std::vector<std::string>> forms;
        std::string usage;
        void (*run)(ScriptRunner& r, const std::vector<std::string>& words, Engine& e);
        // What the forms cannot say (a word from a set): the problem, or "".
        std::string (*check)(const std::vector<std::string>& words) = nullptr;
    };
    static const std::map<std::string, Expectation>& expectations();
    // Empty when `words` ("expect KIND ...") is a well-formed expectation,
    // otherwise what is wrong with it.
    static std::string checkExpectation(const std::vector<std::string>& words);

private:
    struct Failure {
        int code;  // 1 failed expectation or action, 2 unusable
        std::string message;
    };
    void exec(const ScriptLine& L);
    Obj& resolve(const std::string& name);
    void tickN(long n);
    void pressAt(Pt p);
    Pt pointOn(Obj& o);
    double num(const std::string& w) const;
    long integer(const std::string& w) const;
    [[noreturn]] void fail(const std::string& what) const { throw Failure{1, what}; }
    [[noreturn]] void unusable(const std::string& what) const { throw Failure{2, what}; }
    void expect(const ScriptLine& L);
    static void expectShown(ScriptRunner& r, const std::vector<std::string>& w, Engine& e);
    static void expectPressable(ScriptRunner& r, const std::vector<std::string>& w, Engine& e);
    static void expectNumber(ScriptRunner& r, const std::vector<std::string>& w, Engine& e);
    void expectSound(const std::string& name, bool wanted, Engine& e);
    void expectAdvert(bool wanted);
    void expectMark(const std::string& name, bool wanted, Engine& e);

    std::function<std::unique_ptr<ScriptHost>()> makeHost_;
    std::unique_ptr<ScriptHost> host_;
    std::ostream& out_;
    int passed_ = 0, failed_ = 0;
    long maxUpdates_ = ScriptLimits::kMaxUpdates;
};

}  // namespace lk
