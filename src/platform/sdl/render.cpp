#include "platform/sdl/render.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "engine/beside.hpp"
#include "engine/bitmap.hpp"
#include "engine/compose.hpp"
#include "engine/let_go.hpp"
#include "engine/raster.hpp"
#include "engine/regular_file.hpp"
#include "platform/common/fonts.hpp"
#include "platform/common/kept_picture.hpp"
#include "platform/sdl/raster_worker.hpp"

namespace lk {

namespace {

// A kept raster's file: the program's version, what the piece draws, the scale.
std::string cacheName(std::uint64_t content, int bucket) {
    char name[96];
    std::snprintf(name, sizeof name, "%s-%016llx-%d.px", LK_VERSION, static_cast<unsigned long long>(content), bucket);
    return name;
}

// The size a piece's raster has at the scale of `bucket`: its ink in
// whole pixels and one pixel of padding all round.
struct KeptSize {
    int w = 0, h = 0, pad = 1;
};
KeptSize keptSize(Piece& p, int bucket) {
    const Rect ink = p.ink();
    const double s = bucketScale(bucket);
    if (ink.empty() || !(ink.w * s < 16384) || !(ink.h * s < 16384)) return {};
    return {int(std::ceil(ink.w * s)) + 2, int(std::ceil(ink.h * s)) + 2};
}

// A kept raster, at the scale of `bucket`, as a worker would have made it:
// its pixels (straight alpha), where they lie, and its survey. False when
// the file is missing or not a sound picture of that size (then it is gone).
bool readKeptFile(const std::string& file, int bucket, KeptSize size, RasterWorker::Result& out) {
    KeptPicture k;
    if (!readKeptPicture(file, size.w, size.h, size.pad, k)) return false;
    out.w = k.w;
    out.h = k.h;
    out.pad = k.pad;
    out.px = std::move(k.px);
    out.scale = bucketScale(bucket);
    out.survey = surveyPicture(out.px.data(), out.w, out.h, out.pad);
    return out.ok = true;
}

// Numbers for what a texture holds, never given out twice.
std::uint64_t nextSerial() {
    static std::uint64_t n = 0;
    return ++n;
}

}  // namespace

Renderer::Renderer(SDL_Renderer* r) : r_(r) {
    if (!TTF_WasInit()) TTF_Init();
    SDL_RendererInfo info;
    drawApart_ = SDL_GetRendererInfo(r, &info) != 0 || !(info.flags & SDL_RENDERER_SOFTWARE);
    exactClips_ = drawApart_;
    // Textures are made with the filtering the hint asks for; drawn at any
    // other size than their own they keep it.
    const char* q = SDL_GetHint(SDL_HINT_RENDER_SCALE_QUALITY);
    std::string quality = q ? q : "";
    defaultScaleMode_ = quality == "linear" || quality == "1"  ? int(SDL_ScaleModeLinear)
                        : quality == "best" || quality == "2" ? int(SDL_ScaleModeBest)
                                                               : int(SDL_ScaleModeNearest);
}

void Renderer::smoothScaling() {
    defaultScaleMode_ = int(SDL_ScaleModeLinear);
    sampleEach_ = true;  // textures are made with the hint's filtering: each copy chooses its own
}

Renderer::~Renderer() {
    worker_.reset();
    waitForWrites();
    clear();
}

void Renderer::clear() {
    if (worker_) {
        worker_->cancelQueued();
        RasterWorker::Key k;
        RasterWorker::Result r;
        while (worker_->busy()) SDL_Delay(1);
        while (worker_->takeAny(k, r)) {}
    }
    if (uploading_ && uploading_->t.tex) SDL_DestroyTexture(uploading_->t.tex);
    uploading_.reset();
    aheadHere_.clear();
    aheadRastered_ = false;
    for (SDL_Texture* t : graveyard_) SDL_DestroyTexture(t);
    graveyard_.clear();
    for (SDL_Texture* t : retiring_) SDL_DestroyTexture(t);
    retiring_.clear();
    if (frameTex_) SDL_DestroyTexture(frameTex_);
    frameTex_ = nullptr;
    if (baseTex_) SDL_DestroyTexture(baseTex_);
    baseTex_ = nullptr;
    baseItems_.clear();
    items_.clear();
    prev_.clear();
    fullNext_ = true;
    for (auto& [k, t] : cache_) {
        if (t.tex) SDL_DestroyTexture(t.tex);
        if (t.silhouette) SDL_DestroyTexture(t.silhouette);
    }
    cache_.clear();
    contentOf_.clear();
    for (auto& [k, t] : textCache_) SDL_DestroyTexture(t.tex);
    textCache_.clear();
    for (auto& [k, b] : bitmaps_)
        if (b.tex) SDL_DestroyTexture(b.tex);
    bitmaps_.clear();
    for (auto& [k, m] : masked_)
        if (m.tex) SDL_DestroyTexture(m.tex);
    masked_.clear();
    for (auto& [k, f] : fonts_) TTF_CloseFont(f);
    fonts_.clear();
    bytes_ = 0;
}

std::uint64_t Renderer::contentKey(Piece* p) {
    auto it = contentOf_.find(p);
    if (it != contentOf_.end()) return it->second;
    std::uint64_t k = p->contentHash();
    contentOf_[p] = k;
    return k;
}

// Straight-alpha pixels of a piece at a scale: from the disk cache when it
// has them, else rasterised (and then written to the cache if it is kept).
bool Renderer::pixels(Piece* p, int bucket, RasterWorker::Result& out) {
    out = {};
    out.scale = bucketScale(bucket);
    // Without librsvg every picture is baked art on disk already (at a scale
    // that may not be the one asked for).
    std::string cached = keptName(p, bucket);
    if (!cached.empty()) {
        if (auto it = readAhead_.find({contentKey(p), bucket}); it != readAhead_.end()) {
            out = std::move(it->second);
            readAhead_.erase(it);
            return out.ok;
        }
        if (readKeptFile(cached, bucket, keptSize(*p, bucket), out)) return true;
    }
    const Raster* r = p->raster(out.scale, &out.pad);
    if (!r) return false;
    out.w = r->w;
    out.h = r->h;
    // Rasters keep premultiplied colour; SDL blends straight alpha.
    out.px.resize(size_t(out.w) * out.h);
    unpremultiply(reinterpret_cast<const unsigned char*>(r->px.data()), out.w * 4, out.w, out.h, out.px.data(),
                  out.w);
    out.survey = surveyPicture(out.px.data(), out.w, out.h, out.pad);
    const double asked = out.scale;
    out.scale = r->scale;
    p->dropRaster(asked);  // the texture will hold it (and r is gone)
    if (!cached.empty()) keep(cached, out.px, out.w, out.h, out.pad);
    return out.ok = true;
}

Renderer::KeptPictures Renderer::readKept(const std::string& dir, const std::vector<const ArtFile*>& files) {
    namespace fs = std::filesystem;
    KeptPictures out;
    if (dir.empty()) return out;
    std::map<std::uint64_t, Piece*> wanted;
    for (const ArtFile* f : files)
        if (f && (runtimeSvg() || !f->baked()))
            for (auto& p : f->pieces()) wanted.emplace(p->contentHash(), p.get());
    const std::string mine = std::string(LK_VERSION) + "-";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        unsigned long long content = 0;
        int bucket = 0;
        if (name.compare(0, mine.size(), mine) != 0 ||
            std::sscanf(name.c_str() + mine.size(), "%16llx-%d.px", &content, &bucket) != 2 ||
            !wanted.count(content) || name != cacheName(content, bucket))
            continue;
        RasterWorker::Result k;
        if (readKeptFile(it->path().string(), bucket, keptSize(*wanted[content], bucket), k))
            out[{content, bucket}] = std::move(k);
    }
    return out;
}

