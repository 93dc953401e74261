#include "platform/sdl/picture_survey.hpp"

#include <algorithm>
#include <cstdlib>

namespace lk {

namespace {

constexpr int kSmall = 256;  // texels a side below which nothing here pays

// Fills s.inked; leaves it empty when too few tiles are clear for the runs to
// cost less than one quad.
void inkedTiles(PictureSurvey& s, const std::uint32_t* px, int w, int h) {
    constexpr int S = PictureSurvey::kSide;
    s.cols = (w + S - 1) / S;
    s.rows = (h + S - 1) / S;
    s.inked.assign(size_t(s.cols) * size_t(s.rows), 0);
    std::vector<std::uint8_t> rowInk(size_t(s.cols));
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = px + size_t(y) * size_t(w);
        for (int c = 0; c < s.cols; ++c) {
            // The tile's columns and one texel either side.
            int x0 = std::max(0, c * S - 1), x1 = std::min(w, (c + 1) * S + 1);
            std::uint32_t any = 0;
            for (int x = x0; x < x1; ++x) any |= row[x];
            rowInk[size_t(c)] = (any >> 24) != 0;
        }
        // The row belongs to its tile, and to the tile above or below when it
        // borders it.
        const int own = y / S;
        for (int r : {own, y % S == S - 1 ? own + 1 : -1, y % S == 0 ? own - 1 : -1}) {
            if (r < 0 || r >= s.rows) continue;
            std::uint8_t* dst = &s.inked[size_t(r) * size_t(s.cols)];
            for (int c = 0; c < s.cols; ++c) dst[c] |= rowInk[size_t(c)];
        }
    }
    long clear = std::count(s.inked.begin(), s.inked.end(), std::uint8_t(0));
    if (clear * 8 < long(s.inked.size())) {
        s.inked.clear();
        s.cols = s.rows = 0;
    }
}

// Premultiplied channels, so that colour under no alpha does not count.
inline bool near(std::uint32_t a, std::uint32_t b) {
    constexpr int kLevels = 4;
    const int aa = int(a >> 24), ba = int(b >> 24);
    if (std::abs(aa - ba) > kLevels) return false;
    for (int shift : {0, 8, 16}) {
        int ca = int((a >> shift) & 255) * aa / 255, cb = int((b >> shift) & 255) * ba / 255;
        if (std::abs(ca - cb) > kLevels) return false;
    }
    return true;
}

// Whether no texel differs much from its right and lower neighbour, leaving
// out the frame of the picture's own edge (pad texels and two more: a hard
// edge there is straight along the texture, and stays one, sampled nearest).
bool smoothInside(const std::uint32_t* px, int w, int h, int pad) {
    const int m = pad + 2;
    if (w - 2 * m < 2 || h - 2 * m < 2) return false;
    for (int y = m; y < h - m - 1; ++y) {
        const std::uint32_t* row = px + size_t(y) * size_t(w);
        const std::uint32_t* below = row + w;
        for (int x = m; x < w - m - 1; ++x)
            if (row[x] != row[x + 1] || row[x] != below[x])
                if (!near(row[x], row[x + 1]) || !near(row[x], below[x])) return false;
    }
    return true;
}

// The largest all-opaque rectangle, found row by row: the opaque texels
// stacked above each column make a skyline, and the largest rectangle under
// it is read off with a stack. Only where the middle texel is opaque: the
// rays, a vignette or a dimming are not worth the look.
void opaqueRect(PictureSurvey& s, const std::uint32_t* px, int w, int h) {
    if ((px[size_t(h / 2) * size_t(w) + size_t(w / 2)] >> 24) != 0xff) return;
    std::vector<int> height(size_t(w) + 1, 0), stack;
    stack.reserve(size_t(w) + 1);
    long best = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = px + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) height[size_t(x)] = (row[x] >> 24) == 0xff ? height[size_t(x)] + 1 : 0;
        stack.clear();
        for (int x = 0; x <= w; ++x) {
            while (!stack.empty() && height[size_t(stack.back())] >= height[size_t(x)]) {
                const int top = stack.back(), tall = height[size_t(top)];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                if (long(tall) * (x - left) > best) {
                    best = long(tall) * (x - left);
                    s.ox0 = left, s.ox1 = x, s.oy0 = y + 1 - tall, s.oy1 = y + 1;
                }
            }
            stack.push_back(x);
        }
    }
}

}  // namespace

std::shared_ptr<const PictureSurvey> surveyPicture(const std::uint32_t* px, int w, int h, int pad) {
    if (!px || w < kSmall || h < kSmall) return nullptr;
    auto s = std::make_shared<PictureSurvey>();
    inkedTiles(*s, px, w, h);
    s->smooth = smoothInside(px, w, h, pad);
    opaqueRect(*s, px, w, h);
    if (!s->apart() && !s->smooth && s->ox1 <= s->ox0) return nullptr;
    return s;
}

}  // namespace lk
