/*
 * Reads a script of one command per line, checks the whole of it, then plays it against a game
 * host and counts the expectations that hold. A line is cut into words, matched against the
 * argument shapes in one of two tables (commands and expectations) and, if it is a command,
 * charged against the script limits. A second pass over the same text hands the lines to execLine,
 * which looks them up in the same tables, so the handlers lean on shapes matched earlier. The game
 * lives in host_: made once the check has passed, replaced by restart, dropped at the end. Results
 * are 0 for success, 1 for a failed expectation or game, and 2 where the run could not be carried
 * out.
 */
#include "harness/script.hpp"

#include "engine/regular_file.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>

namespace lk {

// Cuts a line at spaces, tabs and carriage returns. Quotes and # have a meaning only where a word
// starts: a#b is one word, while a # after a space ends the line. There is no escape inside
// quotes. False means a quote was left open; the words found before it are still in `words`.
bool splitWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') break;
        if (c == '"') {
            auto end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            // The quotes are dropped and the inside is kept as it is, spaces and # included. ""
            // gives an empty word, which is how a script passes empty text.
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        words.push_back(line.substr(i, j - i));
        i = j;
    }
    return true;
}

namespace {

// "nan", "inf" and numbers too large to hold are typing errors, not values.
bool isNumber(const std::string& w) {
    // Needed because strtod on an empty string stops at once on the terminating zero, which the
    // test below would take for a fully read 0.
    if (w.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(w.c_str(), &end);
    return end && *end == 0 && std::isfinite(v);
}

bool isInteger(const std::string& w) {
    if (w.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number look too large.
    errno = 0;
    std::strtol(w.c_str(), &end, 10);
    return end && *end == 0 && errno != ERANGE;
}


// Tests the words after the command against one form. The number of words has to agree except for
// the lone N+ form, which takes one or more numbers. With {"W", "=state", "I"}, the words `door
// state 3` fit, while `door state` (too few) and `door state x` (no integer) do not.
bool matches(const std::vector<std::string>& shape, const std::vector<std::string>& args) {
    if (shape.size() == 1 && shape[0] == "N+") {
        if (args.empty()) return false;
        for (auto& a : args)
            if (!isNumber(a)) return false;
        return true;
    }
    if (shape.size() != args.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const std::string& s = shape[i];
        const std::string& a = args[i];
        if (s[0] == '=') {
            if (a != s.substr(1)) return false;
        } else if (s == "N") {
            if (!isNumber(a)) return false;
        } else if (s == "I") {
            if (!isInteger(a)) return false;
        } else if (s == "W") {
            // An empty word can come from "" in the script. W refuses it, since such words are
            // used as names; T has no branch here and so accepts it.
            if (a.empty()) return false;
        }
    }
    return true;
}

// Equality for values that went through text or arithmetic: 0.9995 counts as 1, 1.002 does not.
// The tolerance is absolute, whatever the size of the numbers.
bool close(double a, double b) { return std::fabs(a - b) < 0.001; }

// The marks over the screen by the names of their artwork.
int markKind(const std::string& w) {
    // The result is compared with int(m.kind) in expectMark. -1 stands for an unknown name, which
    // the expectation table turns into an error while the script is being read.
    if (w == "ripple") return int(MarkKind::Touch);
    if (w == "padlock") return int(MarkKind::Locked);
    if (w == "flash") return int(MarkKind::Rejected);
    return -1;
}

// The sounds started since the last action, in order.
std::string startedSounds(const Engine& e) {
    std::string all;
    for (auto& s : e.effectLog()) all += (all.empty() ? "" : " ") + s;
    return all;
}

// Ten significant digits hide the noise of binary fractions in messages: 0.1 + 0.2 prints as 0.3.
// The same text is compared with the script's word in `expect stored`, so the precision affects
// results there as well.
std::string fmt(double v) {
    std::ostringstream s;
    s << std::setprecision(10) << v;
    return s.str();
}

// Keeps the low 24 bits and prints six digits, the same form parseHex takes, so a colour shown in
// a failure message can be pasted into a script.
std::string hex(std::uint32_t c) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%06x", c & 0xffffff);
    return b;
}

// The length of eight means 0x plus six characters; a short form such as 0xfff is refused. `out`
// may have been written even when the result is false, so use it only after success.
bool parseHex(const std::string& w, std::uint32_t& out) {
    if (w.size() != 8 || w[0] != '0' || (w[1] != 'x' && w[1] != 'X')) return false;
    char* end = nullptr;
    out = static_cast<std::uint32_t>(std::strtoul(w.c_str() + 2, &end, 16));
    return end && *end == 0;
}

}  // namespace

// Reads the first line alone, and it must begin with the tag exactly. `# args: --seed 7` gives the
// two words --seed and 7, split at white space with no regard for quotes. The line starts with #,
// so splitWords sees a comment and running the script is not affected.
std::vector<std::string> scriptArgs(const std::string& text) {
    std::vector<std::string> args;
    std::istringstream in(text);
    std::string first;
    std::getline(in, first);
    const std::string tag = "# args:";
    if (first.rfind(tag, 0) != 0) return args;
    std::istringstream rest(first.substr(tag.size()));
    std::string w;
    while (rest >> w) args.push_back(w);
    return args;
}

namespace {

// The bounds of ScriptLimits on one line whose shape is already right; adds
// the most the line can cost to `c`. Returns the problem, or "".
std::string checkLimits(const std::vector<std::string>& w, ScriptRunner::Cost& c) {
    // The caller has already found the command in the table, so at() cannot throw here.
    const ScriptRunner::Command& cmd = ScriptRunner::commands().at(w[0]);
    // One Cost serves the whole scan. The problem belongs to a single line and is cleared, while
    // the counts of updates, restarts and screenshots have to carry over from line to line.
    c.problem.clear();
    long updates = cmd.cost ? cmd.cost(c, w) : 0;
    if (!c.problem.empty()) return c.problem;
    // Added up and compared line by line, so the error is reported at the line that crosses the
    // limit, not at the end of the script.
    c.updates += updates;
    if (c.updates > c.maxUpdates)
        return "the script would run more than " + std::to_string(c.maxUpdates) + " display updates";
    return "";
}

// Calls f(number, line) for every line of `text` (without its line end)
// until f returns false.
template <class F>
void forEachLine(const std::string& text, F f) {
    // Numbers start at 1 and blank lines are counted, so they agree with an editor. A final line
    // end does not open another line: "a\n" is one line, "a\n\nb" is three, and an empty text
    // calls f not once. The view handed to f points into `text`, so it must not outlive it.
    size_t at = 0;
    int n = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t len = end - at;
        if (len > 0 && text[at + len - 1] == '\r') --len;
        if (!f(++n, std::string_view(text).substr(at, len))) return;
        at = end + 1;
    }
}

// Reads and checks every line; keeps the lines in `out` if it is given.
// Returns the number of command lines, or -1 with the error and its line.
long scanScript(const std::string& text, std::string& error, int& errorLine, std::vector<ScriptLine>* out,
                long maxUpdates = ScriptLimits::kMaxUpdates) {
    // `error` has to be empty on entry, because the return value is decided by whether it still
    // is. Both callers see to that.
    ScriptRunner::Cost budget;
    budget.maxUpdates = maxUpdates;
    long commands = 0;
    forEachLine(text, [&](int n, std::string_view raw) {
        // Records the error with its line and returns false, so `return bad(...)` also stops
        // forEachLine. The first error therefore ends the scan.
        auto bad = [&](std::string why) {
            error = std::move(why);
            errorLine = n;
            return false;
        };
        // Tested on the view, before the line is copied and split, so an overlong line costs no
        // memory.
        if (raw.size() > ScriptLimits::kMaxLineBytes)
            return bad("the line is longer than " + std::to_string(ScriptLimits::kMaxLineBytes) + " bytes");
        ScriptLine L;
        L.number = n;
        L.text = std::string(raw);
        if (!splitWords(L.text, L.words)) return bad("unterminated quote");
        if (L.words.empty()) return true;
        // A reference into L.words, which is why L is moved into `out` only after the last use of
        // cmd.
        const std::string& cmd = L.words[0];
        std::vector<std::string> args(L.words.begin() + 1, L.words.end());
        // Expectations have their own table and are not charged to the budget: they look at the
        // game and run no display update.
        if (cmd == "expect") {
            std::string e = ScriptRunner::checkExpectation(L.words);
            if (!e.empty()) return bad(e);
        } else {
            auto it = ScriptRunner::commands().find(cmd);
            if (it == ScriptRunner::commands().end()) return bad("unknown command '" + cmd + "'");
            bool ok = false;
            // One fitting form is enough; which one it was is not kept, so handlers tell the forms
            // apart by the number of words or by a keyword.
            for (auto& shape : it->second.forms) ok |= matches(shape, args);
            if (!ok) return bad("bad arguments for '" + cmd + "'");
            std::string e = checkLimits(L.words, budget);
            if (!e.empty()) return bad(e);
        }
        // Blank and comment lines returned earlier, so this counts lines that do something,
        // expectations included.
        ++commands;
        if (out) out->push_back(std::move(L));
        return true;
    });
    return error.empty() ? commands : -1;
}

}  // namespace

