// The game's side of the web page (browser_page.js is the page's side): the
// phone-or-desktop decision, the browser's motion sensors as the
// accelerometer, the browser's back button as the back key, the page hidden
// and shown as the game sent to the background and back, and a read-only
// view of the game for the page's own tests.
#include <SDL.h>
#include <emscripten.h>

#include <malloc.h>

#include <cstdio>
#include <string>

#include "engine/engine.hpp"
#include "platform/sdl/sdl_input.hpp"

namespace {

// Each asks the page, which answers even before the page's script has run
// (then: a desktop, no sensor, nothing trapped).
EM_JS(int, pageIsPhone, (), { return Module.latchkeyPage ? Module.latchkeyPage.isPhone() : 0; });
EM_JS(int, pageHasMotion, (), { return Module.latchkeyPage ? Module.latchkeyPage.hasMotion() : 0; });
// Writes the latest reading (m/s^2, the device's natural axes) to v[0..2] and
// the display's quarter turns to *turns; 0 when there is none yet.
EM_JS(int, pageMotion, (float* v, int* turns), {
    var m = Module.latchkeyPage ? Module.latchkeyPage.motion() : null;
    if (!m) return 0;
    HEAPF32[(v >> 2) + 0] = m.x;
    HEAPF32[(v >> 2) + 1] = m.y;
    HEAPF32[(v >> 2) + 2] = m.z;
    HEAP32[turns >> 2] = m.turns;
    return 1;
});
// The name of the object a query asks about, NUL-terminated into buf.
EM_JS(void, pageAsked, (char* buf, int room), { if (Module.latchkeyPage) Module.latchkeyPage.asked(buf, room); else HEAPU8[buf] = 0; });
EM_JS(void, pageTrapBack, (int on), { if (Module.latchkeyPage) Module.latchkeyPage.trapBack(!!on); });

// A frame drawn: the page keeps its files for offline play once the first is
// up, and a measuring page (bench/web_bench.mjs) counts them.
EM_JS(void, pageFrameDrawn, (), {
    if (Module.latchkeyPage) Module.latchkeyPage.drawn();
    if (Module.latchkeyBench) Module.latchkeyBench.drawn++;
});

const lk::Engine* shownEngine = nullptr;
lk::Letterbox shownBox;

struct Install {
    Install() {
        lk::HostHooks& h = lk::hostHooks();
        // A phone or tablet plays by the phone's rules; a desktop browser keeps the desktop's.
        h.architecture = [] { return std::string(pageIsPhone() ? "ARM" : "wasm32"); };
        h.hasAccel = [] { return pageIsPhone() != 0 || pageHasMotion() != 0; };
        h.accel = [](float v[3], int& turns) { return pageMotion(v, &turns) != 0; };
        h.trapBack = [](bool on) { pageTrapBack(on ? 1 : 0); };
        h.frameDrawn = [](const lk::Engine& e, const lk::Letterbox& lb) {
            shownEngine = &e;
            shownBox = lb;
            pageFrameDrawn();
        };
    }
} install;

void push(Uint32 type) {
    SDL_Event ev{};
    ev.type = type;
    SDL_PushEvent(&ev);
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

}  // namespace

extern "C" {

// The browser's back button while the back key is trapped: the back key, as
// Android's back button reaches the game through SDL.
EMSCRIPTEN_KEEPALIVE void lk_page_back() {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
    ev.key.keysym.sym = SDLK_AC_BACK;
    SDL_PushEvent(&ev);
}

// The page hidden (1) or shown (0): the game sent to the background or brought back.
EMSCRIPTEN_KEEPALIVE void lk_page_hidden(int hidden) {
    push(hidden ? SDL_APP_WILLENTERBACKGROUND : SDL_APP_DIDENTERFOREGROUND);
}

// What the last frame drawn showed, as JSON: the screen's label, the display
// rate, where the stage lies on the canvas (left, top, CSS pixels per unit)
// and, for the object the page asks about (pageAsked), its state, place and scale and where on the
// canvas (in CSS pixels from its top left corner) a press reaches it. Reads
// only: nothing of the game changes.
EMSCRIPTEN_KEEPALIVE const char* lk_page_query() {
    static std::string out;
    char name[128];
    pageAsked(name, sizeof name);
    if (!shownEngine) return "null";
    const lk::Engine& e = *shownEngine;
    const lk::Letterbox& lb = shownBox;
    out = "{\"screen\":" + quoted(e.screenLabel()) + ",\"rate\":" + std::to_string(e.displayRate()) +
          ",\"stage\":[" + number(lb.offX / lb.pxPerPtX) + "," + number(lb.offY / lb.pxPerPtY) + "," +
          number(lb.scale / lb.pxPerPtX) + "]";
    if (*name) {
        out += ",\"object\":";
        if (const lk::Obj* o = e.find(name)) {
            out += "{\"state\":" + std::to_string(o->state()) + ",\"visible\":" + (o->visible ? "true" : "false") +
                   ",\"x\":" + number(o->x) + ",\"y\":" + number(o->y) + ",\"scaleX\":" + number(o->scaleX) +
                   ",\"scaleY\":" + number(o->scaleY) + ",\"at\":";
            if (auto p = e.pointOn(*o))
                out += "[" + number((lb.offX + p->x * lb.scale) / lb.pxPerPtX) + "," +
                       number((lb.offY + p->y * lb.scale) / lb.pxPerPtY) + "]";
            else
                out += "null";
            out += "}";
        } else {
            out += "null";
        }
    }
    out += "}";
    return out.c_str();
}

// For measuring (bench/web_bench.mjs): what the last frame showed, as the
// desktop's frame log sorts updates (0 other, 1 the menu, 2 the intro, 3 a
// room, 4 an exit animation), and the heap's bytes in use.
EMSCRIPTEN_KEEPALIVE int lk_page_phase() {
    if (!shownEngine) return 0;
    const lk::Engine& e = *shownEngine;
    if (!e.rootObjects().empty()) return 4;
    const std::string label = e.screenLabel();
    if (label == "menuScreen") {
        const lk::Obj* clip = e.find("videoKlipp");
        return clip && clip->state() > 1 ? 2 : 1;
    }
    return label.rfind("lefkalv", 0) == 0 ? 3 : 0;
}

EMSCRIPTEN_KEEPALIVE double lk_page_heap_used() { return double(mallinfo().uordblks); }

}  // extern "C"
