// lk_bake: draws every piece of every art file at the raster scales phones
// use, into atlas pages with the pieces' ink rectangles and hit masks, so
// that the game can show its artwork without an SVG library (docs/art.md,
// "Baked art"). Run by the build whenever a drawing or a font changes:
//   lk_bake --assets DIR --out DIR [--buckets 0,2,4,6] [--jobs N]
//           [--fonts DIR] [--keep-going] [--only FILE,FILE...]
// --only: just these art files (paths under the assets), as the desktop
// bakes its first screens; --fonts: where fonts/ is, when not in the assets; --keep-going: a file
// that cannot be baked is reported and skipped (the test fixtures have some
// made to fail).
// A piece drawn the same in several files is baked once. Pages whose pieces
// and scales are those of the last bake are left as they are.
#include <SDL.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/art.hpp"
#include "engine/piece_sources.hpp"
#include "engine/raster.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/common/fonts.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kPageSide = 1024;  // small enough that a piece needs little else decoded

std::string hex(std::uint64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    fs::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, p);
}

std::string pagePng(int w, int h, const std::vector<std::uint32_t>& premultiplied) {
    std::vector<std::uint32_t> px(premultiplied.size());
    for (size_t i = 0; i < px.size(); ++i) px[i] = lk::unpremultiply(premultiplied[i]);
    return lk::encodePng(w, h, px.data());
}

// Pieces of one scale packed on shelves into pages of at most kPageSide
// square (a larger piece gets a page of its own).
struct Packed {
    struct Page {
        int w = 0, h = 0;
    };
    std::vector<Page> pages;
    std::vector<std::array<int, 3>> where;  // page, x, y per item
};

Packed pack(const std::vector<std::pair<int, int>>& sizes) {
    Packed out;
    out.where.resize(sizes.size());
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a].second > sizes[b].second; });
    int page = -1, x = 0, y = 0, shelf = 0;
    for (size_t i : order) {
        auto [w, h] = sizes[i];
        if (w > kPageSide || h > kPageSide) {
            out.pages.push_back({w, h});
            out.where[i] = {int(out.pages.size() - 1), 0, 0};
            page = -1;  // the next piece starts another page
            continue;
        }
        if (page < 0 || x + w > kPageSide) {
            y += shelf;
            x = 0;
            shelf = 0;
        }
        if (page < 0 || y + h > kPageSide) {
            out.pages.push_back({0, 0});
            page = int(out.pages.size() - 1);
            x = y = shelf = 0;
        }
        out.where[i] = {page, x, y};
        x += w;
        shelf = std::max(shelf, h);
        out.pages[size_t(page)].w = std::max(out.pages[size_t(page)].w, x);
        out.pages[size_t(page)].h = std::max(out.pages[size_t(page)].h, y + h);
    }
    return out;
}

std::string deflate(const std::vector<std::uint8_t>& bytes) {
    uLongf zlen = compressBound(uLong(bytes.size()));
    std::string z(8 + zlen, '\0');
    for (int i = 0; i < 8; ++i) z[size_t(i)] = char((std::uint64_t(bytes.size()) >> (8 * i)) & 255);
    if (compress2(reinterpret_cast<Bytef*>(z.data() + 8), &zlen, bytes.data(), uLong(bytes.size()), 6) != Z_OK)
        throw std::runtime_error("cannot compress the hit masks");
    z.resize(8 + zlen);
    return z;
}

json readJson(const fs::path& p) {
    try {
        std::ifstream in(p);
        if (in) return json::parse(in);
    } catch (const std::exception&) {
    }
    return json();
}

// One art file on its way to baked art.
struct Bake {
    std::string rel;
    fs::path indexFile;
    std::string svgHash;
    json old;  // its index from the last bake (null when none)
    std::unique_ptr<lk::ArtFile> file;
    std::vector<std::uint64_t> hashes;  // each piece's drawing
    json pieces = json::array();         // id, ink, mask of each piece
    // Where the pieces it keeps on its own pages are: piece -> bucket -> [page, x, y, w, h].
    std::map<size_t, std::map<int, json>> placed;
};

