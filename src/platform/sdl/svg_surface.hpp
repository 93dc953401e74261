// A whole SVG document drawn into an SDL surface (the window icon, the house
// banner): pictures shown as they are, outside the scene.
#pragma once

#include <memory>
#include <string>

#include "engine/assets.hpp"

struct SDL_Surface;

namespace lk {

struct SurfaceFree {
    void operator()(SDL_Surface* s) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// The SVG file `rel` of the assets at w x h pixels, colour straight (not
// premultiplied) as SDL wants it; null, reported on stderr with `what`,
// when it cannot be read or drawn. A build without librsvg gives the picture
// baked from it instead, at the size it was baked (the caller scales it).
SurfacePtr svgSurface(const Assets& assets, const std::string& rel, int w, int h, const char* what);

}  // namespace lk
