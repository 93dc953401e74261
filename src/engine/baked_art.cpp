// Pieces from the art baked at build time: for each art file an index
// (baked/<file>.json: every piece's ink, where its pixels are at each baked
// scale, where its hit mask is), atlas pages of pixels (PNG) and the hit
// masks (one deflated run of bytes). A piece drawn the same in several files
// is kept once, on the pages of the first of them.
#include "engine/piece_sources.hpp"
#include "engine/let_go.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

using nlohmann::json;

// What the index may hold: a picture's side (a page's or a piece's), the
// scales a bucket can stand for, the pages of one scale, the hit masks'
// bytes, and where a piece's ink may lie (in the stage's units).
constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxBucket = 12;
constexpr std::int64_t kMaxPage = 9999;
constexpr std::int64_t kMaxMaskBytes = std::int64_t(1) << 30;
constexpr double kMaxInk = 1e6;

// A field of the index that is not what the game reads: names the field.
class BadField : public std::runtime_error {
public:
    BadField(const std::string& field, const std::string& what) : std::runtime_error(field + ": " + what) {}
};

const json& member(const json& j, const char* key, const std::string& field) {
    auto it = j.find(key);
    if (it == j.end()) throw BadField(field.empty() ? key : field + "." + key, "is missing");
    return *it;
}

const json& list(const json& j, size_t n, const std::string& field) {
    if (!j.is_array() || (n && j.size() != n))
        throw BadField(field, n ? "must be a list of " + std::to_string(n) : "must be a list");
    return j;
}

std::string text(const json& j, const std::string& field) {
    if (!j.is_string()) throw BadField(field, "must be text");
    return j.get<std::string>();
}

