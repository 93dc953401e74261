// The kept frame: the window's picture lives in a texture of its own, and a
// new frame redraws only the rectangles where its quads differ from the last
// frame's, then shows the texture. Pixels outside those rectangles are drawn
// by the same quads in the same order as before, so they are already right.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "engine/let_go.hpp"
#include "platform/sdl/render.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lk {

bool Renderer::DrawItem::sameAs(const DrawItem& o) const {
    return tex == o.tex && content == o.content && kind == o.kind && flip == o.flip && a8 == o.a8 && rgb == o.rgb &&
           angle == o.angle && std::memcmp(x, o.x, sizeof x) == 0 && std::memcmp(cx, o.cx, sizeof cx) == 0 &&
           std::memcmp(cy, o.cy, sizeof cy) == 0;
}

namespace {

using Box = Renderer::PxBox;

Box unite(const Box& a, const Box& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool overlaps(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

Box meet(const Box& a, const Box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A few rectangles covering `boxes`: two are joined when they overlap or when
// one rectangle round both costs little more than the two apart.
std::vector<Box> merged(std::vector<Box> boxes) {
    constexpr long kSlack = 64 * 64;
    constexpr size_t kMost = 8;
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.empty(); }), boxes.end());
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < boxes.size() && !again; ++i)
            for (size_t j = i + 1; j < boxes.size() && !again; ++j) {
                Box u = unite(boxes[i], boxes[j]);
                if (overlaps(boxes[i], boxes[j]) || u.area() <= boxes[i].area() + boxes[j].area() + kSlack) {
                    boxes[i] = u;
                    boxes.erase(boxes.begin() + long(j));
                    again = true;
                }
            }
    }
    while (boxes.size() > kMost) {  // the cheapest join, until few enough
        size_t bi = 0, bj = 1;
        long best = -1;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                long cost = unite(boxes[i], boxes[j]).area() - boxes[i].area() - boxes[j].area();
                if (best < 0 || cost < best) best = cost, bi = i, bj = j;
            }
        boxes[bi] = unite(boxes[bi], boxes[bj]);
        boxes.erase(boxes.begin() + long(bj));
    }
    return boxes;
}

Box boxOf(const Renderer::DrawItem& d) { return {d.bx0, d.by0, d.bx1, d.by1}; }

}  // namespace

std::vector<Renderer::PxBox> Renderer::damage(const PxBox& stage) const {
    // Quads are matched by what they are (object and layer); a quad that
    // changed, came or went damages where it was and where it is. The quads
    // that stayed must keep their order, or everything is redrawn. Every quad
    // is clipped to the stage, so nothing beside it changes: the bars are
    // drawn only with a whole frame.
    const Box all = meet(stage, {0, 0, frameW_, frameH_});
    std::unordered_map<std::uint64_t, size_t> before;
    before.reserve(prev_.size() * 2);
    for (size_t i = 0; i < prev_.size(); ++i)
        if (!before.emplace(prev_[i].id, i).second) return {all};
    std::vector<bool> matched(prev_.size(), false);
    std::vector<Box> boxes;
    size_t lastSame = 0;
    bool anySame = false;
    std::unordered_map<std::uint64_t, bool> seen;
    seen.reserve(items_.size() * 2);
    for (const DrawItem& d : items_) {
        if (!seen.emplace(d.id, true).second) return {all};
        auto it = before.find(d.id);
        if (it == before.end()) {
            boxes.push_back(boxOf(d));
            continue;
        }
        const DrawItem& old = prev_[it->second];
        matched[it->second] = true;
        if (old.sameAs(d)) {
            if (anySame && it->second < lastSame) return {all};
            lastSame = it->second;
            anySame = true;
        } else {
            boxes.push_back(boxOf(old));
            boxes.push_back(boxOf(d));
        }
    }
    for (size_t i = 0; i < prev_.size(); ++i)
        if (!matched[i]) boxes.push_back(boxOf(prev_[i]));
    for (Box& b : boxes) b = meet(b, all);
    return merged(std::move(boxes));
}

