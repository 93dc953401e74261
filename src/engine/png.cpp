/*
 * Turns straight-alpha ARGB pixels into PNG bytes and back, and holds the alpha and scale
 * arithmetic for rasters. Encoding filters the rows, compresses them with zlib and wraps the
 * result in chunks. Decoding gathers the chunks first, checks the size, then unpacks everything
 * and unfilters from the top row down, since a row may depend on the one above. Both leave alpha
 * straight, so premultiplied pixels have to be converted separately.
 */
#include "engine/raster.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lk {

// Adding a / 2 rounds the division to nearest, and the cap at 255 covers a colour larger than its
// alpha. With alpha 128, a premultiplied 64 becomes (16320 + 64) / 128 = 128, and premultiply
// takes that back to 16511 / 255 = 64.
std::uint32_t unpremultiply(std::uint32_t v) {
    std::uint32_t a = v >> 24;
    if (a == 0) return 0;
    if (a == 255) return v;
    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return a << 24 | un((v >> 16) & 255) << 16 | un((v >> 8) & 255) << 8 | un(v & 255);
}

std::uint32_t premultiply(std::uint32_t v) {
    std::uint32_t a = v >> 24;
    if (a == 0) return 0;
    if (a == 255) return v;
    auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | pre((v >> 16) & 255) << 16 | pre((v >> 8) & 255) << 8 | pre(v & 255);
}

namespace {

void put32(std::string& s, std::uint32_t v) {
    s += char(v >> 24);
    s += char(v >> 16);
    s += char(v >> 8);
    s += char(v);
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, std::uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("not a PNG the game reads: " + what); }

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours, taking the one
// nearest a + b - c. For 10, 20 and 12 that sum is 18, so 20 wins. Ties go to left, then upper;
// another order would decode some pixels wrongly.
int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

std::string encodePng(int w, int h, const std::uint32_t* argb) {
    // Each row filtered with "up" (good for the smooth shading of the art).
    std::string raw;
    raw.reserve(size_t(h) * (size_t(w) * 4 + 1));
    std::vector<unsigned char> prev(size_t(w) * 4, 0), cur(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = argb[size_t(y) * w + x];
            cur[size_t(x) * 4] = (v >> 16) & 255;
            cur[size_t(x) * 4 + 1] = (v >> 8) & 255;
            cur[size_t(x) * 4 + 2] = v & 255;
            cur[size_t(x) * 4 + 3] = v >> 24;
        }
        raw += char(2);
        // Differences wrap modulo 256 and the decoder's addition wraps back: 5 under 250 is stored
        // as 11, and 250 + 11 gives 5 again. The first row is taken against zeros.
        for (size_t i = 0; i < cur.size(); ++i) raw += char(cur[i] - prev[i]);
        std::swap(prev, cur);
    }
    uLongf zlen = compressBound(uLong(raw.size()));
    std::string z(zlen, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 6) != Z_OK)
        throw std::runtime_error("cannot compress the picture");
    z.resize(zlen);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, std::uint32_t(w));
    put32(ihdr, std::uint32_t(h));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no interlace
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", "");
    return out;
}

