// Draws the engine's scene with an SDL renderer: a window's, or a software
// renderer for screenshots, so both show exactly the same picture.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.hpp"
#include "platform/sdl/raster_worker.hpp"

struct SDL_Renderer;
struct SDL_Rect;
struct SDL_Texture;
struct SDL_Vertex;
typedef struct _TTF_Font TTF_Font;

namespace lk {

class Renderer {
public:
    explicit Renderer(SDL_Renderer* r);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the stage (800 x 480 units) at `scale` device pixels per unit,
    // its top-left corner at (offX, offY) device pixels.
    void draw(const Engine& e, double scale, double offX, double offY);
    // Whether draw() puts the answers to touches over the frame (it does
    // unless told otherwise; a screenshot shows the scene without them).
    void showMarks(bool on) { marks_ = on; }
    // Textures drawn at another size or turned are filtered smoothly,
    // whatever the render hints say (what the desktop's window shows).
    void smoothScaling();
    // Rasterises ahead what drawing `objects` would need, so showing them
    // later costs no frame. With a worker (startWorker) the rasterising runs
    // there and pump() brings the results in.
    void prepare(const ObjDef& def, double scale);
    // The same, for what a later screen needs, a little at a time: with a
    // worker as prepare(); without one the pictures are queued here and
    // pump() makes them one costly stage an update (a picture's raster, then
    // its straight-alpha pixels, then its texture in strips), so that no
    // update does a whole screen's pictures at once.
    void prepareAhead(const ObjDef& def, double scale);
    // The same for what is on screen now: the first frame of a screen then
    // waits for its pictures drawn side by side rather than one by one.
    // What the disk cache holds is left to be read from there.
    void prepareShown(const Engine& e, double scale);
    // Rasterises on a thread of its own from now on: prepare() only queues.
    void startWorker();
    // Whether the worker has pictures queued or in hand.
    bool workerBusy() const { return worker_ && worker_->busy(); }
    // Waits for the worker's current picture and ends it (before the artwork goes).
    void stopWorker();
    // Uploads what the worker has finished, for at most `seconds`.
    void pump(double seconds);
    // Keeps the last frame in a texture of its own and redraws only the
    // rectangles where something changed (the window's renderer; a
    // screenshot draws everything once).
    // `probe`: look whether the window keeps its picture, and draw straight
    // into it if so; otherwise the kept frame is always a texture.
    void setRetained(bool on, bool probe = true) {
        retained_ = on;
        probes_ = probe ? 0 : -1;
    }
    // Redraws the whole frame next time (and every time, with `always`).
    void redrawAll(bool always = false) {
        fullNext_ = true;
        fullAlways_ = always;
    }
    // True once the window is known to keep its picture from one frame to
    // the next: then only the changed rectangles are drawn, straight into it.
    bool keepsWindow() const { return direct_; }
    // Looks, before anything is drawn, for what the last frame left to tell
    // whether the window kept it.
    void probeWindow();
    // The next frame leaves no marker (a frame that is to be saved).
    void withoutMarker() { noMarker_ = true; }
    // A rectangle (device pixels) that something else draws over this
    // frame: redrawn beneath it at the next frame.
    void overlay(int x, int y, int w, int h) { overlays_.push_back({x, y, x + w, y + h}); }
    // Pixels redrawn by the last draw() (retained: the changed rectangles).
    long lastRedrawnPixels() const { return redrawn_; }
    // Of those, pixels under an opaque picture that covered them, where
    // nothing beneath it was drawn.
    long lastCoveredPixels() const { return covered_; }
    // Pixels the quads drawn into those rectangles reached (each quad's box
    // within what it was drawn into): the work of the redraw.
    long lastQuadPixels() const { return quadPixels_; }
    // Large pictures mostly clear drawn as their inked tiles alone: on by
    // default except on SDL's software renderer, whose triangles leave their
    // diagonals showing through a translucent picture.
    void setDrawApart(bool on) { drawApart_ = on; }
    // Whether a picture drawn in pieces, each clipped, lands on the same
    // pixels as drawn once: so with GL's scissor. SDL's software renderer
    // rounds a clipped scaled copy anew (and scales an unblended one another
    // way), so there a redrawn rectangle is one piece and its cover blended;
    // on by default except there.
    void setExactClips(bool on) { exactClips_ = on; }
    long inkedDraws() const { return inkedDraws_; }
    size_t itemCount() const { return prev_.size(); }
    // Times the still scenery was flattened again.
    long baseBuilds() const { return baseBuilds_; }
    void clear();
    size_t textureBytes() const { return bytes_; }
    // Textures of screens left that are still to be destroyed.
    size_t retiringTextures() const { return retiring_.size(); }
    // Changes whenever anything drawn would look different: a frame whose
    // signature equals the last one drawn need not be drawn again.
    static std::uint64_t signature(const Engine& e);
    // Keeps the pixels of the named art files' pieces in `dir` between runs,
    // so the first screen need not be rasterised again at the next start.
    // Files are named by the program's version and what a piece draws, so a
    // changed drawing is never shown from an old raster; past `capBytes` the
    // least recently used are dropped.
    static constexpr std::uintmax_t kDiskCacheCap = std::uintmax_t(48) << 20;
    void setDiskCache(const std::string& dir, std::set<std::string> artFiles,
                      std::uintmax_t capBytes = kDiskCacheCap);
    // Pixels of the disk cache read ahead, by what a piece draws and scale
    // step: as a worker would have handed them over.
    using KeptPictures = std::map<std::pair<std::uint64_t, int>, RasterWorker::Result>;
    // Reads whatever the disk cache in `dir` holds for the pieces of `files`,
    // at every scale step it has them: safe on any thread (start-up does it
    // beside the opening window), and no renderer is needed yet.
    static KeptPictures readKept(const std::string& dir, const std::vector<const ArtFile*>& files);
    // The first frames take their pictures from these instead of the disk;
    // what is left of them goes at the first change of screen.
    void adoptKept(KeptPictures kept) { readAhead_ = std::move(kept); }

private:
    struct Tex {
        SDL_Texture* tex = nullptr;
        SDL_Texture* silhouette = nullptr;
        double x0 = 0, y0 = 0, w = 0, h = 0;  // local units covered
        size_t bytes = 0;
        std::uint64_t lastUsed = 0;  // frame number
        std::uint64_t serial = 0, silhouetteSerial = 0;
        // Rows oy0..oy1 (exclusive) are opaque from texel 2 to w - 2: the
        // band where nothing beneath it shows (none when oy1 <= oy0).
        int oy0 = 0, oy1 = 0;
        std::shared_ptr<const PictureSurvey> survey;  // how it may be drawn cheaply
    };
public:
    // One textured quad of a frame, in device pixels, as it is to be drawn.
    struct DrawItem {
        SDL_Texture* tex = nullptr;
        std::uint64_t id = 0;       // which piece of which object this is
        std::uint64_t content = 0;  // what the texture holds (never reused)
        enum Kind : std::uint8_t { Copy, CopyEx, Triangles } kind = Copy;
        std::uint8_t flip = 0;
        std::uint8_t a8 = 255;
        std::uint32_t rgb = 0xffffff;
        float x[4] = {};  // Copy/CopyEx: x, y, w, h
        double angle = 0;
        int texW = 0, texH = 0;
        int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;  // device pixels it may touch, x1/y1 exclusive
        // Its texture's opaque rectangle, in texels (exclusive): the survey's,
        // or the band Tex::oy0, oy1, whichever is larger.
        std::int16_t ox0 = 0, oy0 = 0, ox1 = 0, oy1 = 0;
        // Where the texture's corners land (texels 0,0; w,0; w,h; 0,h): what
        // Triangles draw, and the inked tiles of any kind; and its survey
        // (inked tiles, smoothness).
        float cx[4] = {}, cy[4] = {};
        std::shared_ptr<const PictureSurvey> survey;
        bool sameAs(const DrawItem& o) const;
    };
    struct PxBox {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1/y1 exclusive
        bool empty() const { return x1 <= x0 || y1 <= y0; }
        long area() const { return empty() ? 0 : long(x1 - x0) * (y1 - y0); }
    };

private:
    // retainedFrame: each texture sampled as chooseSampling says; otherwise
    // (a frame drawn straight, as a screenshot is) as it was made.
    // `hides`: the quad is opaque wherever the clip lets it draw (it covers
    // the band being drawn), so it needs no blending there.
    void execute(const DrawItem& d, bool retainedFrame, bool hides = false);
    void chooseSampling(const DrawItem& d);
    // A picture with inked tiles: only those, as a few quads.
    void drawInked(const DrawItem& d);
    // Draws items_ into the kept frame where they differ from prev_, then the
    // frame to the renderer's target.
    void presentRetained();
    std::vector<PxBox> damage(const PxBox& stage) const;
    void redraw(const std::vector<PxBox>& dirty, const PxBox& all, const PxBox& stage, SDL_Texture* target);
    size_t updateBase(const PxBox& all, const PxBox& stage, SDL_Texture* target);
    void setDrawId(std::uint64_t id) {
        drawId_ = id ^ drawSalt_ * 0xc2b2ae3d27d4eb4full;
        drawSeq_ = 0;
    }
    void prepareHitMasks(const Engine& e);
    // The frame's quads into items_, their pictures made as needed (or only
    // queued on the worker, with queueOnly_).
    void collect(const Engine& e);
    bool queueOnly_ = false;
    // Queues a piece's picture at a scale step on the worker, unless it is a
    // texture, on its way or in the disk cache already.
    void queue(Piece* p, int bucket);
    // Frees the textures of screens no longer shown, after a screen change.
    void sweep();
    void destroyLater(SDL_Texture* t) {
        if (t) graveyard_.push_back(t);
    }
    void drawObj(const Obj& o, const Affine& m, double alpha, const std::optional<std::uint32_t>& tint);
    // The marks that answer touches, over everything (feedback_draw.cpp).
    void drawFeedback(const Engine& e);
    // `rasterScale` (device pixels per local unit) overrides the scale read
    // from the transform: animated parts keep one raster for their whole clip.
    void drawPiece(Piece* p, const Affine& m, double alpha, const std::optional<std::uint32_t>& tint,
                   double rasterScale = 0);
    double cappedScale(Piece* p, double wanted) const;
    // The largest scale a clip part reaches.
    static double partScale(const Layer& L);
    void evict();
    void drawText(const Obj& o, const Affine& m, double alpha);
    void drawBitmap(const ScratchLayer& b, const Affine& m, double alpha);
    void drawMasked(const Obj& o, const Affine& m, double alpha, const std::optional<std::uint32_t>& tint);
    // The quad made (nullptr when nothing is drawn).
    DrawItem* quad(SDL_Texture* t, std::uint64_t content, const Affine& m, double x0, double y0, double w, double h,
                   std::uint32_t rgb, double alpha);
    Tex* texture(Piece* p, double scale, bool silhouette);
    // `scale`: the scale the pixels have (baked art may have another than asked).
    // A texture of `r`'s pixels (none when it holds none); takes its survey.
    Tex upload(Piece* p, RasterWorker::Result& r);
    // What a texture learns from its pixels once they are all up.
    void finish(Tex& t, RasterWorker::Result& r);
    Tex makeTex(Piece* p, double scale, int w, int h, int pad);
    // Until the performance counter reaches `until` (0: to the end).
    void continueUpload(std::uint64_t until);
    DrawItem& item(SDL_Texture* t, std::uint64_t content, std::uint32_t rgb, std::uint8_t a8);
    static void bound(DrawItem& d, double x0, double y0, double x1, double y1);
    bool pixels(Piece* p, int bucket, RasterWorker::Result& out);
    TTF_Font* font(int px, bool bold);
    const Assets* assets_ = nullptr;  // the drawn engine's, for the fonts

