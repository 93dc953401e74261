// Pieces drawn by librsvg at run time.
#include "engine/piece_sources.hpp"

#if LK_RUNTIME_SVG

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace lk {

bool runtimeSvg() { return true; }

namespace {

class SvgSource : public PieceSource {
public:
    SvgSource(const ArtFile& file, const std::string& doc) : file_(file) {
        GError* err = nullptr;
        handle_ = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(doc.data()), doc.size(), &err);
        if (!handle_) {
            std::string msg = err ? err->message : "unknown error";
            if (err) g_error_free(err);
            throw ArtError(file.name(), "", "malformed SVG: " + msg);
        }
        rsvg_handle_set_dpi(handle_, 96);
    }
    ~SvgSource() override {
        release();
        g_object_unref(handle_);
    }

    Rect ink(const Piece& p) override {
        RsvgRectangle ink{}, logical{}, vp{0, 0, 1, 1};
        GError* err = nullptr;
        std::lock_guard<std::mutex> lock(m_);
        if (rsvg_handle_get_geometry_for_layer(handle_, p.id().c_str(), &vp, &ink, &logical, &err))
            return {ink.x, ink.y, ink.width, ink.height};
        if (err) g_error_free(err);
        return {};
    }

    bool raster(const Piece& cp, double scale, Raster& out) override {
        Piece& p = const_cast<Piece&>(cp);
        const Rect ink = p.ink();
        if (ink.empty()) return false;
        const int pad = 1;
        int w = int(std::ceil(ink.w * scale)) + 2 * pad, h = int(std::ceil(ink.h * scale)) + 2 * pad;
        RsvgHandle* own = alone(p, ink);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(s);
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, pad / scale, pad / scale);
        RsvgRectangle vp{0, 0, ink.w, ink.h};
        GError* err = nullptr;
        if (own) rsvg_handle_render_document(own, cr, &vp, &err);
        if (err) g_error_free(err);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        out.w = w;
        out.h = h;
        out.scale = scale;
        out.px.resize(size_t(w) * h);
        const unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y) std::memcpy(&out.px[size_t(y) * w], data + size_t(y) * stride, size_t(w) * 4);
        cairo_surface_destroy(s);
        return true;
    }

    bool mask(const Piece& cp, AlphaMask& out) override {
        Piece& p = const_cast<Piece&>(cp);
        const Rect ink = p.ink();
        if (ink.empty()) return false;
        // Two pixels a unit (plenty for telling where a finger lands), but
        // no side over 4096 pixels however large the piece.
        out.scale = std::min(2.0, 4096.0 / std::max(ink.w, ink.h));
        Raster r;
        if (!raster(p, out.scale, r)) return false;
        out.w = r.w;
        out.h = r.h;
        out.a.resize(r.px.size());
        for (size_t i = 0; i < r.px.size(); ++i) out.a[i] = std::uint8_t(r.px[i] >> 24);
        return true;
    }

    std::string drawer() const override {
        return std::to_string(LIBRSVG_MAJOR_VERSION * 10000 + LIBRSVG_MINOR_VERSION * 100 + LIBRSVG_MICRO_VERSION);
    }

    void release() override {
        std::lock_guard<std::mutex> lock(m_);
        for (auto& [i, h] : own_) g_object_unref(h);
        own_.clear();
    }

private:
    // The piece alone, moved so its ink starts at (0, 0): librsvg keeps group
    // opacity in a layer the size of the viewport, so the drawing must lie
    // inside a viewport of its own size.
    RsvgHandle* alone(const Piece& p, const Rect& ink) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = own_.find(p.index());
        if (it != own_.end()) return it->second;
        char shift[96];
        std::snprintf(shift, sizeof shift, "<g transform=\"translate(%.17g %.17g)\">", -ink.x, -ink.y);
        std::string doc = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\">") +
                          file_.defs() + shift + p.source() + "</g></svg>";
        GError* perr = nullptr;
        RsvgHandle* own = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(doc.data()), doc.size(), &perr);
        if (perr) g_error_free(perr);
        if (own) {
            rsvg_handle_set_dpi(own, 96);
            own_[p.index()] = own;
        }
        return own;
    }

    const ArtFile& file_;
    RsvgHandle* handle_ = nullptr;
    std::mutex m_;
    std::unordered_map<size_t, RsvgHandle*> own_;
};

}  // namespace

std::unique_ptr<PieceSource> svgPieceSource(const ArtFile& file, const std::string& document) {
    return std::make_unique<SvgSource>(file, document);
}

}  // namespace lk

#else

namespace lk {

bool runtimeSvg() { return false; }

std::unique_ptr<PieceSource> svgPieceSource(const ArtFile&, const std::string&) { return nullptr; }

}  // namespace lk

#endif