std::string Renderer::keptName(Piece* p, int bucket) {
    if (cacheDir_.empty() || !cacheFiles_.count(p->fileName()) || !(runtimeSvg() || !p->baked())) return {};
    return cacheDir_ + "/" + cacheName(contentKey(p), bucket);
}

void Renderer::keep(const std::string& file, std::vector<std::uint32_t> px, int w, int h, int pad) {
    // Writing takes a few milliseconds a mebibyte (the first screen of a
    // first start, about 10): done on a thread of its own. A reader sees the
    // whole file or none (writeFileWhole).
    writes_.erase(std::remove_if(writes_.begin(), writes_.end(),
                                 [](const std::future<void>& f) { return besideReady(f); }),
                  writes_.end());
    const std::uintmax_t bytes = kKeptPictureHeaderBytes + px.size() * 4;
    writes_.push_back(besideWork([file, px = std::move(px), w, h, pad] {
        writeKeptPicture(file, px, w, h, pad);
    }));
    if ((cacheBytes_ += bytes) > cacheCap_) {
        waitForWrites();
        pruneDiskCache();
    }
}

void Renderer::waitForWrites() {
    for (auto& f : writes_) f.wait();
    writes_.clear();
}

void Renderer::setDiskCache(const std::string& dir, std::set<std::string> artFiles, std::uintmax_t capBytes) {
    cacheDir_ = dir;
    cacheFiles_ = std::move(artFiles);
    cacheCap_ = capBytes;
    pruneDiskCache();
}

// Drops what another version of the program kept, then the least recently
// used rasters until the cache fits its cap again (with room to grow).
void Renderer::pruneDiskCache() {
    namespace fs = std::filesystem;
    struct Kept {
        fs::file_time_type used;
        std::uintmax_t bytes;
        fs::path path;
    };
    std::vector<Kept> kept;
    std::uintmax_t total = 0;
    const std::string mine = std::string(LK_VERSION) + "-";
    std::error_code ec;
    for (fs::directory_iterator it(cacheDir_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string name = p.filename().string();
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        auto endsWith = [&name](const char* tail) {
            size_t n = std::strlen(tail);
            return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
        };
        bool ours = endsWith(".px") || endsWith(".ink");  // pixels, and where pieces draw
        bool stale = endsWith(".tmp");
        if (!ours && !stale) continue;  // not the cache's: left alone
        if (stale || name.compare(0, mine.size(), mine) != 0) {
            fs::remove(p, e2);
            continue;
        }
        Kept k{it->last_write_time(e2), it->file_size(e2), p};
        total += k.bytes;
        kept.push_back(std::move(k));
    }
    if (total > cacheCap_) {
        std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
        for (const Kept& k : kept) {
            if (total <= cacheCap_ * 3 / 4) break;
            std::error_code e2;
            if (fs::remove(k.path, e2)) total -= k.bytes;
        }
    }
    cacheBytes_ = total;
}

Renderer::Tex* Renderer::texture(Piece* p, double s, bool silhouette) {
    int b = rasterBucket(s);
    auto key = std::make_pair(contentKey(p), b);
    auto it = cache_.find(key);
    if (queueOnly_) {
        // Only finding out what a frame needs (prepareShown).
        if (it != cache_.end()) return &it->second;
        queue(p, b);
        return nullptr;
    }
    RasterWorker::Result got;
    if (it == cache_.end() && uploading_ && uploading_->key == key) {
        continueUpload(0);  // needed now: the rest of it at once
        it = cache_.find(key);
    }
    if (it == cache_.end()) {
        std::string keepAs;
        if (worker_ && worker_->take(key, got)) {
            pending_.erase(key);
            if (got.error) std::rethrow_exception(got.error);
            if (got.ok) keepAs = keptName(p, b);  // drawn there: kept on disk once uploaded
        } else {
            pixels(p, b, got);
        }
        it = cache_.emplace(key, upload(p, got)).first;
        if (!keepAs.empty()) {
            if (silhouette) keep(keepAs, got.px, got.w, got.h, got.pad);  // still needed here
            else keep(keepAs, std::move(got.px), got.w, got.h, got.pad);
        }
    }
    Tex& t = it->second;
    t.lastUsed = frame_;
    if (silhouette && !t.silhouette && t.tex && (got.ok || pixels(p, b, got))) {
        // A white copy with the same alpha: colour-modulated it becomes a solid tint.
        for (auto& v : got.px) v = (v & 0xff000000u) | 0xffffff;
        t.silhouette = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, got.w, got.h);
        if (t.silhouette) {
            t.silhouetteSerial = nextSerial();
            SDL_UpdateTexture(t.silhouette, nullptr, got.px.data(), got.w * 4);
            SDL_SetTextureBlendMode(t.silhouette, SDL_BLENDMODE_BLEND);
            bytes_ += size_t(got.w) * got.h * 4;
            t.bytes += size_t(got.w) * got.h * 4;
        }
    }
    return &t;
}