size_t Renderer::updateBase(const Box& all, const Box& stage, SDL_Texture* target) {
    // The quads at the bottom of the frame that did not change since the last
    // frame (the scenery under whatever moves) are kept flattened in one
    // texture: redrawing a rectangle then copies it and draws only the quads
    // above. It is made again when one of them changes and the bottom has
    // then stood still for a frame.
    // Frames each quad has stood still, counted by place in the frame.
    std::vector<int> stillFor(items_.size(), 0);
    for (size_t i = 0; i < items_.size() && i < prev_.size(); ++i)
        if (items_[i].id == prev_[i].id && items_[i].sameAs(prev_[i]))
            stillFor[i] = 1 + (i < stillFor_.size() ? stillFor_[i] : 0);
    stillFor_ = stillFor;
    // Rebuilt from what stood still since the last frame; grown only over
    // quads that have stood still a while, so that a piece moving now and
    // then does not have the scenery flattened again each time.
    auto prefix = [&](int frames) {
        size_t n = 0;
        while (n < stillFor.size() && stillFor[n] >= frames) ++n;
        return n;
    };
    bool valid = baseTex_ && baseW_ == all.x1 && baseH_ == all.y1 && baseItems_.size() <= items_.size();
    for (size_t i = 0; valid && i < baseItems_.size(); ++i)
        valid = baseItems_[i].id == items_[i].id && baseItems_[i].sameAs(items_[i]);
    size_t still = valid ? prefix(8) : prefix(1);
    bool worth = still >= 2 && (!valid || still > baseItems_.size());
    if (!worth) {
        if (!valid) baseItems_.clear();
        return baseItems_.size();
    }
    if (!baseTex_ || baseW_ != all.x1 || baseH_ != all.y1) {
        if (baseTex_) SDL_DestroyTexture(baseTex_);
        baseTex_ = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, all.x1, all.y1);
        baseW_ = all.x1;
        baseH_ = all.y1;
        baseItems_.clear();
        if (!baseTex_) return 0;
        SDL_SetTextureBlendMode(baseTex_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(baseTex_, SDL_ScaleModeNearest);
    }
    SDL_SetRenderTarget(r_, baseTex_);
    SDL_RenderSetClipRect(r_, nullptr);
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
    SDL_RenderClear(r_);
    SDL_Rect sc{stage.x0, stage.y0, stage.x1 - stage.x0, stage.y1 - stage.y0};
    SDL_RenderSetClipRect(r_, &sc);
    for (size_t i = 0; i < still; ++i) execute(items_[i], true);
    SDL_SetRenderTarget(r_, target);
    // Back on the window SDL restores its clip, the stage; SDL's GL renderer
    // then keeps the scissor it worked out for the texture (the same
    // rectangle, but not flipped upside down as the window's is), and the
    // next rectangle clipped to the whole stage would be clipped to the stage
    // shifted down by the strip below it. Passing through no clip makes the
    // next clip be worked out again.
    SDL_RenderSetClipRect(r_, nullptr);
    baseItems_.assign(items_.begin(), items_.begin() + long(still));
    ++baseBuilds_;
    return still;
}

namespace {

// Where a quad hides everything beneath it, in device pixels: its texture's
// opaque rectangle, less one texel all round, which a filtered pixel may
// still reach into. False when it hides nothing (turned, translucent,
// tinted).
bool opaqueInside(const Renderer::DrawItem& d, Box& inside) {
    if (d.ox1 <= d.ox0 || d.oy1 <= d.oy0 || d.kind != Renderer::DrawItem::Copy || d.a8 != 255 || d.rgb != 0xffffff ||
        d.texW <= 0 || d.texH <= 0)
        return false;
    double sx = d.x[2] / d.texW, sy = d.x[3] / d.texH;
    inside = {int(std::ceil(d.x[0] + (d.ox0 + 1) * sx)), int(std::ceil(d.x[1] + (d.oy0 + 1) * sy)),
              int(std::floor(d.x[0] + (d.ox1 - 1) * sx)), int(std::floor(d.x[1] + (d.oy1 - 1) * sy))};
    return !inside.empty();
}

}  // namespace