// Uses the default update limit. The result leaves out blank and comment lines, but the number in
// a kept line is still its place in the text. On failure nothing is returned of the lines read
// before the error.
std::optional<std::vector<ScriptLine>> parseScript(const std::string& text, std::string& error, int& errorLine) {
    std::vector<ScriptLine> lines;
    error.clear();
    if (scanScript(text, error, errorLine, &lines) < 0) return std::nullopt;
    return lines;
}

// Leaves `text` alone on failure and puts a message for the user in `error`.
bool readScript(const std::string& path, std::string& text, std::string& error) {
    FileContents in = readRegularFile(path, ScriptLimits::kMaxBytes);
    if (in.kind != FileContents::Read) {
        error = in.kind == FileContents::Missing ? "cannot open the script: no such file"
                                                 : "cannot read the script: it " + in.reason;
        // For a failed read the reason stands as a statement of its own; for the remaining kinds
        // it continues the sentence "it ...". Hence the second assignment over the first.
        if (in.kind == FileContents::Failed) error = "cannot read the script: " + in.reason;
        return false;
    }
    text = std::move(in.bytes);
    return true;
}

// Makes text fit for a terminal line: tabs, printable ASCII and well-formed UTF-8 pass through,
// other bytes become \xNN. A line feed thus comes out as \x0a and cannot break up the output.
std::string printable(const std::string& text, std::size_t maxBytes) {
    std::string out;
    auto esc = [&](unsigned char c) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02x", c);
        out += b;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // Tested before a character is added, and characters are added whole, so the result can
        // run a few bytes past maxBytes before the dots. Cutting exactly at the limit could split
        // a UTF-8 sequence or an escape.
        if (out.size() >= maxBytes) {
            out += "...";
            break;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || (c >= 0x20 && c < 0x7f)) {
            out += char(c);
            continue;
        }
        // A whole UTF-8 sequence of a character that is not a control.
        size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        // The length comes from the lead byte and must fit in what is left of the text; checking
        // this first keeps the loop below from reading past the end. A byte that cannot lead a
        // sequence has length 0 and fails here.
        bool ok = len > 0 && i + len <= text.size();
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (ok && len == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) ok = false;  // C1 controls
        if (ok && len == 3) {
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0);  // over-long, surrogates
        }
        // The two ends of the four-byte range: f0 followed by less than 90 is an over-long form,
        // and f4 followed by 90 or more lies above U+10FFFF.
        if (ok && len == 4) {
            unsigned char d = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
        }
        if (!ok) {
            // Only the first byte is escaped and reading goes on at the next one, so a valid
            // character right after a broken byte survives: the bytes c3 28 print as \xc3(.
            esc(c);
            continue;
        }
        out.append(text, i, len);
        // One less than the length, because the loop adds the last step itself.
        i += len - 1;
    }
    return out;
}

ScriptRunner::ScriptRunner(std::function<std::unique_ptr<ScriptHost>()> makeHost, std::ostream& out)
    : makeHost_(std::move(makeHost)), out_(out) {}

// A script that cannot be read gives 2 and still prints the totals line, so output ends in the
// same form as after a run.
int ScriptRunner::run(const std::string& path) {
    std::string text, error;
    if (!readScript(path, text, error)) {
        out_ << printable(path) << ": " << error << "\n0 passed, 0 failed\n";
        return 2;
    }
    return runText(path, text);
}

