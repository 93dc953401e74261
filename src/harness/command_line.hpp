// The latchkey executable's command line: which run it is (desktop, script,
// random play, screenshot) and the settings of the game, every value checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lk {

struct CommandLine {
    std::string script, screenshot, dataDir, arch, record, assetDir;
    std::uint64_t randomSeed = 1;
    bool trace = false, argsFromScript = false, monkey = false, dataDirGiven = false, help = false,
         version = false;
    bool seedGiven = false;
    double monkeySeconds = 0;
    int monkeyStage = 0;
    bool ok = true;
    std::string error;
};

// Reads `args` into `out`; on a bad value or combination clears `out.ok`
// and sets `out.error`. `fromScript`: the flags of a script's "# args:" line,
// which may set how the game runs but not what the run is.
void parseCommandLine(const std::vector<std::string>& args, CommandLine& out, bool fromScript = false);

void printUsage();

}  // namespace lk
