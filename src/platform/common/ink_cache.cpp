#include "platform/common/ink_cache.hpp"

#include <cstdio>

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
    if (dir_.empty()) return;
    const std::string file = path(key), tmp = file + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return;  // a cache: nothing lost but time at the next start
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), file.c_str()) != 0) std::remove(tmp.c_str());
}

}  // namespace lk
