// The game in an SDL2 window: a resizable, letterboxed 800 x 480 stage, a
// fixed-step clock of one display update per 1/30 s (1/s in the background),
// mouse, touch, keyboard, controller and sensor input, and an immediate
// redraw after every input.
//
// Hidden settings for measuring, read from the environment:
//   LATCHKEY_QUIT_AFTER_FRAMES=N   quit after N display updates
//   LATCHKEY_BENCH_SCREEN=label    go straight to that screen after start-up
//   LATCHKEY_WINDOW_SIZE=WxH       initial window size
//   LATCHKEY_SCREENSHOT=file.png   write the window's last frame (quits after
//                                  30 updates unless told otherwise)
//   LATCHKEY_FRAME_LOG=1           report on stderr every update that took
//                                  longer than its display period, and the
//                                  slowest update and resident memory at exit
//   LATCHKEY_FAST_EXIT=1           leave with _Exit right after the last frame
//   LATCHKEY_BENCH_REDRAW=1|full   draw every update even when nothing changed
//                                  (full: redraw the whole frame each time)
//   LATCHKEY_BENCH_TILT=1          hold the keyboard tilt, turning it a
//                                  quarter round every 1.5 s
//   LATCHKEY_BENCH_WALK=N[,D]      from the menu's play button through N rooms,
//                                  leaving each by its exit D updates (default
//                                  45) after it shows; after the last stage
//                                  round again from stage 1; quits on
//                                  entering room N+1
#include "platform/sdl/desktop.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <time.h>
#include <sys/mman.h>
#include <unistd.h>
#include <map>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <exception>
#include <optional>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "engine/beside.hpp"
#include "engine/messages.hpp"
#include "platform/sdl/ads_house.hpp"
#include "platform/sdl/recorder.hpp"
#include "platform/sdl/audio_sdl.hpp"
#include "platform/sdl/controller.hpp"
#include "platform/common/asset_loader.hpp"
#include "platform/common/file_store.hpp"
#include "platform/common/fonts.hpp"
#include "platform/common/ink_cache.hpp"
#include "platform/null/headless.hpp"
#include "platform/sdl/render.hpp"
#include "platform/sdl/sdl_device.hpp"
#include "platform/sdl/sdl_input.hpp"
#include "platform/sdl/svg_surface.hpp"
#include "platform/sdl/window_settings.hpp"
#include "stages/stage_table.hpp"

namespace lk {

namespace {

constexpr int kMaxCatchUp = 3;         // updates run back to back after a stall
constexpr double kWarmBudget = 0.006;  // seconds per frame spent rasterising ahead
constexpr double kUploadBudget = 0.004;  // seconds per frame spent uploading what the worker drew
constexpr size_t kTextureBudget = size_t(512) << 20;
const char* kMenu = "menuScreen";
const char* kIntroClip = "videoKlipp";  // the menu's clip before the first room
const char* kFirstRoom = "lefkalv1";
const char* kHintText = "Arrow keys tilt \xC2\xB7 Page Up: lay flat \xC2\xB7 Page Down: face down \xC2\xB7 Space: shake";

// The advert provider of the desktop build (the LK_AD_PROVIDER setting).
std::unique_ptr<AdProvider> makeAdProvider(Device& device, std::shared_ptr<const Assets> assets) {
    if (std::string(LK_AD_PROVIDER) == "house") return std::make_unique<HouseAds>(device, assets);
    return std::make_unique<NullAds>();
}

// The first frame's textures are the graphics driver's copies of the first
// screen's pictures, allocated on the game's thread, and writing into fresh
// memory costs a page fault every 4 KiB (about 5 ms of the first frame's
// 8 MiB on a desktop without a GPU). So until that frame large blocks stay on
// the heap, and a block of it is reserved at start, made ready by the thread
// beside the opening window and given back just before the first frame, for
// those textures to reuse.
class FirstFrameHeap {
public:
    FirstFrameHeap() {
#if defined(__GLIBC__)
        mallopt(M_MMAP_THRESHOLD, int(kMost));
        mallopt(M_TRIM_THRESHOLD, int(kMost));
        block_ = static_cast<char*>(std::malloc(kMost / 2));
#endif
    }
    ~FirstFrameHeap() { release(); }
    FirstFrameHeap(const FirstFrameHeap&) = delete;
    FirstFrameHeap& operator=(const FirstFrameHeap&) = delete;
    // On the thread beside the window: the first `bytes` of the block.
    void prepare(std::size_t bytes) {
#if defined(__GLIBC__)
        if (!block_) return;
        const std::uintptr_t page = 4096, at = (reinterpret_cast<std::uintptr_t>(block_) + page - 1) & ~(page - 1);
        char* start = reinterpret_cast<char*>(at);
        const std::size_t len = std::min(bytes, kMost / 2 - (at - reinterpret_cast<std::uintptr_t>(block_))) & ~(page - 1);
        if (madvise(start, len, MADV_POPULATE_WRITE) != 0)
            for (std::size_t i = 0; i < len; i += page) start[i] = 0;  // a kernel before 5.14
#else
        (void)bytes;
#endif
    }
    void release() {
        std::free(block_);
        block_ = nullptr;
    }
    // Once the first frame is shown, large buffers (textures, rasters) are
    // mapped and unmapped by themselves, and the heap's top given back, so
    // the memory of screens left goes back rather than staying reserved.
    static void settle() {
#if defined(__GLIBC__)
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
    }

private:
    [[maybe_unused]] static constexpr std::size_t kMost = std::size_t(64) << 20;
    char* block_ = nullptr;
};

// With LATCHKEY_FRAME_LOG set, on stderr: when start-up reached each step,
// from the start of the desktop game (the first call, with nullptr), and on
// the system's monotonic clock, so that whoever started the process can tell
// how long it took to get there from its own reading of that clock.
void startupMark(const char* step) {
    static const bool on = std::getenv("LATCHKEY_FRAME_LOG") && *std::getenv("LATCHKEY_FRAME_LOG");
    static const auto t0 = std::chrono::steady_clock::now();
    if (!on || !step) return;
    const auto now = std::chrono::steady_clock::now();
    std::fprintf(stderr, "latchkey: start-up: %s at %.1f ms (clock %.3f ms)\n", step,
                 std::chrono::duration<double, std::milli>(now - t0).count(),
                 std::chrono::duration<double, std::milli>(now.time_since_epoch()).count());
}

// The artwork of the first screen and of the objects on every screen: its
// pixels and measures are kept between runs, so the next start shows it sooner
// (the build bakes the same files: LK_BAKE_FIRST_FILES in CMakeLists.txt).
const std::set<std::string> kKeptFiles = {"screens/menuScreen.svg", "shared/options.svg", "shared/feedback.svg"};

// Where rasterised pixels may be kept: the user's cache directory, by the
// same rules as the data folder (without one, nothing is kept).
std::string rasterCacheDir() {
    const std::filesystem::path base = xdgBaseDir("XDG_CACHE_HOME", ".cache", [](const std::string& line) { say(line); });
    if (base.empty()) return {};
    std::filesystem::path dir = base / "latchkey" / "raster";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return ec ? std::string() : dir.string();
}

// Whether a kept window place still lies on a display (one may have gone).
bool placeOnADisplay(const WindowPlace& p) {
    const SDL_Rect r{p.x, p.y, p.w, p.h};
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect d, over;
        if (SDL_GetDisplayBounds(i, &d) == 0 && SDL_IntersectRect(&r, &d, &over) && over.w >= 100 && over.h >= 50)
            return true;
    }
    return false;
}

void systemBack() {
#ifdef __ANDROID__
    SDL_AndroidBackButton();
#endif
}

double clockSeconds() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

long envNumber(const char* name, long dflt) {
    const char* v = std::getenv(name);
    if (!v || !*v) return dflt;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (*end || n < 0) ? dflt : n;
}

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Rasterises the screen that an exit animation leads to while it plays, a
// little each frame, so the frame that shows it needs no new textures.
class Warmer {
public:
    Warmer() {
        for (const StageInfo& s : stageTable()) {
            nextOf_[s.exitAnim] = s.next;
            exitOf_[s.label] = s.exitAnim;
        }
    }

