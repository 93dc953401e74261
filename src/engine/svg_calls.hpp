// What the artwork calls in librsvg, cairo and GLib, in one table: the
// desktop opens librsvg the first time a picture is measured or drawn (see
// shared_library.hpp), other builds link it.
#pragma once

#if LK_RUNTIME_SVG

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace lk {

#define LK_SVG_CALLS(X)                                                                                 \
    X(rsvg_handle_new_from_data)                                                                        \
    X(rsvg_handle_set_dpi)                                                                              \
    X(rsvg_handle_get_geometry_for_layer)                                                               \
    X(rsvg_handle_render_document)                                                                      \
    X(g_object_unref)                                                                                   \
    X(g_error_free)                                                                                     \
    X(cairo_image_surface_create)                                                                       \
    X(cairo_image_surface_get_data)                                                                     \
    X(cairo_image_surface_get_stride)                                                                   \
    X(cairo_surface_flush)                                                                              \
    X(cairo_surface_destroy)                                                                            \
    X(cairo_create)                                                                                     \
    X(cairo_destroy)                                                                                    \
    X(cairo_scale)                                                                                      \
    X(cairo_translate)

struct SvgCalls {
#define LK_SVG_CALL(f) decltype(&::f) f = nullptr;
    LK_SVG_CALLS(LK_SVG_CALL)
#undef LK_SVG_CALL
};

// The table, filled on the first call from whichever thread makes it (the
// others wait); throws LibraryError while librsvg cannot be loaded.
const SvgCalls& svgCalls();

}  // namespace lk

#endif
