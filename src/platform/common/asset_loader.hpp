// The asset loader: reads the game's files with SDL's I/O, so the same code
// reads a folder on the desktop and the assets of an Android package.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/assets.hpp"

namespace lk {

class AssetFolder : public Assets {
public:
    // The largest file read, in bytes.
    static constexpr std::size_t kMaxAssetBytes = 32 * 1024 * 1024;
    // `root` is a folder; empty means SDL's own root for relative paths (the
    // application package on Android).
    explicit AssetFolder(std::string root) : root_(std::move(root)) {}
    // Files under baked/ are read from `bakedRoot` instead (the build
    // folder's baked art, for a program run from its build folder).
    AssetFolder(std::string root, std::string bakedRoot) : root_(std::move(root)), baked_(std::move(bakedRoot)) {}
    std::string read(const std::string& rel) const override;
    bool exists(const std::string& rel) const override;
    std::string where(const std::string& rel) const override;
    std::optional<std::string> localPath(const std::string& rel) const override;
    const std::string& root() const { return root_; }

private:
    std::string path(const std::string& rel) const;
    std::string root_, baked_;
};

// The folder `root`; the source tree's assets also see the baked art of the
// build folder this program was built in.
std::shared_ptr<const Assets> assetFolder(const std::string& root);

// Where the game's assets are, tried in this order: `given` (the --assets
// flag), the LATCHKEY_ASSETS environment variable, the data folder of an
// installed program next to its binary (bin/../share/latchkey), and the
// source tree of a program run from its build folder. A given folder is used
// as it stands; the others only when they hold the game's files. Throws
// AssetError listing the places tried when none does.
std::string findAssetRoot(const std::string& given);

// The assets at findAssetRoot(given).
std::shared_ptr<const Assets> gameAssets(const std::string& given = {});

}  // namespace lk
