/*
 * Turns the words of a command line into a CommandLine in two passes: the first splits each
 * --option=value into two words, the second walks the words and stores or refuses each option. The
 * first error stops the walk and keeps its message. Which options may go together is judged at the
 * end, since they can come in any order. The same parser reads a script's "# args:" line, where
 * the options that choose the run are refused.
 */
#include "harness/command_line.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lk {

namespace {

// The help text spells out 71 by itself, so a new count has to be written in both places.
constexpr int kStages = 71;
constexpr double kMaxMonkeySeconds = 1e9;

// A whole number written in decimal digits only (no sign, point or exponent),
// from 0 to `max`.
bool wholeNumber(const std::string& v, std::uint64_t max, std::uint64_t& out) {
    // UINT64_MAX has 20 digits, so a longer text is refused even when zeros pad it, while "007"
    // passes as 7.
    if (v.empty() || v.size() > 20) return false;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        std::uint64_t d = std::uint64_t(c - '0');
        // Asks whether n * 10 + d would pass max before computing it, since the sum itself could
        // wrap. With max 71, "72" reaches n = 7 and d = 2, and (71 - 2) / 10 is 6, so it is
        // refused; "71" gives (71 - 1) / 10 = 7 and passes. The subtraction needs a max of at
        // least 9, which both callers give.
        if (n > (max - d) / 10) return false;
        n = n * 10 + d;
    }
    out = n;
    return true;
}

}  // namespace

void printUsage() {
    std::puts(
        "latchkey: a room-escape puzzle game, 71 rooms each with a puzzle that opens its door.\n"
        "\n"
        "usage: latchkey [options]      (an option's value may also follow it as --option=value)\n"
        "  (no options)              play on the desktop\n"
        "  --script FILE             play FILE headless and report expectations\n"
        "  --monkey SECONDS          random play headless for SECONDS of game time\n"
        "  --stage K                 with --monkey: play stage K (1 to 71) only\n"
        "  --screenshot FILE         write the first menu frame as PNG and quit\n"
        "  --record FILE             play on the desktop and write the session as a script\n"
        "  --data-dir DIR            where the progress record lives\n"
        "  --seed N                  seed of the game's random source (0 to 18446744073709551615)\n"
        "  --arch NAME               CPU architecture the game sees (\"ARM\" or other)\n"
        "  --assets DIR              where the artwork, sounds and fonts are (default:\n"
        "                            $LATCHKEY_ASSETS, else the installed ../share/latchkey)\n"
        "  --trace                   log every handler attach, detach and dispatch\n"
        "  --args-from-script        also read flags from the script's first line \"# args: ...\"\n"
        "  -h, --help                print this and quit\n"
        "  --version                 print the version and quit\n"
        "\n"
        "keys:\n"
        "  mouse                     the finger: press, drag, let go\n"
        "  wheel, Ctrl + drag        pinch (zoom)\n"
        "  arrow keys                tilt the device; Page Up lays it flat on the table,\n"
        "                            Page Down turns it face down; Space shakes it\n"
        "  M                         sound on or off (the options' music and effects switches)\n"
        "  F11, Alt+Enter            full screen or back to a window\n"
        "  Escape                    the phone's back key; it acts only in ARM builds\n"
        "game controller:\n"
        "  left stick, d-pad         move the pointer;  A  press;  B  back key;  Start  options\n"
        "  right stick               tilt (when the controller has no motion sensor)\n"
        "  X  shake;  Y (held)  face down;  Back  lay flat;  shoulder buttons  zoom in and out\n"
        "\n"
        "environment:\n"
        "  LATCHKEY_ASSETS           where the assets are, when --assets is not given\n"
        "  XDG_CONFIG_HOME           the window's size and place: $XDG_CONFIG_HOME/latchkey/window.json\n"
        "for testers and measurements:\n"
        "  LATCHKEY_WINDOW_SIZE=WxH        open the window at this size (not kept)\n"
        "  LATCHKEY_QUIT_AFTER_FRAMES=N    quit after N display updates\n"
        "  LATCHKEY_SCREENSHOT=FILE.png    write the window's last frame (quits after 30 updates\n"
        "                                  unless LATCHKEY_QUIT_AFTER_FRAMES says otherwise)\n"
        "\n"
        "Report problems to " LK_REPORT_TO ", with a session recorded by --record FILE if you can.");
}