    void frame(Engine& e, Renderer& r, double scale) {
        std::string next;
        for (auto& o : e.rootObjects())
            if (auto it = nextOf_.find(o->name()); it != nextOf_.end()) next = it->second;
        if (next.empty() && e.screenLabel() == kMenu) {
            // On the menu: the clip its play button starts, and the first room.
            if ("intro" != target_ || scale != scale_) planIntro(e, scale);
        } else if (next.empty()) {
            // In a room: its exit animation, so that leaving does not stutter.
            auto it = exitOf_.find(e.screenLabel());
            if (it == exitOf_.end()) return;
            std::string target = "exit:" + it->second;
            if (target != target_ || scale != scale_) planExit(e, it->second, target, scale);
        } else if (next == e.screenLabel()) {
            return;
        } else if (next != target_ || scale != scale_) {
            plan(e, next, scale);
        }
        double until = clockSeconds() + kWarmBudget;
        while (done_ < work_.size()) {
            r.prepareAhead(*work_[done_++], scale_);
            if (clockSeconds() > until) break;
        }
    }

private:
    void planIntro(Engine& e, double scale) {
        if (!plan(e, kFirstRoom, scale)) return;
        target_ = "intro";
        if (Obj* clip = e.find(kIntroClip)) work_.insert(work_.begin(), &clip->def());
    }

    // False while the screen's file is still being read.
    bool plan(Engine& e, const std::string& label, double scale) {
        const ScreenDef* def = e.screenDef(label);
        if (!begin(e, label, def ? def->art : "", scale)) return false;
        if (!def || def->art.empty()) return true;
        const ArtFile* file = nullptr;
        try {
            file = &e.art().file(def->art);
        } catch (const ArtError&) {
            return true;  // the screen change itself reports it
        }
        // The screen's scenery one layer at a time, its objects one at a time.
        for (const Layer& L : file->root().layers) {
            if (L.kind == Layer::Child && L.child) {
                work_.push_back(L.child);
            } else if (L.kind == Layer::Static && L.piece) {
                auto one = std::make_unique<ObjDef>();
                one->layers.push_back(L);
                work_.push_back(one.get());
                owned_.push_back(std::move(one));
            }
        }
        return true;
    }

    void planExit(Engine& e, const std::string& anim, const std::string& target, double scale) {
        const std::string path = "exits/" + anim + ".svg";
        if (!begin(e, target, path, scale)) return;
        try {
            const ObjDef& d = e.art().file(path).require(anim);
            for (const Layer& L : d.layers) {  // one part at a time
                auto one = std::make_unique<ObjDef>();
                one->layers.push_back(L);
                work_.push_back(one.get());
                owned_.push_back(std::move(one));
            }
        } catch (const ArtError&) {
            // the exit itself reports it
        }
    }

    // A new plan for `target`, from the art file `path` (may be empty).
    // Parsing a file takes a frame's worth of time: it is read on a thread
    // of its own, and planned at an update after it is there (false until
    // then, with no target, so that it is asked for again).
    bool begin(Engine& e, const std::string& target, const std::string& path, double scale) {
        work_.clear();
        owned_.clear();
        done_ = 0;
        ArtLibrary& art = e.art();
        if (!path.empty() && !art.ready(path) && art.exists(path)) {  // a missing file: file() reports it
            art.readAhead(path);
            target_.clear();
            return false;
        }
        target_ = target;
        scale_ = scale;
        return true;
    }

    std::map<std::string, std::string> nextOf_;  // exit animation -> the screen it leads to
    std::map<std::string, std::string> exitOf_;  // stage label -> its exit animation
    std::string target_;
    double scale_ = 0;
    std::vector<const ObjDef*> work_;
    std::vector<std::unique_ptr<ObjDef>> owned_;
    size_t done_ = 0;
};

// One line of help along the bottom of the window while the keyboard stands
// in for the accelerometer.
class HintLine {
public:
    ~HintLine() { drop(); }

    // The band's height for a window this tall, in output pixels.
    int height(SDL_Renderer* r, int outH) {
        prepare(r, outH);
        return tex_ ? h_ + 2 * pad() : 0;
    }

