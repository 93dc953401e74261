#include "platform/common/ink_cache.hpp"

#include "engine/regular_file.hpp"

namespace lk {

DiskInkStore::DiskInkStore(std::string dir) : dir_(std::move(dir)) {}

std::string DiskInkStore::path(const std::string& key) const {
    return dir_ + "/" + LK_VERSION + "-" + key + ".ink";
}

std::optional<std::string> DiskInkStore::load(const std::string& key) {
    if (dir_.empty()) return std::nullopt;
    FileContents c = readRegularFile(path(key), kMaxBytes);
    if (c.kind != FileContents::Read) return std::nullopt;
    return std::move(c.bytes);
}

void DiskInkStore::save(const std::string& key, const std::string& bytes) {
    // A cache: a write that fails loses nothing but time at the next start.
    if (!dir_.empty()) writeFileWhole(path(key), {bytes});
}

}  // namespace lk
