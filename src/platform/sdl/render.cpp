#include "platform/sdl/render.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "engine/bitmap.hpp"
#include "engine/compose.hpp"
#include "engine/raster.hpp"
#include "platform/common/fonts.hpp"

namespace lk {

namespace {

// A kept raster's file: the program's version, what the piece draws, the scale.
std::string cacheName(std::uint64_t content, int bucket) {
    char name[96];
    std::snprintf(name, sizeof name, "%s-%016llx-%d.px", LK_VERSION, static_cast<unsigned long long>(content), bucket);
    return name;
}

}  // namespace

Renderer::Renderer(SDL_Renderer* r) : r_(r) {
    if (!TTF_WasInit()) TTF_Init();
}

Renderer::~Renderer() { clear(); }

void Renderer::clear() {
    for (auto& [k, t] : cache_) {
        if (t.tex) SDL_DestroyTexture(t.tex);
        if (t.silhouette) SDL_DestroyTexture(t.silhouette);
    }
    cache_.clear();
    contentOf_.clear();
    for (auto& [k, t] : textCache_) SDL_DestroyTexture(std::get<0>(t));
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
bool Renderer::pixels(Piece* p, int bucket, std::vector<std::uint32_t>& px, int& w, int& h, int& pad,
                      double& scale) {
    scale = bucketScale(bucket);
    std::string cached;
    // Without librsvg every picture is baked art on disk already (at a scale
    // that may not be the one asked for).
    if (!cacheDir_.empty() && cacheFiles_.count(p->fileName()) && (runtimeSvg() || !p->baked())) {
        cached = cacheDir_ + "/" + cacheName(contentKey(p), bucket);
        if (FILE* f = std::fopen(cached.c_str(), "rb")) {
            std::int32_t hdr[3] = {0, 0, 0};
            bool ok = std::fread(hdr, sizeof hdr, 1, f) == 1 && hdr[0] > 0 && hdr[1] > 0 && hdr[0] < 16384 &&
                      hdr[1] < 16384 && hdr[2] >= 0 && hdr[2] < 16;
            if (ok) {
                w = hdr[0];
                h = hdr[1];
                pad = hdr[2];
                px.resize(size_t(w) * h);
                ok = std::fread(px.data(), 4, px.size(), f) == px.size();
            }
            std::fclose(f);
            if (ok) {
                std::error_code ec;  // the least recently used go first when the cache is full
                std::filesystem::last_write_time(cached, std::filesystem::file_time_type::clock::now(), ec);
                return true;
            }
        }
    }
    const Raster* r = p->raster(scale, &pad);
    if (!r) return false;
    w = r->w;
    h = r->h;
    // Rasters keep premultiplied colour; SDL blends straight alpha.
    px.resize(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = unpremultiply(r->px[i]);
    const double asked = scale;
    scale = r->scale;
    p->dropRaster(asked);  // the texture will hold it (and r is gone)
    if (!cached.empty()) {
        std::string tmp = cached + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
            std::int32_t hdr[3] = {w, h, pad};
            bool ok = std::fwrite(hdr, sizeof hdr, 1, f) == 1 && std::fwrite(px.data(), 4, px.size(), f) == px.size();
            ok = std::fclose(f) == 0 && ok;
            if (ok) std::rename(tmp.c_str(), cached.c_str());
            else std::remove(tmp.c_str());
            if (ok && (cacheBytes_ += sizeof hdr + px.size() * 4) > cacheCap_) pruneDiskCache();
        }
    }
    return true;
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
        bool ours = name.size() > 3 && name.compare(name.size() - 3, 3, ".px") == 0;
        bool stale = name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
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
    std::vector<std::uint32_t> px;
    int w = 0, h = 0, pad = 0;
    bool have = false;
    if (it == cache_.end()) {
        Tex t;
        double scale = 1;
        if ((have = pixels(p, b, px, w, h, pad, scale))) {
            t.tex = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
            if (t.tex) {
                SDL_UpdateTexture(t.tex, nullptr, px.data(), w * 4);
                SDL_SetTextureBlendMode(t.tex, SDL_BLENDMODE_BLEND);
                bytes_ += size_t(w) * h * 4;
            }
            const Rect& ink = p->ink();
            t.x0 = ink.x - pad / scale;
            t.y0 = ink.y - pad / scale;
            t.w = w / scale;
            t.h = h / scale;
            t.bytes = size_t(w) * h * 4;
        }
        it = cache_.emplace(key, t).first;
    }
    Tex& t = it->second;
    t.lastUsed = frame_;
    double scale = 1;
    if (silhouette && !t.silhouette && t.tex && (have || pixels(p, b, px, w, h, pad, scale))) {
        // A white copy with the same alpha: colour-modulated it becomes a solid tint.
        for (auto& v : px) v = (v & 0xff000000u) | 0xffffff;
        t.silhouette = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (t.silhouette) {
            SDL_UpdateTexture(t.silhouette, nullptr, px.data(), w * 4);
            SDL_SetTextureBlendMode(t.silhouette, SDL_BLENDMODE_BLEND);
            bytes_ += size_t(w) * h * 4;
            t.bytes += size_t(w) * h * 4;
        }
    }
    return &t;
}

void Renderer::quad(SDL_Texture* t, const Affine& m, double x0, double y0, double w, double h, std::uint32_t rgb,
                    double alpha) {
    if (!t || alpha <= 0) return;
    Affine dev = Affine::translate(offX_, offY_) * Affine::scale(scale_, scale_) * m;
    Uint8 a8 = Uint8(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
    double sx = std::hypot(dev.a, dev.b), sy = std::hypot(dev.c, dev.d);
    double det = dev.a * dev.d - dev.b * dev.c;
    // Rotation and scale without skew, nearly everything, go through the copy
    // call: it clips a picture reaching far off the screen, where the software
    // renderer's triangles fail.
    if (sx > 0 && sy > 0 && std::fabs(dev.a * dev.c + dev.b * dev.d) < 1e-6 * sx * sy) {
        Pt c = dev.apply({x0 + w / 2, y0 + h / 2});
        double dw = w * sx, dh = h * sy;
        SDL_FRect dst{float(c.x - dw / 2), float(c.y - dh / 2), float(dw), float(dh)};
        double angle = std::atan2(dev.b, dev.a) * 180.0 / M_PI;
        SDL_RendererFlip flip = det < 0 ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
        SDL_SetTextureColorMod(t, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb));
        SDL_SetTextureAlphaMod(t, a8);
        if (std::fabs(angle) < 1e-9 && flip == SDL_FLIP_NONE) SDL_RenderCopyF(r_, t, nullptr, &dst);
        else SDL_RenderCopyExF(r_, t, nullptr, &dst, angle, nullptr, flip);
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, 255);
        return;
    }
    Pt p[4] = {dev.apply({x0, y0}), dev.apply({x0 + w, y0}), dev.apply({x0 + w, y0 + h}), dev.apply({x0, y0 + h})};
    SDL_Color c{Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb), a8};
    SDL_Vertex v[4];
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = {float(p[i].x), float(p[i].y)};
        v[i].color = c;
        v[i].tex_coord = {uv[i][0], uv[i][1]};
    }
    static const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(r_, t, v, 4, idx, 6);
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
    auto it = partMax_.find(&L);
    if (it != partMax_.end()) return it->second;
    double m = 1;
    for (auto& k : L.keys) {
        if (k.sx) m = std::max(m, std::fabs(*k.sx));
        if (k.sy) m = std::max(m, std::fabs(*k.sy));
    }
    partMax_[&L] = m;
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
    if (tint) quad(t->silhouette, m, t->x0, t->y0, t->w, t->h, *tint, alpha);
    else quad(t->tex, m, t->x0, t->y0, t->w, t->h, 0xffffff, alpha);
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
            for (auto& [k, t] : textCache_) SDL_DestroyTexture(std::get<0>(t));
            textCache_.clear();
        }
        it = textCache_.emplace(key, std::make_tuple(tex, w, h)).first;
    }
    auto [tex, w, h] = it->second;
    if (!tex) return;
    double unit = 1.0 / (scale_ * ms);
    double tw = w * unit, th = h * unit;
    TTF_Font* f = font(px, tf.def->bold);
    double ascent = f ? TTF_FontAscent(f) * unit : tf.size * 0.8;
    double x0 = tf.def->x - (tf.def->anchor == 1 ? tw / 2 : tf.def->anchor == 2 ? tw : 0);
    quad(tex, m, x0, tf.def->y - ascent, tw, th, 0xffffff, alpha);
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
    quad(e.tex, m, b.area().x, b.area().y, b.area().w, b.area().h, 0xffffff, alpha);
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
            for (int y = 0; y < H; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(pixels) + size_t(y) * pitch);
                for (int x = 0; x < W; ++x) row[x] = unpremultiply(cv.px[size_t(y) * W + x]);
            }
            SDL_UnlockTexture(e.tex);
        }
        e.maskVersion = mk.version();
        e.scale = scale_;
        e.draws = std::move(draws);
    }
    quad(e.tex, Affine{}, ar.x, ar.y, W / scale_, H / scale_, 0xffffff, 1.0);
}