void parseCommandLine(const std::vector<std::string>& given, CommandLine& out, bool fromScript) {
    auto bad = [&](std::string why) {
        if (out.ok) out.error = std::move(why);
        out.ok = false;
    };
    // "--option=value" is "--option value"; an option that takes no value
    // refuses one.
    static const char* kTakeValues[] = {"--script", "--screenshot", "--record", "--data-dir", "--arch",
                                        "--assets",  "--seed",       "--monkey", "--stage"};
    std::vector<std::string> a;
    for (const std::string& f : given) {
        const size_t eq = f.find('=');
        // Splits at the first '=', so --record=a=b gives the file name a=b. Words that do not
        // start with two dashes, such as a file name with '=' in it, pass through whole.
        if (f.rfind("--", 0) != 0 || eq == std::string::npos) {
            a.push_back(f);
            continue;
        }
        const std::string flag = f.substr(0, eq);
        bool takes = false;
        for (const char* t : kTakeValues) takes |= flag == t;
        if (!takes) {
            bad("'" + flag + "' takes no value, got '" + f + "'");
            return;
        }
        a.push_back(flag);
        // An empty text after the '=' is pushed too, so --seed= reaches the --seed check as an
        // empty value instead of taking the next word.
        a.push_back(f.substr(eq + 1));
    }
    for (size_t i = 0; i < a.size() && out.ok; ++i) {
        // Steps i onto the value, so the loop goes on behind it. At the end of the line it reports
        // the error and returns an empty text, which is why callers that judge the value test
        // out.ok first.
        auto value = [&](const char* flag) -> std::string {
            if (i + 1 >= a.size()) {
                bad(std::string(flag) + " needs a value");
                return {};
            }
            return a[++i];
        };
        const std::string& f = a[i];
        static const char* kModeFlags[] = {"--script", "--screenshot", "--monkey", "--stage", "--args-from-script",
                                           "--record", "--help", "-h", "--version"};
        // Works on the split words, so --script=x is caught as well as --script x. What stays
        // allowed is --data-dir, --arch, --assets, --seed and --trace.
        if (fromScript) {
            for (const char* m : kModeFlags)
                if (f == m) bad("'" + f + "' cannot be given on the '# args:' line");
            if (!out.ok) return;
        }
        if (f == "--script") out.script = value("--script");
        else if (f == "--screenshot") out.screenshot = value("--screenshot");
        else if (f == "--record") {
            out.record = value("--record");
            // An empty name would count as no --record at all in the check of combinations below.
            if (out.ok && out.record.empty()) bad("--record needs a file name");
        }
        else if (f == "--data-dir") {
            out.dataDir = value("--data-dir");
            out.dataDirGiven = true;
            if (out.ok && out.dataDir.empty()) bad("--data-dir needs a folder, not an empty name");
        } else if (f == "--arch") out.arch = value("--arch");
        else if (f == "--assets") out.assetDir = value("--assets");
        else if (f == "--seed") {
            std::string v = value("--seed");
            if (out.ok && !wholeNumber(v, UINT64_MAX, out.randomSeed))
                bad("--seed needs a whole number from 0 to 18446744073709551615, got '" + v + "'");
            // randomSeed is 1 by default, so this flag is what tells --seed 1 from no --seed.
            out.seedGiven = true;
        } else if (f == "--monkey") {
            std::string v = value("--monkey");
            char* end = nullptr;
            double d = std::strtod(v.c_str(), &end);
            // strtod also reads forms such as 1e3 and stops at the first character it cannot use,
            // so text left at end means a bad number. The range is a negated test because NaN
            // fails every comparison and would slip past "d < 0 || d > max". Empty text needs its
            // own test, as end then already points at the closing zero.
            if (out.ok && (v.empty() || *end || !(d >= 0 && d <= kMaxMonkeySeconds)))
                bad("--monkey needs a number of seconds from 0 to 1e9, got '" + v + "'");
            out.monkey = true;
            out.monkeySeconds = d;
        } else if (f == "--stage") {
            std::string v = value("--stage");
            std::uint64_t k = 0;
            if (out.ok && (!wholeNumber(v, kStages, k) || k < 1))
                bad("--stage needs a stage from 1 to " + std::to_string(kStages) + ", got '" + v + "'");
            out.monkeyStage = int(k);
        } else if (f == "--trace") out.trace = true;
        else if (f == "--args-from-script") out.argsFromScript = true;
        else if (f == "--help" || f == "-h") {
            // Stops reading here, so later words and the rules on combinations are not looked at.
            out.help = true;
            return;
        } else if (f == "--version") {
            out.version = true;
            return;
        } else {
            bad("unknown option '" + f + "'");
        }
    }
    if (!out.ok || fromScript) return;
    // One run at a time, and each flag only with the run it belongs to.
    int modes = !out.script.empty() + !out.screenshot.empty() + out.monkey;
    if (modes > 1) bad("--script, --screenshot and --monkey cannot be combined");
    else if (modes && !out.record.empty()) bad("--record records play on the desktop; it cannot go with --script, --screenshot or --monkey");
    else if (out.monkeyStage && !out.monkey) bad("--stage needs --monkey");
    else if (out.argsFromScript && out.script.empty()) bad("--args-from-script needs --script");
    else if (out.monkey && out.dataDirGiven) bad("--monkey plays on a fresh data folder of its own; drop --data-dir");
}

}  // namespace lk
