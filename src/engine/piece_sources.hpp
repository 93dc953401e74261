// The two places a file's pieces come from, for ArtFile: librsvg drawing the
// SVG at run time, and the art baked from it at build time (tools/src/bake.cpp
// writes it, see docs/art.md "Baked art").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/art.hpp"

namespace lk {

// librsvg drawing `document` (the file made ready for drawing pieces alone);
// nullptr in a build without librsvg. Throws ArtError when librsvg cannot
// read it.
std::unique_ptr<PieceSource> svgPieceSource(const ArtFile& file, const std::string& document);

// The baked art of `rel` (whose bytes are `svg`), or nullptr when there is
// none or it was baked from other bytes. `fallback` (may be empty) makes the
// source for scales that were not baked; without one, the nearest baked
// scale is used.
std::unique_ptr<PieceSource> bakedPieceSource(const Assets& assets, const std::string& rel, const std::string& svg,
                                              const ArtFile& file,
                                              std::function<std::unique_ptr<PieceSource>()> fallback);

// Where the baked art of `rel` lives, relative to the asset root.
inline std::string bakedIndexPath(const std::string& rel) { return "baked/" + rel + ".json"; }
inline std::string bakedMaskPath(const std::string& rel) { return "baked/" + rel + ".mask"; }
inline std::string bakedPagePath(const std::string& rel, int bucket, int page) {
    return "baked/" + rel + ".b" + std::to_string(bucket) + "." + std::to_string(page) + ".png";
}
// The picture of a whole SVG file (the icon, the house banner), baked.
inline std::string bakedPicturePath(const std::string& rel) { return "baked/" + rel + ".png"; }

// FNV-1a of the bytes: tells whether baked art was made from this file.
std::uint64_t bytesHash(const std::string& bytes);

}  // namespace lk
