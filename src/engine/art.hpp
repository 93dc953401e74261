// The artwork model: SVG files read into object definitions (names, start
// properties, states, clip keyframes, text fields) and drawable pieces whose
// shapes librsvg measures and rasterises on demand. See docs/art.md.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/geom.hpp"

typedef struct _RsvgHandle RsvgHandle;
typedef struct _cairo_surface cairo_surface_t;
namespace pugi {
class xml_document;
}

namespace lk {

// An artwork problem: always names the file and, where there is one, the object.
class ArtError : public std::runtime_error {
public:
    ArtError(const std::string& file, const std::string& object, const std::string& what);
    std::string file, object;
};

class ArtFile;

// One drawable run of SVG, in the local coordinates of the object holding it.
class Piece {
public:
    Piece(ArtFile* file, std::string id) : file_(file), id_(std::move(id)) {}
    ~Piece();
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    const std::string& id() const { return id_; }
    const std::string& fileName() const;
    const Rect& ink();                    // bounding box of what it draws
    bool hit(Pt local);                   // opaque there (alpha over 10 %)?
    // ARGB32 raster at `scale` device pixels per unit; its pixel (0, 0) is at
    // ink().x - pad/scale, ink().y - pad/scale. Cached; owned by the piece.
    cairo_surface_t* raster(double scale, int* pad);
    // The same picture as a new surface the caller owns, cached nowhere:
    // safe on another thread once ink() has been asked for.
    cairo_surface_t* rasterAlone(double scale, int* pad) const;
    // Equal for pieces that draw exactly the same picture (same drawing, same
    // definitions), wherever they come from.
    std::uint64_t contentHash();
    // The hit mask's resolution (pixels a unit) and whether it is made yet.
    double hitMaskScale();
    bool hasHitMask() const { return measured_; }
    bool measuredInk() const { return inkDone_; }
    // A hit mask made elsewhere from rasterAlone(hitMaskScale()): the alpha of
    // each pixel, `w` x `h`. Ignored once the piece has one.
    void adoptHitMask(std::vector<std::uint8_t> alpha, int w, int h);
    // Frees what can be made again (masks, rasters), keeping the geometry.
    void release();
    // Frees the raster at `scale` once its pixels live elsewhere (a texture).
    void dropRaster(double scale);
    // Mean position of the opaque pixels nearest to the centre, for scripts
    // that need "a point on this drawing".
    std::vector<Pt> samplePoints();

    // The piece's drawing as a document of its own (defs, inherited styles).
    void setSource(std::string fragment) { fragment_ = std::move(fragment); }

private:
    void geometry();
    void measure();
    RsvgHandle* newHandle() const;
    cairo_surface_t* render(RsvgHandle* h, double scale, int pad) const;
    ArtFile* file_;
    std::string id_;
    std::string fragment_;
    std::uint64_t hash_ = 0;
    RsvgHandle* own_ = nullptr;  // the piece alone, moved so its ink starts at (0, 0)
    bool inkDone_ = false, measured_ = false;
    Rect ink_;
    std::vector<std::uint8_t> mask_;
    int maskW_ = 0, maskH_ = 0;
    double maskScale_ = 2;
    std::map<int, cairo_surface_t*> rasters_;  // key: scale * 1000
};

struct KeyFrame {
    int frame = 1;
    std::optional<double> x, y, r, sx, sy, a;
};

// Where a clip part stands on a frame.
struct PartPose {
    double x = 0, y = 0, r = 0, sx = 1, sy = 1, a = 1;
    Affine transform() const {
        return Affine::translate(x, y) * Affine::rotate(r) * Affine::scale(sx, sy);
    }
};

struct TextDef {
    std::string text;
    std::uint32_t colour = 0x3b2a20;
    double size = 16;
    double x = 0, y = 0;
    int anchor = 0;  // 0 start, 1 middle, 2 end
    bool bold = false;
    bool input = false;
    int maxChars = 0;  // 0: no limit
    bool wrap = false;  // breaks into lines as wide as the box
    Rect box;          // pressable box in the object's local units
};

struct ObjDef;

struct Layer {
    enum Kind { Static, States, Child, Part } kind = Static;
    Piece* piece = nullptr;              // Static, Part
    std::vector<Piece*> states;          // States: one piece per state
    const ObjDef* child = nullptr;       // Child
    size_t childIndex = 0;               // Child: index among the owner's children
    std::vector<KeyFrame> keys;          // Part
    PartPose pose(int frame) const;
};

struct ObjDef {
    std::string name;
    const ArtFile* file = nullptr;
    double x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    bool visible = true;
    double alpha = 1;
    bool pressable = true, childrenPressable = true;
    int startState = 1;
    int stateCount = 1;
    bool clip = false;
    std::set<int> stops;
    std::vector<Layer> layers;
    std::vector<std::unique_ptr<ObjDef>> children;
    std::optional<TextDef> text;
    std::map<std::string, std::string> data;  // data-* attributes

    const ObjDef* child(const std::string& n) const;
};

class ArtFile {
public:
    // Throws ArtError for a missing or malformed file.
    ArtFile(std::string path, std::string displayName);
    ~ArtFile();
    ArtFile(const ArtFile&) = delete;
    ArtFile& operator=(const ArtFile&) = delete;

    const std::string& name() const { return displayName_; }
    const ObjDef& root() const { return root_; }
    // A top-level object of the file by name (nullptr if none).
    const ObjDef* find(const std::string& name) const;
    // Throws ArtError naming the file and object when it is missing or has
    // fewer than `minStates` states.
    const ObjDef& require(const std::string& dottedName, int minStates = 1) const;

    // The whole document, for measuring pieces (read again after release()).
    RsvgHandle* handle() const;
    const std::string& defs() const { return defs_; }
    // One definition (a gradient, a clip path ...) by id, as written.
    const std::string* def(const std::string& id) const;
    // Frees every piece's masks and rasters and the parsed document (they are
    // made again on demand).
    void release();

private:
    friend class ArtParser;
    void collectSources(pugi::xml_document& doc);
    std::string path_, displayName_;
    ObjDef root_;
    std::vector<std::unique_ptr<Piece>> pieces_;
    mutable RsvgHandle* handle_ = nullptr;
    std::string doc_;   // the document as measured, to read it again
    std::string defs_;  // every <defs> and <style> of the file, for pieces drawn alone
    std::map<std::string, std::string> defById_;
};

// Every art file the game has opened, parsed once per process.
class ArtLibrary {
public:
    explicit ArtLibrary(std::string assetDir) : dir_(std::move(assetDir)) {}
    const ArtFile& file(const std::string& relPath);
    const std::string& dir() const { return dir_; }
    bool exists(const std::string& relPath) const;
    // Frees the masks and rasters of every file but these.
    void releaseExcept(const std::set<const ArtFile*>& keep);

private:
    std::string dir_;
    std::map<std::string, std::unique_ptr<ArtFile>> files_;
};

}  // namespace lk
