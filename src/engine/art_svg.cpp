// Pieces drawn by librsvg at run time.
#include "engine/piece_sources.hpp"
#include "engine/let_go.hpp"

#if LK_RUNTIME_SVG

#include "engine/shared_library.hpp"
#include "engine/svg_calls.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace lk {

bool runtimeSvg() { return true; }

namespace {

// Documents nobody draws from any more, let go of on another thread.
struct GoneHandles : Gone {
    std::vector<RsvgHandle*> handles;
    ~GoneHandles() override {
        for (RsvgHandle* h : handles) svgCalls().g_object_unref(h);
    }
};

class SvgSource : public PieceSource {
public:
    // What librsvg cannot read is an error here, when the file is read, as
    // anything else wrong with it is.
    SvgSource(const ArtFile& file, const std::string& doc) : file_(file), doc_(doc) { handle_ = read(doc_); }
    ~SvgSource() override {
        release();
    }

    Rect ink(const Piece& p) override {
        RsvgRectangle ink{}, logical{}, vp{0, 0, 1, 1};
        GError* err = nullptr;
        std::lock_guard<std::mutex> lock(m_);
        // Read again after release(), should a piece not measured yet be asked for.
        if (!handle_) handle_ = read(doc_);
        if (svgCalls().rsvg_handle_get_geometry_for_layer(handle_, p.id().c_str(), &vp, &ink, &logical, &err))
            return {ink.x, ink.y, ink.width, ink.height};
        if (err) svgCalls().g_error_free(err);
        return {};
    }

    bool raster(const Piece& cp, double scale, Raster& out) override {
        Piece& p = const_cast<Piece&>(cp);
        const Rect ink = p.ink();
        if (ink.empty()) return false;
        draw(alone(p, ink), ink, scale, out);
        return true;
    }

    bool rasterAlone(const Piece& cp, double scale, Raster& out) override {
        Piece& p = const_cast<Piece&>(cp);
        const Rect ink = p.ink();
        if (ink.empty()) return false;
        RsvgHandle* own = newAlone(p, ink);
        draw(own, ink, scale, out);
        if (own) svgCalls().g_object_unref(own);
        return true;
    }

    bool maskAlone(const Piece& p, AlphaMask& out) override { return maskOf(p, out, true); }
    bool mask(const Piece& p, AlphaMask& out) override { return maskOf(p, out, false); }

    std::string drawer() const override {
        return std::to_string(LIBRSVG_MAJOR_VERSION * 10000 + LIBRSVG_MINOR_VERSION * 100 + LIBRSVG_MICRO_VERSION);
    }

    void release() override {
        auto gone = std::make_unique<GoneHandles>();
        std::lock_guard<std::mutex> lock(m_);
        for (auto& [i, h] : own_) gone->handles.push_back(h);
        own_.clear();
        // The whole document only measures pieces (they are drawn from
        // documents of their own): read again should another need measuring.
        if (handle_) gone->handles.push_back(handle_);
        handle_ = nullptr;
        if (!gone->handles.empty()) letGoLater(std::move(gone));
    }

private:
    // Two pixels a unit (plenty for telling where a finger lands), but no
    // side over 4096 pixels however large the piece.
    static double maskScale(const Rect& ink) { return std::min(2.0, 4096.0 / std::max(ink.w, ink.h)); }

    // The alpha of the piece's raster at the mask's scale.
    bool maskOf(const Piece& cp, AlphaMask& out, bool own) {
        Piece& p = const_cast<Piece&>(cp);
        const Rect ink = p.ink();
        if (ink.empty()) return false;
        out.scale = maskScale(ink);
        Raster r;
        if (!(own ? rasterAlone(p, out.scale, r) : raster(p, out.scale, r))) return false;
        out.w = r.w;
        out.h = r.h;
        out.a.resize(r.px.size());
        for (size_t i = 0; i < r.px.size(); ++i) out.a[i] = std::uint8_t(r.px[i] >> 24);
        return true;
    }

    static void draw(RsvgHandle* own, const Rect& ink, double scale, Raster& out) {
        const int pad = 1;
        int w = int(std::ceil(ink.w * scale)) + 2 * pad, h = int(std::ceil(ink.h * scale)) + 2 * pad;
        cairo_surface_t* s = svgCalls().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = svgCalls().cairo_create(s);
        svgCalls().cairo_scale(cr, scale, scale);
        svgCalls().cairo_translate(cr, pad / scale, pad / scale);
        RsvgRectangle vp{0, 0, ink.w, ink.h};
        GError* err = nullptr;
        if (own) svgCalls().rsvg_handle_render_document(own, cr, &vp, &err);
        if (err) svgCalls().g_error_free(err);
        svgCalls().cairo_destroy(cr);
        svgCalls().cairo_surface_flush(s);
        out.w = w;
        out.h = h;
        out.scale = scale;
        out.px.resize(size_t(w) * h);
        const unsigned char* data = svgCalls().cairo_image_surface_get_data(s);
        int stride = svgCalls().cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y) std::memcpy(&out.px[size_t(y) * w], data + size_t(y) * stride, size_t(w) * 4);
        svgCalls().cairo_surface_destroy(s);
    }

    // The piece alone, moved so its ink starts at (0, 0): librsvg keeps group
    // opacity in a layer the size of the viewport, so the drawing must lie
    // inside a viewport of its own size.
    RsvgHandle* alone(const Piece& p, const Rect& ink) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = own_.find(p.index());
        if (it != own_.end()) return it->second;
        RsvgHandle* own = newAlone(p, ink);
        if (own) own_[p.index()] = own;
        return own;
    }

    // The document read by librsvg; throws ArtError naming the file when it
    // cannot be (or librsvg cannot be loaded).
    RsvgHandle* read(const std::string& doc) const {
        try {
            svgCalls();
        } catch (const LibraryError& e) {
            throw ArtError(file_.name(), "", std::string("cannot draw SVG: ") + e.what());
        }
        GError* err = nullptr;
        RsvgHandle* h =
            svgCalls().rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(doc.data()), doc.size(), &err);
        if (!h) {
            std::string msg = err ? err->message : "unknown error";
            if (err) svgCalls().g_error_free(err);
            throw ArtError(file_.name(), "", "malformed SVG: " + msg);
        }
        svgCalls().rsvg_handle_set_dpi(h, 96);
        return h;
    }

    // A handle of its own for the piece (nothing shared, nothing locked).
    RsvgHandle* newAlone(const Piece& p, const Rect& ink) const {
        char shift[96];
        std::snprintf(shift, sizeof shift, "<g transform=\"translate(%.17g %.17g)\">", -ink.x, -ink.y);
        std::string doc = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\">") +
                          file_.defs() + shift + p.source() + "</g></svg>";
        GError* perr = nullptr;
        RsvgHandle* own = svgCalls().rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(doc.data()), doc.size(), &perr);
        if (perr) svgCalls().g_error_free(perr);
        if (own) svgCalls().rsvg_handle_set_dpi(own, 96);
        return own;
    }

    const ArtFile& file_;
    std::string doc_;  // the document as measured, to read it again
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