    // Drawn with its lower edge at `bottom` (output pixels); returns the band
    // it covers.
    SDL_Rect draw(SDL_Renderer* r, const Letterbox& lb, int bottom) {
        prepare(r, lb.outH);
        if (!tex_) return SDL_Rect{0, 0, 0, 0};
        SDL_Rect band{0, bottom - h_ - 2 * pad(), lb.outW, h_ + 2 * pad()};
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(r, 0x3b, 0x2a, 0x20, 190);
        SDL_RenderFillRect(r, &band);
        SDL_Rect text{(lb.outW - w_) / 2, band.y + pad(), w_, h_};
        SDL_RenderCopy(r, tex_, nullptr, &text);
        return band;
    }

private:
    int pad() const { return std::max(3, px_ / 4); }
    // The text sized by the window's height (as the stage would be without the strip).
    void prepare(SDL_Renderer* r, int outH) {
        int px = std::clamp(int(std::lround(14 * outH / kStageH)), 11, 40);
        if (px != px_) {
            drop();
            px_ = px;
            if (!TTF_WasInit()) TTF_Init();
            if (TTF_Font* f = openFont(px, false)) {
                if (SDL_Surface* s = TTF_RenderUTF8_Blended(f, kHintText, SDL_Color{0xf4, 0xe4, 0xc1, 255})) {
                    tex_ = SDL_CreateTextureFromSurface(r, s);
                    w_ = s->w;
                    h_ = s->h;
                    SDL_FreeSurface(s);
                }
                TTF_CloseFont(f);
            }
        }
    }

    void drop() {
        if (tex_) SDL_DestroyTexture(tex_);
        tex_ = nullptr;
        px_ = 0;
    }
    SDL_Texture* tex_ = nullptr;
    int px_ = 0, w_ = 0, h_ = 0;
};

class Desktop {
public:
    Desktop(SDL_Window* w, SDL_Renderer* r, Game& g, SdlDevice& d, Renderer& rr, HouseAds* house,
            SessionRecorder& rec, const DesktopOptions& o)
        : win_(w), sdl_(r), game_(g), e_(g.engine()), device_(d), renderer_(rr), house_(house), rec_(rec),
          unthrottled_(o.unthrottled), afterUpdate_(o.afterUpdate) {
        quitAfter_ = envNumber("LATCHKEY_QUIT_AFTER_FRAMES", 0);
        benchScreen_ = envText("LATCHKEY_BENCH_SCREEN");
        screenshot_ = envText("LATCHKEY_SCREENSHOT");
        frameLog_ = !envText("LATCHKEY_FRAME_LOG").empty();
        fastExit_ = !envText("LATCHKEY_FAST_EXIT").empty();
        std::string redraw = envText("LATCHKEY_BENCH_REDRAW");
        benchRedraw_ = !redraw.empty();
        if (redraw == "full") renderer_.redrawAll(true);
        benchTilt_ = !envText("LATCHKEY_BENCH_TILT").empty();
        if (std::string w = envText("LATCHKEY_BENCH_WALK"); !w.empty()) {
            if (std::sscanf(w.c_str(), "%d,%ld", &walkRooms_, &walkDwell_) < 1) walkRooms_ = 0;
        }
        if (!screenshot_.empty() && !quitAfter_) quitAfter_ = 30;
        SDL_StopTextInput();  // desktops start with it on; the code field turns it on
        accel_.open();
    }

    // The window's icon, made beside the game once the first frame is shown
    // (drawing it wakes librsvg, which nothing before that frame needs) and
    // set at the next frame after.
    void iconFrom(std::function<SurfacePtr()> make) { makeIcon_ = std::move(make); }
    // Run once the first frame is shown: what start-up put off until then.
    void whenShown(std::function<void()> f) { whenShown_ = std::move(f); }

    // One pass of the game's loop, the step every host repeats: the input
    // that came, the display updates that are due on the clock, and a frame
    // if anything changed. `wait` lets it sleep until the next update or the
    // next input (the desktop); a browser calls it once an animation frame
    // and must not wait. False once the game is over.
    bool iterate(bool wait) {
        if (next_ < 0) next_ = clockSeconds();
        if (e_.waitingForArt() && !artCame()) {
            if (wait) SDL_Delay(5);  // a host that may sleep does, rather than spin
            return running_;
        }
        if (unthrottled_) next_ = std::min(next_, clockSeconds());
        SDL_Event ev;
        if (wait ? SDL_WaitEventTimeout(&ev, std::max(0, int((next_ - clockSeconds()) * 1000))) : SDL_PollEvent(&ev)) {
            handle(ev);
            while (running_ && SDL_PollEvent(&ev)) handle(ev);
        }
        if (!running_) return false;
        if (besideReady(icon_))
            if (SurfacePtr icon = icon_.get()) SDL_SetWindowIcon(win_, icon.get());
        syncTextInput();
        if (e_.displayRate() != rate_) {
            // Coming back from one update a second: the next one is due now.
            rate_ = e_.displayRate();
            next_ = std::min(next_, clockSeconds() + 1.0 / rate_);
        }
        // Nothing is drawn before the first update has shown the first screen.
        if (dirty_ && frames_ > 0) render();
        double now = clockSeconds();
        double cpuBefore = frameLog_ ? processCpuSeconds() : 0;
        int steps = 0;
        while (now >= next_ && steps < kMaxCatchUp && running_) {
            step();
            next_ += 1.0 / e_.displayRate();
            ++steps;
        }
        if (now >= next_) next_ = now + 1.0 / e_.displayRate();  // too far behind: let the backlog go
        if (steps) {
            syncTextInput();
            // A frame that would look like the last one is not drawn again.
            bool banner = house_ && house_->shown();
            bool drawn = false;
            if (Renderer::signature(e_) != drawnSignature_ || lastFrame_ || banner != bannerDrawn_ || bannerMoved() ||
                benchRedraw_) {
                render();
                drawn = true;
            }
            double took = clockSeconds() - now;
            if (frameLog_) {
                if (took > 1.0 / e_.displayRate())
                    std::fprintf(stderr, "latchkey: update %ld took %.1f ms (%d run, screen %s)\n", frames_,
                                 took * 1000, steps, e_.screenLabel().c_str());
                note(took, processCpuSeconds() - cpuBefore, drawn);
                if (!running_ || lastFrame_) report();
            }
        }
        return running_;
    }