long Renderer::coverOf(const Box& b, size_t from) const {
    Box inside;
    for (size_t i = items_.size(); i-- > from;)
        if (opaqueInside(items_[i], inside) && inside.x0 <= b.x0 && inside.y0 <= b.y0 && inside.x1 >= b.x1 &&
            inside.y1 >= b.y1)
            return long(i);
    return -1;
}

std::vector<std::pair<Box, long>> Renderer::piecesOf(const Box& b, size_t from) const {
    // Cut along the edges of the three topmost opaque pictures that hide a
    // sixteenth of the rectangle or more: a few pieces, few enough that
    // drawing what overlaps each of them again costs less than it saves.
    constexpr int kMostCovers = 3;
    if (!exactClips_) return {{b, coverOf(b, from)}};
    std::vector<int> xs{b.x0, b.x1}, ys{b.y0, b.y1};
    Box inside;
    int covers = 0;
    for (size_t i = items_.size(); i-- > from && covers < kMostCovers;) {
        if (!opaqueInside(items_[i], inside)) continue;
        const Box m = meet(inside, b);
        if (m.empty() || m.area() * 16 < b.area()) continue;
        ++covers;
        for (int x : {m.x0, m.x1})
            if (x > b.x0 && x < b.x1) xs.push_back(x);
        for (int y : {m.y0, m.y1})
            if (y > b.y0 && y < b.y1) ys.push_back(y);
    }
    for (auto* cuts : {&xs, &ys}) {
        std::sort(cuts->begin(), cuts->end());
        cuts->erase(std::unique(cuts->begin(), cuts->end()), cuts->end());
    }
    std::vector<std::pair<Box, long>> pieces;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const size_t rowStart = pieces.size();
        for (size_t j = 0; j + 1 < xs.size(); ++j) {
            Box cell{xs[j], ys[k], xs[j + 1], ys[k + 1]};
            long cover = coverOf(cell, from);
            // Neighbours along a row with the same cover are one piece.
            if (pieces.size() > rowStart && pieces.back().second == cover) pieces.back().first.x1 = cell.x1;
            else pieces.push_back({cell, cover});
        }
    }
    // And a piece the same as the one straight above it joins it.
    std::vector<std::pair<Box, long>> joined;
    for (const auto& p : pieces) {
        auto above = std::find_if(joined.begin(), joined.end(), [&](const std::pair<Box, long>& q) {
            return q.second == p.second && q.first.x0 == p.first.x0 && q.first.x1 == p.first.x1 &&
                   q.first.y1 == p.first.y0;
        });
        if (above != joined.end()) above->first.y1 = p.first.y1;
        else joined.push_back(p);
    }
    return joined;
}

