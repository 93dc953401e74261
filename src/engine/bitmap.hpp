// Alpha bitmaps that the game draws into: the scratch-off surfaces. A layer
// covers a rectangle of its owner object's local units.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geom.hpp"

namespace lk {

class ScratchLayer {
public:
    // `area` in the owner's local units; `pxPerUnit` pixels per unit.
    explicit ScratchLayer(Rect area, double pxPerUnit = 1.0);

    const Rect& area() const { return area_; }
    int width() const { return w_; }
    int height() const { return h_; }
    std::uint8_t at(int x, int y) const { return a_[size_t(y) * w_ + x]; }
    const std::vector<std::uint8_t>& pixels() const { return a_; }
    // Bumped whenever a pixel changes, so a renderer knows to upload again.
    std::uint64_t version() const { return version_; }

    std::uint32_t colour = 0x000000;  // what an opaque pixel shows when drawn
    bool drawn = true;                // false: used only as a mask or for tests

    void fill(std::uint8_t alpha);
    // A stroke from a to b (local units) of the given width, round caps, so
    // consecutive segments join round too.
    void stroke(Pt a, Pt b, double width, std::uint8_t alpha = 255);
    // Removes `other` from this layer: alpha * (1 - other alpha). Both must
    // cover the same area at the same resolution.
    void erase(const ScratchLayer& other);
    // Bounding box (local units) of the pixels with exactly this alpha;
    // empty when there are none.
    Rect boundsOfAlpha(std::uint8_t alpha) const;
    // Pixel alpha under a local point (0 outside).
    std::uint8_t alphaAt(Pt local) const;

private:
    Rect area_;
    double ppu_;
    int w_, h_;
    std::vector<std::uint8_t> a_;
    std::uint64_t version_ = 1;
};

}  // namespace lk