std::int64_t whole(const json& j, std::int64_t lo, std::int64_t hi, const std::string& field) {
    bool ok = false;
    std::int64_t v = 0;
    if (j.is_number_unsigned()) {
        ok = j.get<std::uint64_t>() <= std::uint64_t(hi);
        if (ok) v = std::int64_t(j.get<std::uint64_t>());
    } else if (j.is_number_integer()) {
        v = j.get<std::int64_t>();
        ok = true;
    }
    if (!ok || v < lo || v > hi)
        throw BadField(field, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

double number(const json& j, double lo, double hi, const std::string& field) {
    double v = j.is_number() ? j.get<double>() : std::nan("");
    if (!(v >= lo && v <= hi)) throw BadField(field, "must be a number from " + json(lo).dump() + " to " + json(hi).dump());
    return v;
}

// An art file's name, as the baked folder holds its pages: a relative path
// of plain names, never leading out of that folder.
std::string artName(const json& j, const std::string& field) {
    std::string name = text(j, field);
    bool ok = !name.empty() && name.size() <= 255 && name.front() != '/';
    for (size_t start = 0; ok && start <= name.size();) {
        size_t end = std::min(name.find('/', start), name.size());
        std::string part = name.substr(start, end - start);
        ok = !part.empty() && part != "." && part != "..";
        start = end + 1;
    }
    for (unsigned char c : name) ok = ok && c >= 0x20 && c != 0x7f && c != '\\';
    if (!ok) throw BadField(field, "must be an art file's name inside the baked folder");
    return name;
}

// A bucket as the index names it ("-4", "0", "12").
int bucketName(const std::string& b, const std::string& field) {
    json n = json::parse(b, nullptr, /*allow_exceptions=*/false);
    if (!n.is_number_integer() || n.dump() != b) throw BadField(field, "must be a scale's number");
    return int(whole(n, -kMaxBucket, kMaxBucket, field));
}

BakedPiece readPiece(const json& j, const std::string& field) {
    BakedPiece p;
    const std::string inkAt = field + ".ink";
    const json& ink = list(member(j, "ink", field), 4, inkAt);
    p.ink = {number(ink[0], -kMaxInk, kMaxInk, inkAt + "[0]"), number(ink[1], -kMaxInk, kMaxInk, inkAt + "[1]"),
             number(ink[2], 0, kMaxInk, inkAt + "[2]"), number(ink[3], 0, kMaxInk, inkAt + "[3]")};
    if (j.contains("mask")) {
        const std::string at = field + ".mask";
        const json& m = list(j.at("mask"), 4, at);
        p.maskW = int(whole(m[0], 1, kMaxSide, at + "[0]"));
        p.maskH = int(whole(m[1], 1, kMaxSide, at + "[1]"));
        p.maskScale = number(m[2], 1.0 / 64, 64, at + "[2]");
        const std::int64_t bytes = std::int64_t(p.maskW) * p.maskH;
        p.maskAt = size_t(whole(m[3], 0, kMaxMaskBytes - bytes, at + "[3]"));
    }
    if (j.contains("at")) {
        const json& places = j.at("at");
        if (!places.is_object()) throw BadField(field + ".at", "must be an object");
        for (auto& [b, a] : places.items()) {
            const std::string at = field + ".at." + b;
            const int bucket = bucketName(b, at);
            list(a, 6, at);
            Place pl;
            pl.file = artName(a[0], at + "[0]");
            pl.page = int(whole(a[1], 0, kMaxPage, at + "[1]"));
            pl.x = int(whole(a[2], 0, kMaxSide - 1, at + "[2]"));
            pl.y = int(whole(a[3], 0, kMaxSide - 1, at + "[3]"));
            pl.w = int(whole(a[4], 1, kMaxSide - pl.x, at + "[4]"));
            pl.h = int(whole(a[5], 1, kMaxSide - pl.y, at + "[5]"));
            p.at[bucket] = std::move(pl);
        }
    }
    return p;
}

class BakedSource : public PieceSource {
public:
    BakedSource(const Assets& assets, std::string rel, const ArtFile& file, const nlohmann::json& index,
                std::function<std::unique_ptr<PieceSource>()> fallback)
        : assets_(assets), rel_(std::move(rel)), file_(file), fallback_(std::move(fallback)) {
        // Every field is checked here, once: what is drawn later relies on it.
        drawer_ = text(member(index, "drawer", ""), "drawer");
        const json& buckets = list(member(index, "buckets", ""), 0, "buckets");
        for (size_t i = 0; i < buckets.size(); ++i)
            buckets_.push_back(int(whole(buckets[i], -kMaxBucket, kMaxBucket, "buckets[" + std::to_string(i) + "]")));
        const json& ps = list(member(index, "pieces", ""), 0, "pieces");
        if (ps.size() != file.pieces().size())
            throw BadField("pieces", "baked art has " + std::to_string(ps.size()) + " pieces, the file " +
                                         std::to_string(file.pieces().size()));
        for (const auto& j : ps) {
            const std::string field = "pieces[" + std::to_string(pieces_.size()) + "]";
            if (!j.is_object()) throw BadField(field, "must be an object");
            if (text(member(j, "id", field), field + ".id") != file.pieces()[pieces_.size()]->id())
                throw BadField(field + ".id", "baked art does not match the file's pieces");
            BakedPiece p = readPiece(j, field);
            if (p.maskW > 0) masksNeed_ = std::max(masksNeed_, p.maskAt + size_t(p.maskW) * size_t(p.maskH));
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
            if (fallback_) return drawn().raster(p, scale, out);
            // The nearest baked scale above (sharper than asked for), else the largest.
            auto it = bp.at.lower_bound(want);
            if (it == bp.at.end()) {
                if (bp.at.empty()) return false;
                it = std::prev(it);
            }
            b = it->first;
        }
        const Place& at = bp.at.at(b);
        std::shared_ptr<const Page> held = pageOf(at.file, b, at.page);
        const Page& page = *held;
        if (at.x < 0 || at.y < 0 || std::int64_t(at.x) + at.w > page.w || std::int64_t(at.y) + at.h > page.h)
            throw ArtError(file_.name(), "", "baked art: a piece lies outside its page");
        out.w = at.w;
        out.h = at.h;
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
        std::lock_guard<std::recursive_mutex> lock(m_);
        if (masks_.empty()) loadMasks();
        size_t n = size_t(bp.maskW) * size_t(bp.maskH);
        if (bp.maskAt > masks_.size() || n > masks_.size() - bp.maskAt)
            throw ArtError(file_.name(), "", "baked art: a hit mask is cut short");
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
            ready = mine.get_future().share();
            pages_.emplace(key, ready);
        }
        const std::string path = bakedPagePath(file, bucket, page);
        std::string bytes;
        try {
            bytes = assets_.read(path);  // its error names the file
            auto pg = std::make_shared<Page>();
            try {
                decodePng(bytes, pg->w, pg->h, pg->px);
            } catch (const std::exception& e) {
                throw std::runtime_error(path + ": " + e.what());
            }
            // Every piece the index puts on this page lies inside it.
            for (size_t i = 0; i < pieces_.size(); ++i)
                for (const auto& [b, at] : pieces_[i].at)
                    if (b == bucket && at.page == page && at.file == file &&
                        (std::int64_t(at.x) + at.w > pg->w || std::int64_t(at.y) + at.h > pg->h))
                        throw std::runtime_error(assets_.where(bakedIndexPath(rel_)) + ": pieces[" +
                                                 std::to_string(i) + "].at." + std::to_string(b) +
                                                 ": lies outside its page " + assets_.where(path) + " (" +
                                                 std::to_string(pg->w) + " x " + std::to_string(pg->h) + ")");
            mine.set_value(std::move(pg));
        } catch (const std::exception& e) {
            mine.set_exception(
                std::make_exception_ptr(ArtError(file_.name(), "", std::string("baked art: ") + e.what())));
        }
        return ready.get();
    }

    void loadMasks() {
        std::string z;
        try {
            z = assets_.read(bakedMaskPath(rel_));
        } catch (const std::exception& e) {
            throw ArtError(file_.name(), "", std::string("baked art: ") + e.what());
        }
        const std::string where = assets_.where(bakedMaskPath(rel_));
        if (z.size() < 8) throw ArtError(file_.name(), "", "baked art: " + where + ": the hit masks are cut short");
        std::uint64_t n = 0;
        for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(z[size_t(i)]);
        // Deflate packs at most 1032 bytes into one: a length the rest of the
        // file cannot hold is damage, found before anything is set aside.
        if (n > std::uint64_t(kMaxMaskBytes) || n > (z.size() - 8) * 1032 + 64)
            throw ArtError(file_.name(), "", "baked art: " + where + ": the hit masks' length is damaged");
        if (n < masksNeed_)
            throw ArtError(file_.name(), "", "baked art: " + where + ": holds " + std::to_string(n) +
                                                 " bytes of hit masks, the index " +
                                                 assets_.where(bakedIndexPath(rel_)) + " needs " +
                                                 std::to_string(masksNeed_));
        masks_.resize(size_t(n));
        uLongf len = uLongf(n);
        if (uncompress(masks_.data(), &len, reinterpret_cast<const Bytef*>(z.data() + 8), uLong(z.size() - 8)) != Z_OK ||
            len != n)
            throw ArtError(file_.name(), "", "baked art: " + where + ": the hit masks are damaged");
    }

    const Assets& assets_;
    std::string rel_;
    const ArtFile& file_;
    std::function<std::unique_ptr<PieceSource>()> fallback_;
    std::unique_ptr<PieceSource> svg_;
    std::string drawer_;
    std::vector<int> buckets_;
    std::vector<BakedPiece> pieces_;
    size_t masksNeed_ = 0;  // bytes of hit masks the index reaches into
    std::recursive_mutex m_;
    std::map<std::tuple<std::string, int, int>, std::shared_future<std::shared_ptr<const Page>>> pages_;
    std::vector<std::uint8_t> masks_;
};

}  // namespace

std::unique_ptr<PieceSource> bakedPieceSource(const Assets& assets, const std::string& rel, const std::string& svg,
                                              const ArtFile& file,
                                              std::function<std::unique_ptr<PieceSource>()> fallback) {
    const std::string indexPath = bakedIndexPath(rel);
    if (!assets.exists(indexPath)) return nullptr;
    nlohmann::json index;
    try {
        try {
            index = nlohmann::json::parse(assets.read(indexPath));
        } catch (const nlohmann::json::parse_error& e) {
            throw std::runtime_error("is not JSON the game reads (at byte " + std::to_string(e.byte) + ")");
        }
        if (!index.is_object()) throw BadField("the index", "must be an object");
        char want[32];
        std::snprintf(want, sizeof want, "%016llx", static_cast<unsigned long long>(bytesHash(svg)));
        if (text(member(index, "svg", ""), "svg") != want) return nullptr;  // baked from an older drawing
        return std::make_unique<BakedSource>(assets, rel, file, index, std::move(fallback));
    } catch (const ArtError&) {
        throw;
    } catch (const std::exception& e) {
        throw ArtError(file.name(), "", std::string("baked art ") + assets.where(indexPath) + ": " + e.what());
    }
}

}  // namespace lk