void Renderer::redraw(const std::vector<Box>& dirty, const Box& all, const Box& stage, SDL_Texture* target) {
    if (dirty.empty()) return;
    size_t under = updateBase(all, stage, target);
    for (const Box& d : dirty) {
        Box b = meet(d, all);
        if (b.empty()) continue;
        redrawn_ += b.area();
        // The stage's edge still clips what reaches past it.
        Box inStage = meet(b, stage);
        // Beside the stage only black bars: filled, not copied. On the
        // stage, nothing need be drawn under an opaque picture that covers
        // a whole piece of the rectangle.
        std::vector<Box> bars;
        if (inStage.empty()) {
            bars.push_back(b);
        } else {
            if (b.y0 < inStage.y0) bars.push_back({b.x0, b.y0, b.x1, inStage.y0});
            if (inStage.y1 < b.y1) bars.push_back({b.x0, inStage.y1, b.x1, b.y1});
            if (b.x0 < inStage.x0) bars.push_back({b.x0, inStage.y0, inStage.x0, inStage.y1});
            if (inStage.x1 < b.x1) bars.push_back({inStage.x1, inStage.y0, b.x1, inStage.y1});
        }
        for (const Box& u : bars) {
            SDL_Rect rc{u.x0, u.y0, u.x1 - u.x0, u.y1 - u.y0};
            SDL_RenderSetClipRect(r_, &rc);
            SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
            SDL_RenderFillRect(r_, &rc);
        }
        if (inStage.empty()) continue;
        for (const auto& [band, cover] : piecesOf(inStage, under)) {
            SDL_Rect rc{band.x0, band.y0, band.x1 - band.x0, band.y1 - band.y0};
            SDL_RenderSetClipRect(r_, &rc);
            if (cover >= 0) {
                covered_ += band.area();
            } else if (under) {
                SDL_RenderCopy(r_, baseTex_, &rc, &rc);
            } else {  // nothing flattened yet: black beneath
                SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
                SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
                SDL_RenderFillRect(r_, &rc);
            }
            for (size_t i = cover >= 0 ? size_t(cover) : under; i < items_.size(); ++i)
                if (overlaps(boxOf(items_[i]), band)) {
                    quadPixels_ += meet(boxOf(items_[i]), band).area();
                    execute(items_[i], true, long(i) == cover);
                }
        }
    }
}

// Whether the window keeps its picture after a present: a marker pixel is
// left in its corner, and looked for at the next frame, twice over.
void Renderer::probeWindow() {
    if (probeColour_ && probes_ >= 0) {
        std::uint32_t px = 0;
        SDL_Rect one{0, 0, 1, 1};
        bool kept = SDL_RenderReadPixels(r_, &one, SDL_PIXELFORMAT_ARGB8888, &px, 4) == 0 &&
                    (px & 0xffffff) == (probeColour_ & 0xffffff);
        probeColour_ = 0;
        if (!kept) {
            probes_ = -1;  // it does not: the kept frame stays a texture
            return;
        }
        if (++probes_ >= 2) {
            // The window holds the last frame, drawn whole: from now on only
            // what changes is drawn, and the marker's pixel mended.
            direct_ = true;
            fullNext_ = false;
            mendMarker_ = true;
            probes_ = -2;  // known
        }
    }
}

void Renderer::presentRetained() {
    SDL_Rect clip{0, 0, 0, 0};
    bool clipped = SDL_RenderIsClipEnabled(r_);
    SDL_RenderGetClipRect(r_, &clip);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(r_, &ow, &oh);
    const Box all{0, 0, ow, oh};
    const Box stage = clipped ? Box{clip.x, clip.y, clip.x + clip.w, clip.y + clip.h} : all;
    redrawn_ = 0;
    covered_ = 0;
    quadPixels_ = 0;
    // The stage moved or changed size: the bars change too.
    if (stage.x0 != frameStage_.x0 || stage.y0 != frameStage_.y0 || stage.x1 != frameStage_.x1 ||
        stage.y1 != frameStage_.y1)
        fullNext_ = true;
    frameStage_ = stage;
    if (direct_) {
        if (frameW_ != ow || frameH_ != oh) fullNext_ = true;
        frameW_ = ow;
        frameH_ = oh;
        std::vector<Box> dirty = fullNext_ || fullAlways_ ? std::vector<Box>{all} : damage(stage);
        fullNext_ = false;
        if (mendMarker_) dirty.push_back({0, 0, 1, 1});
        mendMarker_ = false;
        for (const Box& b : overlaysBefore_) dirty.push_back(b);
        redraw(dirty.size() > 1 ? merged(dirty) : dirty, all, stage, nullptr);
        SDL_RenderSetClipRect(r_, clipped ? &clip : nullptr);
        overlaysBefore_.swap(overlays_);
        overlays_.clear();
        return;
    }
    overlays_.clear();
    if (probes_ >= 0) {
        // Still finding out whether the window keeps its picture: everything
        // is drawn straight, as a screenshot is, and a marker left to look for.
        for (const DrawItem& d : items_) execute(d, false);
        redrawn_ = long(ow) * oh;
        fullNext_ = true;
        frameW_ = ow;  // the size the window's picture has
        frameH_ = oh;
        // From the very first frame on (one pixel), so that the window is
        // known by the third frame drawn, and only one more is drawn whole.
        if (!noMarker_) leaveMarker(clipped ? &clip : nullptr);
        noMarker_ = false;
        return;
    }
    if (!frameTex_ || frameW_ != ow || frameH_ != oh) {
        if (frameTex_) SDL_DestroyTexture(frameTex_);
        frameTex_ = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, ow, oh);
        frameW_ = ow;
        frameH_ = oh;
        fullNext_ = true;
        if (!frameTex_) {
            // No target textures after all: draw straight, every quad.
            retained_ = false;
            for (const DrawItem& d : items_) execute(d, false);
            return;
        }
        SDL_SetTextureBlendMode(frameTex_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(frameTex_, SDL_ScaleModeNearest);
    }
    std::vector<Box> dirty = fullNext_ || fullAlways_ ? std::vector<Box>{all} : damage(stage);
    fullNext_ = false;
    if (!dirty.empty()) {
        SDL_SetRenderTarget(r_, frameTex_);
        redraw(dirty, all, stage, frameTex_);
        SDL_SetRenderTarget(r_, nullptr);
    }
    SDL_RenderSetClipRect(r_, nullptr);
    if (clipped) SDL_RenderSetClipRect(r_, &clip);
    SDL_RenderCopy(r_, frameTex_, nullptr, nullptr);
}

