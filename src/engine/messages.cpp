#include "engine/messages.hpp"

#include <cstdio>
#include <mutex>
#include <vector>

namespace lk {

namespace {

// The sound and the record are opened beside the opening window: a line may
// come from either thread.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& said() {
    static std::vector<std::string> lines;
    return lines;
}

void write(const std::string& line) {
    std::fprintf(stderr, "latchkey: %s\n", line.c_str());
    std::fflush(stderr);
    said().push_back(line);
}

}  // namespace

void say(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock());
    write(line);
}

void sayOnce(const std::string& line, const std::string& fact) {
    std::lock_guard<std::mutex> hold(lock());
    for (const std::string& s : said())
        if (!fact.empty() && s.find(fact) != std::string::npos) return;
    write(line);
}

void forgetSaid() {
    std::lock_guard<std::mutex> hold(lock());
    said().clear();
}

}  // namespace lk