void decodePng(const std::string& bytes, int& w, int& h, std::vector<std::uint32_t>& argb) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    if (n < 8 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) bad("no PNG signature");
    size_t at = 8;
    int depth = 0, type = -1;
    std::string z;
    std::vector<std::uint32_t> palette;
    w = h = 0;
    while (at + 12 <= n) {
        std::uint32_t len = get32(p + at);
        // The loop condition guarantees at + 12 <= n, so this subtraction cannot wrap. The 12
        // bytes are length, type and checksum around the data.
        if (len > n - at - 12) bad("a chunk runs past the end");
        const char* t = reinterpret_cast<const char*>(p + at + 4);
        const unsigned char* d = p + at + 8;
        if (std::memcmp(t, "IHDR", 4) == 0) {
            if (len < 13) bad("short header");
            w = int(get32(d));
            h = int(get32(d + 4));
            depth = d[8];
            type = d[9];
            if (d[12] != 0) bad("interlaced");
        } else if (std::memcmp(t, "PLTE", 4) == 0) {
            for (std::uint32_t i = 0; i + 2 < len; i += 3)
                palette.push_back(0xff000000u | std::uint32_t(d[i]) << 16 | std::uint32_t(d[i + 1]) << 8 | d[i + 2]);
        } else if (std::memcmp(t, "tRNS", 4) == 0 && type == 3) {
            // The list may be shorter than the palette; entries beyond it stay opaque. Alpha goes
            // into entries already read, so PLTE has to come first.
            for (std::uint32_t i = 0; i < len && i < palette.size(); ++i)
                palette[i] = (palette[i] & 0xffffffu) | std::uint32_t(d[i]) << 24;
        } else if (std::memcmp(t, "IDAT", 4) == 0) {
            // Pixel data may be split over several IDAT chunks that form one zlib stream, so it is
            // unpacked only after they are joined.
            z.append(reinterpret_cast<const char*>(d), len);
        } else if (std::memcmp(t, "IEND", 4) == 0) {
            break;
        }
        at += 12 + len;
    }
    // A missing header leaves 0 and a side of 2^31 or more turns negative, so both are refused
    // here. The product is needed besides the side limit: 16384 x 16384 passes the sides but
    // exceeds the 67108864 pixels allowed.
    if (w <= 0 || h <= 0 || w > kMaxPngSide || h > kMaxPngSide || std::int64_t(w) * h > kMaxPngPixels) bad("size");
    if (depth != 8) bad("not 8 bits a channel");
    int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
    if (!channels) bad("colour type");
    size_t rowBytes = size_t(w) * channels;
    // Deflate packs at most 1032 bytes into one: pixel data the file's
    // compressed bytes cannot hold is found out before room is made for it.
    if (std::uint64_t(h) * (rowBytes + 1) > std::uint64_t(z.size()) * 1032 + 64) bad("pixel data cut short for its size");
    std::vector<unsigned char> raw(size_t(h) * (rowBytes + 1));
    uLongf rawLen = uLongf(raw.size());
    // rawLen goes in as the room and comes out as the bytes produced. Too much data and too little
    // are both refused, so the rows below are complete.
    if (uncompress(raw.data(), &rawLen, reinterpret_cast<const Bytef*>(z.data()), uLong(z.size())) != Z_OK ||
        rawLen != raw.size())
        bad("damaged pixel data");
    argb.resize(size_t(w) * h);
    std::vector<unsigned char> prev(rowBytes, 0), cur(rowBytes);
    for (int y = 0; y < h; ++y) {
        const unsigned char* in = &raw[size_t(y) * (rowBytes + 1)];
        int f = in[0];
        ++in;
        const size_t ch = size_t(channels);
        switch (f) {
            case 0: std::memcpy(cur.data(), in, rowBytes); break;
            case 1:
                for (size_t i = 0; i < rowBytes; ++i) cur[i] = static_cast<unsigned char>(in[i] + (i >= ch ? cur[i - ch] : 0));
                break;
            case 2:
                for (size_t i = 0; i < rowBytes; ++i) cur[i] = static_cast<unsigned char>(in[i] + prev[i]);
                break;
            case 3:
                for (size_t i = 0; i < rowBytes; ++i)
                    cur[i] = static_cast<unsigned char>(in[i] + ((i >= ch ? cur[i - ch] : 0) + prev[i]) / 2);
                break;
            case 4:
                for (size_t i = 0; i < rowBytes; ++i)
                    cur[i] = static_cast<unsigned char>(
                        in[i] + paeth(i >= ch ? cur[i - ch] : 0, prev[i], i >= ch ? prev[i - ch] : 0));
                break;
            default: bad("filter");
        }
        if (type == 6) {
            std::uint32_t* row = &argb[size_t(y) * w];
            for (int x = 0; x < w; ++x) {
                const unsigned char* c = &cur[size_t(x) * 4];
                row[x] = std::uint32_t(c[3]) << 24 | std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2];
            }
            // The continue skips the swap at the foot of the loop, so this path needs its own to
            // keep prev the row above.
            std::swap(prev, cur);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const unsigned char* c = &cur[size_t(x) * channels];
            std::uint32_t v;
            switch (type) {
                case 0: v = 0xff000000u | std::uint32_t(c[0]) * 0x010101u; break;
                case 4: v = std::uint32_t(c[1]) << 24 | std::uint32_t(c[0]) * 0x010101u; break;
                case 2: v = 0xff000000u | std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]; break;
                // An index past the palette gives a transparent pixel instead of an out-of-range
                // read.
                case 3: v = c[0] < palette.size() ? palette[c[0]] : 0; break;
                default: v = std::uint32_t(c[3]) << 24 | std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2];
            }
            argb[size_t(y) * w + x] = v;
        }
        std::swap(prev, cur);
    }
}

}  // namespace lk

namespace lk {

// The clamp keeps log2 defined and the buckets within -12 .. 12. A scale of 3 gives log2 * 4 =
// 6.34, so bucket 6, which bucketScale turns into 2^1.5, about 2.83.
int rasterBucket(double s) {
    s = std::clamp(s, 0.125, 8.0);
    return int(std::lround(std::log2(s) * 4));
}

double bucketScale(int b) { return std::pow(2.0, b / 4.0); }

}  // namespace lk