// Reads the file, its pieces' ink and drawing, and (when the file changed)
// its hit masks.
void measureFile(const lk::Assets& assets, Bake& b, const fs::path& out) {
    const std::string bytes = assets.read(b.rel);
    b.svgHash = hex(lk::bytesHash(bytes));
    b.indexFile = out / fs::path(lk::bakedIndexPath(b.rel)).lexically_relative("baked");
    b.old = readJson(b.indexFile);
    b.file = std::make_unique<lk::ArtFile>(assets, b.rel, "assets/" + b.rel, /*baked=*/false);
    bool same = b.old.is_object() && b.old.value("svg", "") == b.svgHash &&
                b.old.contains("pieces") && b.old["pieces"].size() == b.file->pieces().size();
    std::vector<std::uint8_t> masks;
    for (size_t i = 0; i < b.file->pieces().size(); ++i) {
        auto& p = b.file->pieces()[i];
        json j;
        j["id"] = p->id();
        const lk::Rect ink = p->ink();
        j["ink"] = {ink.x, ink.y, ink.w, ink.h};
        if (same) {
            if (b.old["pieces"][i].contains("mask")) j["mask"] = b.old["pieces"][i]["mask"];
        } else if (const lk::AlphaMask& m = p->mask(); !m.a.empty()) {
            j["mask"] = {m.w, m.h, m.scale, masks.size()};
            masks.insert(masks.end(), m.a.begin(), m.a.end());
            p->release();
        }
        b.hashes.push_back(ink.empty() ? 0 : p->contentHash());
        b.pieces.push_back(j);
    }
    if (!same) writeFile(out / fs::path(lk::bakedMaskPath(b.rel)).lexically_relative("baked"), deflate(masks));
}

// Draws the pieces the file keeps (`own`) at every bucket onto its pages;
// kept as they are when the same pieces were baked at the same scales before.
void drawFile(Bake& b, const std::vector<size_t>& own, const fs::path& out, const std::vector<int>& buckets) {
    std::string key;
    for (size_t i : own) key += hex(b.hashes[i]);
    for (int bk : buckets) key += "," + std::to_string(bk);
    const std::string atlas = hex(lk::bytesHash(key));
    if (b.old.is_object() && b.old.value("atlas", "") == atlas && b.old.contains("placed")) {
        for (auto& [i, at] : b.old["placed"].items())
            for (auto& [bk, place] : at.items()) b.placed[std::stoul(i)][std::stoi(bk)] = place;
    } else {
        // The pages of an earlier bake go first (there may have been more).
        const fs::path first = out / fs::path(lk::bakedPagePath(b.rel, 0, 0)).lexically_relative("baked");
        const std::string stem = fs::path(b.rel).filename().string() + ".b";
        std::error_code ec;
        if (fs::is_directory(first.parent_path(), ec))
            for (auto& e : fs::directory_iterator(first.parent_path())) {
                std::string n = e.path().filename().string();
                if (n.rfind(stem, 0) == 0 && e.path().extension() == ".png") fs::remove(e.path(), ec);
            }
        auto& pieces = b.file->pieces();
        for (int bk : buckets) {
            std::vector<std::pair<int, int>> sizes;
            std::vector<const lk::Raster*> rasters;
            std::vector<size_t> drawn;
            for (size_t i : own) {
                int pad = 0;
                if (const lk::Raster* r = pieces[i]->raster(lk::bucketScale(bk), &pad)) {
                    sizes.push_back({r->w, r->h});
                    rasters.push_back(r);
                    drawn.push_back(i);
                }
            }
            Packed pk = pack(sizes);
            std::vector<std::vector<std::uint32_t>> pages;
            for (auto& pg : pk.pages) pages.emplace_back(size_t(pg.w) * pg.h, 0u);
            for (size_t k = 0; k < drawn.size(); ++k) {
                auto [page, x, y] = pk.where[k];
                const lk::Raster& r = *rasters[k];
                int pw = pk.pages[size_t(page)].w;
                for (int row = 0; row < r.h; ++row)
                    std::memcpy(&pages[size_t(page)][size_t(y + row) * pw + x], &r.px[size_t(row) * r.w],
                                size_t(r.w) * 4);
                b.placed[drawn[k]][bk] = {page, x, y, r.w, r.h};
            }
            for (size_t i : drawn) pieces[i]->dropRaster(lk::bucketScale(bk));
            for (size_t pg = 0; pg < pages.size(); ++pg)
                writeFile(out / fs::path(lk::bakedPagePath(b.rel, bk, int(pg))).lexically_relative("baked"),
                          pagePng(pk.pages[pg].w, pk.pages[pg].h, pages[pg]));
        }
    }
    b.old = json();
    b.old["atlas"] = atlas;  // what the index records of this file's own pages
}

