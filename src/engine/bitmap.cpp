#include "engine/bitmap.hpp"

#include <algorithm>
#include <cmath>

namespace lk {

ScratchLayer::ScratchLayer(Rect area, double ppu)
    : area_(area), ppu_(ppu), w_(std::max(1, int(std::ceil(area.w * ppu)))),
      h_(std::max(1, int(std::ceil(area.h * ppu)))), a_(size_t(w_) * h_, 0) {}

void ScratchLayer::fill(std::uint8_t alpha) {
    std::fill(a_.begin(), a_.end(), alpha);
    ++version_;
}

void ScratchLayer::stroke(Pt a, Pt b, double width, std::uint8_t alpha) {
    // Pixel space.
    double ax = (a.x - area_.x) * ppu_, ay = (a.y - area_.y) * ppu_;
    double bx = (b.x - area_.x) * ppu_, by = (b.y - area_.y) * ppu_;
    double r = width * ppu_ / 2;
    int x0 = std::max(0, int(std::floor(std::min(ax, bx) - r))), x1 = std::min(w_ - 1, int(std::ceil(std::max(ax, bx) + r)));
    int y0 = std::max(0, int(std::floor(std::min(ay, by) - r))), y1 = std::min(h_ - 1, int(std::ceil(std::max(ay, by) + r)));
    double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    bool changed = false;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
            double qx = ax + t * dx - px, qy = ay + t * dy - py;
            if (qx * qx + qy * qy <= r * r) {
                auto& p = a_[size_t(y) * w_ + x];
                if (p < alpha) {
                    p = alpha;
                    changed = true;
                }
            }
        }
    if (changed) ++version_;
}

void ScratchLayer::erase(const ScratchLayer& o) {
    if (o.w_ != w_ || o.h_ != h_) return;
    for (size_t i = 0; i < a_.size(); ++i) a_[i] = std::uint8_t((a_[i] * (255 - o.a_[i]) + 127) / 255);
    ++version_;
}

Rect ScratchLayer::boundsOfAlpha(std::uint8_t alpha) const {
    int x0 = w_, y0 = h_, x1 = -1, y1 = -1;
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x)
            if (a_[size_t(y) * w_ + x] == alpha) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    return {area_.x + x0 / ppu_, area_.y + y0 / ppu_, (x1 - x0 + 1) / ppu_, (y1 - y0 + 1) / ppu_};
}

std::uint8_t ScratchLayer::alphaAt(Pt p) const {
    int x = int(std::floor((p.x - area_.x) * ppu_)), y = int(std::floor((p.y - area_.y) * ppu_));
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
    return a_[size_t(y) * w_ + x];
}

}  // namespace lk