    // What the end of the game leaves: the recording's last line, the
    // pictures' measures for the next start.
    int finish() {
        rec_.finish(e_.screenLabel(), game_.unlocked());
        e_.art().saveInks();
        return 0;
    }

private:
    // A screen waits for its drawing to come: the game stands still (no
    // update; the input that comes meanwhile waits in SDL's queue, and
    // reaches the new screen as it would have without the wait) and the
    // frame stays as it is. True once it has come and the screen is shown.
    bool artCame() {
        e_.showHeldScreen();
        if (!e_.waitingForArt()) {
            next_ = clockSeconds();  // the game's clock goes on from here
            dirty_ = true;
            return true;
        }
        return false;
    }

    // ---- the clock -------------------------------------------------------------
    void step() {
        // The controller's pointer moves between updates, as the mouse does.
        if (pad_.update(1.0 / e_.displayRate(), e_)) {
            rec_.fingerMove(pad_.at());
            dirty_ = true;
        }
        deliverAccel();
        if (house_) house_->poll();
        e_.advanceUpdate();
        ++frames_;
        if (frames_ == 1 && !benchScreen_.empty()) {
            if (e_.screenDef(benchScreen_)) {
                rec_.note("goto " + benchScreen_);
                game_.gotoScreen(benchScreen_);
            }
            else std::fprintf(stderr, "latchkey: no screen '%s'\n", benchScreen_.c_str());
        }
        walk();
        tilt();
        // Work ahead begins once the first screen is up: it would only delay it.
        if (firstShown_) {
            warmer_.frame(e_, renderer_, lb_.scale);
            renderer_.pump(kUploadBudget);
        }
        if (quitAfter_ && frames_ >= quitAfter_) lastFrame_ = true;
        if (afterUpdate_ && !afterUpdate_(e_, frames_)) running_ = false;
    }

    // ---- measuring -----------------------------------------------------------------
    void tilt() {
        if (!benchTilt_) return;
        static const KeyboardTilt::Key round[] = {KeyboardTilt::Left, KeyboardTilt::Up, KeyboardTilt::Right,
                                                  KeyboardTilt::Down};
        long turn = frames_ / 45;
        for (int i = 0; i < 4; ++i) accel_.keyboard().set(round[i], i == turn % 4);
    }

    void walk() {
        if (walkRooms_ <= 0) return;
        const std::string label = e_.screenLabel();
        if (label != walkScreen_) {
            walkScreen_ = label;
            walkSince_ = frames_;
            if (game_.currentLevel() && ++walkEntered_ > walkRooms_) lastFrame_ = true;
        }
        if (frames_ - walkSince_ < walkDwell_ || !e_.rootObjects().empty()) return;
        if (label == "menuScreen") {
            if (Obj* play = e_.find("titlePanel.playBut"))
                if (auto p = e_.pointOn(*play)) {
                    e_.fingerDown(*p);
                    e_.fingerUp(*p);
                }
            walkSince_ = frames_;
        } else if (Level* lv = game_.currentLevel()) {
            lv->momo();
            walkSince_ = frames_;
        } else {
            // Past the last stage: the next round.
            std::fprintf(stderr, "latchkey: walk round done after %d rooms, resident %.0f MiB\n", walkEntered_,
                         residentMiB());
            game_.gotoScreen("lefkalv1");
            walkSince_ = frames_;
        }
    }

    static double residentMiB() {
        long pages = 0, resident = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(f);
        }
        return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }

    // Readings fall on the game clock, every accelIntervalMs() while a stage
    // listens, between the display updates.
    void deliverAccel() {
        if (!e_.accelListened() || !active_) {
            nextAccel_ = -1;
            return;
        }
        if (nextAccel_ < 0) {
            nextAccel_ = e_.now() + std::max<GameTime>(msToUnits(e_.accelIntervalMs()), 1);
        }
        while (nextAccel_ < e_.nextUpdateTime() && e_.accelListened()) {
            double ms = e_.accelIntervalMs();
            Accel a = accel_.read(ms / 1000.0);
            rec_.accelReading(nextAccel_, a.x, a.y, a.z);
            nextAccel_ += std::max<GameTime>(msToUnits(ms), 1);
        }
    }

    static double processCpuSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    // What the frame log sums up: updates by what was on screen.
    struct Phase {
        long updates = 0, drawn = 0;
        double cpu = 0, worst = 0;
    };

    std::string phase() const {
        if (!e_.rootObjects().empty()) return "exit";
        if (e_.screenLabel() == kMenu) {
            Obj* clip = e_.find(kIntroClip);
            return clip && clip->state() > 1 ? "intro" : "menu";
        }
        return game_.currentLevel() ? "room" : "other";
    }

    void note(double took, double cpu, bool drawn) {
        // Start-up, up to the first frame of the first screen, is measured on its own.
        if (!startupOver_) {
            startupOver_ = drawn && frames_ >= 2;
            return;
        }
        for (Phase* p : {&phases_[phase()], &phases_["all"]}) {
            ++p->updates;
            p->drawn += drawn;
            p->cpu += cpu;
            p->worst = std::max(p->worst, took);
        }
    }

    void report() const {
        for (auto& [name, p] : phases_)
            std::fprintf(stderr,
                         "latchkey: phase %s: %ld updates, %ld drawn, %.2f ms CPU a drawn frame, slowest %.1f ms\n",
                         name.c_str(), p.updates, p.drawn, p.drawn ? p.cpu * 1000 / double(p.drawn) : 0.0,
                         p.worst * 1000);
        std::fprintf(stderr, "latchkey: scenery flattened %ld times; resident %.0f MiB\n", renderer_.baseBuilds(),
                     residentMiB());
    }

    // ---- drawing ---------------------------------------------------------------
    // The banner was placed anew (for a new window size) since it was drawn.
    bool bannerMoved() const {
        if (!house_) return false;
        SDL_Rect now = house_->rect();
        return !SDL_RectEquals(&now, &bannerRect_);
    }