// The longest run of rows opaque from texel 2 to w - 2 (filtering reaches one
// texel into the frame, which holds the padding and the soft edge): where a
// picture hides everything beneath it. Most pictures fail at once, row by row.
// (A large picture's survey finds its largest opaque rectangle besides.)
std::pair<int, int> opaqueBand(const std::vector<std::uint32_t>& px, int w, int h) {
    std::pair<int, int> best{0, 0};
    if (w <= 4 || h <= 4 || px.size() < size_t(w) * size_t(h)) return best;
    int run = -1;
    for (int y = 2; y <= h - 2; ++y) {
        bool opaque = y < h - 2;
        for (int x = 2; opaque && x < w - 2; ++x) opaque = (px[size_t(y) * size_t(w) + size_t(x)] >> 24) == 0xff;
        if (opaque && run < 0) run = y;
        if (!opaque && run >= 0) {
            if (y - run > best.second - best.first) best = {run, y};
            run = -1;
        }
    }
    // Bands that small are not worth the look.
    return best.second - best.first >= 8 && h < 32768 ? best : std::pair<int, int>{0, 0};
}

Renderer::Tex Renderer::upload(Piece* p, RasterWorker::Result& r) {
    Tex t = makeTex(p, r.scale, r.ok ? r.w : 0, r.h, r.pad);
    if (t.tex) {
        SDL_UpdateTexture(t.tex, nullptr, r.px.data(), r.w * 4);
        finish(t, r);
    }
    return t;
}

void Renderer::finish(Tex& t, RasterWorker::Result& r) {
    std::tie(t.oy0, t.oy1) = opaqueBand(r.px, r.w, r.h);
    t.survey = std::move(r.survey);
}

Renderer::Tex Renderer::makeTex(Piece* p, double scale, int w, int h, int pad) {
    Tex t;
    if (w <= 0 || h <= 0) return t;
    t.tex = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t.tex) {
        SDL_SetTextureBlendMode(t.tex, SDL_BLENDMODE_BLEND);
        bytes_ += size_t(w) * h * 4;
    }
    t.serial = nextSerial();
    const Rect& ink = p->ink();
    t.x0 = ink.x - pad / scale;
    t.y0 = ink.y - pad / scale;
    t.w = w / scale;
    t.h = h / scale;
    t.bytes = size_t(w) * h * 4;
    t.lastUsed = frame_;
    return t;
}

void Renderer::startWorker() {
    // Without threads every picture is drawn here, when it is wanted.
    if (!worker_ && kBesideThreads) worker_ = std::make_unique<RasterWorker>();
}

void Renderer::prepareHitMasks(const Engine& e) {
    // The hit masks of everything on the screen, made on the worker before
    // the first press needs them. Made there or here they are the same.
    if (!worker_) return;
    std::set<Piece*> seen;
    auto piece = [&](Piece* p) {
        // Only pieces already measured: measuring is for this thread, and a
        // piece not drawn yet is not pressed yet either.
        if (p && seen.insert(p).second && p->measuredInk() && !p->hasHitMask() && !p->ink().empty())
            worker_->requestMask(p);
    };
    std::function<void(const ObjDef&)> walk = [&](const ObjDef& d) {
        for (const Layer& L : d.layers) {
            piece(L.piece);
            for (Piece* p : L.states) piece(p);
            if (L.child) walk(*L.child);
        }
    };
    if (const ArtFile* art = e.screenArt()) walk(art->root());
    for (auto& o : e.persistentObjects()) walk(o->def());
}

void Renderer::stopWorker() {
    worker_.reset();
    pending_.clear();
}

void Renderer::pump(double seconds) {
    Uint64 until = SDL_GetPerformanceCounter() + Uint64(seconds * double(SDL_GetPerformanceFrequency()));
    if (!worker_) return pumpHere(until);
    Piece* mp = nullptr;
    RasterWorker::Mask mask;
    while (worker_->takeAnyMask(mp, mask)) mp->adoptHitMask(std::move(mask));
    // A large picture goes up in strips over several frames, so that no
    // frame waits long for it.
    while (SDL_GetPerformanceCounter() < until) {
        if (!uploading_) {
            Uploading u;
            if (!worker_->takeAny(u.key, u.r)) {
                if (takeKeptAhead()) continue;  // then what the cache held
                break;
            }
            if (u.r.error) std::rethrow_exception(u.r.error);
            auto pit = pending_.find(u.key);
            if (pit == pending_.end()) continue;  // asked for, then forgotten
            u.piece = pit->second;
            pending_.erase(pit);
            if (cache_.count(u.key)) continue;
            u.t = makeTex(u.piece, u.r.scale, u.r.ok ? u.r.w : 0, u.r.h, u.r.pad);
            uploading_ = std::move(u);
        }
        continueUpload(until);
    }
}

bool Renderer::takeKeptAhead() {
    while (!keptAhead_.empty()) {
        auto [key, piece] = keptAhead_.front();
        keptAhead_.pop_front();
        auto it = readAhead_.find(key);
        if (it == readAhead_.end() || cache_.count(key)) continue;  // drawn already
        Uploading u;
        u.key = key;
        u.piece = piece;
        u.r = std::move(it->second);
        readAhead_.erase(it);
        u.t = makeTex(u.piece, u.r.scale, u.r.w, u.r.h, u.r.pad);
        uploading_ = std::move(u);
        return true;
    }
    return false;
}

