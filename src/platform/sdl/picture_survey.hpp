// What a large picture's pixels say about drawing it cheaply. On a software
// GL driver a frame's cost is the pixels its quads cover and how each is
// sampled, and the full-screen layers of the intro and the exits (rays with
// wide gaps between them, a vignette clear in its middle, a dimming of one
// colour) are most of it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace lk {

struct PictureSurvey {
    static constexpr int kSide = 32;  // texels on a tile's side
    // When not empty (cols * rows, row by row): 1 where a texel of the tile,
    // or one next to it that filtering reaches from inside the tile, has any
    // alpha. The picture is then drawn as the runs of its inked tiles.
    int cols = 0, rows = 0;
    std::vector<std::uint8_t> inked;
    // No two neighbouring texels inside its outer frame differ by more than a
    // few levels: sampled nearest at about its own size it looks the same as
    // filtered, at a fraction of the cost.
    bool smooth = false;
    // The largest rectangle of fully opaque texels, x0..x1 by y0..y1
    // (exclusive; empty when the picture's middle is not opaque): where it
    // hides whatever lies beneath (a doorway grown over the screen).
    int ox0 = 0, oy0 = 0, ox1 = 0, oy1 = 0;
    bool apart() const { return !inked.empty(); }
    bool at(int col, int row) const { return inked[size_t(row) * size_t(cols) + size_t(col)] != 0; }
};

// The survey of straight-alpha ARGB pixels (w x h, no gap between rows,
// `pad` clear texels round the ink); none for a picture too small to matter.
std::shared_ptr<const PictureSurvey> surveyPicture(const std::uint32_t* px, int w, int h, int pad);

}  // namespace lk
