// Runs arbitrary bytes as a script against the whole game, headless, as
// `latchkey --script` does, with a small budget of display updates. The run
// must end (never hang), never crash, report in the runner's own form, and
// never play more updates than the script was allowed when it was read; a
// script that runs nothing never passes, and its "# args:" line cannot
// change what the run is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "harness/script.hpp"
#include "harness/command_line.hpp"
#include "platform/common/file_store.hpp"
#include "harness/headless_game.hpp"
#include "platform/common/asset_loader.hpp"

namespace fs = std::filesystem;

namespace {

constexpr long kUpdates = 600;  // 20 s of game time per input

// The record lives in memory for the whole fuzzing run: every restart sees
// what the previous game flushed, and nothing touches the disk.
class MemoryStore : public lk::Store {
public:
    explicit MemoryStore(std::map<std::string, lk::Record>& records) : records_(records) {}
    lk::Record open(const std::string& n) override { return records_[n]; }
    void flush(const std::string& n, const lk::Record& r) override { records_[n] = r; }
    std::optional<lk::Record> peek(const std::string& n) const override {
        auto it = records_.find(n);
        if (it == records_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, lk::Record>& records_;
};

std::uint64_t updatesPlayed = 0;

// Counts what each game played when it ends (at a restart or at the end).
struct CountedGame : lk::HeadlessGame {
    using HeadlessGame::HeadlessGame;
    ~CountedGame() override { updatesPlayed += engine().updates(); }
    // A screenshot renders a whole frame; fuzzing has better use for the time.
    bool screenshot(const std::string&, bool, std::string&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return -1;  // long inputs only slow the search
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The "# args:" line as `--args-from-script` reads it: it may set the
    // game's seed and architecture, never what the run is.
    lk::CommandLine args;
    args.script = "fuzz.lks";
    lk::parseCommandLine(lk::scriptArgs(text), args, /*fromScript=*/true);
    if (args.ok) {
        if (args.help || args.monkey || args.monkeyStage || args.argsFromScript || args.script != "fuzz.lks" ||
            !args.screenshot.empty())
            std::abort();
    } else if (args.error.empty()) {
        std::abort();
    }
    std::map<std::string, lk::Record> records;
    updatesPlayed = 0;
    std::ostringstream out;
    lk::ScriptRunner runner(
        [&]() -> std::unique_ptr<lk::ScriptHost> {
            lk::GameSettings s;
            s.assets = lk::assetFolder(LK_ASSET_DIR);
            if (args.ok) {
                s.randomSeed = args.randomSeed;
                if (!args.arch.empty()) s.arch = args.arch;
            }
            return std::make_unique<CountedGame>(s, std::make_unique<MemoryStore>(records));
        },
        out);
    runner.limitUpdates(kUpdates);
    int status = runner.runText("fuzz.lks", text);
    if (status < 0 || status > 2) std::abort();
    if (updatesPlayed > std::uint64_t(kUpdates)) std::abort();
    // The closing line is always the count.
    const std::string o = out.str();
    if (o.size() < 2 || o.back() != '\n') std::abort();
    const std::string last = o.substr(o.rfind('\n', o.size() - 2) + 1);
    if (last.find(" passed, ") == std::string::npos || last.find(" failed\n") == std::string::npos) std::abort();
    // Nothing the script holds reaches the terminal unescaped.
    for (unsigned char c : o)
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) std::abort();
    // A script that runs no command cannot pass.
    std::string error;
    int errorLine = 0;
    auto lines = lk::parseScript(text, error, errorLine);
    if (lines && lines->empty() && status != 2) std::abort();
    return 0;
}