void Renderer::continueUpload(std::uint64_t until) {
    Uploading& u = *uploading_;
    const int strip = std::max(16, (1 << 20) / std::max(1, u.r.w * 4));  // about a mebibyte
    while (u.t.tex && u.rows < u.r.h && (!until || SDL_GetPerformanceCounter() < until)) {
        SDL_Rect rows{0, u.rows, u.r.w, std::min(strip, u.r.h - u.rows)};
        SDL_UpdateTexture(u.t.tex, &rows, u.r.px.data() + size_t(u.rows) * u.r.w, u.r.w * 4);
        u.rows += rows.h;
    }
    if (u.t.tex && u.rows < u.r.h) return;
    u.t.lastUsed = frame_;
    if (u.t.tex) finish(u.t, u.r);
    cache_.emplace(u.key, u.t);
    uploading_.reset();
}

Renderer::DrawItem* Renderer::quad(SDL_Texture* t, std::uint64_t content, const Affine& m, double x0, double y0,
                                   double w, double h, std::uint32_t rgb, double alpha) {
    if (!t || alpha <= 0) return nullptr;
    Affine dev = Affine::translate(offX_, offY_) * Affine::scale(scale_, scale_) * m;
    Uint8 a8 = Uint8(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
    double sx = std::hypot(dev.a, dev.b), sy = std::hypot(dev.c, dev.d);
    double det = dev.a * dev.d - dev.b * dev.c;
    const Pt p[4] = {dev.apply({x0, y0}), dev.apply({x0 + w, y0}), dev.apply({x0 + w, y0 + h}),
                     dev.apply({x0, y0 + h})};
    auto corners = [&](DrawItem& d) {
        for (int i = 0; i < 4; ++i) d.cx[i] = float(p[i].x), d.cy[i] = float(p[i].y);
    };
    // Rotation and scale without skew, nearly everything, go through the copy
    // call: it clips a picture reaching far off the screen, where the software
    // renderer's triangles fail.
    if (sx > 0 && sy > 0 && std::fabs(dev.a * dev.c + dev.b * dev.d) < 1e-6 * sx * sy) {
        Pt c = dev.apply({x0 + w / 2, y0 + h / 2});
        double dw = w * sx, dh = h * sy;
        DrawItem& d = item(t, content, rgb, a8);
        d.x[0] = float(c.x - dw / 2);
        d.x[1] = float(c.y - dh / 2);
        d.x[2] = float(dw);
        d.x[3] = float(dh);
        d.angle = std::atan2(dev.b, dev.a) * 180.0 / M_PI;
        d.flip = det < 0 ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
        d.kind = std::fabs(d.angle) < 1e-9 && d.flip == SDL_FLIP_NONE ? DrawItem::Copy : DrawItem::CopyEx;
        // What it may touch: the rotated rectangle's box.
        double ca = std::fabs(std::cos(d.angle * M_PI / 180)), sa = std::fabs(std::sin(d.angle * M_PI / 180));
        if (d.kind == DrawItem::Copy) ca = 1, sa = 0;
        double hw = (dw * ca + dh * sa) / 2, hh = (dw * sa + dh * ca) / 2;
        bound(d, c.x - hw, c.y - hh, c.x + hw, c.y + hh);
        corners(d);
        return &d;
    }
    DrawItem& d = item(t, content, rgb, a8);
    corners(d);
    d.kind = DrawItem::Triangles;
    double lx = p[0].x, ly = p[0].y, hx = p[0].x, hy = p[0].y;
    for (int i = 0; i < 4; ++i) {
        lx = std::min(lx, p[i].x), ly = std::min(ly, p[i].y), hx = std::max(hx, p[i].x), hy = std::max(hy, p[i].y);
    }
    bound(d, lx, ly, hx, hy);
    return &d;
}

Renderer::DrawItem& Renderer::item(SDL_Texture* t, std::uint64_t content, std::uint32_t rgb, std::uint8_t a8) {
    DrawItem& d = items_.emplace_back();
    d.tex = t;
    d.content = content;
    d.id = (drawId_ ^ std::uint64_t(drawSeq_++)) * 0x100000001b3ull;
    d.rgb = rgb;
    d.a8 = a8;
    SDL_QueryTexture(t, nullptr, nullptr, &d.texW, &d.texH);
    return d;
}

void Renderer::bound(DrawItem& d, double x0, double y0, double x1, double y1) {
    // A pixel of margin for filtering and edge coverage.
    auto clampi = [](double v) { return int(std::clamp(v, -1e6, 1e6)); };
    d.bx0 = clampi(std::floor(x0)) - 1;
    d.by0 = clampi(std::floor(y0)) - 1;
    d.bx1 = clampi(std::ceil(x1)) + 1;
    d.by1 = clampi(std::ceil(y1)) + 1;
}

void Renderer::chooseSampling(const DrawItem& d) {
    // A texture drawn at its own size needs no filtering, nor one smooth
    // inside drawn upright at about its size (a dimming, a vignette, a glow):
    // nearest texels look the same there and cost far less on a software
    // driver. Turned, or blown up, even its straight edge would show steps.
    bool nearest = false;
    if (d.kind == DrawItem::Copy) {
        float rx = d.x[2] / float(d.texW), ry = d.x[3] / float(d.texH);
        nearest = (std::fabs(d.x[2] - float(d.texW)) < 0.5f && std::fabs(d.x[3] - float(d.texH)) < 0.5f) ||
                  (d.survey && d.survey->smooth && rx > 0.5f && rx < 2 && ry > 0.5f && ry < 2);
    }
    SDL_SetTextureScaleMode(d.tex, nearest ? SDL_ScaleModeNearest : SDL_ScaleMode(defaultScaleMode_));
}

void Renderer::execute(const DrawItem& d, bool retainedFrame, bool hides) {
    SDL_Texture* t = d.tex;
    if (retainedFrame || sampleEach_) chooseSampling(d);
    if (hides && exactClips_) {
        // Drawn over whatever is there, opaque: the same pixels, without
        // reading what lies beneath (a software driver's dearest part).
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
        execute(d, false, false);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return;
    }
    if (d.survey && d.survey->apart() && drawApart_) {
        drawInked(d);
        return;
    }
    if (d.kind == DrawItem::Triangles) {
        SDL_Color c{Uint8(d.rgb >> 16), Uint8(d.rgb >> 8), Uint8(d.rgb), d.a8};
        SDL_Vertex v[4];
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            v[i].position = {d.cx[i], d.cy[i]};
            v[i].color = c;
            v[i].tex_coord = {uv[i][0], uv[i][1]};
        }
        static const int idx[6] = {0, 1, 2, 0, 2, 3};
        SDL_RenderGeometry(r_, t, v, 4, idx, 6);
        return;
    }
    SDL_FRect dst{d.x[0], d.x[1], d.x[2], d.x[3]};
    SDL_SetTextureColorMod(t, Uint8(d.rgb >> 16), Uint8(d.rgb >> 8), Uint8(d.rgb));
    SDL_SetTextureAlphaMod(t, d.a8);
    if (d.kind == DrawItem::Copy) SDL_RenderCopyF(r_, t, nullptr, &dst);
    else SDL_RenderCopyExF(r_, t, nullptr, &dst, d.angle, nullptr, SDL_RendererFlip(d.flip));
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
}