    SDL_Renderer* r_;
    double scale_ = 1, offX_ = 0, offY_ = 0;
    // Keyed by what a piece draws, not by the piece: the exit animations of
    // all stages share most of their parts, and so their textures.
    using TexKey = std::pair<std::uint64_t, int>;
    std::map<TexKey, Tex> cache_;
    std::map<Piece*, std::uint64_t> contentOf_;
    std::uint64_t contentKey(Piece* p);
    std::uint64_t frame_ = 0;
    std::string cacheDir_;
    std::set<std::string> cacheFiles_;
    std::uintmax_t cacheCap_ = kDiskCacheCap, cacheBytes_ = 0;
    KeptPictures readAhead_;
    // Pictures of readAhead_ asked for ahead of need (the intro's, while the
    // menu shows): uploaded in strips between frames, as the workers' are,
    // not all at once by the frame that first draws them.
    std::deque<std::pair<TexKey, Piece*>> keptAhead_;
    // prepareAhead's pictures without a worker, and whether the first of
    // them has its raster made already.
    std::deque<std::pair<TexKey, Piece*>> aheadHere_;
    bool aheadRastered_ = false;
    void pumpHere(std::uint64_t until);
    template <class F>
    void eachPiece(const ObjDef& def, double scale, const F& f);
    void pruneDiskCache();
    // Where the disk cache keeps a piece's pixels at a scale step (empty when
    // it keeps none of that file), and writing them there.
    std::string keptName(Piece* p, int bucket);
    void keep(const std::string& file, std::vector<std::uint32_t> px, int w, int h, int pad);
    std::vector<std::future<void>> writes_;  // pictures being written to the disk cache
    void waitForWrites();
    struct TextTex {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
        std::uint64_t serial = 0, lastUsed = 0;
    };
    std::map<std::tuple<std::string, std::uint32_t, int, bool>, TextTex> textCache_;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    struct BitmapTex {
        SDL_Texture* tex = nullptr;
        std::uint64_t version = 0;
    };
    std::map<const ScratchLayer*, BitmapTex> bitmaps_;
    // An object drawn through a mask: its pieces composed on the CPU, times
    // the mask, kept until the mask or the drawing changes.
    struct MaskedDraw {
        Piece* piece;
        Affine m;
        double alpha;
        std::optional<std::uint32_t> tint;
        bool operator==(const MaskedDraw& o) const {
            return piece == o.piece && m.a == o.m.a && m.b == o.m.b && m.c == o.m.c && m.d == o.m.d &&
                   m.e == o.m.e && m.f == o.m.f && alpha == o.alpha && tint == o.tint;
        }
    };
    struct MaskedTex {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
        std::uint64_t maskVersion = 0;
        double scale = 0;
        std::vector<MaskedDraw> draws;
        bool used = false;
        std::uint64_t serial = 0;
    };
    std::map<const Obj*, MaskedTex> masked_;
    size_t bytes_ = 0;