    void render() {
        drawnSignature_ = Renderer::signature(e_);
        bannerDrawn_ = house_ && house_->shown();
        if (house_) bannerRect_ = house_->rect();
        int ww = 0, wh = 0, ow = 0, oh = 0;
        SDL_GetWindowSize(win_, &ww, &wh);
        SDL_GetRendererOutputSize(sdl_, &ow, &oh);
        // The banner and the key hint have a strip of their own below the
        // stage, so neither covers a control: the banner along the bottom,
        // the hint just above it. The strip stays while the keyboard stands in
        // for the tilt sensor, so the stage does not jump between rooms, and
        // the banner's is kept from start-up on, before it arrives: a stage
        // that shrank then would have every picture drawn again at a new size.
        if (house_) {
            house_->setScreenSize(ow, oh, ww > 0 ? double(ow) / ww : 1.0);
            house_->poll();  // a banner in place is placed again for a new size before it is drawn
        }
        int bannerH = house_ ? house_->reservedHeight() : 0;
        int hintH = accel_.usingKeyboard() ? hint_.height(sdl_, oh) : 0;
        lb_ = Letterbox::readable(ww, wh, ow, oh, bannerH + hintH);
        // Where the black above the stage has room for the hint, the hint goes
        // there and the stage sits right on the banner; where there is room
        // for the banner's strip alone, the hint lies over the stage's bottom.
        // With room for neither the banner is not shown: it would lie over
        // the room's controls.
        auto onStrip = [&](const Letterbox& l) { return l.offY + kStageH * l.scale <= oh - bannerH + 0.5; };
        Letterbox onBanner = Letterbox::readable(ww, wh, ow, oh, bannerH);
        const bool hintAbove = hintH > 0 && onBanner.scale == lb_.scale && onBanner.offY >= hintH;
        if (hintAbove || (!onStrip(lb_) && onStrip(onBanner))) lb_ = onBanner;
        if (house_) house_->setRoom(onStrip(lb_));
        if (renderer_.textureBytes() > kTextureBudget) renderer_.clear();
        if (lastFrame_ && !screenshot_.empty()) renderer_.withoutMarker();
        // The first screen's pictures are read or drawn side by side.
        if (!firstShown_) renderer_.prepareShown(e_, lb_.scale);
        drawLetterboxed(sdl_, renderer_, e_, lb_);
        if (house_) {
            house_->draw(sdl_);
            if (house_->shown()) {
                SDL_Rect b = house_->rect();
                renderer_.overlay(b.x, b.y, b.w, b.h);
            }
        }
        if (accel_.usingKeyboard() && e_.accelListened()) {
            SDL_Rect band = hint_.draw(sdl_, lb_, hintAbove ? hintH : oh - (house_ && house_->shown() ? bannerH : 0));
            renderer_.overlay(band.x, band.y, band.w, band.h);
        }
        if (pad_.shown()) {
            SDL_Rect at = pointer_.draw(sdl_, e_.art().assets(), lb_, pad_.at());
            renderer_.overlay(at.x, at.y, at.w, at.h);
        }
        if (lastFrame_) {
            if (!screenshot_.empty()) {
                std::string err;
                if (!saveRendererPng(sdl_, screenshot_, err)) std::fprintf(stderr, "latchkey: %s\n", err.c_str());
            }
            running_ = false;
        }
        SDL_RenderPresent(sdl_);
        if (!firstShown_ && frames_ > 0) {
            startupMark("first frame shown");
            firstShown_ = true;
            openTiltSources();
            if (whenShown_) whenShown_();
            if (makeIcon_) icon_ = besideWork(makeIcon_);
            e_.art().saveInks();  // for the next start
            FirstFrameHeap::settle();
        }
        dirty_ = false;
        // Measuring start-up: leave at once, as the bare comparison program does.
        if (lastFrame_ && fastExit_) std::_Exit(0);
    }

