// An SVG file drawn whole into an SDL surface (the window icon, the house
// banner). The game's own artwork goes through the renderer instead.
#pragma once

#include <memory>
#include <string>

struct SDL_Surface;

namespace lk {

struct SurfaceFree {
    void operator()(SDL_Surface* s) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// The picture at w x h pixels, colour straight (not premultiplied) as SDL
// wants it; null, with a line on stderr naming `what`, when it cannot be drawn.
SurfacePtr svgSurface(const std::string& file, int w, int h, const char* what);

}  // namespace lk
