// The artwork model: SVG files read into object definitions (names, start
// properties, states, clip keyframes, text fields) and drawable pieces whose
// shapes a PieceSource measures and rasterises on demand: the art baked at
// build time (engine/baked_art.hpp) or librsvg at run time. See docs/art.md.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets.hpp"
#include "engine/geom.hpp"
#include "engine/raster.hpp"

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
class Piece;

// Where a file's pieces get their shapes and pixels from.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    // Bounding box of what the piece draws (empty when nothing).
    virtual Rect ink(const Piece& p) = 0;
    // The piece at about `scale` device pixels per unit, premultiplied, one
    // transparent pixel of padding round its ink; out.scale tells the scale
    // it has. False when it draws nothing.
    virtual bool raster(const Piece& p, double scale, Raster& out) = 0;
    // The hit mask (alpha at AlphaMask::scale, padded like a raster).
    virtual bool mask(const Piece& p, AlphaMask& out) = 0;
    // The same two, cached nowhere: safe on another thread while the game
    // uses the file, once the piece's ink is measured.
    virtual bool rasterAlone(const Piece& p, double scale, Raster& out) { return raster(p, scale, out); }
    virtual bool maskAlone(const Piece& p, AlphaMask& out) { return mask(p, out); }
    // What draws the pixels (library and version): a piece drawn by another
    // one may look different.
    virtual std::string drawer() const = 0;
    // Frees what the source keeps for drawing (it is made again on demand).
    virtual void release() {}
};

// Keeps, between runs, where each piece of a file draws: measuring a piece
// otherwise takes librsvg the whole document. Entries are named by what was
// measured (the file's bytes and the drawing library), so a changed file or
// library never finds an old entry.
class InkStore {
public:
    virtual ~InkStore() = default;
    // The bytes kept under `key`, or nothing.
    virtual std::optional<std::string> load(const std::string& key) = 0;
    virtual void save(const std::string& key, const std::string& bytes) = 0;
};

// Whether this build can draw SVG itself (otherwise only baked art is shown).
bool runtimeSvg();

// One drawable run of SVG, in the local coordinates of the object holding it.
class Piece {
public:
    Piece(ArtFile* file, std::string id, size_t index) : file_(file), id_(std::move(id)), index_(index) {}
    ~Piece();
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    const std::string& id() const { return id_; }
    const std::string& fileName() const;
    // Whether its pixels come from baked art.
    bool baked() const;
    // Position among its file's pieces.
    size_t index() const { return index_; }
    const Rect& ink();                    // bounding box of what it draws
    bool hit(Pt local);                   // opaque there (alpha over 10 %)?
    // Premultiplied raster at about `scale` device pixels per unit (baked art
    // without librsvg: the nearest scale baked; see Raster::scale); its pixel
    // (0, 0) is at ink().x - pad/s, ink().y - pad/s for its scale s. Cached;
    // owned by the piece. nullptr when it draws nothing.
    const Raster* raster(double scale, int* pad);
    // The hit mask (empty when the piece draws nothing).
    const AlphaMask& mask();
    // The same picture as raster() in a Raster of the caller's, cached
    // nowhere: safe on another thread once ink() has been asked for. Empty
    // when it draws nothing.
    Raster rasterAlone(double scale, int* pad) const;
    // The hit mask likewise, for adoptHitMask().
    AlphaMask maskAlone() const;
    // Whether the hit mask is made yet, and the ink measured.
    bool hasHitMask() const { return measured_; }
    bool measuredInk() const { return inkDone_; }
    // A hit mask made elsewhere by maskAlone(). Ignored once the piece has one.
    void adoptHitMask(AlphaMask mask);
    // Ink measured elsewhere (an InkStore). Ignored once measured.
    void adoptInk(const Rect& ink);
    // Equal for pieces that draw exactly the same picture (same drawing, same
    // definitions), wherever they come from.
    std::uint64_t contentHash();
    // Frees what can be made again (masks, rasters), keeping the geometry.
    void release();
    // Frees the raster at `scale` once its pixels live elsewhere (a texture).
    void dropRaster(double scale);
    // Mean position of the opaque pixels nearest to the centre, for scripts
    // that need "a point on this drawing".
    std::vector<Pt> samplePoints();

    // The piece's drawing as a document of its own (defs, inherited styles).
    void setSource(std::string fragment) { fragment_ = std::move(fragment); }
    const std::string& source() const { return fragment_; }

private:
    void geometry();
    void measure();
    ArtFile* file_;
    std::string id_;
    size_t index_;
    std::string fragment_;
    std::uint64_t hash_ = 0;
    bool inkDone_ = false, measured_ = false;
    Rect ink_;
    AlphaMask mask_;
    std::map<int, Raster> rasters_;  // key: scale * 1000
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
    // The first child of each name, by its index in `children`.
    std::unordered_map<std::string, size_t> childByName;
    std::optional<TextDef> text;
    std::map<std::string, std::string> data;  // data-* attributes