    // The accelerometer, or a game controller that has one, for the rooms
    // that tilt: looking for them takes a few milliseconds (udev, HID), which
    // the first frame does not wait for. The keyboard stands in until then.
    void openTiltSources() {
        if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0) SDL_ClearError();
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) SDL_ClearError();
        accel_.open();
        pad_.devicesChanged();
    }

    // ---- input -------------------------------------------------------------------
    void setActive(bool on) {
        if (on == active_) return;
        active_ = on;
        accel_.keyboard().reset();  // keys let go while away never report their release
        if (on) rec_.activate();
        else rec_.deactivate();
        dirty_ = true;
    }

    bool inputFocused() const {
        Obj* f = e_.focus();
        return f && f->text && f->text->def && f->text->def->input;
    }

    void syncTextInput() {
        bool want = inputFocused();
        if (want == textInput_) return;
        textInput_ = want;
        if (want) SDL_StartTextInput();
        else SDL_StopTextInput();
    }

    Pt mouseStage() const {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        return lb_.fromWindow(x, y);
    }

    void toggleFullscreen() {
        bool full = SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(win_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        dirty_ = true;
    }

    void back() {
        bool consumed = rec_.key("back");
        // Trapped but not wanted by the game: the system acts after all. On
        // the desktop there is no such action, and nothing happens.
        if (!consumed && device_.consumesBackKey()) systemBack();
    }

    bool tiltKey(SDL_Keycode k, bool down, bool repeat) {
        KeyboardTilt& kb = accel_.keyboard();
        switch (k) {
            case SDLK_LEFT: kb.set(KeyboardTilt::Left, down); return true;
            case SDLK_RIGHT: kb.set(KeyboardTilt::Right, down); return true;
            case SDLK_UP: kb.set(KeyboardTilt::Up, down); return true;
            case SDLK_DOWN: kb.set(KeyboardTilt::Down, down); return true;
            case SDLK_PAGEDOWN: kb.set(KeyboardTilt::FaceDown, down); return true;
            case SDLK_PAGEUP:
                if (down) kb.layDown();
                return true;
            case SDLK_SPACE:
                if (down && !repeat && e_.accelListened()) kb.shake();
                return true;
            default: return false;
        }
    }

    void key(const SDL_KeyboardEvent& k, bool down) {
        SDL_Keycode sym = k.keysym.sym;
        if (tiltKey(sym, down, k.repeat)) return;
        if (!down) return;
        bool alt = k.keysym.mod & KMOD_ALT;
        if (sym == SDLK_F11 || (alt && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER))) {
            if (!k.repeat) toggleFullscreen();
            return;
        }
        if (sym == SDLK_m && !inputFocused()) {
            if (!k.repeat) rec_.key("mute");  // the game's sound switches, both at once
        } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
            rec_.key("enter");
        } else if (sym == SDLK_BACKSPACE) {
            if (inputFocused()) rec_.eraseChar();
        } else {
            return;
        }
        dirty_ = true;
    }

    // A game controller's buttons and sticks (controller.hpp).
    void controller(const SDL_Event& ev) {
        using A = ControllerPointer::Action;
        switch (pad_.event(ev)) {
            case A::Press:
                rec_.fingerDown(pad_.at());
                padDown_ = true;
                break;
            case A::Release:
                if (padDown_) rec_.fingerUp(pad_.at());
                padDown_ = false;
                break;
            case A::Back: back(); break;
            case A::Options:
                if (auto p = optionsControl(e_); p && !padDown_) {
                    rec_.fingerDown(*p);
                    rec_.fingerUp(*p);
                }
                break;
            case A::Shake:
                if (e_.accelListened()) accel_.keyboard().shake();
                break;
            case A::FaceDown: accel_.keyboard().set(KeyboardTilt::FaceDown, true); break;
            case A::FaceUp: accel_.keyboard().set(KeyboardTilt::FaceDown, false); break;
            case A::LayFlat: accel_.keyboard().layDown(); break;
            case A::ZoomIn: zoomBy(pad_.at(), 1.25); break;
            case A::ZoomOut: zoomBy(pad_.at(), 1 / 1.25); break;
            case A::None: break;
        }
        accel_.setStick(pad_.tilt(KeyboardTilt::kMaxTilt));
        dirty_ = true;
    }

    void zoomBy(Pt centre, double f) {
        if (std::fabs(f - 1) < 1e-9) return;
        rec_.zoom(centre, f);
        dirty_ = true;
    }

    // The first finger to touch is the finger; a second one only pinches.
    void touch(const SDL_TouchFingerEvent& t) {
        if (t.touchId == SDL_MOUSE_TOUCHID) return;
        Pt p = lb_.fromNormalized(t.x, t.y);
        if (t.type == SDL_FINGERDOWN && !primary_ && fingers_.empty() && house_ &&
            house_->press(int(t.x * lb_.outW), int(t.y * lb_.outH))) {
            bannerFinger_ = t.fingerId;
            return;
        }
        if (bannerFinger_ && *bannerFinger_ == t.fingerId) {
            if (t.type == SDL_FINGERUP) bannerFinger_.reset();
            return;
        }
        if (t.type == SDL_FINGERDOWN) {
            fingers_[t.fingerId] = p;
            if (!primary_) {
                primary_ = t.fingerId;
                rec_.fingerDown(p);
            }
            pinchDist_ = pinchDistance();
        } else if (t.type == SDL_FINGERMOTION) {
            fingers_[t.fingerId] = p;
            if (primary_ && *primary_ == t.fingerId) rec_.fingerMove(p);
        } else {
            fingers_.erase(t.fingerId);
            if (primary_ && *primary_ == t.fingerId) {
                primary_.reset();
                rec_.fingerUp(p);
            }
            pinchDist_ = pinchDistance();
        }
        dirty_ = true;
    }

    double pinchDistance() const {
        if (fingers_.size() < 2) return 0;
        auto a = fingers_.begin()->second, b = std::next(fingers_.begin())->second;
        return std::hypot(a.x - b.x, a.y - b.y);
    }

    void pinch(const SDL_MultiGestureEvent& g) {
        if (g.numFingers != 2) return;
        double d = pinchDistance();
        if (pinchDist_ > 0 && d > 0) zoomBy(lb_.fromNormalized(g.x, g.y), d / pinchDist_);
        pinchDist_ = d;
    }

    void window(const SDL_WindowEvent& w) {
        switch (w.event) {
            case SDL_WINDOWEVENT_FOCUS_LOST:
            case SDL_WINDOWEVENT_MINIMIZED: setActive(false); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_RESTORED: setActive(true); break;
            case SDL_WINDOWEVENT_LEAVE:
                rec_.fingerLeave();
                dirty_ = true;
                break;
            case SDL_WINDOWEVENT_ENTER:
                rec_.fingerEnter(mouseStage());
                dirty_ = true;
                break;
            default: dirty_ = true; break;  // resized, exposed, moved to another display
        }
    }

    void handle(const SDL_Event& ev) {
        switch (systemAction(ev)) {
            case SystemAction::Quit: running_ = false; return;
            case SystemAction::Background: setActive(false); return;
            case SystemAction::Foreground: setActive(true); return;
            case SystemAction::LowMemory:
                // The system is short of memory: every texture and raster goes
                // (all are made again from the artwork when next drawn).
                renderer_.clear();
                e_.art().releaseExcept({});
                dirty_ = true;
                return;
            case SystemAction::Back:
                back();
                dirty_ = true;
                return;
            case SystemAction::None: break;
        }
        switch (ev.type) {
            case SDL_WINDOWEVENT: window(ev.window); break;
            case SDL_MOUSEBUTTONDOWN:
                if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
                // The banner lies above the game: it takes its presses first, with their release.
                if (house_ && house_->press(int(ev.button.x * lb_.pxPerPtX), int(ev.button.y * lb_.pxPerPtY))) {
                    bannerPress_ = true;
                    break;
                }
                if (SDL_GetModState() & KMOD_CTRL) {
                    ctrlZoom_ = true;  // Ctrl + drag up or down zooms about where it began
                    zoomCentre_ = lb_.fromWindow(ev.button.x, ev.button.y);
                } else {
                    rec_.fingerDown(lb_.fromWindow(ev.button.x, ev.button.y));
                }
                dirty_ = true;
                break;
            case SDL_MOUSEBUTTONUP:
                if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
                if (bannerPress_) {
                    bannerPress_ = false;
                    break;
                }
                if (ctrlZoom_) ctrlZoom_ = false;
                else rec_.fingerUp(lb_.fromWindow(ev.button.x, ev.button.y));
                dirty_ = true;
                break;
            case SDL_MOUSEMOTION:
                if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
                pad_.hide();  // the mouse is the finger again
                if (ctrlZoom_) zoomBy(zoomCentre_, std::pow(2.0, -ev.motion.yrel * lb_.pxPerPtY / lb_.scale / 240.0));
                else rec_.fingerMove(lb_.fromWindow(ev.motion.x, ev.motion.y));
                dirty_ = true;
                break;
            case SDL_MOUSEWHEEL: {
                if (ev.wheel.which == SDL_TOUCH_MOUSEID) break;
                int n = ev.wheel.y * (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
                Pt at = mouseStage();
                for (int i = 0; i < std::min(std::abs(n), 10); ++i) zoomBy(at, n > 0 ? 1.1 : 1 / 1.1);
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION: touch(ev.tfinger); break;
            case SDL_MULTIGESTURE: pinch(ev.mgesture); break;
            case SDL_KEYDOWN: key(ev.key, true); break;
            case SDL_KEYUP: key(ev.key, false); break;
            case SDL_TEXTINPUT:
                if (inputFocused()) {
                    rec_.typeText(ev.text.text);
                    dirty_ = true;
                }
                break;
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED:
                accel_.devicesChanged();
                pad_.devicesChanged();
                break;
            case SDL_CONTROLLERAXISMOTION:
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: controller(ev); break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                renderer_.clear();  // the textures are gone with the device
                if (house_) house_->dropTexture();
                pointer_.drop();
                dirty_ = true;
                break;
            default: break;
        }
    }

    SDL_Window* win_;
    SDL_Renderer* sdl_;
    std::function<SurfacePtr()> makeIcon_;
    std::function<void()> whenShown_;
    std::future<SurfacePtr> icon_;  // waited for, if still being drawn, when the window goes
    Game& game_;
    Engine& e_;
    SdlDevice& device_;
    Renderer& renderer_;
    HouseAds* house_;
    SessionRecorder& rec_;
    bool unthrottled_ = false;
    std::function<bool(Engine&, long)> afterUpdate_;
    bool bannerPress_ = false;
    std::optional<SDL_FingerID> bannerFinger_;
    Letterbox lb_;
    AccelInput accel_;
    Warmer warmer_;
    HintLine hint_;
    ControllerPointer pad_;
    PointerSprite pointer_;
    bool padDown_ = false;  // A holds the finger down

    double next_ = -1;  // when the next display update is due (clockSeconds)
    std::uint64_t drawnSignature_ = 0;
    bool fastExit_ = false;
    bool bannerDrawn_ = false;
    SDL_Rect bannerRect_{0, 0, 0, 0};
    bool running_ = true, dirty_ = true, active_ = true, textInput_ = false, lastFrame_ = false;
    bool frameLog_ = false;
    bool benchRedraw_ = false, benchTilt_ = false;
    int walkRooms_ = 0, walkEntered_ = 0;
    long walkDwell_ = 45, walkSince_ = 0;
    std::string walkScreen_;
    bool startupOver_ = false, firstShown_ = false;
    std::map<std::string, Phase> phases_;
    int rate_ = 30;
    long quitAfter_ = 0, frames_ = 0;
    std::string benchScreen_, screenshot_;
    GameTime nextAccel_ = -1;
    bool ctrlZoom_ = false;
    Pt zoomCentre_;
    std::map<SDL_FingerID, Pt> fingers_;
    std::optional<SDL_FingerID> primary_;
    double pinchDist_ = 0;
};

// The window and its renderer, closed after everything that draws with them.
struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ~SdlWindow() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
};

