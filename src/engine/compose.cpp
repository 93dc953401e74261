/*
 * Blends rasters onto a canvas and fades a canvas by a mask, in software. Both go through the
 * destination pixel by pixel, map each centre back into the source and sample it there with
 * bilinear(). Colours stay premultiplied throughout, so alpha and colour are always scaled by the
 * same factor.
 */
#include "engine/compose.hpp"

#include <algorithm>
#include <cmath>

namespace lk {

namespace {

// Premultiplied channels of a raster pixel as floats, transparent outside.
struct Px {
    float a = 0, r = 0, g = 0, b = 0;
};

Px at(const Raster& s, int x, int y) {
    if (x < 0 || y < 0 || x >= s.w || y >= s.h) return {};
    std::uint32_t v = s.px[size_t(y) * s.w + x];
    return {float(v >> 24), float((v >> 16) & 255), float((v >> 8) & 255), float(v & 255)};
}

Px bilinear(const Raster& s, double x, double y) {
    // Pixel centres at half units.
    x -= 0.5;
    // A sample at 2.5 becomes 2 with fx = 0, exactly pixel 2; one at 3.0 becomes 2.5, half pixel 2
    // and half pixel 3. Neighbours outside the raster are transparent, so its edges fade out.
    y -= 0.5;
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = float(x - x0), fy = float(y - y0);
    Px p00 = at(s, x0, y0), p10 = at(s, x0 + 1, y0), p01 = at(s, x0, y0 + 1), p11 = at(s, x0 + 1, y0 + 1);
    auto mix = [&](float a, float b, float c, float d) {
        return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
    };
    return {mix(p00.a, p10.a, p01.a, p11.a), mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
            mix(p00.b, p10.b, p01.b, p11.b)};
}

// Adding 0.5 rounds to nearest once the fraction is cut off; the clamp keeps a channel from
// spilling into the next one.
std::uint32_t byte(float v) { return std::uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

void paintRaster(Canvas& dst, const Raster& src, const Affine& f, double alpha, std::optional<std::uint32_t> tint) {
    if (src.empty() || alpha <= 0) return;
    Rect box = f.mapRect({0, 0, double(src.w), double(src.h)});
    int x0 = std::max(0, int(std::floor(box.x))), y0 = std::max(0, int(std::floor(box.y)));
    int x1 = std::min(dst.w, int(std::ceil(box.x + box.w))), y1 = std::min(dst.h, int(std::ceil(box.y + box.h)));
    // Going from destination to source visits each canvas pixel once, so enlarging leaves no
    // holes.
    Affine inv = f.inverse();
    float k = float(std::clamp(alpha, 0.0, 1.0));
    float tr = 0, tg = 0, tb = 0;
    if (tint) {
        tr = float((*tint >> 16) & 255);
        tg = float((*tint >> 8) & 255);
        tb = float(*tint & 255);
    }
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Pt p = inv.apply({x + 0.5, y + 0.5});
            Px s = bilinear(src, p.x, p.y);
            if (s.a <= 0) continue;
            float a = s.a * k;
            float r, g, b;
            // A tint replaces the colour and keeps only the source's alpha; it is multiplied by
            // that alpha to stay premultiplied.
            if (tint) {
                r = tr * a / 255;
                g = tg * a / 255;
                b = tb * a / 255;
            } else {
                r = s.r * k;
                g = s.g * k;
                b = s.b * k;
            }
            std::uint32_t& d = dst.px[size_t(y) * dst.w + x];
            // Source over destination: a = 128 on an opaque pixel gives 128 + 255 * (127 / 255) =
            // 255, still opaque.
            float keep = 1 - a / 255;
            d = byte(a + float(d >> 24) * keep) << 24 | byte(r + float((d >> 16) & 255) * keep) << 16 |
                byte(g + float((d >> 8) & 255) * keep) << 8 | byte(b + float(d & 255) * keep);
        }
}

// k is canvas pixels per mask pixel, and mask must hold w * h bytes. Canvas pixels well beyond the
// mask sample alpha 0 and are cleared.
void multiplyByMask(Canvas& dst, const std::vector<std::uint8_t>& mask, int w, int h, double k) {
    Raster m;  // the mask as a raster of alpha, sampled like one
    m.w = w;
    m.h = h;
    m.px.resize(mask.size());
    for (size_t i = 0; i < mask.size(); ++i) m.px[i] = std::uint32_t(mask[i]) << 24;
    for (int y = 0; y < dst.h; ++y)
        for (int x = 0; x < dst.w; ++x) {
            std::uint32_t& d = dst.px[size_t(y) * dst.w + x];
            if (!d) continue;
            float a = bilinear(m, (x + 0.5) / k, (y + 0.5) / k).a / 255;
            d = byte(float(d >> 24) * a) << 24 | byte(float((d >> 16) & 255) * a) << 16 |
                byte(float((d >> 8) & 255) * a) << 8 | byte(float(d & 255) * a);
        }
}

}  // namespace lk