void Renderer::leaveMarker(const SDL_Rect* clip) {
    probeColour_ = 0xff000000u | (probes_ ? 0x2d0613u : 0x13062du);
    SDL_RenderSetClipRect(r_, nullptr);
    SDL_Rect one{0, 0, 1, 1};
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r_, Uint8(probeColour_ >> 16), Uint8(probeColour_ >> 8), Uint8(probeColour_), 255);
    SDL_RenderFillRect(r_, &one);
    SDL_RenderSetClipRect(r_, clip);
}

void Renderer::sweep() {
    // Textures not drawn on the new screen's first frame belong to screens
    // no longer shown, unless they were made ahead for what comes next.
    // They go a few a frame (retire): freeing a whole screen's at once
    // stalled the frame that did it.
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->second.lastUsed + 1 < frame_) {
            if (it->second.tex) retiring_.push_back(it->second.tex);
            if (it->second.silhouette) retiring_.push_back(it->second.silhouette);
            bytes_ -= std::min(bytes_, it->second.bytes);
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = textCache_.begin(); it != textCache_.end();) {
        if (it->second.lastUsed + 1 < frame_) {
            if (it->second.tex) retiring_.push_back(it->second.tex);
            it = textCache_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = bitmaps_.begin(); it != bitmaps_.end();) {
        bool drawn = false;
        for (const DrawItem& d : prev_) drawn = drawn || d.tex == it->second.tex;
        if (!drawn) {
            if (it->second.tex) retiring_.push_back(it->second.tex);
            it = bitmaps_.erase(it);
        } else {
            ++it;
        }
    }
    contentOf_.clear();
    if (!readAhead_.empty()) letGoOfValue(std::exchange(readAhead_, {}));  // read for the first screen
    keptAhead_.clear();
    trimPending_ = true;
}

void Renderer::retire(double seconds) {
    const Uint64 until = SDL_GetPerformanceCounter() + Uint64(seconds * double(SDL_GetPerformanceFrequency()));
    while (!retiring_.empty()) {
        SDL_DestroyTexture(retiring_.back());
        retiring_.pop_back();
        if (SDL_GetPerformanceCounter() >= until) return;
    }
    if (trimPending_) {
        trimPending_ = false;
#if defined(__GLIBC__)
        malloc_trim(0);  // the freed pixels go back to the system
#endif
    }
}

}  // namespace lk
