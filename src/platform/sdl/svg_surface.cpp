/*
 * Turns a picture asset into an SDL surface that the caller owns, in one of two ways chosen at
 * compile time. Without LK_RUNTIME_SVG, a baked PNG is decoded and copied at its own size. With
 * it, librsvg parses the SVG and renders it through cairo at the requested size, and the pixels
 * are then converted to straight alpha. Either way a failure yields null.
 */
#include "platform/sdl/svg_surface.hpp"

#include <SDL.h>

#include "engine/piece_sources.hpp"
#include "engine/raster.hpp"

#if LK_RUNTIME_SVG
#include "engine/shared_library.hpp"
#include "engine/svg_calls.hpp"
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lk {

void SurfaceFree::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }

#if !LK_RUNTIME_SVG

namespace {

// The picture baked from the file (any size: the caller scales it).
SurfacePtr bakedSurface(const Assets& assets, const std::string& rel, const char* what) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    try {
        decodePng(assets.read(bakedPicturePath(rel)), w, h, px);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "latchkey: %s: %s\n", what, e.what());
        return nullptr;
    }
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!s) return nullptr;
    // Rows are copied one by one because the surface's pitch may be wider than w * 4 bytes.
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<unsigned char*>(s->pixels) + size_t(y) * s->pitch, &px[size_t(y) * w], size_t(w) * 4);
    return s;
}

}  // namespace

SurfacePtr svgSurface(const Assets& assets, const std::string& rel, int, int, const char* what) {
    return bakedSurface(assets, rel, what);
}

#else

namespace {

// These deleters go through the svgCalls table, so their objects are created after the check in
// svgSurface has passed.
struct HandleFree {
    void operator()(RsvgHandle* h) const { svgCalls().g_object_unref(h); }
};
struct CairoSurfaceFree {
    void operator()(cairo_surface_t* s) const { svgCalls().cairo_surface_destroy(s); }
};
struct CairoFree {
    void operator()(cairo_t* c) const { svgCalls().cairo_destroy(c); }
};

}  // namespace

SurfacePtr svgSurface(const Assets& assets, const std::string& rel, int w, int h, const char* what) {
    std::string bytes;
    try {
        bytes = assets.read(rel);
    } catch (const AssetError& e) {
        std::fprintf(stderr, "latchkey: %s: %s\n", what, e.what());
        return nullptr;
    }
    try {
        // Called for its exception alone: a LibraryError surfaces here, inside the try, while the
        // calls further down have no handler around them.
        svgCalls();
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "latchkey: %s: %s\n", what, e.what());
        return nullptr;
    }
    // GLib expects an error pointer to start out null. A successful parse leaves it so, which lets
    // the render call reuse it.
    GError* err = nullptr;
    std::unique_ptr<RsvgHandle, HandleFree> handle(
        svgCalls().rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &err));
    if (!handle) {
        std::fprintf(stderr, "latchkey: %s: %s: %s\n", what, assets.where(rel).c_str(), err ? err->message : "not SVG");
        if (err) svgCalls().g_error_free(err);
        return nullptr;
    }
    std::unique_ptr<cairo_surface_t, CairoSurfaceFree> cs(svgCalls().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    bool ok;
    {
        std::unique_ptr<cairo_t, CairoFree> cr(svgCalls().cairo_create(cs.get()));
        RsvgRectangle vp{0, 0, double(w), double(h)};
        ok = svgCalls().rsvg_handle_render_document(handle.get(), cr.get(), &vp, &err);
    }
    if (err) svgCalls().g_error_free(err);
    if (!ok) return nullptr;
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!s) return nullptr;
    // Cairo requires a flush before its pixels are read directly; the drawing context is already
    // gone by then.
    svgCalls().cairo_surface_flush(cs.get());
    const unsigned char* src = svgCalls().cairo_image_surface_get_data(cs.get());
    const int stride = svgCalls().cairo_image_surface_get_stride(cs.get());
    for (int y = 0; y < h; ++y) {
        auto* in = reinterpret_cast<const std::uint32_t*>(src + y * stride);
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = in[x], a = v >> 24;
            // Alpha 0 would divide by zero below, and at 255 premultiplied and straight colour are
            // the same.
            if (a == 0 || a == 255) {
                out[x] = a ? v : 0;
                continue;
            }
            // Cairo keeps colour premultiplied.
            auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
            // With alpha 128, a stored 64 becomes (64 * 255 + 64) / 128 = 128. The cap at 255
            // keeps a channel larger than its alpha from spilling into the neighbouring bits.
            out[x] = (a << 24) | (un((v >> 16) & 255) << 16) | (un((v >> 8) & 255) << 8) | un(v & 255);
        }
    }
    return s;
}

#endif

}  // namespace lk
