/*
 * Holds a grid of 8-bit alpha, row by row, that can be filled, stroked with soft-edged lines,
 * reduced by another layer and measured. Local points become pixels by subtracting the area's
 * corner and multiplying by the pixels per unit. Writes are clipped to the grid first, so the
 * loops index without further checks. Each write that takes effect ends in touch(), which draws a
 * new version from a counter shared by all layers.
 */
#include "engine/bitmap.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace lk {

namespace {
// Atomic, so layers made or changed on different threads still get different numbers.
std::atomic<std::uint64_t> nextVersion{1};
}

PxRect PxRect::united(const PxRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

// The 1e-9 absorbs rounding noise: 0.07 * 100 comes out just above 7 and would otherwise round up
// to 8. An empty area still gets one pixel. a_ is sized from w_ and h_, so they must stay declared
// before it.
ScratchLayer::ScratchLayer(Rect area, double ppu)
    : area_(area), ppu_(ppu), w_(std::max(1, int(std::ceil(area.w * ppu - 1e-9)))),
      h_(std::max(1, int(std::ceil(area.h * ppu - 1e-9)))), a_(size_t(w_) * h_, 0), version_(nextVersion++) {}

void ScratchLayer::touch() { version_ = nextVersion++; }

// A rectangle wholly outside comes out empty: x 12..15 in a layer 10 wide becomes 12..9.
PxRect ScratchLayer::clip(PxRect r) const {
    return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, w_ - 1), std::min(r.y1, h_ - 1)};
}

void ScratchLayer::fill(std::uint8_t alpha, PxRect r) {
    r = clip(r);
    if (r.empty()) return;
    for (int y = r.y0; y <= r.y1; ++y) std::memset(&a_[size_t(y) * w_ + r.x0], alpha, size_t(r.x1 - r.x0 + 1));
    touch();
}

PxRect ScratchLayer::stroke(Pt a, Pt b, double width, std::uint8_t alpha) {
    // Pixel space; pixel (x, y) has its centre at (x + 0.5, y + 0.5).
    double ax = (a.x - area_.x) * ppu_, ay = (a.y - area_.y) * ppu_;
    double bx = (b.x - area_.x) * ppu_, by = (b.y - area_.y) * ppu_;
    double r = width * ppu_ / 2;
    // Written as a negation so that a NaN width is refused as well.
    if (!(r > 0)) return {};
    // A pixel is covered in proportion to how far inside the edge its centre
    // lies, over one pixel's width: coverage = r + 0.5 - distance.
    double reach = r + 0.5;
    PxRect box = clip({int(std::floor(std::min(ax, bx) - reach)), int(std::floor(std::min(ay, by) - reach)),
                       int(std::ceil(std::max(ax, bx) + reach)), int(std::ceil(std::max(ay, by) + reach))});
    if (box.empty()) return {};
    double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    // Squared limits spare most pixels the square root. With r = 2, a centre at distance 2 has d2
    // = 4, between 2.25 and 6.25, so its coverage is 0.5 and an alpha of 200 gives 100. For r up
    // to 0.5, inner is -1 and no pixel skips the coverage sum.
    double inner = r > 0.5 ? (r - 0.5) * (r - 0.5) : -1, outer = reach * reach;
    bool changed = false;
    for (int y = box.y0; y <= box.y1; ++y) {
        std::uint8_t* row = &a_[size_t(y) * w_];
        double py = y + 0.5;
        for (int x = box.x0; x <= box.x1; ++x) {
            if (row[x] >= alpha) continue;
            double px = x + 0.5;
            // Clamping t to the segment makes the ends round; a line of zero length becomes a dot.
            double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
            double qx = ax + t * dx - px, qy = ay + t * dy - py;
            double d2 = qx * qx + qy * qy;
            if (d2 >= outer) continue;
            std::uint8_t v = alpha;
            if (d2 > inner) v = std::uint8_t(std::lround(std::clamp(reach - std::sqrt(d2), 0.0, 1.0) * alpha));
            if (v > row[x]) {
                row[x] = v;
                changed = true;
            }
        }
    }
    if (changed) touch();
    return box;
}

void ScratchLayer::erase(const ScratchLayer& o, PxRect r) {
    if (o.w_ != w_ || o.h_ != h_) return;
    r = clip(r);
    if (r.empty()) return;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            size_t i = size_t(y) * w_ + x;
            // Adding 127 rounds to nearest: 200 under an erasing alpha of 128 gives (25400 + 127)
            // / 255 = 100.
            a_[i] = std::uint8_t((a_[i] * (255 - o.a_[i]) + 127) / 255);
        }
    touch();
}

PxRect ScratchLayer::boundsOfAlphaPx(std::uint8_t alpha) const {
    auto row = [&](int y) { return &a_[size_t(y) * w_]; };
    auto has = [&](int y) { return std::memchr(row(y), alpha, size_t(w_)) != nullptr; };
    int y0 = 0;
    while (y0 < h_ && !has(y0)) ++y0;
    if (y0 == h_) return {};
    int y1 = h_ - 1;
    while (!has(y1)) --y1;
    // Left edge: only the part of each row left of the best so far can move it;
    // right edge likewise from the end of the row.
    int x0 = w_, x1 = -1;
    for (int y = y0; y <= y1; ++y) {
        const std::uint8_t* p = row(y);
        if (x0 > 0)
            if (auto* hit = static_cast<const std::uint8_t*>(std::memchr(p, alpha, size_t(x0)))) x0 = int(hit - p);
        for (int x = w_ - 1; x > x1; --x)
            if (p[x] == alpha) {
                x1 = x;
                break;
            }
    }
    return {x0, y0, x1, y1};
}

Rect ScratchLayer::boundsOfAlpha(std::uint8_t alpha) const {
    PxRect r = boundsOfAlphaPx(alpha);
    if (r.empty()) return {};
    // The pixel bounds are inclusive, hence the + 1: columns 2..4 at 2 pixels per unit are 1.5
    // units wide.
    return {area_.x + r.x0 / ppu_, area_.y + r.y0 / ppu_, (r.x1 - r.x0 + 1) / ppu_, (r.y1 - r.y0 + 1) / ppu_};
}

std::uint8_t ScratchLayer::alphaAt(Pt p) const {
    // Floor, not truncation: -0.3 must become -1 and count as outside, not as pixel 0.
    int x = int(std::floor((p.x - area_.x) * ppu_)), y = int(std::floor((p.y - area_.y) * ppu_));
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
    return a_[size_t(y) * w_ + x];
}

}  // namespace lk
