// A fresh, empty folder under the system's temporary folder, removed with
// all it holds when this goes: a progress record for one headless run, a
// test's or a benchmark's scratch files.
#pragma once

#include <filesystem>
#include <string>

namespace lk {

class TempDir {
public:
    // The folder's name starts with `prefix`; throws std::runtime_error when
    // it cannot be made.
    explicit TempDir(const std::string& prefix = "latchkey-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace lk