void Renderer::drawInked(const DrawItem& d) {
    const PictureSurvey& tl = *d.survey;
    // Each run of inked tiles along a row is one quad; a texel's place is the
    // same whichever quad it is in, so neighbouring quads meet without a seam.
    const SDL_Color colour{Uint8(d.rgb >> 16), Uint8(d.rgb >> 8), Uint8(d.rgb), d.a8};
    const float ux = d.cx[1] - d.cx[0], uy = d.cy[1] - d.cy[0];  // along the texture's rows
    const float vx = d.cx[3] - d.cx[0], vy = d.cy[3] - d.cy[0];  // down its columns
    auto vertex = [&](int tu, int tv) {
        float s = float(std::min(tu, d.texW)) / float(d.texW), t = float(std::min(tv, d.texH)) / float(d.texH);
        SDL_Vertex v;
        v.position = {d.cx[0] + ux * s + vx * t, d.cy[0] + uy * s + vy * t};
        v.color = colour;
        v.tex_coord = {s, t};
        return v;
    };
    inkedVerts_.clear();
    inkedIndices_.clear();
    constexpr int S = PictureSurvey::kSide;
    for (int row = 0; row < tl.rows; ++row)
        for (int col = 0; col < tl.cols;) {
            if (!tl.at(col, row)) {
                ++col;
                continue;
            }
            int end = col;
            while (end < tl.cols && tl.at(end, row)) ++end;
            int first = int(inkedVerts_.size());
            inkedVerts_.push_back(vertex(col * S, row * S));
            inkedVerts_.push_back(vertex(end * S, row * S));
            inkedVerts_.push_back(vertex(end * S, (row + 1) * S));
            inkedVerts_.push_back(vertex(col * S, (row + 1) * S));
            for (int k : {0, 1, 2, 0, 2, 3}) inkedIndices_.push_back(first + k);
            col = end;
        }
    ++inkedDraws_;
    if (inkedVerts_.empty()) return;  // nothing inked: nothing to draw
    SDL_RenderGeometry(r_, d.tex, inkedVerts_.data(), int(inkedVerts_.size()), inkedIndices_.data(),
                       int(inkedIndices_.size()));
}

// A raster holds at most about twice the output's pixels and 4096 on a side:
// a part that grows to fill the screen would otherwise cost a texture many
// times the screen, while a long wall that scrolls by still stays sharp.
double Renderer::cappedScale(Piece* p, double wanted) const {
    const Rect& ink = p->ink();
    if (ink.w <= 0 || ink.h <= 0) return wanted;
    double outPixels = kStageW * kStageH * scale_ * scale_;
    double byArea = std::sqrt(2.0 * outPixels / (ink.w * ink.h));
    double bySide = 4096.0 / std::max(ink.w, ink.h);
    return std::min({wanted, byArea, bySide});
}

double Renderer::partScale(const Layer& L) {
    // Worked out each time: a few keys, and no cache to go stale when a
    // layer copied for work ahead comes and goes.
    double m = 1;
    for (auto& k : L.keys) {
        if (k.sx) m = std::max(m, std::fabs(*k.sx));
        if (k.sy) m = std::max(m, std::fabs(*k.sy));
    }
    return m;
}

void Renderer::drawPiece(Piece* p, const Affine& m, double alpha, const std::optional<std::uint32_t>& tint,
                         double rasterScale) {
    if (!p || alpha <= 0) return;
    // Off the stage (the options panel waiting above it, a strip's other
    // pages): nothing to draw, nothing to rasterise.
    if (!m.mapRect(p->ink()).overlaps(kStageRect)) return;
    double ms = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    Tex* t = texture(p, cappedScale(p, rasterScale > 0 ? rasterScale : scale_ * ms), tint.has_value());
    if (!t || !t->tex) return;
    if (tint) {
        if (DrawItem* d = quad(t->silhouette, t->silhouetteSerial, m, t->x0, t->y0, t->w, t->h, *tint, alpha))
            d->survey = t->survey;
    } else if (DrawItem* d = quad(t->tex, t->serial, m, t->x0, t->y0, t->w, t->h, 0xffffff, alpha)) {
        int x0 = 2, y0 = t->oy0, x1 = d->texW - 2, y1 = t->oy1;
        if (const PictureSurvey* sv = t->survey.get();
            sv && long(sv->ox1 - sv->ox0) * (sv->oy1 - sv->oy0) > long(std::max(0, x1 - x0)) * std::max(0, y1 - y0))
            x0 = sv->ox0, y0 = sv->oy0, x1 = sv->ox1, y1 = sv->oy1;
        if (x1 > x0 && y1 > y0 && x1 < 32768 && y1 < 32768) {
            d->ox0 = std::int16_t(x0);
            d->oy0 = std::int16_t(y0);
            d->ox1 = std::int16_t(x1);
            d->oy1 = std::int16_t(y1);
        }
        d->survey = t->survey;
    }
}