// SDL's subsystems for as long as the window is open.
struct SdlSession {
    bool ok = false;
    SdlSession() {
        // Mouse and touch each arrive as themselves, never one posing as the other.
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // The accelerometer and game controllers come after the first frame
        // (Desktop::openTiltSources).
        ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }
    ~SdlSession() {
        if (TTF_WasInit()) TTF_Quit();
        SDL_Quit();
    }
};

// Everything the game in its window is made of, in the order it is made
// (and, backwards, let go of).
class DesktopFrontEnd final : public FrontEnd {
public:
    // 0 when the game is ready to play, else the exit status (the reason
    // said on stderr).
    int open(const DesktopOptions& o);
    bool iterate(bool wait) override { return desktop_->iterate(wait); }
    int finish() override {
        int rc = desktop_->finish();
        windowSettings_->save();
        renderer_->stopWorker();  // it draws the game's artwork: done before the game goes
        // A session asked to be recorded and not recorded whole is a failure.
        if (rc == 0 && !rec_->failed().empty()) rc = 1;
        return rc;
    }

private:
    SdlSession sdl_;
    std::shared_ptr<const Assets> assets_;
    std::optional<SdlDevice> device_;
    SdlWindow win_;  // closed after everything that draws in it
    std::optional<WindowSettings> windowSettings_;  // where the window was last time
    SdlAudio audio_;
    std::optional<FileStore> store_;
    std::unique_ptr<AdProvider> ads_;
    // What the first screens draw is kept between runs: pixels and where
    // each piece lies.
    std::string cacheDir_ = rasterCacheDir();
    DiskInkStore inks_{cacheDir_};
    std::optional<Game> game_;
    Game* playing_ = nullptr;
    GameClockAudio clocked_{audio_, [this] { return playing_ ? playing_->engine().nowMs() : 0.0; }};
    std::optional<Renderer> renderer_;
    std::optional<SessionRecorder> rec_;
    std::optional<Desktop> desktop_;
};

