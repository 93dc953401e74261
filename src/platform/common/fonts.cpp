#include "platform/common/fonts.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#if LK_RUNTIME_SVG
#include <fontconfig/fontconfig.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace lk {

namespace fs = std::filesystem;

namespace {

struct Face {
    const char* file;
    bool textField;  // one of the two faces text fields are set in
    bool bold;
};

// The faces of the one family the artwork names ("DejaVu Sans").
constexpr Face kFaces[] = {
    {"fonts/DejaVuSans.ttf", true, false},
    {"fonts/DejaVuSans-Bold.ttf", true, true},
    {"fonts/DejaVuSans-Oblique.ttf", false, false},
    {"fonts/DejaVuSans-BoldOblique.ttf", false, true},
};

struct Loaded {
    std::once_flag once;
    bool ok = false;
    std::string regular, bold;  // the bytes SDL_ttf reads from, for as long as the process runs
    fs::path unpacked;          // where faces from inside a package were written for fontconfig
    ~Loaded() {
        std::error_code ec;
        if (!unpacked.empty()) fs::remove_all(unpacked, ec);
    }
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

void checkOpens(const std::string& name, const std::string& bytes) {
    bool started = !TTF_WasInit();
    if (started && TTF_Init() != 0) throw AssetError(name, std::string("SDL_ttf cannot start: ") + TTF_GetError());
    TTF_Font* f = TTF_OpenFontRW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1, 12);
    std::string err = f ? "" : TTF_GetError();
    if (f) TTF_CloseFont(f);
    if (started) TTF_Quit();
    if (!f) throw AssetError(name, "not a font SDL_ttf can open (" + err + ")");
}

#if LK_RUNTIME_SVG
// The folder fontconfig reads the shipped faces from: the asset folder's own,
// or, for assets inside a package, a private copy.
fs::path fontFolder(const Assets& assets, Loaded& l, const std::vector<std::string>& bytes) {
    if (auto p = assets.localPath(kFaces[0].file)) return fs::path(*p).parent_path();
    std::string tmpl = (fs::temp_directory_path() / "latchkey-fonts-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw AssetError(assets.where("fonts"), "no folder to unpack the fonts into");
    l.unpacked = tmpl;
    for (size_t i = 0; i < std::size(kFaces); ++i) {
        fs::path out = l.unpacked / fs::path(kFaces[i].file).filename();
        FILE* f = std::fopen(out.c_str(), "wb");
        bool ok = f && std::fwrite(bytes[i].data(), 1, bytes[i].size(), f) == bytes[i].size();
        if (f) ok = std::fclose(f) == 0 && ok;
        if (!ok) throw AssetError(assets.where(kFaces[i].file), "cannot be unpacked to " + out.string());
    }
    return l.unpacked;
}

#endif

}  // namespace

void loadFonts(const Assets& assets) {
    Loaded& l = loaded();
    std::call_once(l.once, [&] {
        std::vector<std::string> bytes;
        for (const Face& f : kFaces) {
            // Without librsvg only the text fields set type: the other faces
            // are neither read nor shipped (the web build leaves them out).
            if (!LK_RUNTIME_SVG && !f.textField) {
                bytes.emplace_back();
                continue;
            }
            bytes.push_back(assets.read(f.file));
            checkOpens(assets.where(f.file), bytes.back());
        }
#if LK_RUNTIME_SVG
        // The artwork's own text is set by librsvg, which finds faces through fontconfig.
        fs::path dir = fontFolder(assets, l, bytes);
        FcConfig* config = FcConfigGetCurrent();
        if (!config || !FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(dir.c_str())))
            throw AssetError(dir.string(), "fontconfig cannot add the folder to the artwork's fonts");
#endif
        for (size_t i = 0; i < std::size(kFaces); ++i)
            if (kFaces[i].textField) (kFaces[i].bold ? l.bold : l.regular) = std::move(bytes[i]);
        l.ok = true;
    });
}

TTF_Font* openFont(int px, bool bold) {
    Loaded& l = loaded();
    if (!l.ok) return nullptr;
    const std::string& b = bold ? l.bold : l.regular;
    if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
    return TTF_OpenFontRW(SDL_RWFromConstMem(b.data(), int(b.size())), 1, px);
}

}  // namespace lk