TTF_Font* Renderer::font(int px, bool bold) {
    auto key = std::make_pair(px, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    // Read once per process; a program that draws has loaded them at its start.
    if (assets_) loadFonts(*assets_);
    TTF_Font* f = openFont(px, bold);
    fonts_[key] = f;
    return f;
}

void Renderer::drawText(const Obj& o, const Affine& m, double alpha) {
    const TextField& tf = *o.text;
    if (tf.text.empty() || !tf.def) return;
    double ms = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    int px = std::max(4, int(std::lround(tf.size * scale_ * ms)));
    std::string shownText = tf.text;
    if (tf.def->input && tf.def->box.w > 0) {
        // Like any text box, an input field shows the end of a text too long for it.
        if (TTF_Font* f = font(px, tf.def->bold)) {
            int limit = int(tf.def->box.w * scale_ * ms), w = 0, h = 0;
            while (!shownText.empty() && TTF_SizeUTF8(f, shownText.c_str(), &w, &h) == 0 && w > limit) {
                size_t cut = 1;
                while (cut < shownText.size() && (static_cast<unsigned char>(shownText[cut]) & 0xC0) == 0x80) ++cut;
                shownText.erase(0, cut);
            }
        }
    }
    auto key = std::make_tuple(shownText, tf.colour, px, tf.def->bold);
    auto it = textCache_.find(key);
    if (it == textCache_.end()) {
        TTF_Font* f = font(px, tf.def->bold);
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
        if (f) {
            SDL_Color c{Uint8(tf.colour >> 16), Uint8(tf.colour >> 8), Uint8(tf.colour), 255};
            SDL_Surface* s = nullptr;
            if (tf.def->wrap && tf.def->box.w > 0) {
                TTF_SetFontWrappedAlign(f, tf.def->anchor == 1 ? TTF_WRAPPED_ALIGN_CENTER
                                           : tf.def->anchor == 2 ? TTF_WRAPPED_ALIGN_RIGHT
                                                                 : TTF_WRAPPED_ALIGN_LEFT);
                s = TTF_RenderUTF8_Blended_Wrapped(f, shownText.c_str(), c, Uint32(tf.def->box.w * scale_ * ms));
            } else {
                s = TTF_RenderUTF8_Blended(f, shownText.c_str(), c);
            }
            if (s) {
                tex = SDL_CreateTextureFromSurface(r_, s);
                w = s->w;
                h = s->h;
                SDL_FreeSurface(s);
            }
        }
        if (textCache_.size() > 512) {
            for (auto& [k, t] : textCache_) destroyLater(t.tex);
            textCache_.clear();
        }
        it = textCache_.emplace(key, TextTex{tex, w, h, nextSerial(), frame_}).first;
    }
    it->second.lastUsed = frame_;
    auto [tex, w, h, serial, used] = it->second;
    if (!tex) return;
    double unit = 1.0 / (scale_ * ms);
    double tw = w * unit, th = h * unit;
    TTF_Font* f = font(px, tf.def->bold);
    double ascent = f ? TTF_FontAscent(f) * unit : tf.size * 0.8;
    double x0 = tf.def->x - (tf.def->anchor == 1 ? tw / 2 : tf.def->anchor == 2 ? tw : 0);
    quad(tex, serial, m, x0, tf.def->y - ascent, tw, th, 0xffffff, alpha);
}

void Renderer::drawBitmap(const ScratchLayer& b, const Affine& m, double alpha) {
    // Bitmaps change while scratching: a streaming texture per layer, refreshed
    // when its pixels changed.
    auto& e = bitmaps_[&b];
    if (!e.tex) {
        e.tex = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, b.width(), b.height());
        SDL_SetTextureBlendMode(e.tex, SDL_BLENDMODE_BLEND);
        e.version = 0;
    }
    if (!e.tex) return;
    if (e.version != b.version()) {
        void* pixels;
        int pitch;
        if (SDL_LockTexture(e.tex, nullptr, &pixels, &pitch) == 0) {
            std::uint32_t rgb = b.colour & 0xffffff;
            for (int y = 0; y < b.height(); ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(pixels) + y * pitch);
                for (int x = 0; x < b.width(); ++x) row[x] = std::uint32_t(b.at(x, y)) << 24 | rgb;
            }
            SDL_UnlockTexture(e.tex);
        }
        e.version = b.version();
    }
    quad(e.tex, b.version(), m, b.area().x, b.area().y, b.area().w, b.area().h, 0xffffff, alpha);
}

namespace {

// What drawing an object takes, piece by piece, in stage units.
template <class Draw>
void collectDraws(const Obj& o, const Affine& parentM, double parentAlpha, const std::optional<std::uint32_t>& parentTint,
                  std::vector<Draw>& out) {
    if (!o.visible) return;
    Affine m = parentM * o.localTransform();
    double a = parentAlpha * o.alpha;
    if (a <= 0) return;
    auto tint = o.tint ? o.tint : parentTint;
    forEachLayer(
        o, false,
        [&](Piece* piece, const Affine* pose, double pa, const Layer&) {
            out.push_back({piece, pose ? m * *pose : m, a * pa, tint});
        },
        [&](Obj& c) { collectDraws(c, m, a, tint, out); });
}

}  // namespace