int ScriptRunner::runText(const std::string& name, const std::string& text) {
    // Checked whole before anything runs, then read again line by line, so
    // memory stays near the size of the text itself.
    std::string err;
    int errLine = 0;
    // With no place to keep the lines, the scan only checks. It uses this runner's own update
    // limit where parseScript takes the default.
    long commands = scanScript(text, err, errLine, nullptr, maxUpdates_);
    if (commands < 0) {
        std::string lineText;
        // The scan keeps a line number but not the line, so the text is walked again up to it. At
        // most 400 bytes are taken, since the error may be that the line is far too long.
        forEachLine(text, [&](int n, std::string_view raw) {
            if (n == errLine) lineText = std::string(raw.substr(0, 400));
            return n < errLine;
        });
        out_ << printable(name) << ":" << errLine << ": " << printable(lineText) << ": " << printable(err)
             << "\n0 passed, 0 failed\n";
        return 2;
    }
    if (commands == 0) {
        // Nothing was tried, so nothing passed.
        out_ << printable(name) << ": the script runs no command\n0 passed, 0 failed\n";
        return 2;
    }
    int status = 0;
    // The game is made only now, so a script with a typing error does not start it. A failed start
    // is a 2: no expectation was tried.
    try {
        host_ = makeHost_();
    } catch (const std::exception& e) {
        out_ << printable(name) << ": the game did not start: " << printable(e.what(), 2000) << "\n0 passed, 0 failed\n";
        return 2;
    }
    forEachLine(text, [&](int n, std::string_view raw) {
        ScriptLine L;
        L.number = n;
        L.text = std::string(raw);
        // The result can be ignored: the scan has already refused lines with an open quote.
        splitWords(L.text, L.words);
        if (L.words.empty()) return true;
        std::string message;
        // The first line that does not give 0 ends the run, because later lines count on the state
        // it should have produced. Its code becomes the result of the script.
        status = execLine(L, message);
        if (status != 0) {
            out_ << printable(name) << ":" << L.number << ": " << printable(L.text) << ": " << printable(message, 2000)
                 << "\n";
            return false;
        }
        return true;
    });
    out_ << passed_ << " passed, " << failed_ << " failed\n";
    // Ends the game before returning, also when a line has failed.
    host_.reset();
    return status;
}

// Runs one line that has passed the check and turns whatever it throws into a code: 0 done, 1 a
// failure that is counted, 2 a line that could not be carried out. `message` is set only when the
// code is not 0. passed_ grows for expectations alone, so a script of plain actions reports 0
// passed.
int ScriptRunner::execLine(const ScriptLine& L, std::string& message) {
    try {
        if (L.words[0] == "expect") {
            expect(L);
            ++passed_;
        } else {
            // The logs are emptied before an action, so expectations see what that one action
            // caused. `press`, then `tick`, then `expect sound` sees the sounds of the tick, not
            // of the press. print and screenshot just look, so they may stand between an action
            // and its expectations.
            if (L.words[0] != "print" && L.words[0] != "screenshot") {
                host_->clearActionLog();
                host_->engine().clearEffectLog();
            }
            exec(L);
        }
        return 0;
    } catch (const Failure& f) {
        // Other codes mean the line was unusable. That stops the script but is not counted as a
        // failed expectation.
        if (f.code == 1) ++failed_;
        message = f.message;
        return f.code;
    } catch (const ArtError& e) {
        message = e.what();
        return 2;
    } catch (const std::exception& e) {
        message = std::string("the game failed: ") + e.what();
        ++failed_;
        return 1;
    }
}

// No error check: the words were tested by isNumber or isInteger beforehand, when the script was
// read or, for stored values, just before the call.
double ScriptRunner::num(const std::string& w) const { return std::strtod(w.c_str(), nullptr); }
long ScriptRunner::integer(const std::string& w) const { return std::strtol(w.c_str(), nullptr, 10); }

// Tries the name as given first. If that finds nothing and the name has no dot, it may stand for
// an object anywhere on the screen, provided exactly one has it; two matches are refused, since
// picking one would make the script depend on their order. The reference is good for the moment
// only: look the object up again after the game has moved on.
Obj& ScriptRunner::resolve(const std::string& name) {
    Engine& e = host_->engine();
    if (Obj* o = e.find(name)) return *o;
    if (name.find('.') == std::string::npos) {
        auto all = e.findAll(name);
        if (all.size() == 1) return *all.front();
        if (all.size() > 1) unusable("'" + name + "' is not unique on this screen");
    }
    // Before the first tick start-up has run but no screen is shown yet.
    if (e.screenLabel().empty())
        unusable("unknown object '" + name + "': no screen is shown yet (the menu comes at the first 'tick')");
    unusable("unknown object '" + name + "' on screen " + e.screenLabel());
}

void ScriptRunner::tickN(long n) {
    for (long i = 0; i < n; ++i) host_->engine().advanceUpdate();
}

// Gives a place where a finger would really reach the object. Hidden or fully covered objects fail
// the line, so a script cannot press what a player could not.
Pt ScriptRunner::pointOn(Obj& o) {
    if (!o.shown()) fail(o.path() + " is hidden");
    auto p = host_->engine().pointOn(o);
    if (!p) fail(o.path() + " is covered everywhere or drawn only off the stage");
    return *p;
}

// Down and up at the same point with no display update between them. A caller that wants the game
// to move on has to advance it afterwards.
void ScriptRunner::pressAt(Pt p) {
    host_->engine().fingerDown(p);
    host_->engine().fingerUp(p);
}

// Reads word i as a number and tests it against lo..hi, both ends allowed. Out of range it notes a
// problem and returns lo, so the caller can finish its sum with a harmless value. The first
// problem stays: with two bad coordinates the message names the first.
double ScriptRunner::Cost::within(const std::vector<std::string>& w, size_t i, double lo, double hi, const char* what) {
    double v = std::strtod(w[i].c_str(), nullptr);
    if (v >= lo && v <= hi) return v;
    if (problem.empty()) problem = std::string(what) + " must be from " + fmt(lo) + " to " + fmt(hi) + ", not " + w[i];
    return lo;
}

