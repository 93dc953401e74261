// Pieces from the art baked at build time: for each art file an index
// (baked/<file>.json: every piece's ink, where its pixels are at each baked
// scale, where its hit mask is), atlas pages of pixels (PNG) and the hit
// masks (one deflated run of bytes). A piece drawn the same in several files
// is kept once, on the pages of the first of them.
#include "engine/piece_sources.hpp"
#include "engine/let_go.hpp"

#include <zlib.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <nlohmann/json.hpp>

namespace lk {

// Each byte is xored in before a multiply that wraps modulo 2^64, so the order of the bytes
// matters as well as their values. The indexes store this hash as text, so changing either
// constant makes existing baked art count as out of date.
std::uint64_t bytesHash(const std::string& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

namespace {

// The rectangle is in pixels of that page. The bucket is not kept here because it is the key under
// which BakedPiece::at holds the place.
struct Place {
    std::string file;  // the art file whose pages hold it (one that draws the same piece)
    int page = 0, x = 0, y = 0, w = 0, h = 0;
};

// maskW stays 0 when the index gives no mask, and mask() then answers false. maskAt is an offset
// in bytes into the inflated masks.
struct BakedPiece {
    Rect ink;
    int maskW = 0, maskH = 0;
    double maskScale = 2;
    size_t maskAt = 0;
    std::map<int, Place> at;  // by bucket
};

// Pieces are looked up by Piece::index(), so pieces_ must stay in the order of the file's own
// list. The assets and the art file are held by reference and must outlive the source. m_ guards
// what is loaded on demand: pages_, masks_ and svg_.
class BakedSource : public PieceSource {
public:
    BakedSource(const Assets& assets, std::string rel, const ArtFile& file, const nlohmann::json& index,
                std::function<std::unique_ptr<PieceSource>()> fallback)
        : assets_(assets), rel_(std::move(rel)), file_(file), fallback_(std::move(fallback)) {
        drawer_ = index.at("drawer").get<std::string>();
        for (const auto& b : index.at("buckets")) buckets_.push_back(b.get<int>());
        const auto& ps = index.at("pieces");
        // Counts and ids are both compared because later lookups go by position alone; a shifted
        // list would give a piece another one's pixels.
        if (ps.size() != file.pieces().size())
            throw ArtError(file.name(), "", "baked art has " + std::to_string(ps.size()) + " pieces, the file " +
                                                std::to_string(file.pieces().size()));
        for (const auto& j : ps) {
            BakedPiece p;
            // pieces_ grows at the end of each turn, so its size is the position of the piece
            // being read.
            if (j.at("id").get<std::string>() != file.pieces()[pieces_.size()]->id())
                throw ArtError(file.name(), "", "baked art does not match the file's pieces");
            const auto& ink = j.at("ink");
            p.ink = {ink[0].get<double>(), ink[1].get<double>(), ink[2].get<double>(), ink[3].get<double>()};
            if (j.contains("mask")) {
                const auto& m = j.at("mask");
                p.maskW = m[0].get<int>();
                p.maskH = m[1].get<int>();
                p.maskScale = m[2].get<double>();
                p.maskAt = m[3].get<size_t>();
            }
            // JSON keys are strings, so the bucket is parsed back to an int. The array holds file,
            // page, x, y, w and h in that order.
            if (j.contains("at"))
                for (auto& [b, a] : j.at("at").items())
                    p.at[std::stoi(b)] = {a[0].get<std::string>(), a[1].get<int>(), a[2].get<int>(),
                                          a[3].get<int>(),           a[4].get<int>(), a[5].get<int>()};
            pieces_.push_back(std::move(p));
        }
    }

    Rect ink(const Piece& p) override { return pieces_.at(p.index()).ink; }

    bool raster(const Piece& p, double scale, Raster& out) override {
        const BakedPiece& bp = pieces_.at(p.index());
        if (bp.ink.empty()) return false;
        int want = rasterBucket(scale);
        int b = want;
        if (!bp.at.count(want)) {
            // The fallback draws at the exact scale asked for, not at the bucket's, and is
            // preferred to any other baked scale.
            if (fallback_) return drawn().raster(p, scale, out);
            // The nearest baked scale above (sharper than asked for), else the largest.
            auto it = bp.at.lower_bound(want);
            // With buckets 2 and 4 baked, a want of 3 finds 4; a want of 5 runs off the end and
            // steps back to 4.
            if (it == bp.at.end()) {
                if (bp.at.empty()) return false;
                it = std::prev(it);
            }
            b = it->first;
        }
        const Place& at = bp.at.at(b);
        // The shared pointer keeps the page alive while it is copied, even if release() empties
        // pages_ meanwhile.
        std::shared_ptr<const Page> held = pageOf(at.file, b, at.page);
        const Page& page = *held;
        if (at.x < 0 || at.y < 0 || at.x + at.w > page.w || at.y + at.h > page.h)
            throw ArtError(file_.name(), "", "baked art: a piece lies outside its page");
        out.w = at.w;
        out.h = at.h;
        // This is the scale of the bucket used, which may differ from the one asked for, so a
        // caller must place the pixels by out.scale.
        out.scale = bucketScale(b);
        out.px.resize(size_t(at.w) * at.h);
        for (int y = 0; y < at.h; ++y)
            for (int x = 0; x < at.w; ++x)
                out.px[size_t(y) * at.w + x] = premultiply(page.px[size_t(at.y + y) * page.w + at.x + x]);
        return true;
    }

    bool rasterAlone(const Piece& p, double scale, Raster& out) override {
        // Baked pixels are copied out of a shared page; only librsvg needs a
        // drawing of the piece's own.
        const BakedPiece& bp = pieces_.at(p.index());
        // The test mirrors the one in raster(), so that a piece that would reach the fallback gets
        // its rasterAlone() instead. Pieces without ink go on to raster(), which answers false.
        if (!bp.ink.empty() && fallback_ && !bp.at.count(rasterBucket(scale))) return drawn().rasterAlone(p, scale, out);
        return raster(p, scale, out);
    }

    bool mask(const Piece& p, AlphaMask& out) override {
        const BakedPiece& bp = pieces_.at(p.index());
        if (bp.ink.empty() || bp.maskW <= 0) return false;
        // Held from the load to the end of the copy, so release() cannot take the masks away in
        // between. Empty masks_ means not loaded yet, or released.
        std::lock_guard<std::recursive_mutex> lock(m_);
        if (masks_.empty()) loadMasks();
        size_t n = size_t(bp.maskW) * bp.maskH;
        if (bp.maskAt + n > masks_.size()) throw ArtError(file_.name(), "", "baked art: a hit mask is cut short");
        out.w = bp.maskW;
        out.h = bp.maskH;
        out.scale = bp.maskScale;
        out.a.assign(masks_.begin() + std::ptrdiff_t(bp.maskAt), masks_.begin() + std::ptrdiff_t(bp.maskAt + n));
        return true;
    }

    std::string drawer() const override { return drawer_; }

    // The containers are left empty rather than unusable: the next raster() or mask() reads its
    // data again. The fallback source is kept and only told to release its own.
    void release() override {
        std::lock_guard<std::recursive_mutex> lock(m_);
        // A screen's decoded pages are megabytes: given back on another thread.
        if (!pages_.empty()) letGoOfValue(std::exchange(pages_, {}));
        if (!masks_.empty()) letGoOfValue(std::exchange(masks_, {}));
        if (svg_) svg_->release();
    }

private:
    struct Page {
        int w = 0, h = 0;
        std::vector<std::uint32_t> px;  // straight alpha
    };

    // Made on first use, so a file whose wanted scales are all baked never builds it. Callers
    // check fallback_ first, since calling an empty std::function throws. The reference stays good
    // after the lock is dropped because svg_ is not replaced once set.
    PieceSource& drawn() {
        std::lock_guard<std::recursive_mutex> lock(m_);
        if (!svg_) svg_ = fallback_();
        return *svg_;
    }

    // A page is decoded once, outside the lock: the raster workers then
    // decode the pages a screen needs side by side, and one that wants a
    // page another is decoding waits for that one.
    std::shared_ptr<const Page> pageOf(const std::string& file, int bucket, int page) {
        auto key = std::make_tuple(file, bucket, page);
        std::promise<std::shared_ptr<const Page>> mine;
        std::shared_future<std::shared_ptr<const Page>> ready;
        {
            std::lock_guard<std::recursive_mutex> lock(m_);
            auto it = pages_.find(key);
            if (it != pages_.end()) return it->second.get();
            // The future enters the map under the same lock as the lookup, before any decoding, so
            // a second request for this key finds it instead of decoding again.
            ready = mine.get_future().share();
            pages_.emplace(key, ready);
        }
        const std::string path = bakedPagePath(file, bucket, page);
        std::string bytes;
        // The promise is fulfilled on failure too, or those waiting on the future would never get
        // the reason. A failed page stays in pages_ until release(), so later requests throw the
        // same error without reading the file again.
        try {
            bytes = assets_.read(path);  // its error names the file
            auto pg = std::make_shared<Page>();
            try {
                decodePng(bytes, pg->w, pg->h, pg->px);
            } catch (const std::exception& e) {
                throw std::runtime_error(path + ": " + e.what());
            }
            mine.set_value(std::move(pg));
        } catch (const std::exception& e) {
            mine.set_exception(
                std::make_exception_ptr(ArtError(file_.name(), "", std::string("baked art: ") + e.what())));
        }
        // Gives the page or throws the stored ArtError. The local future keeps the result even if
        // release() has dropped the map's entry.
        return ready.get();
    }

    // Called with m_ held. The file is an 8-byte length, lowest byte first, followed by a zlib
    // stream that inflates to that many bytes.
    void loadMasks() {
        std::string z;
        try {
            z = assets_.read(bakedMaskPath(rel_));
        } catch (const std::exception& e) {
            throw ArtError(file_.name(), "", std::string("baked art: ") + e.what());
        }
        if (z.size() < 8) throw ArtError(file_.name(), "", "baked art: the hit masks are cut short");
        std::uint64_t n = 0;
        // Runs from the highest byte down: bytes 0, 1, 0, 0, 0, 0, 0, 0 give 1 at i = 1 and 256 at
        // i = 0.
        for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(z[size_t(i)]);
        // Checked before the resize, so a damaged length cannot ask for more than 2 GiB.
        if (n > (1ull << 31)) throw ArtError(file_.name(), "", "baked art: the hit masks are too large");
        masks_.resize(size_t(n));
        uLongf len = uLongf(n);
        // len goes in as the room available and comes out as the bytes written, so a stream that
        // inflates to less than the stated length is refused too.
        if (uncompress(masks_.data(), &len, reinterpret_cast<const Bytef*>(z.data() + 8), uLong(z.size() - 8)) != Z_OK ||
            len != n)
            throw ArtError(file_.name(), "", "baked art: the hit masks are damaged");
    }

    const Assets& assets_;
    std::string rel_;
    const ArtFile& file_;
    std::function<std::unique_ptr<PieceSource>()> fallback_;
    std::unique_ptr<PieceSource> svg_;
    std::string drawer_;
    std::vector<int> buckets_;
    std::vector<BakedPiece> pieces_;
    std::recursive_mutex m_;
    // Keyed by art file, bucket and page. An entry may still be decoding, or may hold an error
    // instead of a page.
    std::map<std::tuple<std::string, int, int>, std::shared_future<std::shared_ptr<const Page>>> pages_;
    std::vector<std::uint8_t> masks_;
};

}  // namespace

// Null means there is no baked art to use: no index, or one made from a different SVG. An index
// that matches but cannot be used is an ArtError instead.
std::unique_ptr<PieceSource> bakedPieceSource(const Assets& assets, const std::string& rel, const std::string& svg,
                                              const ArtFile& file,
                                              std::function<std::unique_ptr<PieceSource>()> fallback) {
    const std::string indexPath = bakedIndexPath(rel);
    if (!assets.exists(indexPath)) return nullptr;
    nlohmann::json index;
    try {
        index = nlohmann::json::parse(assets.read(indexPath));
        char want[32];
        // The comparison is of text, so the padding and lower case matter: a hash of 255 must read
        // 00000000000000ff.
        std::snprintf(want, sizeof want, "%016llx", static_cast<unsigned long long>(bytesHash(svg)));
        if (index.at("svg").get<std::string>() != want) return nullptr;  // baked from an older drawing
        return std::make_unique<BakedSource>(assets, rel, file, index, std::move(fallback));
    } catch (const ArtError&) {
        // Already names the art file, so it passes unchanged; JSON and reading errors are wrapped
        // below.
        throw;
    } catch (const std::exception& e) {
        throw ArtError(file.name(), "", std::string("baked art ") + assets.where(indexPath) + ": " + e.what());
    }
}

}  // namespace lk
