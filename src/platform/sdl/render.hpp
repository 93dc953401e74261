// Draws the engine's scene with an SDL renderer: a window's, or a software
// renderer for screenshots, so both show exactly the same picture.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.hpp"

struct SDL_Renderer;
struct SDL_Texture;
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
    // Rasterises ahead what drawing `objects` would need, so showing them
    // later costs no frame.
    void prepare(const ObjDef& def, double scale);
    void clear();
    size_t textureBytes() const { return bytes_; }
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

private:
    struct Tex {
        SDL_Texture* tex = nullptr;
        SDL_Texture* silhouette = nullptr;
        double x0 = 0, y0 = 0, w = 0, h = 0;  // local units covered
        size_t bytes = 0;
        std::uint64_t lastUsed = 0;  // frame number
    };
    void drawObj(const Obj& o, const Affine& m, double alpha, const std::optional<std::uint32_t>& tint);
    // The marks that answer touches, over everything (feedback_draw.cpp).
    void drawFeedback(const Engine& e);
    // `rasterScale` (device pixels per local unit) overrides the scale read
    // from the transform: animated parts keep one raster for their whole clip.
    void drawPiece(Piece* p, const Affine& m, double alpha, const std::optional<std::uint32_t>& tint,
                   double rasterScale = 0);
    double cappedScale(Piece* p, double wanted) const;
    double partScale(const Layer& L);
    void evict();
    void drawText(const Obj& o, const Affine& m, double alpha);
    void drawBitmap(const ScratchLayer& b, const Affine& m, double alpha);
    void drawMasked(const Obj& o, const Affine& m, double alpha, const std::optional<std::uint32_t>& tint);
    void quad(SDL_Texture* t, const Affine& m, double x0, double y0, double w, double h, std::uint32_t rgb,
              double alpha);
    Tex* texture(Piece* p, double scale, bool silhouette);
    // `scale`: the scale the pixels have (baked art may have another than asked).
    bool pixels(Piece* p, int bucket, std::vector<std::uint32_t>& px, int& w, int& h, int& pad, double& scale);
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
    std::map<const Layer*, double> partMax_;  // largest scale a clip part reaches
    std::uint64_t frame_ = 0;
    std::string cacheDir_;
    std::set<std::string> cacheFiles_;
    std::uintmax_t cacheCap_ = kDiskCacheCap, cacheBytes_ = 0;
    void pruneDiskCache();
    std::map<std::tuple<std::string, std::uint32_t, int, bool>, std::tuple<SDL_Texture*, int, int>> textCache_;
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
    };
    std::map<const Obj*, MaskedTex> masked_;
    size_t bytes_ = 0;
};

// Writes w x h pixels of 0xAARRGGBB (straight alpha) as a PNG file, making
// its folder; false with `error` set when it cannot.
bool writePng(const std::string& file, int w, int h, const std::uint32_t* argb, std::string& error);

// Writes the current frame as a PNG at `scale` pixels per stage unit.
bool renderScreenshot(const Engine& e, const std::string& file, double scale, std::string& error);

}  // namespace lk
