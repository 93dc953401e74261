// Feeds arbitrary bytes to the baked art's reader as the index of a baked
// file (the test fixtures' desktop/scene.svg, with the pages and hit masks
// the build baked for it), then asks every piece what the game would: its
// ink, its pixels at a baked scale, its hit mask. An index the reader cannot
// use must be refused with an ArtError, and nothing else may escape; what is
// given out has as many pixels as its size says. Nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/art.hpp"
#include "engine/piece_sources.hpp"
#include "platform/common/asset_loader.hpp"

namespace {

const char* const kRel = "desktop/scene.svg";

// The fixtures and their baked art, with the index of kRel replaced.
class IndexGiven : public lk::Assets {
public:
    std::string index;
    std::string read(const std::string& rel) const override {
        return rel == lk::bakedIndexPath(kRel) ? index : real_.read(rel);
    }
    bool exists(const std::string& rel) const override {
        return rel == lk::bakedIndexPath(kRel) || real_.exists(rel);
    }
    std::string where(const std::string& rel) const override { return real_.where(rel); }
    std::optional<std::string> localPath(const std::string& rel) const override { return real_.localPath(rel); }

private:
    lk::AssetFolder real_{LK_FUZZ_FIXTURE_DIR, LK_FUZZ_FIXTURE_BAKED};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once: the file's pieces as the scene reader finds them.
    static IndexGiven* assets = new IndexGiven;
    static const std::string* svg = new std::string(assets->read(kRel));
    static lk::ArtFile* file = new lk::ArtFile(*assets, kRel, kRel, /*baked=*/false);
    assets->index.assign(reinterpret_cast<const char*>(data), size);
    try {
        std::unique_ptr<lk::PieceSource> src = lk::bakedPieceSource(*assets, kRel, *svg, *file, {});
        if (!src) return 0;  // baked from another drawing
        for (auto& p : file->pieces()) {
            (void)src->ink(*p);
            lk::Raster r;
            if (src->raster(*p, 1.0, r) && (r.w <= 0 || r.h <= 0 || r.px.size() != std::size_t(r.w) * std::size_t(r.h)))
                std::abort();
            lk::AlphaMask m;
            if (src->mask(*p, m) && m.a.size() != std::size_t(m.w) * std::size_t(m.h)) std::abort();
        }
    } catch (const lk::ArtError&) {
    }
    return 0;
}
