// The floor under the game in a browser: a bare SDL2 program for the web
// that fills the page's canvas and, each animation frame, draws one texture
// over the whole window and presents it (bench/web_bench.mjs measures both
// in the same browser). The texture is a pattern made once; a band of it is
// written anew each frame so that every frame uploads something, as the
// game's frames do.
#include <SDL.h>
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int texW = 0, texH = 0;
long frames = 0;
std::vector<std::uint32_t> band;

void makeTexture() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    if (texture && w == texW && h == texH) return;
    if (texture) SDL_DestroyTexture(texture);
    texW = w;
    texH = h;
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[std::size_t(y) * w + x] = 0xff000000u | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | 0x60;
    SDL_UpdateTexture(texture, nullptr, px.data(), w * 4);
    band.assign(std::size_t(w) * 16, 0);
}

void frame() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
    makeTexture();
    const std::uint32_t c = 0xff000000u | std::uint32_t((frames * 7) & 0xff) << 16;
    for (auto& p : band) p = c;
    SDL_Rect rows{0, int((frames * 16) % (texH > 16 ? texH - 16 : 1)), texW, 16};
    SDL_UpdateTexture(texture, &rows, band.data(), texW * 4);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    ++frames;
}

}  // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 480,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "bare: %s\n", SDL_GetError());
        return 1;
    }
    emscripten_set_main_loop(frame, 0, 0);
    return 0;
}