int DesktopFrontEnd::open(const DesktopOptions& o) {
    if (!sdl_.ok) {
        std::fprintf(stderr, "latchkey: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    // Before anything is opened (the record's lock among it): a start that
    // found no display ends here rather than play on unseen.
    if (std::string why = noDisplay(); !why.empty()) {
        std::fprintf(stderr, "latchkey: cannot open a window: %s\n", why.c_str());
        return 1;
    }
    assets_ = o.assets ? o.assets : gameAssets(o.assetDir);
    device_.emplace();  // sets hints: before the window, on this thread

    // Opening the window and its renderer is mostly waiting on the graphics
    // driver. Meanwhile a second thread reads the fonts, opens the sound,
    // the record and the adverts, makes the game and reads the artwork of
    // the first screens; nothing of it draws. (Without threads all of it is
    // done first.)
    const bool recording = !o.recordFile.empty();
    GameSettings s;
    s.assets = assets_;
    if (!o.arch.empty()) s.arch = o.arch;
    s.randomSeed = o.randomSeed;
    s.trace = o.trace;
    Renderer::KeptPictures kept;
    std::exception_ptr failed;
    FirstFrameHeap firstHeap;
    auto prep = [&] {
        try {
            loadFonts(*assets_);
            audio_.holdDevice();  // opened once the first frame is shown
            audio_.load(*assets_);
            auto warn = [](const std::string& line) { say(line); };
            store_.emplace(o.dataDir.empty() ? defaultDataDir(warn) : std::filesystem::path(o.dataDir), warn);
            // A recorded session keeps the headless game's rules: sounds end
            // on the game clock, and there are no adverts.
            ads_ = recording ? std::unique_ptr<AdProvider>(std::make_unique<NullAds>())
                             : makeAdProvider(*device_, assets_);
            if (recording) clocked_.load(*assets_);
            game_.emplace(Platform{recording ? static_cast<Audio&>(clocked_) : audio_, *store_, *device_, *ads_}, s);
            playing_ = &*game_;
            if (o.artGate) game_->engine().setArtGate(o.artGate);
            game_->engine().art().setInkStore(&inks_, kKeptFiles);
            // A recording begins with the record as stored, before start-up.
            if (!recording) {
                game_->start();
                game_->engine().readNextScreenArt();
                // What the raster cache holds for the first screens, read
                // now rather than while the first frame waits for it.
                std::vector<const ArtFile*> first;
                for (const std::string& f : kKeptFiles) first.push_back(&game_->engine().art().file(f));
                kept = Renderer::readKept(cacheDir_, first);
            }
            // The first frame uploads what was kept, or about as much drawn
            // afresh on a first start.
            std::size_t bytes = 0;
            for (const auto& [key, k] : kept) bytes += std::size_t(k.w) * std::size_t(k.h) * 4;
            firstHeap.prepare(bytes ? bytes + bytes / 8 : std::size_t(8) << 20);
            startupMark("game ready (beside the window)");
        } catch (...) {
            failed = std::current_exception();
        }
    };
    // Joined whatever leaves this function.
    BesideTask beside(prep);

    int w = 1200, h = 720;
    // Where the window was last time, unless a measurement sets its size
    // (which is then not kept either).
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    const std::string measuredSize = envText("LATCHKEY_WINDOW_SIZE");
    WindowSettings& windowSettings =
        windowSettings_.emplace(measuredSize.empty() ? WindowSettings::defaultFile() : std::filesystem::path());
    std::optional<WindowPlace> place = windowSettings.load();
    if (std::string size = measuredSize; !size.empty()) {
        if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w < 80 || h < 48) {
            w = 1200;
            h = 720;
        }
    } else if (place) {
        w = place->w;
        h = place->h;
        if (placeOnADisplay(*place)) {
            x = place->x;
            y = place->y;
        }
    } else {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && (usable.w < w + 40 || usable.h < h + 80)) {
            double s = std::max(0.25, std::min((usable.w - 40) / kStageW, (usable.h - 80) / kStageH));
            w = int(kStageW * s);
            h = int(kStageH * s);
        }
    }
    win_.window = SDL_CreateWindow("Latchkey", x, y, w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win_.window) {
        std::fprintf(stderr, "latchkey: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    windowSettings.watch(win_.window);
    if (place && place->fullscreen) SDL_SetWindowFullscreen(win_.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    startupMark("window open");
    SDL_SetWindowMinimumSize(win_.window, 200, 120);
    win_.renderer = SDL_CreateRenderer(win_.window, -1, 0);
    if (!win_.renderer) win_.renderer = SDL_CreateRenderer(win_.window, -1, SDL_RENDERER_SOFTWARE);
    if (!win_.renderer) {
        std::fprintf(stderr, "latchkey: cannot draw in the window: %s\n", SDL_GetError());
        return 1;
    }
    startupMark("renderer made");
    // No black frame first: the menu is the first thing shown, soon enough.
    beside.join();
    firstHeap.release();
    if (failed) std::rethrow_exception(failed);
    auto* house = dynamic_cast<HouseAds*>(ads_.get());
    if (house) {
        int ww = 0, wh = 0, ow = 0, oh = 0;
        SDL_GetWindowSize(win_.window, &ww, &wh);
        SDL_GetRendererOutputSize(win_.renderer, &ow, &oh);
        house->setScreenSize(ow, oh, ww > 0 ? double(ow) / ww : 1.0);
    }
    Renderer& renderer = renderer_.emplace(win_.renderer);
    // Only what changed is redrawn, into a kept frame; pictures are drawn on a
    // worker thread ahead of need.
    renderer.setRetained(SDL_RenderTargetSupported(win_.renderer));
    renderer.startWorker();
    if (!cacheDir_.empty()) {
        std::set<std::string> shown;
        for (const std::string& f : kKeptFiles) shown.insert("assets/" + f);
        renderer.setDiskCache(cacheDir_, shown);
        renderer.adoptKept(std::move(kept));
    }
    SessionRecorder& rec = rec_.emplace(game_->engine());
    if (recording) {
        std::string err;
        if (!rec.open(o.recordFile, err, [](const std::string& line) {
                std::fprintf(stderr, "latchkey: %s\n", line.c_str());
            })) {
            std::fprintf(stderr, "latchkey: %s\n", err.c_str());
            return 1;
        }
        std::string args;
        if (o.seedGiven) args += "--seed " + std::to_string(o.randomSeed);
        if (!o.arch.empty()) args += (args.empty() ? "" : " ") + std::string("--arch ") + o.arch;
        rec.begin(game_->storedRecord(), args);
        game_->start();
    }
    Desktop& d = desktop_.emplace(win_.window, win_.renderer, *game_, *device_, renderer, house, rec, o);
    if (!o.noWindowIcon)
        d.iconFrom([assets = assets_] { return svgSurface(*assets, "icon.svg", 128, 128, "no window icon"); });
    d.whenShown([this] { audio_.releaseDevice(); });
    return 0;
}

}  // namespace

FrontEnd::~FrontEnd() = default;

std::unique_ptr<FrontEnd> openFrontEnd(const DesktopOptions& o, int& status) {
    startupMark(nullptr);
    startupMark("desktop start");
    auto f = std::make_unique<DesktopFrontEnd>();
    status = f->open(o);
    if (status != 0) return nullptr;
    return f;
}

int runDesktop(const DesktopOptions& o) {
    int status = 0;
    std::unique_ptr<FrontEnd> f = openFrontEnd(o, status);
    if (!f) return status;
    while (f->iterate(true)) {}
    return f->finish();
}

}  // namespace lk
