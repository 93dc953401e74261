// Pixels of a drawn piece: 32-bit ARGB in native byte order (0xAARRGGBB as
// a number), colour premultiplied by alpha, rows packed (stride = 4 * w).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lk {

struct Raster {
    int w = 0, h = 0;
    double scale = 1;  // device pixels per unit it was drawn at
    std::vector<std::uint32_t> px;
    bool empty() const { return w <= 0 || h <= 0; }
};

// An alpha picture of a piece for telling where it is opaque: pixel (0, 0)
// is at ink.x - 1 / scale, ink.y - 1 / scale.
struct AlphaMask {
    int w = 0, h = 0;
    double scale = 2;
    std::vector<std::uint8_t> a;
};

// PNG files of 8-bit RGBA pixels (straight alpha), the format baked art and
// screenshots are kept in. encodePng takes rows of 0xAARRGGBB with straight
// alpha; decodePng gives the same, from any non-interlaced 8-bit greyscale,
// grey+alpha, RGB, RGBA or palette PNG. decodePng throws std::runtime_error
// for anything else or a damaged file, and for a picture larger than these
// (checked before its pixels are unpacked).
inline constexpr int kMaxPngSide = 16384;
inline constexpr std::int64_t kMaxPngPixels = std::int64_t(64) << 20;
std::string encodePng(int w, int h, const std::uint32_t* argb);
void decodePng(const std::string& bytes, int& w, int& h, std::vector<std::uint32_t>& argb);

// Premultiplied to straight alpha and back, rounding so that a round trip
// gives back the premultiplied value.
std::uint32_t unpremultiply(std::uint32_t v);
std::uint32_t premultiply(std::uint32_t v);

}  // namespace lk

namespace lk {

// Raster scales come in steps of a quarter octave, so an object that grows
// in an animation is re-rasterised a few times rather than every frame.
int rasterBucket(double scale);
double bucketScale(int bucket);

}  // namespace lk
