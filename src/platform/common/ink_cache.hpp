// Where the pieces of the first screens draw, kept in the user's cache
// folder between runs (next to the raster cache), so a start need not
// measure them again.
#pragma once

#include <string>

#include "engine/art.hpp"

namespace lk {

class DiskInkStore : public InkStore {
public:
    // Entries are files `<dir>/<version>-<key>.ink`; an empty `dir` keeps nothing.
    explicit DiskInkStore(std::string dir);
    std::optional<std::string> load(const std::string& key) override;
    // Written whole or not at all (a temporary file renamed into place).
    void save(const std::string& key, const std::string& bytes) override;

    // The largest entry read back.
    static constexpr std::size_t kMaxBytes = 4 << 20;

private:
    std::string path(const std::string& key) const;
    std::string dir_;
};

}  // namespace lk
