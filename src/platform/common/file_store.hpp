// The progress record on disk. Each record NAME lives in DIR/NAME.json as one
// JSON object of integer, number or string values. A save writes a temporary
// file, syncs it and renames it over the old one, so a crash or power cut at
// any moment leaves either the old or the new record whole. A damaged file is
// never overwritten silently: it opens as an empty record and is kept aside
// as DIR/NAME.bad for a human to look at.
#pragma once

#include "engine/platform.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lk {

class FileStore : public Store {
public:
    // Largest record file we accept, in bytes; larger files count as damaged
    // and larger records are refused by flush().
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;
    static constexpr std::size_t kMaxNameLength = 64;

    // `dir` is created if missing (a failure is reported through `warn` and
    // tried again on the next flush). `warn` receives one line per problem
    // found on storage; it may be empty.
    explicit FileStore(std::filesystem::path dir,
                       std::function<void(const std::string&)> warn = {});

    // All three throw std::invalid_argument for a name that is not 1..64
    // characters of [A-Za-z0-9_-].
    Record open(const std::string& name) override;
    // Also throws std::invalid_argument, before touching storage, for a record
    // that could not be read back as written (a value that is not finite, a
    // string that is not UTF-8, an encoding over kMaxFileBytes), and
    // std::system_error when the disk refuses the write; in both cases the
    // record on storage is left as it was.
    void flush(const std::string& name, const Record& rec) override;
    // Reads without side effects: nullopt when there is no file or it is
    // unreadable or damaged.
    std::optional<Record> peek(const std::string& name) const override;

    const std::filesystem::path& dir() const { return dir_; }

    // Called inside flush() after the temporary file is written and synced and
    // before it is renamed over the record. For tests that simulate a crash.
    std::function<void()> beforeRename;

private:
    std::filesystem::path pathFor(const std::string& name, const char* ext) const;
    void warn(const std::string& line) const;

    std::filesystem::path dir_;
    std::function<void(const std::string&)> warn_;
};

// Where the game keeps its records on this device: $XDG_DATA_HOME/latchkey/
// on Linux (SDL's folder for the application). Records an earlier build
// left in latchkey/latchkey/ below it are moved up the first time.
std::filesystem::path defaultDataDir();

}  // namespace lk
