#include "platform/common/asset_loader.hpp"

#include <SDL.h>

#include "engine/regular_file.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#ifndef LK_DATA_FROM_BIN
#define LK_DATA_FROM_BIN "../share/latchkey"
#endif

namespace lk {

namespace fs = std::filesystem;

namespace {

// A file every complete set of assets has.
constexpr const char* kMarker = "sounds/effects.json";

bool holdsGame(const std::string& dir) {
    std::error_code ec;
    return !dir.empty() && fs::is_regular_file(fs::path(dir) / kMarker, ec);
}

// The folder the running binary is in, with a trailing separator.
std::string baseDir() {
    char* b = SDL_GetBasePath();
    if (!b) return {};
    std::string dir = b;
    SDL_free(b);
    return dir;
}

// Is `inner` the folder `outer` or inside it?
bool within(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(inner, ec), b = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    auto r = a.lexically_relative(b);
    return !r.empty() && *r.begin() != "..";
}

// A program run from the folder it was built in reads the source tree's
// assets and the build's baked art. The build says where they are in a file
// of its own beside the program (or one folder up, for the tests and
// benchmarks), so the program itself holds no path of the machine it was
// built on, and an installed copy, with no such file, never looks there.
struct BuildTree {
    std::string sourceAssets, buildDir;
};

const std::optional<BuildTree>& buildTree() {
    static const std::optional<BuildTree> tree = []() -> std::optional<BuildTree> {
        const std::string base = baseDir();
        if (base.empty()) return std::nullopt;
        for (const fs::path& dir : {fs::path(base), fs::path(base).parent_path().parent_path()}) {
            std::error_code ec;
            const fs::path file = dir / "latchkey-build-tree.txt";
            if (!fs::is_regular_file(file, ec)) continue;
            std::ifstream in(file);
            BuildTree t;
            if (std::getline(in, t.sourceAssets) && std::getline(in, t.buildDir) && !t.sourceAssets.empty() &&
                fs::equivalent(dir, t.buildDir, ec))
                return t;
        }
        return std::nullopt;
    }();
    return tree;
}

}  // namespace

std::string AssetFolder::path(const std::string& rel) const {
    if (!baked_.empty() && rel.rfind("baked/", 0) == 0) return baked_ + "/" + rel.substr(6);
    return root_.empty() ? rel : root_ + "/" + rel;
}

std::string AssetFolder::read(const std::string& rel) const {
    const std::string p = path(rel);
    if (auto local = localPath(rel)) {
        // Only a regular file of a sensible size: a folder or a FIFO in its
        // place must give an error, not hang start-up or ask for all the memory.
        FileContents f = checkRegularFile(*local, kMaxAssetBytes);
        if (f.kind != FileContents::Read) throw AssetError(p, f.reason);
    }
    SDL_RWops* rw = SDL_RWFromFile(p.c_str(), "rb");
    if (!rw) throw AssetError(p, std::string("cannot be read (") + SDL_GetError() + ")");
    Sint64 size = SDL_RWsize(rw);
    std::string bytes;
    if (size >= 0) {
        bytes.resize(size_t(size));
        size_t got = size ? SDL_RWread(rw, bytes.data(), 1, bytes.size()) : 0;
        if (got != bytes.size()) {
            SDL_RWclose(rw);
            throw AssetError(p, std::string("cannot be read whole (") + SDL_GetError() + ")");
        }
    } else {
        // A stream of unknown length: read to the end.
        char buf[65536];
        size_t got;
        while ((got = SDL_RWread(rw, buf, 1, sizeof buf)) > 0) bytes.append(buf, got);
    }
    SDL_RWclose(rw);
    return bytes;
}

bool AssetFolder::exists(const std::string& rel) const {
    // On a file system only a regular file counts, and it is looked at
    // without being opened for reading: a FIFO in its place never hangs.
    if (auto local = localPath(rel)) return checkRegularFile(*local, SIZE_MAX).kind == FileContents::Read;
    SDL_RWops* rw = SDL_RWFromFile(path(rel).c_str(), "rb");
    if (!rw) {
        SDL_ClearError();
        return false;
    }
    SDL_RWclose(rw);
    return true;
}

std::string AssetFolder::where(const std::string& rel) const { return path(rel); }

std::optional<std::string> AssetFolder::localPath(const std::string& rel) const {
#ifdef __ANDROID__
    if (root_.empty()) return std::nullopt;  // inside the package
#endif
    // Anything at the name counts, a link that leads nowhere too: reading it
    // then says what it is.
    std::error_code ec;
    if (fs::symlink_status(path(rel), ec).type() == fs::file_type::not_found) return std::nullopt;
    return path(rel);
}

std::shared_ptr<const Assets> assetFolder(const std::string& root) {
#ifndef __ANDROID__
    // The source tree has no baked art of its own: the build folder's is used.
    std::error_code ec;
    if (const auto& tree = buildTree(); tree && !root.empty() && !fs::exists(fs::path(root) / "baked", ec) &&
        fs::equivalent(fs::path(root), fs::path(tree->sourceAssets), ec) &&
        fs::is_directory(fs::path(tree->buildDir) / "baked", ec))
        return std::make_shared<AssetFolder>(root, (fs::path(tree->buildDir) / "baked").string());
#endif
    return std::make_shared<AssetFolder>(root);
}

std::string findAssetRoot(const std::string& given) {
    if (!given.empty()) return given;
#ifdef __ANDROID__
    return {};  // the package's assets
#else
    std::vector<std::string> tried;
    if (const char* env = std::getenv("LATCHKEY_ASSETS"); env && *env) {
        if (holdsGame(env)) return env;
        tried.push_back(std::string(env) + " (LATCHKEY_ASSETS)");
    }
    const std::string base = baseDir();
    if (!base.empty()) {
        std::string installed = (fs::path(base) / LK_DATA_FROM_BIN).lexically_normal().string();
        if (holdsGame(installed)) return installed;
        tried.push_back(installed);
    }
    // A program that is run from the folder it was built in reads the
    // source tree's files; an installed copy never does.
    if (const auto& tree = buildTree(); tree && !base.empty() && within(base, tree->buildDir)) {
        if (holdsGame(tree->sourceAssets)) return tree->sourceAssets;
        tried.push_back(tree->sourceAssets);
    }
    std::string list;
    for (auto& t : tried) list += (list.empty() ? "" : ", ") + t;
    throw AssetError("the game's assets", "not found (looked in " + (list.empty() ? std::string("no place") : list) +
                                              "; give --assets DIR or set LATCHKEY_ASSETS)");
#endif
}

std::shared_ptr<const Assets> gameAssets(const std::string& given) { return assetFolder(findAssetRoot(given)); }

}  // namespace lk
