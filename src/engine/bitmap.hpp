// Alpha bitmaps that the game draws into: the scratch-off surfaces. A layer
// covers a rectangle of its owner object's local units (a mask layer: of
// stage units, see Obj::mask).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geom.hpp"

namespace lk {

// A rectangle of whole pixels, x0..x1 and y0..y1 inclusive; empty when
// x1 < x0 or y1 < y0.
struct PxRect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    long area() const { return empty() ? 0 : long(x1 - x0 + 1) * long(y1 - y0 + 1); }
    PxRect united(const PxRect& o) const;
};

class ScratchLayer {
public:
    // `area` in the owner's local units; `pxPerUnit` pixels per unit.
    explicit ScratchLayer(Rect area, double pxPerUnit = 1.0);

    const Rect& area() const { return area_; }
    int width() const { return w_; }
    int height() const { return h_; }
    double pxPerUnit() const { return ppu_; }
    PxRect all() const { return {0, 0, w_ - 1, h_ - 1}; }
    std::uint8_t at(int x, int y) const { return a_[size_t(y) * w_ + x]; }
    const std::vector<std::uint8_t>& pixels() const { return a_; }
    // Changes whenever a pixel changes, so a renderer knows to upload again.
    // Numbers are never reused, not even by another layer.
    std::uint64_t version() const { return version_; }

    std::uint32_t colour = 0x000000;  // what an opaque pixel shows when drawn
    bool drawn = true;                // false: used only as a mask or for tests

    void fill(std::uint8_t alpha) { fill(alpha, all()); }
    void fill(std::uint8_t alpha, PxRect r);
    // A straight line from a to b (local units) of the given width with round
    // ends, so consecutive lines join round, as one stroked path would. Edge
    // pixels get the alpha of their coverage; a pixel keeps the larger of its
    // old and new alpha. Returns the pixels it may have changed.
    PxRect stroke(Pt a, Pt b, double width, std::uint8_t alpha = 255);
    // Removes `other` from this layer: alpha * (1 - other alpha). Both must
    // cover the same area at the same resolution (otherwise nothing happens).
    void erase(const ScratchLayer& other) { erase(other, all()); }
    void erase(const ScratchLayer& other, PxRect r);
    // Bounding box of the pixels with exactly this alpha; empty when there
    // are none. In pixels, and in local units.
    PxRect boundsOfAlphaPx(std::uint8_t alpha) const;
    Rect boundsOfAlpha(std::uint8_t alpha) const;
    // Pixel alpha under a local point (0 outside).
    std::uint8_t alphaAt(Pt local) const;

private:
    PxRect clip(PxRect r) const;
    void touch();

    Rect area_;
    double ppu_;
    int w_, h_;
    std::vector<std::uint8_t> a_;
    std::uint64_t version_;
};

}  // namespace lk
