// The latchkey executable's command line: every bad value or combination is
// refused with a message and exit status 2, before anything runs; the script
// and data folder given are checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness/command_line.hpp"
#include "platform/common/file_store.hpp"
#include "platform/common/temp_dir.hpp"
#include "platform/sdl/window_settings.hpp"

namespace fs = std::filesystem;

namespace {

// The status stays -1 if the fork or the wait fails or a signal ends the program, so a crash can't
// pass for an expected exit status.
struct Result {
    int status = -1;
    std::string out, err;
};

// A file that can't be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CommandLine : public ::testing::Test {
protected:
    // Runs latchkey with `args`, its output captured in files.
    // `env`: variables set for it (a null value unsets one).
    using Env = std::vector<std::pair<const char*, const char*>>;
    Result latchkey(const std::vector<std::string>& args, const Env& env = {}) {
        const fs::path out = dir / "stdout", err = dir / "stderr";
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(127);
            // A cross build runs the program through its emulator.
            std::vector<std::string> copy;
            std::istringstream emulator(LK_EMULATOR);
            for (std::string w; emulator >> w;) copy.push_back(w);
            copy.push_back(LK_LATCHKEY_BIN);
            copy.insert(copy.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : copy) argv.push_back(a.data());
            std::string bin = copy.front();
            argv.push_back(nullptr);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            for (auto [name, value] : env) {
                if (value) ::setenv(name, value, 1);
                else ::unsetenv(name);
            }
            ::execv(bin.c_str(), argv.data());
            ::_exit(127);
        }
        Result r;
        int st = 0;
        if (pid > 0 && ::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    std::string script(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    lk::TempDir tmp{"lk-cli-"};
    const fs::path& dir = tmp.path();
};

TEST_F(CommandLine, BadValuesAndCombinationsExitWithTwo) {
    // A script that passes by itself, as the last check of this test confirms, so the combinations
    // below are refused for being combined and not for a bad script.
    const std::string ok = script("ok.lks", "tick\nexpect screen menuScreen\n");
    struct Case {
        std::vector<std::string> args;
        // Part of the expected message, searched for anywhere in the error output.
        const char* says;
    };
    // The seed's upper limit is 2^64 - 1, and the case ending in 616 is one past it. Numbers must
    // be taken whole: 1.9 may not be cut down to stage 1. Values are judged before combinations:
    // --stage 1e10 without --monkey reports the bad value, while --stage 3 reports the missing
    // option. Since nan compares false with both limits, a plain test for too low or too high
    // would let it through.
    const std::vector<Case> cases = {
        {{"--seed", "-1"}, "--seed needs a whole number from 0 to 18446744073709551615, got '-1'"},
        {{"--seed", "1e30"}, "--seed needs a whole number"},
        {{"--seed", "1.5"}, "--seed needs a whole number"},
        {{"--seed", "18446744073709551616"}, "--seed needs a whole number"},
        {{"--seed", " 7"}, "--seed needs a whole number"},
        {{"--seed"}, "--seed needs a value"},
        {{"--stage", "1e10"}, "--stage needs a stage from 1 to 71, got '1e10'"},
        {{"--monkey", "1", "--stage", "1.9"}, "--stage needs a stage from 1 to 71, got '1.9'"},
        {{"--monkey", "1", "--stage", "0"}, "--stage needs a stage from 1 to 71"},
        {{"--monkey", "1", "--stage", "72"}, "--stage needs a stage from 1 to 71"},
        {{"--monkey", "-1"}, "--monkey needs a number of seconds from 0 to 1e9, got '-1'"},
        {{"--monkey", "nan"}, "--monkey needs a number of seconds"},
        {{"--monkey", "1e10"}, "--monkey needs a number of seconds"},
        {{"--stage", "3"}, "--stage needs --monkey"},
        {{"--data-dir", ""}, "--data-dir needs a folder, not an empty name"},
        {{"--script", ok, "--monkey", "1"}, "cannot be combined"},
        {{"--script", ok, "--screenshot", "x.png"}, "cannot be combined"},
        {{"--args-from-script"}, "--args-from-script needs --script"},
        {{"--record", ""}, "--record needs a file name"},
        {{"--record", "r.lks", "--script", ok}, "--record records play on the desktop"},
        {{"--monkey", "1", "--data-dir", "d"}, "--monkey plays on a fresh data folder of its own"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (auto& a : c.args) line += " " + a;
        Result r = latchkey(c.args);
        EXPECT_EQ(r.status, 2) << line << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
    }
    // The largest seed is a seed.
    EXPECT_EQ(latchkey({"--seed", "18446744073709551615", "--script", ok}).status, 0);
}

TEST_F(CommandLine, AScriptMustBeAFileThatRunsAndCannotChangeTheRun) {
    fs::create_directories(dir / "folder");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The script() calls run while this list is built, so every file is written before the first
    // run and each needs a name of its own. A bad value on the args line gets the same message as
    // on the command line.
    const std::vector<Case> cases = {
        {{"--script", (dir / "folder").string()}, "cannot read the script: it is a folder, not a file"},
        {{"--script", "/dev/null"}, "cannot read the script: it is a device or socket, not a file"},
        {{"--script", script("empty.lks", "# nothing to do\n")}, "the script runs no command"},
        {{"--script", script("help.lks", "# args: --help\ntick\n"), "--args-from-script"},
         "'--help' cannot be given on the '# args:' line"},
        {{"--script", script("swap.lks", "# args: --script /dev/null\ntick\n"), "--args-from-script"},
         "'--script' cannot be given on the '# args:' line"},
        {{"--script", script("monkey.lks", "# args: --monkey 5\ntick\n"), "--args-from-script"},
         "'--monkey' cannot be given on the '# args:' line"},
        {{"--script", script("record.lks", "# args: --record again.lks\ntick\n"), "--args-from-script"},
         "'--record' cannot be given on the '# args:' line"},
        {{"--script", script("seed.lks", "# args: --seed 1e30\ntick\n"), "--args-from-script"},
         "--seed needs a whole number"},
    };
    for (const Case& c : cases) {
        Result r = latchkey(c.args);
        // Each case begins with --script, so the second argument is the path that identifies it.
        EXPECT_EQ(r.status, 2) << c.args[1] << "\n" << r.out;
        // Errors about the script are looked for on standard output, beside the summary, unlike
        // the option errors of the previous test.
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // Both counts at zero show that the run was refused before any command was checked.
        EXPECT_NE(r.out.find("0 passed, 0 failed"), std::string::npos) << r.out;
    }
}

TEST_F(CommandLine, AFolderThatCannotHoldTheRecordStillLetsTheGamePlay) {
    // The data folder's name is taken by a file, or its record is a FIFO:
    // one warning says progress is not saved (or the FIFO was put aside),
    // and the game plays.
    std::ofstream(dir / "file") << "x";
    fs::create_directories(dir / "fifo");
    ASSERT_EQ(::mkfifo((dir / "fifo" / "myData.json").c_str(), 0644), 0);
    const std::string play = script("play.lks", "tick\ngoto lefkalv2\nexpect screen lefkalv2\n");
    struct Case {
        fs::path data;
        const char* says;
    };
    const Case cases[] = {
        {dir / "file", "latchkey: progress not saved: cannot create the data folder"},
        {dir / "file" / "below", "latchkey: progress not saved: cannot create the data folder"},
        {dir / "fifo", "is damaged (is a pipe (FIFO), not a file)"},
    };
    for (const Case& c : cases) {
        Result r = latchkey({"--data-dir", c.data.string(), "--script", play});
        EXPECT_EQ(r.status, 0) << c.data << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // said once, not at every save
    }
}

// A second copy of the game on the same record is told so in one line,
// beginning as every message does; the save that start-up then tries fails
// for the same reason and says nothing more.
TEST_F(CommandLine, ASecondCopyIsToldOnceThatItsProgressIsNotSaved) {
    lk::FileStore first(dir / "data");
    first.open("myData");  // holds the record, as a running copy does
    Result r = latchkey({"--data-dir", (dir / "data").string(), "--script", script("two.lks", "tick\ngoto lefkalv2\n")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("latchkey: another copy of the game is using ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// An object a script names that is not there: the message names the screen,
// or says there is none yet (the menu comes at the first tick).
TEST_F(CommandLine, AnUnknownObjectIsLookedForOnTheScreenNamedOrOnNone) {
    const std::pair<const char*, const char*> cases[] = {
        {"press titlePanel.playBut\n", "unknown object 'titlePanel.playBut': no screen is shown yet (the menu comes "
                                        "at the first 'tick')"},
        {"tick\npress nosuch\n", "unknown object 'nosuch' on screen menuScreen"},
    };
    for (auto [text, says] : cases) {
        Result r = latchkey({"--script", script("early.lks", text)});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
    }
}

// The desktop game with no display to show it: SDL falls back to a driver
// that draws nowhere, and the game says so and ends, before it takes the
// progress record, rather than play on unseen. Asked for by name, that
// driver plays (as every test here does).
TEST_F(CommandLine, WithNoDisplayTheDesktopGameSaysSoAndEndsWithOne) {
    const std::string data = (dir / "data").string();
    struct Case {
        const char* what;
        Env env;
        const char* says;
    };
    const Case cases[] = {
        {"no display named", {{"SDL_VIDEODRIVER", nullptr}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}},
         "latchkey: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"a display nobody serves",
         {{"SDL_VIDEODRIVER", nullptr}, {"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", "lk-none"}},
         "latchkey: cannot open a window: no display (no display server answers at DISPLAY=:97 or "
         "WAYLAND_DISPLAY=lk-none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env = c.env;
        env.push_back({"XDG_RUNTIME_DIR", dir.c_str()});
        Result r = latchkey({"--data-dir", data}, env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "data")) << "the record was opened";
    }
    Result asked = latchkey({"--data-dir", data}, {{"LATCHKEY_QUIT_AFTER_FRAMES", "3"}, {"DISPLAY", nullptr},
                                                   {"XDG_CONFIG_HOME", dir.c_str()}, {"XDG_CACHE_HOME", dir.c_str()}});
    EXPECT_EQ(asked.status, 0) << asked.err;
}

// The window's settings file: damaged in any way, it is ignored with one
// line naming it, and the game plays; the run then writes a good one.
TEST_F(CommandLine, ADamagedWindowSettingsFileIsSaidOnceAndReplaced) {
    const fs::path file = dir / "latchkey" / "window.json";
    const char* damaged[] = {"", "{\"x\": 1", "[1, 2]", "{\"x\":0,\"y\":0,\"width\":10,\"height\":300,\"fullscreen\":false}",
                             "{\"x\":0,\"y\":0,\"width\":900,\"height\":300,\"fullscreen\":\"no\"}"};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        Result r = latchkey({"--data-dir", (dir / "data").string()},
                            {{"LATCHKEY_QUIT_AFTER_FRAMES", "3"}, {"XDG_CONFIG_HOME", dir.c_str()}, {"XDG_CACHE_HOME", dir.c_str()}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("latchkey: window settings " + file.string() + " ignored ("), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        std::string why;
        EXPECT_TRUE(lk::WindowSettings::decode(slurp(file), why)) << why << "\n" << slurp(file);
    }
}

// "--option=value" reads as "--option value", the value taken whole after
// the first "="; an option without a value refuses one.
TEST(CommandLineWords, AValueMayFollowItsOptionAfterAnEqualsSign) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {{"--script=a=b.lks", "--seed=7"}, ""},
        {{"--monkey=2", "--stage=3"}, ""},
        {{"--record=", "x"}, "--record needs a file name"},
        {{"--seed="}, "--seed needs a whole number from 0 to 18446744073709551615, got ''"},
        {{"--trace=1"}, "'--trace' takes no value, got '--trace=1'"},
        {{"--help=me"}, "'--help' takes no value, got '--help=me'"},
        {{"--nosuch=1"}, "'--nosuch' takes no value, got '--nosuch=1'"},
        {{"-h=1"}, "unknown option '-h=1'"},
    };
    for (const Case& c : cases) {
        lk::CommandLine out;
        lk::parseCommandLine(c.args, out);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(out.ok ? "" : out.error, c.error);
    }
    lk::CommandLine out;
    lk::parseCommandLine({"--script=a=b.lks", "--seed=7", "--data-dir=d"}, out);
    EXPECT_EQ(out.script, "a=b.lks");
    EXPECT_EQ(out.randomSeed, 7u);
    EXPECT_EQ(out.dataDir, "d");
}

}  // namespace