void Renderer::drawObj(const Obj& o, const Affine& parentM, double parentAlpha,
                       const std::optional<std::uint32_t>& parentTint) {
    if (!o.visible) return;
    if (o.mask) {
        drawMasked(o, parentM, parentAlpha, parentTint);
        return;
    }
    Affine m = parentM * o.localTransform();
    double a = parentAlpha * o.alpha;
    if (a <= 0) return;
    auto tint = o.tint ? o.tint : parentTint;
    forEachLayer(
        o, false,
        [&](Piece* piece, const Affine* pose, double pa, const Layer& L) {
            if (!pose) {
                drawPiece(piece, m, a, tint);
            } else if (pa > 0) {
                double ms = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
                drawPiece(piece, m * *pose, a * pa, tint, scale_ * ms * partScale(L));
            }
        },
        [&](Obj& c) { drawObj(c, m, a, tint); });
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
    if (scale != scale_) partMax_.clear();
    scale_ = scale;
    offX_ = offX;
    offY_ = offY;
    Affine id;
    if (const ArtFile* art = e.screenArt()) {
        for (const Layer& L : art->root().layers) {
            if (L.kind == Layer::Static) drawPiece(L.piece, id, 1, std::nullopt);
            else if (L.kind == Layer::Child && L.childIndex < e.screenObjects().size())
                drawObj(*e.screenObjects()[L.childIndex], id, 1, std::nullopt);
        }
    }
    for (auto& o : e.persistentObjects()) drawObj(*o, id, 1, std::nullopt);
    for (auto& o : e.rootObjects()) drawObj(*o, id, 1, std::nullopt);
    drawFeedback(e);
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

void Renderer::prepare(const ObjDef& def, double scale) {
    for (const Layer& L : def.layers) {
        if (L.piece) texture(L.piece, cappedScale(L.piece, L.kind == Layer::Part ? scale * partScale(L) : scale), false);
        for (Piece* p : L.states) texture(p, cappedScale(p, scale), false);
        if (L.child) prepare(*L.child, scale);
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

bool renderScreenshot(const Engine& e, const std::string& file, double scale, std::string& error) {
    int w = int(std::lround(kStageW * scale)), h = int(std::lround(kStageH * scale));
    std::vector<std::uint32_t> px(size_t(w) * h);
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
        rr.draw(e, scale, 0, 0);
        SDL_RenderPresent(r);
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(s);
    for (auto& v : px) v |= 0xff000000u;  // the stage is opaque
    return writePng(file, w, h, px.data(), error);
}

}  // namespace lk
