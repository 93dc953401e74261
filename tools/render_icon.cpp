// Build tool: draws an SVG file as a square PNG of the given size.
//   render_icon IN.svg SIZE OUT.png
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>

// Loads the SVG with librsvg, draws it onto a square cairo surface and writes that as a PNG,
// returning 2 for bad arguments and 1 when reading, drawing or writing fails.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon IN.svg SIZE OUT.png\n");
        return 2;
    }
    int size = std::atoi(argv[2]);
    // atoi gives 0 for text that does not start with a number, so the lower bound refuses that
    // too.
    if (size <= 0 || size > 4096) {
        std::fprintf(stderr, "render_icon: bad size '%s'\n", argv[2]);
        return 2;
    }
    GError* err = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_file(argv[1], &err);
    if (!h) {
        std::fprintf(stderr, "render_icon: %s: %s\n", argv[1], err ? err->message : "cannot be read");
        return 1;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    RsvgRectangle vp{0, 0, double(size), double(size)};
    bool ok = rsvg_handle_render_document(h, cr, &vp, &err);
    cairo_destroy(cr);
    // A failed PNG write leaves err null, so the message below then uses its fixed text.
    if (ok) ok = cairo_surface_write_to_png(s, argv[3]) == CAIRO_STATUS_SUCCESS;
    if (!ok) std::fprintf(stderr, "render_icon: %s: %s\n", argv[1], err ? err->message : "cannot be drawn or written");
    cairo_surface_destroy(s);
    g_object_unref(h);
    return ok ? 0 : 1;
}