// Bakes every art file: pieces drawn the same in several files are drawn
// once, onto the pages of the first file (in path order) that has them.
void bakeArt(const lk::Assets& assets, const std::vector<std::string>& rels, const fs::path& out,
             const std::vector<int>& buckets, unsigned jobs, bool keepGoing) {
    std::vector<Bake> bakes(rels.size());
    for (size_t i = 0; i < rels.size(); ++i) bakes[i].rel = rels[i];
    std::vector<bool> ok(rels.size(), true);
    auto parallel = [&](auto&& job) {
        std::atomic<size_t> next{0};
        std::mutex m;
        std::string first;
        std::vector<std::thread> pool;
        for (unsigned j = 0; j < jobs; ++j)
            pool.emplace_back([&] {
                for (size_t i; (i = next++) < bakes.size();) {
                    if (!ok[i]) continue;
                    try {
                        job(i);
                    } catch (const std::exception& e) {
                        std::lock_guard<std::mutex> lock(m);
                        ok[i] = false;
                        if (keepGoing) std::fprintf(stderr, "lk_bake: skipped: %s\n", e.what());
                        else if (first.empty()) first = e.what();
                    }
                }
            });
        for (auto& t : pool) t.join();
        if (!first.empty()) throw std::runtime_error(first);
    };
    parallel([&](size_t i) { measureFile(assets, bakes[i], out); });
    // Who keeps each drawing.
    std::map<std::uint64_t, std::pair<size_t, size_t>> keeper;
    std::vector<std::vector<size_t>> own(bakes.size());
    for (size_t f = 0; f < bakes.size(); ++f) {
        if (!ok[f]) continue;
        for (size_t i = 0; i < bakes[f].hashes.size(); ++i) {
            std::uint64_t h = bakes[f].hashes[i];
            if (h && keeper.emplace(h, std::make_pair(f, i)).second) own[f].push_back(i);
        }
    }
    parallel([&](size_t f) {
        drawFile(bakes[f], own[f], out, buckets);
        bakes[f].file->release();
    });
    for (size_t f = 0; f < bakes.size(); ++f) {
        if (!ok[f]) continue;
        Bake& b = bakes[f];
        json index;
        index["svg"] = b.svgHash;
        index["drawer"] = b.file->source().drawer();
        index["buckets"] = buckets;
        index["atlas"] = b.old["atlas"];
        json placed = json::object();
        for (auto& [i, at] : b.placed)
            for (auto& [bk, place] : at) placed[std::to_string(i)][std::to_string(bk)] = place;
        index["placed"] = placed;
        for (size_t i = 0; i < b.hashes.size(); ++i) {
            if (!b.hashes[i]) continue;
            auto [kf, ki] = keeper.at(b.hashes[i]);
            for (auto& [bk, place] : bakes[kf].placed[ki])
                b.pieces[i]["at"][std::to_string(bk)] = {bakes[kf].rel, place[0], place[1], place[2], place[3],
                                                         place[4]};
        }
        index["pieces"] = b.pieces;
        writeFile(b.indexFile, index.dump());
    }
}

