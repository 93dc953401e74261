// Pictures composed on the processor: pieces painted into a buffer under a
// transform, then cut by an alpha mask (the scratch-off objects' look).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/geom.hpp"
#include "engine/raster.hpp"

namespace lk {

// A premultiplied ARGB picture.
struct Canvas {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    Canvas(int w, int h) : w(w), h(h), px(size_t(w) * h, 0) {}
};

// Paints `src` over the canvas, its pixel (x, y) covering the canvas where
// `f` maps the square (x, y)..(x + 1, y + 1), sampled bilinearly, times
// `alpha`; with a tint, only the raster's alpha is used, in that colour.
void paintRaster(Canvas& dst, const Raster& src, const Affine& f, double alpha, std::optional<std::uint32_t> tint);

// Multiplies every canvas pixel by the mask's alpha, the mask (w x h bytes)
// covering the canvas at `k` canvas pixels per mask pixel.
void multiplyByMask(Canvas& dst, const std::vector<std::uint8_t>& mask, int w, int h, double k);

}  // namespace lk