double ScriptRunner::Cost::coordinate(const std::vector<std::string>& w, size_t i) {
    return within(w, i, -ScriptLimits::kMaxCoordinate, ScriptLimits::kMaxCoordinate, "a coordinate");
}

// The script commands: the forms each accepts (checked when the script is
// read), the most a line of it may cost (checked then too, against
// ScriptLimits) and what it does. Argument shapes: N number, I integer, W word, T
// text (any word), N+ one or more numbers, =word that word itself.
const std::map<std::string, ScriptRunner::Command>& ScriptRunner::commands() {
    using Words = std::vector<std::string>;
    using L = ScriptLimits;
    // Built on the first call and shared from then on. An entry without a cost function is charged
    // no updates. The cost function sees the words alone, as no game exists when the script is
    // read; the run function gets the engine that is current when its line starts.
    static const std::map<std::string, Command> table = {
        {"tick", {{{}, {"I"}}, [](ScriptRunner& r, const Words& w, Engine&) {
            r.tickN(w.size() > 1 ? r.integer(w[1]) : 1);
         },
         [](Cost& c, const Words& w) -> long {
             return w.size() > 1 ? long(c.within(w, 1, 0, double(L::kMaxLineUpdates), "the number of updates")) : 1;
         }}},
        {"goto", {{{"W"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            // Checked when the line runs, because the screen labels are known only once there is a
            // game.
            if (!e.screenDef(w[1])) r.unusable("no screen labelled '" + w[1] + "'");
            r.host_->gotoScreen(w[1]);
         }}},
        {"wait", {{{"N"}}, [](ScriptRunner& r, const Words& w, Engine&) {
            // Thirty updates to a second, rounded to the nearest: `wait 0.5` runs 15, and `wait
            // 0.01` gives 0.3 and runs none. The cost below rounds the same way, so what is
            // charged is what is run.
            r.tickN(std::lround(r.num(w[1]) * 30));
         },
         [](Cost& c, const Words& w) -> long {
             return std::lround(c.within(w, 1, 0, L::kMaxSeconds, "the time in seconds") * 30);
         }}},
        {"until",
         {{{"W", "=state", "I"}, {"W", "=state", "I", "=within", "I"},
           {"=screen", "W"}, {"=screen", "W", "=within", "I"}},
          [](ScriptRunner& r, const Words& w, Engine& e) {
            // The default patience, 30 seconds at 30 updates a second. The cost function charges
            // the same 900 when no limit is given; change both together.
            long within = 900;
            if (w[1] == "screen") {
                if (w.size() > 3) within = r.integer(w[4]);
                // Looks before it waits: a screen already shown costs no update, and `within 0` is
                // a plain test.
                for (long i = 0; e.screenLabel() != w[2]; ++i) {
                    if (i >= within)
                        r.fail("screen " + e.screenLabel() + " after " + std::to_string(within) + " updates");
                    e.advanceUpdate();
                }
            } else {
                if (w.size() > 4) within = r.integer(w[5]);
                long k = r.integer(w[3]);
                for (long i = 0;; ++i) {
                    // Looked up afresh on each pass, since an update may replace the screen and
                    // its objects. A missing or ambiguous name is not an error yet, unlike in
                    // resolve: the object may still appear, and only running out of updates fails
                    // the line.
                    Obj* o = e.find(w[1]);
                    if (!o) {
                        auto all = e.findAll(w[1]);
                        if (all.size() == 1) o = all[0];
                    }
                    if (o && o->state() == k) break;
                    if (i >= within)
                        r.fail(o ? "state " + std::to_string(o->state()) + " after " + std::to_string(within) +
                                       " updates"
                                 : "no object '" + w[1] + "' after " + std::to_string(within) + " updates");
                    e.advanceUpdate();
                }
            }
          },
          [](Cost& c, const Words& w) -> long {
              size_t at = w[1] == "screen" ? 4 : 5;
              if (w.size() <= at) return 900;
              return long(c.within(w, at, 0, double(L::kMaxLineUpdates), "the number of updates"));
          }}},
        {"press", {{{"W"}}, [](ScriptRunner& r, const Words& w, Engine&) {
            // Runs no display update of its own, so it costs none.
            r.pressAt(r.pointOn(r.resolve(w[1])));
         }}},
        {"pressuntil",
         {{{"W", "W", "N"}, {"W", "W", "N", "=max", "I"}},
          [](ScriptRunner& r, const Words& w, Engine& e) {
            // The default of 20 presses is repeated in the cost function; change both together.
            long maxN = w.size() > 4 ? r.integer(w[5]) : 20;
            double v = r.num(w[3]);
            const std::string prop = w[2];
            auto value = [&](Obj& o) -> double {
                if (prop == "state") return o.state();
                if (prop == "x") return o.x;
                if (prop == "y") return o.y;
                if (prop == "rotation") return o.rotation();
                if (prop == "alpha") return o.alpha;
                r.unusable("pressuntil takes state, x, y, rotation or alpha");
            };
            // Tests first, then presses and runs one update, so presses and updates are equal in
            // number. With a state that grows by one a press, `pressuntil A state 3` from state 0
            // presses three times and stops on the fourth look. The object is resolved again on
            // each pass because a press may change the screen.
            for (long i = 0;; ++i) {
                Obj& o = r.resolve(w[1]);
                if (std::fabs(value(o) - v) < 0.001) break;
                if (i >= maxN) r.fail(prop + " " + fmt(value(o)) + " after " + std::to_string(maxN) + " presses");
                r.pressAt(r.pointOn(o));
                e.advanceUpdate();
            }
          },
          [](Cost& c, const Words& w) -> long {
              return w.size() > 5 ? long(c.within(w, 5, 0, double(L::kMaxPresses), "the number of presses")) : 20;
          }}},
        {"down", {{{"W"}, {"N", "N"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            // Two words mean an object by name, at a point where it can be reached; three mean
            // stage coordinates. The finger stays down until a later line lifts it.
            Pt p = w.size() == 2 ? r.pointOn(r.resolve(w[1])) : Pt{r.num(w[1]), r.num(w[2])};
            e.fingerDown(p);
         },
         [](Cost& c, const Words& w) -> long {
             // The values returned are dropped; the calls are made for the problem they may
             // record.
             if (w.size() == 3) c.coordinate(w, 1), c.coordinate(w, 2);
             return 0;
         }}},
        {"move", {{{"W"}, {"N", "N"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            Pt p = w.size() == 2 ? r.pointOn(r.resolve(w[1])) : Pt{r.num(w[1]), r.num(w[2])};
            e.fingerMove(p);
         },
         [](Cost& c, const Words& w) -> long {
             if (w.size() == 3) c.coordinate(w, 1), c.coordinate(w, 2);
             return 0;
         }}},
        {"up", {{{}, {"N", "N"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            // Without coordinates the finger is lifted where it last was.
            e.fingerUp(w.size() == 3 ? Pt{r.num(w[1]), r.num(w[2])} : e.fingerAt());
         },
         [](Cost& c, const Words& w) -> long {
             if (w.size() == 3) c.coordinate(w, 1), c.coordinate(w, 2);
             return 0;
         }}},
        {"advance", {{{"I"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            long u = r.integer(w[1]);
            // Moves the clock within the gap before the next display update, which is left to the
            // lines that run updates. With the clock at 100 and the update due at 140, 0 to 39 are
            // allowed and 40 is refused.
            if (u < 0 || e.now() + u >= e.nextUpdateTime())
                r.unusable("advance takes 0 up to the units left before the next update (" +
                           std::to_string(e.nextUpdateTime() - e.now() - 1) + ")");
            e.advanceTime(e.now() + u);
         }}},
        {"erase", {{{}}, [](ScriptRunner&, const Words&, Engine& e) {
            e.eraseChar();
         }}},
        {"store", {{{"W", "=int", "I"}, {"W", "=number", "N"}, {"W", "=text", "T"}},
                   [](ScriptRunner& r, const Words& w, Engine&) {
            const std::string& kind = w[2];
            // The kind word decides the type that is stored, not the look of the value: `store k
            // text 5` stores the text 5, `store k int 5` a whole number.
            StoreValue v = kind == "int" ? StoreValue(std::int64_t(std::strtoll(w[3].c_str(), nullptr, 10)))
                           : kind == "number" ? StoreValue(r.num(w[3]))
                                              : StoreValue(w[3]);
            r.host_->writeStored(w[1], v);
         }}},
        {"tap", {{{"N", "N"}}, [](ScriptRunner& r, const Words& w, Engine&) {
            r.pressAt({r.num(w[1]), r.num(w[2])});
         },
         [](Cost& c, const Words& w) -> long {
             if (w.size() == 3) c.coordinate(w, 1), c.coordinate(w, 2);
             return 0;
         }}},
        {"drag", {{{"W", "N", "N"}, {"W", "N", "N", "I"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            Pt a = r.pointOn(r.resolve(w[1]));
            Pt b{r.num(w[2]), r.num(w[3])};
            // At least one step, since the loop divides by the number of steps.
            long steps = w.size() > 4 ? std::max(1L, r.integer(w[4])) : 10;
            e.fingerDown(a);
            // Starts at 1 because the finger is already at the start point, and ends at the
            // target. Dragging from x 100 to 200 in 4 steps moves to 125, 150, 175 and 200, with
            // an update after each move so that the game sees the path and not just its ends.
            for (long i = 1; i <= steps; ++i) {
                double t = double(i) / double(steps);
                e.fingerMove({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
                e.advanceUpdate();
            }
            e.fingerUp(b);
         },
         [](Cost& c, const Words& w) -> long {
             c.coordinate(w, 2), c.coordinate(w, 3);
             return w.size() > 4 ? long(c.within(w, 4, 1, double(L::kMaxSteps), "the number of steps")) : 10;
         }}},
        {"scrub", {{{"N", "N", "N", "N"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            double x = r.num(w[1]), y = r.num(w[2]), wd = r.num(w[3]), ht = r.num(w[4]);
            e.fingerDown({x, y});
            int moves = 0;
            bool right = true;
            // Rubs over the rectangle in rows 10 units apart, with 11 moves to a row. The small
            // addition keeps rounding from losing the last row. Height 20 gives rows at y, y + 10
            // and y + 20: 33 moves and, with an update after every fifth, 6 updates.
            for (double yy = y; yy <= y + ht + 1e-9; yy += 10) {
                for (int s = 0; s <= 10; ++s) {
                    double t = double(s) / 10.0;
                    double xx = right ? x + wd * t : x + wd * (1 - t);
                    e.fingerMove({xx, yy});
                    if (++moves % 5 == 0) e.advanceUpdate();
                }
                // Rows run in turn to the right and to the left, so the finger goes down to the
                // next row without crossing back over the width.
                right = !right;
            }
            e.fingerUp(e.fingerAt());
         },
         [](Cost& c, const Words& w) -> long {
             c.coordinate(w, 1), c.coordinate(w, 2);
             c.within(w, 3, 0, L::kMaxSpan, "the width");
             double h = c.within(w, 4, 0, L::kMaxSpan, "the height");
             // An upper bound, not the exact number: it allows one row too many and one update
             // more. For height 20 that is 4 * 11 / 5 + 1 = 9, against 6 really run. With a
             // problem noted the sum does not matter and 0 is returned.
             return c.problem.empty() ? (long(std::floor(h / 10)) + 2) * 11 / 5 + 1 : 0;
         }}},
        {"leave", {{{}}, [](ScriptRunner&, const Words&, Engine& e) {
            e.fingerLeave();
         }}},
        {"enter", {{{"N", "N"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            e.fingerEnter({r.num(w[1]), r.num(w[2])});
         },
         [](Cost& c, const Words& w) -> long {
             if (w.size() == 3) c.coordinate(w, 1), c.coordinate(w, 2);
             return 0;
         }}},
        {"accel", {{{"N", "N", "N"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            e.accelReading(r.num(w[1]), r.num(w[2]), r.num(w[3]));
         },
         [](Cost& c, const Words& w) -> long {
             for (size_t i = 1; i <= 3; ++i) c.within(w, i, -L::kMaxAccel, L::kMaxAccel, "an acceleration");
             return 0;
         }}},
        {"hold", {{{"N", "N", "N", "N"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            double ax = r.num(w[1]), ay = r.num(w[2]), az = r.num(w[3]);
            GameTime start = e.now(), end = start + GameTime(std::llround(r.num(w[4]) * kUnitsPerSecond));
            // At least one unit, or the time of the next reading would stand still and the loop
            // below would not end.
            GameTime interval = std::max<GameTime>(1, msToUnits(e.accelIntervalMs()));
            GameTime nextR = start + interval;
            // Merges two series of events, display updates and sensor readings, in order of time
            // up to and including `end`. On a tie the update goes first. A reading is thus
            // delivered only while it is due before the next update, so advanceTime does not step
            // over one.
            while (true) {
                GameTime nextU = e.nextUpdateTime();
                if (nextU <= nextR && nextU <= end) {
                    e.advanceUpdate();
                } else if (nextR <= end) {
                    e.advanceTime(nextR);
                    e.accelReading(ax, ay, az);
                    // Asked for again after the reading, because the game may have changed its
                    // sensor interval in response.
                    interval = std::max<GameTime>(1, msToUnits(e.accelIntervalMs()));
                    nextR += interval;
                } else {
                    break;
                }
            }
         },
         [](Cost& c, const Words& w) -> long {
             for (size_t i = 1; i <= 3; ++i) c.within(w, i, -L::kMaxAccel, L::kMaxAccel, "an acceleration");
             // One more than the rounded length, since the number of updates that fall inside
             // depends on where the hold starts between two of them.
             return std::lround(c.within(w, 4, 0, L::kMaxSeconds, "the time in seconds") * 30) + 1;
         }}},
        {"zoom", {{{"W", "N"}, {"W", "N", "N"}, {"N", "N", "N", "N"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            // Five words give a point and two factors. Otherwise the object is named, and a single
            // factor serves for both directions.
            if (w.size() == 5) {
                e.zoom({r.num(w[1]), r.num(w[2])}, r.num(w[3]), r.num(w[4]));
            } else {
                Pt p = r.pointOn(r.resolve(w[1]));
                double fx = r.num(w[2]);
                e.zoom(p, fx, w.size() > 3 ? r.num(w[3]) : fx);
            }
         },
         [](Cost& c, const Words& w) -> long {
             const bool atPoint = w.size() == 5;  // zoom X Y FX FY
             if (atPoint) c.coordinate(w, 1), c.coordinate(w, 2);
             for (size_t i = atPoint ? 3 : 2; i < w.size(); ++i) {
                 double f = c.within(w, i, 0, L::kMaxZoom, "a zoom factor");
                 // The range test admits 0, which is refused here. It also returns 0 for a factor
                 // out of range, so the test for an empty problem keeps the range message from
                 // being replaced by this one.
                 if (c.problem.empty() && f == 0) c.problem = "a zoom factor must be above 0";
             }
             return 0;
         }}},
        {"type", {{{"T"}}, [](ScriptRunner&, const Words& w, Engine& e) {
            e.typeText(w[1]);
         }}},
        {"key", {{{"W"}}, [](ScriptRunner&, const Words& w, Engine& e) {
            e.key(w[1]);
         }}},
        {"activate", {{{}}, [](ScriptRunner&, const Words&, Engine& e) {
            e.activate();
         }}},
        {"deactivate", {{{}}, [](ScriptRunner&, const Words&, Engine& e) {
            e.deactivate();
         }}},
        {"random", {{{"N+"}}, [](ScriptRunner& r, const Words& w, Engine& e) {
            std::vector<double> v;
            for (size_t i = 1; i < w.size(); ++i) {
                double d = r.num(w[i]);
                if (d < 0 || d >= 1) r.unusable("random values must lie in [0, 1)");
                v.push_back(d);
            }
            e.forceRandom(v);
         },
         [](Cost& c, const Words& w) -> long {
             if (w.size() - 1 > L::kMaxRandom) c.problem = "at most " + std::to_string(L::kMaxRandom) + " values";
             // Stops at the first problem, so too many values are reported as such, and otherwise
             // the first bad value is named.
             for (size_t i = 1; i < w.size() && c.problem.empty(); ++i) {
                 double v = std::strtod(w[i].c_str(), nullptr);
                 if (!(v >= 0 && v < 1)) c.problem = "random values must lie in [0, 1), not " + w[i];
             }
             return 0;
         }}},
        {"restart", {{{}}, [](ScriptRunner& r, const Words&, Engine&) {
            // The old game is destroyed before the new one is made, so two do not exist at once.
            // The engine passed to this function dies with it, which is why that parameter is left
            // unnamed. If the new game fails to start, host_ stays empty and the exception ends
            // the script through execLine.
            r.host_.reset();
            r.host_ = r.makeHost_();
         },
         [](Cost& c, const Words&) -> long {
             // Counted over the whole script, as Cost lives for the whole scan; screenshots below
             // work the same way.
             if (++c.restarts > L::kMaxRestarts)
                 c.problem = "a script may restart the game at most " + std::to_string(L::kMaxRestarts) + " times";
             return 0;
         }}},
        {"screenshot", {{{"T"}, {"T", "=marks"}}, [](ScriptRunner& r, const Words& w, Engine&) {
            std::string err;
            // A third word can only be `marks`, by the forms above, so its presence is the flag. A
            // picture that cannot be made fails the script instead of passing in silence.
            if (!r.host_->screenshot(w[1], w.size() > 2, err)) r.fail("screenshot failed: " + err);
         },
         [](Cost& c, const Words&) -> long {
             if (++c.screenshots > L::kMaxScreenshots)
                 c.problem = "a script may take at most " + std::to_string(L::kMaxScreenshots) + " screenshots";
             return 0;
         }}},
        {"print", {{{"W"}}, [](ScriptRunner& r, const Words& w, Engine&) {
            Obj& o = r.resolve(w[1]);
            r.out_ << o.path() << ": visible " << (o.visible ? 1 : 0) << " shown " << (o.shown() ? 1 : 0) << " alpha "
                 << fmt(o.alpha) << " x " << fmt(o.x) << " y " << fmt(o.y) << " rotation " << fmt(o.rotation())
                 << " scale " << fmt(o.scaleX) << "," << fmt(o.scaleY) << " state " << o.state() << "/"
                 << o.stateCount() << (o.playing() ? " playing" : "") << " pressable " << (Engine::reachable(o) ? 1 : 0);
            // Text from the game is escaped and cut, so the report stays on one line.
            if (o.text) r.out_ << " text \"" << printable(o.text->text, 2000) << "\"";
            if (o.tint) r.out_ << " tint " << hex(*o.tint);
            r.out_ << "\n";
         }}},
    };
    return table;
}

// The word must be in the table, which the scan has made sure of; at() would throw otherwise.
void ScriptRunner::exec(const ScriptLine& L) { commands().at(L.words[0]).run(*this, L.words, host_->engine()); }

// The expectations, by the word after "expect": the forms of the words that
// follow it (checked when the script is read; `usage` is the message when
// none fits, empty for "takes N argument(s)") and the check, which fails
// with what it found.
const std::map<std::string, ScriptRunner::Expectation>& ScriptRunner::expectations() {
    using Words = std::vector<std::string>;
    // Words are counted from the start of the line: w[0] is `expect`, w[1] the kind, and its
    // arguments begin at w[2]. The forms, however, describe the arguments alone. The optional last
    // part is a further test at reading time, for words whose shape fits but whose value is not
    // known.
    static const std::map<std::string, Expectation> table = {
        {"screen", {{{"T"}}, "", [](ScriptRunner& r, const Words& w, Engine& e) {
             if (e.screenLabel() != w[2])
                 r.fail("screen is " + (e.screenLabel().empty() ? std::to_string(e.screenNumber()) : e.screenLabel()));
         }}},
        {"state", {{{"T", "I"}}, "expect state NAME K", [](ScriptRunner& r, const Words& w, Engine&) {
             Obj& o = r.resolve(w[2]);
             if (o.state() != r.integer(w[3])) r.fail("state " + std::to_string(o.state()));
         }}},
        {"visible", {{{"T"}}, "", &ScriptRunner::expectShown}},
        {"hidden", {{{"T"}}, "", &ScriptRunner::expectShown}},
        {"pressable", {{{"T"}}, "", &ScriptRunner::expectPressable}},
        {"unpressable", {{{"T"}}, "", &ScriptRunner::expectPressable}},
        {"x", {{{"T", "N"}}, "expect x NAME V", &ScriptRunner::expectNumber}},
        {"y", {{{"T", "N"}}, "expect y NAME V", &ScriptRunner::expectNumber}},
        {"rotation", {{{"T", "N"}}, "expect rotation NAME V", &ScriptRunner::expectNumber}},
        {"alpha", {{{"T", "N"}}, "expect alpha NAME V", &ScriptRunner::expectNumber}},
        {"scale", {{{"T", "N"}}, "expect scale NAME V", &ScriptRunner::expectNumber}},
        {"text", {{{"T", "T"}}, "", [](ScriptRunner& r, const Words& w, Engine&) {
             Obj& o = r.resolve(w[2]);
             if (!o.text) r.fail("no text field");
             if (o.text->text != w[3]) r.fail("text \"" + o.text->text + "\"");
         }}},
        {"colour", {{{"T", "T"}}, "", [](ScriptRunner& r, const Words& w, Engine&) {
             Obj& o = r.resolve(w[2]);
             std::uint32_t want;
             // T accepts any word, so the form of the colour is tested here, before the object's
             // own colour is looked at: a bad script word is reported as such and not as a
             // mismatch.
             if (!parseHex(w[3], want)) r.unusable("colour must be 0xRRGGBB");
             if (!o.text) r.fail("no text field");
             if (o.text->colour != want) r.fail("colour " + hex(o.text->colour));
         }}},
        {"tint", {{{"T", "T"}}, "", [](ScriptRunner& r, const Words& w, Engine&) {
             Obj& o = r.resolve(w[2]);
             if (w[3] == "none") {
                 if (o.tint) r.fail("tint " + hex(*o.tint));
             } else {
                 std::uint32_t want;
                 if (!parseHex(w[3], want)) r.unusable("tint must be 0xRRGGBB or none");
                 // Tested before the value is used, since an object without a tint has nothing to
                 // compare.
                 if (!o.tint) r.fail("tint none");
                 if (*o.tint != want) r.fail("tint " + hex(*o.tint));
             }
         }}},
        {"sound", {{{"T"}}, "", [](ScriptRunner& r, const Words& w, Engine& e) { r.expectSound(w[2], true, e); }}},
        {"no", {{{"=sound", "T"}, {"=mark", "T"}, {"=advert"}}, "expect no takes 'sound NAME', 'mark KIND' or 'advert'",
                [](ScriptRunner& r, const Words& w, Engine& e) {
                    if (w[2] == "sound") r.expectSound(w[3], false, e);
                    else if (w[2] == "mark") r.expectMark(w[3], false, e);
                    else r.expectAdvert(false);
                },
                [](const Words& w) -> std::string {
                    // Only `no mark` has a word to look up. The message differs from that of
                    // `expect mark`, so the user sees the form that was typed.
                    bool badMark = w[2] == "mark" && markKind(w[3]) < 0;
                    return badMark ? "expect no mark takes ripple, padlock or flash" : "";
                }}},
        {"mark", {{{"T"}}, "expect mark takes ripple, padlock or flash",
                  [](ScriptRunner& r, const Words& w, Engine& e) { r.expectMark(w[2], true, e); },
                  [](const Words& w) -> std::string {
                      return markKind(w[2]) < 0 ? "expect mark takes ripple, padlock or flash" : "";
                  }}},
        {"silent", {{{}}, "", [](ScriptRunner& r, const Words&, Engine& e) {
             if (!e.effectLog().empty()) r.fail("started: " + startedSounds(e));
         }}},
        {"stored", {{{"T", "T"}}, "", [](ScriptRunner& r, const Words& w, Engine&) {
             auto v = r.host_->stored(w[2]);
             if (w[3] == "absent") {
                 if (v) r.fail("stored");
                 return;
             }
             if (!v) r.fail("absent");
             // Brings the stored value to text whatever its type, so one comparison and one
             // message serve for all of them.
             std::string got = std::visit([](auto&& x) -> std::string {
                 using T = std::decay_t<decltype(x)>;
                 if constexpr (std::is_same_v<T, std::string>) return x;
                 else if constexpr (std::is_same_v<T, double>) return fmt(x);
                 else return std::to_string(x);
             }, *v);
             // Same text, or two numbers that are close: a stored 0.5 prints as 0.5 and still
             // meets `expect stored k 0.50`. The type is not compared, so stored text 5 also meets
             // 5.
             bool ok = got == w[3] || (isNumber(w[3]) && isNumber(got) && close(r.num(got), r.num(w[3])));
             if (!ok) r.fail("stored " + got);
         }}},
        {"unlocked", {{{"I"}}, "expect unlocked N", [](ScriptRunner& r, const Words& w, Engine&) {
             if (r.host_->unlocked() != r.integer(w[2])) r.fail("unlocked " + std::to_string(r.host_->unlocked()));
         }}},
        {"opened", {{{"T"}}, "", [](ScriptRunner& r, const Words& w, Engine&) {
             std::string got = r.host_->openedLink();
             std::string want = w[2] == "none" ? "" : w[2];
             if (got != want) r.fail("opened " + (got.empty() ? "none" : got));
         }}},
        {"advert", {{{}}, "", [](ScriptRunner& r, const Words&, Engine&) { r.expectAdvert(true); }}},
        {"music-volume", {{{"N"}}, "expect music-volume V", [](ScriptRunner& r, const Words& w, Engine&) {
             if (!close(r.host_->musicVolume(), r.num(w[2]))) r.fail("music-volume " + fmt(r.host_->musicVolume()));
         }}},
        {"fx-volume", {{{"N"}}, "expect fx-volume V", [](ScriptRunner& r, const Words& w, Engine&) {
             if (!close(r.host_->fxVolume(), r.num(w[2]))) r.fail("fx-volume " + fmt(r.host_->fxVolume()));
         }}},
        {"display-rate", {{{"I"}}, "expect display-rate N", [](ScriptRunner& r, const Words& w, Engine& e) {
             if (e.displayRate() != r.integer(w[2])) r.fail("display-rate " + std::to_string(e.displayRate()));
         }}},
        {"focus", {{{"T"}}, "", [](ScriptRunner& r, const Words& w, Engine& e) {
             Obj* f = e.focus();
             if (w[2] == "none") {
                 if (f) r.fail("focus " + f->path());
             } else {
                 Obj& o = r.resolve(w[2]);
                 // Compares the objects themselves, not their names, so another object with the
                 // same name does not pass.
                 if (f != &o) r.fail("focus " + (f ? f->path() : std::string("none")));
             }
         }}},
    };
    return table;
}

void ScriptRunner::expectShown(ScriptRunner& r, const std::vector<std::string>& w, Engine&) {
    Obj& o = r.resolve(w[2]);
    bool shown = o.shown();
    // Serves `visible` and `hidden` alike: the word sets which answer is wanted. For `expect
    // hidden` on a shown object, true differs from false and the line fails with "visible", what
    // was found.
    if (shown != (w[1] == "visible")) r.fail(shown ? "visible" : "hidden");
}

void ScriptRunner::expectPressable(ScriptRunner& r, const std::vector<std::string>& w, Engine&) {
    Obj& o = r.resolve(w[2]);
    // Asks whether presses can reach the object, which is the same test print reports as
    // pressable.
    bool reach = Engine::reachable(o);
    if (reach != (w[1] == "pressable")) r.fail(reach ? "pressable" : "unpressable");
}

void ScriptRunner::expectNumber(ScriptRunner& r, const std::vector<std::string>& w, Engine&) {
    const std::string& k = w[1];
    Obj& o = r.resolve(w[2]);
    // Scale comes last as the remaining case, so a new number word added to the table needs its
    // own branch here. For scale this holds the horizontal factor; the next line compares the
    // vertical one too, and both must be close to the value.
    double v = k == "x" ? o.x : k == "y" ? o.y : k == "rotation" ? o.rotation() : k == "alpha" ? o.alpha : o.scaleX;
    bool ok = close(v, r.num(w[3])) && (k != "scale" || close(o.scaleY, r.num(w[3])));
    if (!ok) r.fail(k + " " + (k == "scale" ? fmt(o.scaleX) + "," + fmt(o.scaleY) : fmt(v)));
}

// Looks through the sounds logged since the last action. `wanted` is false for `expect no sound`.
// When a wanted sound is missing, the message lists what did start, which often shows the right
// name.
void ScriptRunner::expectSound(const std::string& name, bool wanted, Engine& e) {
    bool started = false;
    for (auto& s : e.effectLog()) started |= s == name;
    if (started == wanted) return;
    std::string all = startedSounds(e);
    fail(started ? name + " was started" : "started: " + (all.empty() ? "nothing" : all));
}

void ScriptRunner::expectMark(const std::string& name, bool wanted, Engine& e) {
    bool shown = false;
    // Several marks may show at once; one of the named kind is enough.
    for (const Mark& m : e.feedback().marks()) shown |= int(m.kind) == markKind(name);
    if (shown != wanted) fail(shown ? "a " + name + " shows" : "no " + name + " shows");
}

void ScriptRunner::expectAdvert(bool wanted) {
    bool got = host_->advertRequested();
    if (got != wanted) fail(got ? "an advert was requested" : "no advert was requested");
}

// Checks an expect line without a game and returns the message, or "" if the line is good. `w` is
// the whole line, `expect` included.
std::string ScriptRunner::checkExpectation(const std::vector<std::string>& w) {
    if (w.size() < 2) return "expect needs what to check";
    const std::string& k = w[1];
    auto it = expectations().find(k);
    if (it == expectations().end()) return "unknown expectation '" + k + "'";
    std::vector<std::string> args(w.begin() + 2, w.end());
    for (auto& shape : it->second.forms)
        if (matches(shape, args)) return it->second.check ? it->second.check(w) : "";
    if (!it->second.usage.empty()) return it->second.usage;
    // Built from the first form, so `expect text A` says that text takes 2 argument(s). An entry
    // with several forms needs its own usage text, as this would describe just one of them.
    return "expect " + k + " takes " + std::to_string(it->second.forms.front().size()) + " argument(s)";
}

// Relies on checkExpectation having accepted the line, so that both the kind and its arguments are
// there. Returning normally means the expectation held; a failure leaves by exception and is
// counted in execLine.
void ScriptRunner::expect(const ScriptLine& L) { expectations().at(L.words[1]).run(*this, L.words, host_->engine()); }

}  // namespace lk
