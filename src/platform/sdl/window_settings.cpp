/*
 * Decides whether SDL reached a real display, and carries the desktop window's place from one run
 * to the next through a small JSON file. load() reads that file and hands its text to decode(),
 * which accepts a complete place or none. After watch(), window events lead through onEvent() to
 * note(), which remembers the last ordinary windowed place, and save() writes that place with the
 * current full-screen state. The window must still exist when save() runs, since it asks SDL about
 * it again.
 */
#include "platform/sdl/window_settings.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "engine/messages.hpp"
#include "platform/common/file_store.hpp"

namespace lk {

namespace fs = std::filesystem;

namespace {

// A null list, as from an unset variable or hint, matches nothing. Case is ignored, so "x11,Dummy"
// names dummy.
bool named(const char* list, const std::string& driver) {
    // SDL_VIDEODRIVER may list several drivers, separated by commas.
    std::stringstream in(list ? list : "");
    for (std::string one; std::getline(in, one, ',');)
        if (SDL_strcasecmp(one.c_str(), driver.c_str()) == 0) return true;
    return false;
}

std::string envOr(const char* name, const char* none) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(name) + "=" + v : none;
}

}  // namespace

std::string noDisplay() {
    const char* current = SDL_GetCurrentVideoDriver();
    const std::string driver = current ? current : "";
    // With no driver started the name is empty, which also returns here: only the two windowless
    // drivers count as no display.
    if (driver != "offscreen" && driver != "dummy") return {};
    if (named(std::getenv("SDL_VIDEODRIVER"), driver) || named(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver)) return {};
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    std::string where;
    // A variable set to nothing counts as unset, as in envOr().
    if ((!x || !*x) && (!wl || !*wl)) where = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    else where = "no display server answers at " + envOr("DISPLAY", "") +
                 ((x && *x && wl && *wl) ? " or " : "") + envOr("WAYLAND_DISPLAY", "");
    return "no display (" + where + "; SDL_VIDEODRIVER=" + driver + " would play with no window)";
}

WindowSettings::~WindowSettings() {
    // Must be the same function and pointer pair that watch() registered, or SDL would go on
    // calling into a destroyed object.
    if (window_) SDL_DelEventWatch(&WindowSettings::onEvent, this);
}

fs::path WindowSettings::defaultFile() {
    // The same base folder rules as the record's and the cache's; what is
    // wrong with HOME has been said for those already.
    const fs::path base = xdgBaseDir("XDG_CONFIG_HOME", ".config", nullptr);
    return base.empty() ? fs::path() : base / "latchkey" / "window.json";
}

std::string WindowSettings::encode(const WindowPlace& p) {
    nlohmann::json j = {{"x", p.x}, {"y", p.y}, {"width", p.w}, {"height", p.h}, {"fullscreen", p.fullscreen}};
    return j.dump(1) + "\n";
}

std::optional<WindowPlace> WindowSettings::decode(const std::string& text, std::string& why) {
    // With exceptions switched off, bad JSON comes back as a discarded value, tested next.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "not a settings file";
        return std::nullopt;
    }
    WindowPlace p;
    // Accepts integers from lo to hi, both included, and keeps only the first failure in `why`: a
    // width of 199 gives "no width from 200 to 16384".
    auto whole = [&](const char* key, int lo, int hi, int& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer() || it->get<long long>() < lo || it->get<long long>() > hi) {
            if (why.empty()) why = std::string("no ") + key + " from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        out = int(it->get<long long>());
        return true;
    };
    why.clear();
    // Single & runs all four checks even after one fails. x and y may be negative, down to
    // -kMaxSide.
    bool ok = whole("x", -kMaxSide, kMaxSide, p.x) & whole("y", -kMaxSide, kMaxSide, p.y) &
              whole("width", kMinW, kMaxSide, p.w) & whole("height", kMinH, kMaxSide, p.h);
    auto full = j.find("fullscreen");
    if (ok && (full == j.end() || !full->is_boolean())) {
        why = "no fullscreen true or false";
        ok = false;
    }
    if (!ok) return std::nullopt;
    // `full` is known to be a boolean here, because every other case has returned.
    p.fullscreen = full->get<bool>();
    return p;
}

std::optional<WindowPlace> WindowSettings::load() const {
    if (file_.empty()) return std::nullopt;
    std::error_code ec;
    // A missing file is normal on a first start, so it passes without a message.
    if (!fs::exists(file_, ec)) return std::nullopt;
    std::ifstream in(file_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string why = in.bad() || !fs::is_regular_file(file_, ec) ? "cannot be read" : "";
    std::optional<WindowPlace> p;
    if (why.empty()) p = decode(text, why);
    if (!p) say("window settings " + file_.string() + " ignored (" + why + "); the window opens where it would");
    return p;
}

void WindowSettings::watch(SDL_Window* w) {
    // The first window given stays the watched one; later calls do nothing.
    if (window_ || !w) return;
    window_ = w;
    // Noted at once, so save() has a place even if no event ever arrives.
    note();
    SDL_AddEventWatch(&WindowSettings::onEvent, this);
}

int WindowSettings::onEvent(void* self, SDL_Event* ev) {
    auto* s = static_cast<WindowSettings*>(self);
    if (ev->type == SDL_WINDOWEVENT && ev->window.windowID == SDL_GetWindowID(s->window_) &&
        (ev->window.event == SDL_WINDOWEVENT_MOVED || ev->window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
         ev->window.event == SDL_WINDOWEVENT_RESTORED))
        s->note();
    // SDL ignores what an event watch returns.
    return 0;
}

void WindowSettings::note() {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    // In these states the size is not the windowed one, so the earlier place stands: a window of
    // 800 x 600 that is then maximised is still kept as 800 x 600.
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED))
        return;
    WindowPlace p;
    SDL_GetWindowPosition(window_, &p.x, &p.y);
    SDL_GetWindowSize(window_, &p.w, &p.h);
    // A smaller window is not remembered, since decode() would refuse it on the next start.
    if (p.w >= kMinW && p.h >= kMinH) windowed_ = p;
}

void WindowSettings::save() {
    if (file_.empty() || !window_) return;
    note();
    if (!windowed_) return;
    WindowPlace p = *windowed_;
    p.fullscreen = SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Written beside and moved over the old one: a crash leaves one whole file.
    std::error_code ec;
    // A failure here is not tested, because opening the temporary file then fails and is reported
    // below.
    fs::create_directories(file_.parent_path(), ec);
    const fs::path tmp = file_.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << encode(p);
        // Closed before the test so that buffered text is flushed and a full disk shows up in the
        // stream's state.
        out.close();
        if (!out) {
            say("window settings not kept: cannot write " + tmp.string());
            fs::remove(tmp, ec);
            return;
        }
    }
    // The temporary file lies in the same folder, so this is a rename within one file system, not
    // a copy.
    fs::rename(tmp, file_, ec);
    if (ec) {
        say("window settings not kept: cannot replace " + file_.string() + " (" + ec.message() + ")");
        fs::remove(tmp, ec);
    }
}

}  // namespace lk
