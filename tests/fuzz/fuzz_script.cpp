// Feeds arbitrary bytes to the script reader as if they were a script file.
// Reading must never crash; a rejected script names a line that exists, and
// every line that was accepted splits into the same words again and starts
// with a command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    int errorLine = 0;
    auto lines = lk::parseScript(text, error, errorLine);
    if (!lines) {
        if (errorLine < 1 || error.empty()) std::abort();
        size_t count = 1;
        for (char c : text) count += c == '\n';
        if (size_t(errorLine) > count) std::abort();
    } else {
        int last = 0;
        for (const lk::ScriptLine& L : *lines) {
            if (L.words.empty() || L.words[0].empty() || L.number <= last) std::abort();
            last = L.number;
            std::vector<std::string> again;
            if (!lk::splitWords(L.text, again) || again != L.words) std::abort();
        }
    }
    (void)lk::scriptArgs(text);
    std::vector<std::string> words;
    (void)lk::splitWords(text, words);
    return 0;
}