    const ObjDef* child(const std::string& n) const;
    // Index in `children` of the first child called `n`, or -1.
    std::ptrdiff_t childIndex(const std::string& n) const {
        auto it = childByName.find(n);
        return it == childByName.end() ? -1 : std::ptrdiff_t(it->second);
    }
};

class ArtFile {
public:
    // Reads `rel` through `assets`; throws ArtError for a missing or
    // malformed file. Its pieces come from the baked art under baked/ when
    // that is there and made from this very file (and `baked` is true), else
    // from librsvg; a build without librsvg throws ArtError without it.
    ArtFile(const Assets& assets, const std::string& rel, std::string displayName, bool baked = true);
    ~ArtFile();
    // Deepest nesting of elements a file may have (the game's own artwork
    // goes eight deep).
    static constexpr int kMaxNesting = 256;
    ArtFile(const ArtFile&) = delete;
    ArtFile& operator=(const ArtFile&) = delete;

    const std::string& name() const { return displayName_; }
    const ObjDef& root() const { return root_; }
    // A top-level object of the file by name (nullptr if none).
    const ObjDef* find(const std::string& name) const;
    // Throws ArtError naming the file and object when it is missing or has
    // fewer than `minStates` states.
    const ObjDef& require(const std::string& dottedName, int minStates = 1) const;

    const std::string& defs() const { return defs_; }
    const std::vector<std::unique_ptr<Piece>>& pieces() const { return pieces_; }
    PieceSource& source() const { return *source_; }
    // Whether the pieces come from baked art.
    bool baked() const { return baked_; }
    // One definition (a gradient, a clip path ...) by id, as written.
    const std::string* def(const std::string& id) const;
    // Frees every piece's masks and rasters (they are made again on demand).
    void release();
    // The ink of every measured piece as text, and back: a record that does
    // not fit the file's pieces is ignored whole (false).
    std::string inkRecord() const;
    bool adoptInkRecord(const std::string& record);
    // Names what measuring depends on: the file's bytes, the drawing library.
    const std::string& inkKey() const { return inkKey_; }

private:
    friend class ArtParser;
    std::string inkKey_;
    void collectSources(pugi::xml_document& doc);
    void checkNesting(pugi::xml_document& doc) const;
    std::string displayName_;
    ObjDef root_;
    std::vector<std::unique_ptr<Piece>> pieces_;
    std::unique_ptr<PieceSource> source_;
    bool baked_ = false;
    std::string defs_;  // every <defs> and <style> of the file, for pieces drawn alone
    std::map<std::string, std::string> defById_;
};

// Every art file the game has opened, parsed once per process.
class ArtLibrary {
public:
    // `baked`: use baked art where there is some (see ArtFile).
    explicit ArtLibrary(std::shared_ptr<const Assets> assets, bool baked = true);
    const ArtFile& file(const std::string& relPath);
    // Starts reading `relPath` on a thread of its own (an exit animation, the
    // next room), so that file() finds it parsed; nothing when it is open or
    // on its way already. What goes wrong is thrown by file().
    void readAhead(const std::string& relPath);
    // Whether file() would return at once, without parsing.
    bool ready(const std::string& relPath) const;
    // Largest artwork file read, in bytes.
    static constexpr std::size_t kMaxFileBytes = 32 * 1024 * 1024;
    // Cheaply checks that the file can be loaded later (there, a regular
    // file, not empty, not over kMaxFileBytes); throws ArtError naming it.
    void check(const std::string& relPath) const;
    // Where every file of the game is read from.
    const Assets& assets() const { return *assets_; }
    bool exists(const std::string& relPath) const;
    // Frees the masks and rasters of every file but these.
    void releaseExcept(const std::set<const ArtFile*>& keep);
    // The ink of the named files' pieces is read from `store` (for files
    // already open as well) and written back by saveInks(). Baked files carry
    // their own.
    void setInkStore(InkStore* store, std::set<std::string> relPaths);
    // Writes what was measured since, for the store's files.
    void saveInks();

private:
    void recallInks(const std::string& rel, ArtFile& f);
    InkStore* inkStore_ = nullptr;
    std::set<std::string> inkFiles_;
    std::map<std::string, size_t> inksSaved_;  // pieces measured when last written or read
    std::shared_ptr<const Assets> assets_;
    bool baked_;
    std::map<std::string, std::unique_ptr<ArtFile>> files_;
    std::map<std::string, std::future<std::unique_ptr<ArtFile>>> ahead_;
};

}  // namespace lk