void Renderer::drawMasked(const Obj& o, const Affine& parentM, double parentAlpha,
                          const std::optional<std::uint32_t>& parentTint) {
    // The object's pieces are composed on the CPU into a picture of the
    // mask's rectangle (stage units), multiplied by the mask's alpha and
    // uploaded; recomposed only when the mask or the drawing changes.
    const ScratchLayer& mk = *o.mask;
    const Rect ar = mk.area();
    std::vector<MaskedDraw> draws;
    collectDraws(o, parentM, parentAlpha, parentTint, draws);
    MaskedTex& e = masked_[&o];
    e.used = true;
    int W = std::max(1, int(std::ceil(ar.w * scale_))), H = std::max(1, int(std::ceil(ar.h * scale_)));
    bool fresh = e.tex && e.maskVersion == mk.version() && e.scale == scale_ && e.draws == draws;
    if (!fresh) {
        if (e.tex && (e.w != W || e.h != H)) {
            SDL_DestroyTexture(e.tex);
            e.tex = nullptr;
        }
        if (!e.tex) {
            e.tex = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, W, H);
            if (!e.tex) return;
            SDL_SetTextureBlendMode(e.tex, SDL_BLENDMODE_BLEND);
            e.w = W;
            e.h = H;
        }
        Canvas cv(W, H);
        const Affine toBuffer = Affine::scale(scale_, scale_) * Affine::translate(-ar.x, -ar.y);
        for (const MaskedDraw& d : draws) {
            if (!d.piece || d.alpha <= 0) continue;
            double ms = std::sqrt(std::fabs(d.m.a * d.m.d - d.m.b * d.m.c));
            int pad = 0;
            const Raster* ps = d.piece->raster(bucketScale(rasterBucket(scale_ * ms)), &pad);
            if (!ps) continue;
            const double s = ps->scale;
            const Rect& ink = d.piece->ink();
            Affine f = toBuffer * d.m * Affine::translate(ink.x - pad / s, ink.y - pad / s) * Affine::scale(1 / s, 1 / s);
            paintRaster(cv, *ps, f, d.alpha, d.tint);
        }
        // Times the mask.
        multiplyByMask(cv, mk.pixels(), mk.width(), mk.height(), scale_ / mk.pxPerUnit());
        void* pixels;
        int pitch;
        if (SDL_LockTexture(e.tex, nullptr, &pixels, &pitch) == 0) {
            unpremultiply(reinterpret_cast<const unsigned char*>(cv.px.data()), W * 4, W, H,
                          static_cast<std::uint32_t*>(pixels), pitch / 4);
            SDL_UnlockTexture(e.tex);
        }
        e.maskVersion = mk.version();
        e.scale = scale_;
        e.draws = std::move(draws);
        e.serial = nextSerial();
    }
    quad(e.tex, e.serial, Affine{}, ar.x, ar.y, W / scale_, H / scale_, 0xffffff, 1.0);
}

void Renderer::drawObj(const Obj& o, const Affine& parentM, double parentAlpha,
                       const std::optional<std::uint32_t>& parentTint) {
    if (!o.visible) return;
    if (o.mask) {
        setDrawId(o.uid() * 0x9e3779b97f4a7c15ull + 0x20000);
        drawMasked(o, parentM, parentAlpha, parentTint);
        return;
    }
    Affine m = parentM * o.localTransform();
    double a = parentAlpha * o.alpha;
    if (a <= 0) return;
    auto tint = o.tint ? o.tint : parentTint;
    const Layer* first = o.def().layers.data();
    forEachLayer(
        o, false,
        [&](Piece* piece, const Affine* pose, double pa, const Layer& L) {
            setDrawId(o.uid() * 0x9e3779b97f4a7c15ull + std::uint64_t(&L - first) + 1);
            if (!pose) {
                drawPiece(piece, m, a, tint);
            } else if (pa > 0) {
                double ms = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
                drawPiece(piece, m * *pose, a * pa, tint, scale_ * ms * partScale(L));
            }
        },
        [&](Obj& c) { drawObj(c, m, a, tint); });
    setDrawId(o.uid() * 0x9e3779b97f4a7c15ull + 0x10000);
    if (o.text) drawText(o, m, a);
    for (auto& b : o.bitmaps)
        if (b && b->drawn) drawBitmap(*b, m, a);
}

void Renderer::evict() {
    // Textures not drawn this frame go, oldest first, once over the budget.
    constexpr size_t kBudget = size_t(192) << 20;
    if (bytes_ <= kBudget) return;
    std::vector<std::pair<std::uint64_t, TexKey>> old;
    for (auto& [k, t] : cache_)
        if (t.lastUsed < frame_) old.push_back({t.lastUsed, k});
    std::sort(old.begin(), old.end());
    for (auto& [used, k] : old) {
        if (bytes_ <= kBudget * 3 / 4) break;
        Tex& t = cache_[k];
        if (t.tex) SDL_DestroyTexture(t.tex);
        if (t.silhouette) SDL_DestroyTexture(t.silhouette);
        bytes_ -= std::min(bytes_, t.bytes);
        cache_.erase(k);
    }
}

