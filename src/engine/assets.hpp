// Where the game's files come from: artwork, sound definitions and fonts are
// all read whole, by a path relative to the asset root ("rooms/CH1.svg"),
// through one of these. The platform provides it (a folder on the desktop,
// the application package on a phone); the engine only reads bytes.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace lk {

// A file that could not be read: always names it.
class AssetError : public std::runtime_error {
public:
    AssetError(const std::string& file, const std::string& what)
        : std::runtime_error(file + ": " + what), file(file), problem(what) {}
    std::string file;
    std::string problem;  // what is wrong with it
};

class Assets {
public:
    virtual ~Assets() = default;
    // The whole file at `rel` ('/'-separated, relative to the asset root).
    // Throws AssetError naming the file when it is missing or unreadable.
    virtual std::string read(const std::string& rel) const = 0;
    virtual bool exists(const std::string& rel) const = 0;
    // How messages name the file: its path on disk where it has one.
    virtual std::string where(const std::string& rel) const = 0;
    // The file as a path on this machine's file system, when it is one (for
    // libraries that only open files by name); nullopt inside a package.
    virtual std::optional<std::string> localPath(const std::string& rel) const = 0;
};

}  // namespace lk
