// The floor under the desktop game: a bare SDL2 program that opens the same
// window and renderer, draws 50 filled shapes and one line of text, and
// presents, once or for --frames N at 30 frames a second. Comparing it with
// the game shows what the game itself costs.
//
//   lk_bare_sdl [--frames N] [--size WxH]
#include <SDL.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const Uint32 kPalette[] = {0xc8643c, 0xe2a63b, 0x8a8a4a, 0x3f7f7a, 0x6b3f5a, 0x9a6a3f, 0xc9a44c, 0xa2482a};

double now() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

void frame(SDL_Renderer* r, SDL_Texture* text, int tw, int th, long n) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r, &w, &h);
    SDL_SetRenderDrawColor(r, 0xe9, 0xd3, 0xa8, 255);
    SDL_RenderClear(r);
    for (int i = 0; i < 50; ++i) {
        Uint32 c = kPalette[i % 8];
        SDL_SetRenderDrawColor(r, Uint8(c >> 16), Uint8(c >> 8), Uint8(c), 255);
        int col = i % 10, row = i / 10;
        SDL_Rect rc{w * col / 10 + 4 + int(n % 8), h * row / 6 + 4, w / 10 - 8, h / 6 - 8};
        SDL_RenderFillRect(r, &rc);
    }
    if (text) {
        SDL_Rect dst{(w - tw) / 2, h - th - 10, tw, th};
        SDL_RenderCopy(r, text, nullptr, &dst);
    }
    SDL_RenderPresent(r);
}

}  // namespace

int main(int argc, char** argv) {
    long frames = 1;
    int w = 1200, h = 720;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::strtol(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &w, &h);
        else {
            std::fprintf(stderr, "usage: lk_bare_sdl [--frames N] [--size WxH]\n");
            return 2;
        }
    }
    if (frames < 1) frames = 1;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "lk_bare_sdl: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* win = SDL_CreateWindow("Latchkey", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* r = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
    if (!r) {
        std::fprintf(stderr, "lk_bare_sdl: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Texture* text = nullptr;
    int tw = 0, th = 0;
    if (TTF_Font* f = TTF_OpenFont(kFont, 28)) {
        if (SDL_Surface* s = TTF_RenderUTF8_Blended(f, "Latchkey: a room escape", SDL_Color{0x3b, 0x2a, 0x20, 255})) {
            text = SDL_CreateTextureFromSurface(r, s);
            tw = s->w;
            th = s->h;
            SDL_FreeSurface(s);
        }
        TTF_CloseFont(f);
    }
    const char* log = std::getenv("LATCHKEY_FRAME_LOG");
    const bool logStart = log && *log;
    double next = now();
    bool running = true;
    for (long n = 0; n < frames && running;) {
        SDL_Event ev;
        double wait = next - now();
        if (SDL_WaitEventTimeout(&ev, wait > 0 ? int(wait * 1000) : 0)) {
            do {
                if (ev.type == SDL_QUIT) running = false;
            } while (SDL_PollEvent(&ev));
        }
        if (now() >= next) {
            frame(r, text, tw, th, n++);
            next += 1.0 / 30;
            // As the game logs it with the same setting: the first frame's
            // present, on the system's monotonic clock.
            if (n == 1 && logStart) {
                double ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now().time_since_epoch()).count();
                std::fprintf(stderr, "lk_bare_sdl: first frame shown (clock %.3f ms)\n", ms);
            }
        }
    }
    // Measuring start-up: leave at once, as the game does with the same setting.
    if (std::getenv("LATCHKEY_FAST_EXIT")) std::_Exit(0);
    if (text) SDL_DestroyTexture(text);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(win);
    TTF_Quit();
    SDL_Quit();
    return 0;
}