void Renderer::draw(const Engine& e, double scale, double offX, double offY) {
    assets_ = &e.art().assets();
    ++frame_;
    scale_ = scale;
    offX_ = offX;
    offY_ = offY;
    if (e.screenArt() != shownScreen_) {
        // A new screen: what only the old one drew goes once the new one is up.
        shownScreen_ = e.screenArt();
        sweepAt_ = frame_ + 1;
    }
    collect(e);
    if (retained_) {
        presentRetained();
    } else {
        for (const DrawItem& d : items_) execute(d, false);
        redrawn_ = -1;
    }
    std::swap(prev_, items_);
    for (SDL_Texture* t : graveyard_) SDL_DestroyTexture(t);
    graveyard_.clear();
    retire(kRetireBudget);
    if (frame_ == sweepAt_) {
        sweep();
        prepareHitMasks(e);
    }
    // Masked objects that were not drawn this frame are gone or hidden.
    for (auto it = masked_.begin(); it != masked_.end();) {
        if (!it->second.used) {
            if (it->second.tex) SDL_DestroyTexture(it->second.tex);
            it = masked_.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
    evict();
}

void Renderer::collect(const Engine& e) {
    items_.clear();
    Affine id;
    if (const ArtFile* art = e.screenArt()) {
        std::uint64_t layerNo = 0;
        for (const Layer& L : art->root().layers) {
            setDrawId(++layerNo);
            if (L.kind == Layer::Static) drawPiece(L.piece, id, 1, std::nullopt);
            else if (L.kind == Layer::Child && L.childIndex < e.screenObjects().size())
                drawObj(*e.screenObjects()[L.childIndex], id, 1, std::nullopt);
        }
    }
    for (auto& o : e.persistentObjects()) drawObj(*o, id, 1, std::nullopt);
    for (auto& o : e.rootObjects()) drawObj(*o, id, 1, std::nullopt);
    if (marks_) drawFeedback(e);
}

void Renderer::prepareShown(const Engine& e, double scale) {
    if (worker_) {
        // A dry run of the frame: the pictures it draws are queued first, in
        // the order it draws them, so the first of them is the first ready;
        // the rest of the screen's (other states, what waits off the stage)
        // after them.
        assets_ = &e.art().assets();
        scale_ = scale;
        queueOnly_ = true;
        collect(e);
        queueOnly_ = false;
        items_.clear();
    }
    if (const ArtFile* art = e.screenArt()) prepare(art->root(), scale);
    for (auto& o : e.persistentObjects()) prepare(o->def(), scale);
}

void Renderer::queue(Piece* p, int bucket) {
    auto key = std::make_pair(contentKey(p), bucket);
    if (auto it = cache_.find(key); it != cache_.end()) {
        it->second.lastUsed = frame_;
        return;
    }
    if (p->ink().empty() || pending_.count(key)) return;
    std::error_code ec;
    if (std::string file = keptName(p, bucket); !file.empty() && std::filesystem::exists(file, ec)) {
        if (readAhead_.count(key)) keptAhead_.push_back({key, p});
        return;
    }
    pending_[key] = p;
    worker_->request(key, p, bucketScale(bucket));
}

// Every picture drawing `def` may need, with the scale it is drawn at.
template <class F>
void Renderer::eachPiece(const ObjDef& def, double scale, const F& f) {
    for (const Layer& L : def.layers) {
        if (L.piece) f(L.piece, cappedScale(L.piece, L.kind == Layer::Part ? scale * partScale(L) : scale));
        for (Piece* p : L.states) f(p, cappedScale(p, scale));
        if (L.child) eachPiece(*L.child, scale, f);
    }
}

void Renderer::prepare(const ObjDef& def, double scale) {
    eachPiece(def, scale, [&](Piece* p, double s) {
        if (!worker_) texture(p, s, false);
        else queue(p, rasterBucket(s));  // queued for the worker, unless it is already a texture
    });
}

void Renderer::prepareAhead(const ObjDef& def, double scale) {
    if (worker_) return prepare(def, scale);
    eachPiece(def, scale, [&](Piece* p, double s) {
        auto key = std::make_pair(contentKey(p), rasterBucket(s));
        if (!cache_.count(key) && !p->ink().empty()) aheadHere_.push_back({key, p});
    });
}

// One costly stage an update: decoding a page and cutting a picture out of
// it, turning that into the texture's pixels, uploading them. What a frame
// draws before its turn comes is made by texture() at once, as before.
void Renderer::pumpHere(std::uint64_t until) {
    if (uploading_) {
        continueUpload(until);
        return;
    }
    while (!aheadHere_.empty()) {
        auto [key, p] = aheadHere_.front();
        if (cache_.count(key)) {
            aheadHere_.pop_front();
            aheadRastered_ = false;
            continue;
        }
        if (!aheadRastered_ && keptName(p, key.second).empty()) {
            p->raster(bucketScale(key.second), nullptr);  // kept by the piece until pixels() takes it
            aheadRastered_ = true;
            return;
        }
        aheadHere_.pop_front();
        aheadRastered_ = false;
        Uploading u;
        u.key = key;
        u.piece = p;
        pixels(p, key.second, u.r);
        u.t = makeTex(p, u.r.scale, u.r.ok ? u.r.w : 0, u.r.h, u.r.pad);
        uploading_ = std::move(u);
        return;
    }
}

namespace {

void mix(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; }
void mix(std::uint64_t& h, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    mix(h, bits);
}

void signObj(const Obj& o, std::uint64_t& h) {
    mix(h, std::uint64_t(o.uid()));
    mix(h, std::uint64_t(o.visible));
    if (!o.visible) return;
    mix(h, o.alpha);
    mix(h, o.x);
    mix(h, o.y);
    mix(h, o.rotation());
    mix(h, o.scaleX);
    mix(h, o.scaleY);
    mix(h, std::uint64_t(o.state()));
    mix(h, std::uint64_t(o.tint ? *o.tint + 1 : 0));
    if (o.text) {
        mix(h, std::uint64_t(std::hash<std::string>{}(o.text->text)));
        mix(h, std::uint64_t(o.text->colour));
        mix(h, o.text->size);
    }
    for (auto& b : o.bitmaps)
        if (b) mix(h, b->version());
    if (o.mask) mix(h, o.mask->version());
    for (auto& c : o.children()) signObj(*c, h);
}

}  // namespace

std::uint64_t Renderer::signature(const Engine& e) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    mix(h, std::uint64_t(e.screenNumber()));
    for (auto& o : e.screenObjects()) signObj(*o, h);
    for (auto& o : e.persistentObjects()) signObj(*o, h);
    for (auto& o : e.rootObjects()) signObj(*o, h);
    for (const Mark& m : e.feedback().marks()) mix(h, std::uint64_t(e.feedback().frame(m, e.now())) << 8 | unsigned(m.kind));
    return h;
}

bool writePng(const std::string& file, int w, int h, const std::uint32_t* argb, std::string& error) {
    std::error_code ec;
    auto parent = std::filesystem::path(file).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::string bytes = encodePng(w, h, argb);
    FILE* f = std::fopen(file.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) error = "cannot write " + file;
    return ok;
}

bool renderFrame(const Engine& e, double scale, bool marks, std::vector<std::uint32_t>& px, std::string& error) {
    int w = int(std::lround(kStageW * scale)), h = int(std::lround(kStageH * scale));
    px.assign(size_t(w) * h, 0);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) {
        error = SDL_GetError();
        return false;
    }
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
    if (!r) {
        error = SDL_GetError();
        SDL_FreeSurface(s);
        return false;
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    {
        Renderer rr(r);
        rr.smoothScaling();
        rr.showMarks(marks);
        rr.draw(e, scale, 0, 0);
        SDL_RenderPresent(r);
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
    for (auto& v : px) v |= 0xff000000u;  // the stage is opaque
    return true;
}

bool renderScreenshot(const Engine& e, const std::string& file, double scale, bool marks, std::string& error) {
    std::vector<std::uint32_t> px;
    if (!renderFrame(e, scale, marks, px, error)) return false;
    return writePng(file, int(std::lround(kStageW * scale)), int(std::lround(kStageH * scale)), px.data(), error);
}

}  // namespace lk