// The whole drawing of `rel` at w x h pixels (0 x 0: three times its own size).
void bakePicture(const lk::Assets& assets, const std::string& rel, const fs::path& out, int w, int h) {
    std::string bytes = assets.read(rel);
    GError* err = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &err);
    if (!handle) throw std::runtime_error(rel + ": " + (err ? err->message : "not SVG"));
    rsvg_handle_set_dpi(handle, 96);
    if (w <= 0 || h <= 0) {
        gdouble iw = 0, ih = 0;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &iw, &ih) || iw <= 0 || ih <= 0) iw = 320, ih = 50;
        w = int(std::lround(iw * 3));
        h = int(std::lround(ih * 3));
    }
    cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(cs);
    RsvgRectangle vp{0, 0, double(w), double(h)};
    rsvg_handle_render_document(handle, cr, &vp, &err);
    if (err) g_error_free(err);
    cairo_destroy(cr);
    g_object_unref(handle);
    cairo_surface_flush(cs);
    std::vector<std::uint32_t> px(size_t(w) * h);
    const unsigned char* data = cairo_image_surface_get_data(cs);
    int stride = cairo_image_surface_get_stride(cs);
    for (int y = 0; y < h; ++y) std::memcpy(&px[size_t(y) * w], data + size_t(y) * stride, size_t(w) * 4);
    cairo_surface_destroy(cs);
    writeFile(out / fs::path(lk::bakedPicturePath(rel)).lexically_relative("baked"), pagePng(w, h, px));
}

// "a,b,c" as {"a", "b", "c"} (empty items kept).
std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) items.push_back(item);
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    std::string assetDir, outDir, fontDir;
    bool keepGoing = false;
    std::vector<int> buckets{0, 2, 4, 6};
    std::set<std::string> only;
    unsigned jobs = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--assets") assetDir = next();
            else if (a == "--out") outDir = next();
            else if (a == "--fonts") fontDir = next();
            else if (a == "--keep-going") keepGoing = true;
            else if (a == "--only") {
                for (const std::string& f : commaList(next()))
                    if (!f.empty()) only.insert(f);
                if (only.empty()) throw std::invalid_argument("--only needs at least one file");
            }
            else if (a == "--jobs") jobs = unsigned(std::max(1, std::stoi(next())));
            else if (a == "--buckets") {
                buckets.clear();
                for (const std::string& b : commaList(next())) buckets.push_back(std::stoi(b));
                std::sort(buckets.begin(), buckets.end());
                buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
            } else throw std::invalid_argument("unknown option " + a);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lk_bake: %s\n", e.what());
            return 2;
        }
    }
    if (assetDir.empty() || outDir.empty()) {
        std::fprintf(stderr, "usage: lk_bake --assets DIR --out DIR [--buckets 0,2,4,6] [--jobs N] [--only FILES]\n");
        return 2;
    }
    try {
        auto assets = std::make_shared<lk::AssetFolder>(assetDir);
        // The artwork's own text in the shipped faces.
        lk::loadFonts(lk::AssetFolder(fontDir.empty() ? assetDir : fontDir));
        std::vector<std::string> files;
        for (auto& e : fs::recursive_directory_iterator(assetDir))
            if (e.is_regular_file() && e.path().extension() == ".svg")
                files.push_back(e.path().lexically_relative(assetDir).generic_string());
        std::sort(files.begin(), files.end());
        if (!only.empty()) {
            for (const std::string& f : only)
                if (!std::binary_search(files.begin(), files.end(), f))
                    throw std::runtime_error("--only: no art file " + f + " in " + assetDir);
            files.assign(only.begin(), only.end());
        }
        std::vector<std::string> art;
        for (auto& rel : files) {
            try {
                if (rel == "icon.svg" || rel == "pointer.svg") bakePicture(*assets, rel, outDir, 128, 128);
                else if (rel.rfind("ads/", 0) == 0) bakePicture(*assets, rel, outDir, 0, 0);
                else art.push_back(rel);
            } catch (const std::exception& e) {
                if (!keepGoing) throw;
                std::fprintf(stderr, "lk_bake: skipped: %s\n", e.what());
            }
        }
        bakeArt(*assets, art, outDir, buckets, jobs, keepGoing);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lk_bake: %s\n", e.what());
        return 1;
    }
    return 0;
}