    // The frame as a list of quads: this one and the one drawn before.
    std::vector<DrawItem> items_, prev_;
    std::uint64_t drawId_ = 0;
    int drawSeq_ = 0;
    bool retained_ = false, fullNext_ = true, fullAlways_ = false;
    bool drawApart_ = true;
    bool exactClips_ = true;
    long inkedDraws_ = 0;
    std::vector<SDL_Vertex> inkedVerts_;
    std::vector<int> inkedIndices_;
    // Told apart the draws of one object drawn several times a frame (the
    // same touch mark in two places).
    std::uint64_t drawSalt_ = 0;
    SDL_Texture* frameTex_ = nullptr;
    int frameW_ = 0, frameH_ = 0;
    PxBox frameStage_;  // the stage's rectangle the last frame was drawn with
    bool direct_ = false;
    SDL_Texture* baseTex_ = nullptr;  // the still quads at the bottom, flattened
    int baseW_ = 0, baseH_ = 0;
    std::vector<DrawItem> baseItems_;
    std::vector<int> stillFor_;
    long baseBuilds_ = 0;
    int defaultScaleMode_ = 0;
    bool marks_ = true;
    bool sampleEach_ = false;
    int probes_ = 0;                 // frames the window was seen to keep; below 0: known
    void leaveMarker(const SDL_Rect* clip);
    bool mendMarker_ = false;  // the marker pixel is still in the window
    bool noMarker_ = false;
    std::uint32_t probeColour_ = 0;  // marker left in the window's corner, 0: none
    std::vector<PxBox> overlays_, overlaysBefore_;
    long redrawn_ = 0, covered_ = 0, quadPixels_ = 0;
    // The topmost quad from `from` on whose opaque inside holds `b`, or -1.
    long coverOf(const PxBox& b, size_t from) const;
    // `b` cut into pieces, each with its cover (coverOf, -1: none), along
    // the edges of the largest opaque pictures over it (an eyelid, a
    // doorway): beneath each, only what is above it is drawn.
    std::vector<std::pair<PxBox, long>> piecesOf(const PxBox& b, size_t from) const;
    std::vector<SDL_Texture*> graveyard_;  // destroyed once the frame is drawn
    // Textures of screens left, destroyed for at most kRetireBudget a frame;
    // the heap is trimmed once they are all gone.
    std::vector<SDL_Texture*> retiring_;
    bool trimPending_ = false;
    static constexpr double kRetireBudget = 0.003;
    void retire(double seconds);
    const void* shownScreen_ = nullptr;
    std::uint64_t sweepAt_ = 0;
    std::unique_ptr<RasterWorker> worker_;
    std::map<TexKey, Piece*> pending_;  // queued on the worker
    struct Uploading {
        TexKey key;
        Piece* piece = nullptr;
        RasterWorker::Result r;
        Tex t;
        int rows = 0;
    };
    std::optional<Uploading> uploading_;  // a picture from the worker going up in strips
    // Starts uploading the next of keptAhead_ still to be made; false when none is left.
    bool takeKeptAhead();
};

// Writes w x h pixels of 0xAARRGGBB (straight alpha) as a PNG file, making
// its folder; false with `error` set when it cannot.
bool writePng(const std::string& file, int w, int h, const std::uint32_t* argb, std::string& error);

// Draws the current frame, as the desktop's window would, into `px` (ARGB,
// opaque, 800 x 480 stage units at `scale` pixels a unit), the answers to
// touches over it only with `marks`.
bool renderFrame(const Engine& e, double scale, bool marks, std::vector<std::uint32_t>& px, std::string& error);
// Writes the current frame as a PNG at `scale` pixels per stage unit.
bool renderScreenshot(const Engine& e, const std::string& file, double scale, bool marks, std::string& error);

}  // namespace lk
