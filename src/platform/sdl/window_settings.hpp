// The desktop window between runs: its size, place and full screen kept in a
// small settings file of its own (the progress record is not touched for
// it), and whether there is a display to open a window on at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace lk {

// Empty when the video driver SDL chose shows a window to someone; otherwise
// why not. A driver that draws nowhere (offscreen, dummy) is what SDL falls
// back to when no display can be reached, and counts as none unless
// SDL_VIDEODRIVER asked for it.
std::string noDisplay();

struct WindowPlace {
    int x = 0, y = 0, w = 0, h = 0;
    bool fullscreen = false;
};

class WindowSettings {
public:
    static constexpr int kMinW = 200, kMinH = 120, kMaxSide = 16384;

    // `file` empty: nothing is read or written.
    explicit WindowSettings(std::filesystem::path file) : file_(std::move(file)) {}
    ~WindowSettings();
    WindowSettings(const WindowSettings&) = delete;
    WindowSettings& operator=(const WindowSettings&) = delete;

    // $XDG_CONFIG_HOME/latchkey/window.json (by default under ~/.config);
    // empty when neither names a folder.
    static std::filesystem::path defaultFile();
    const std::filesystem::path& file() const { return file_; }

    // The place kept by an earlier run; none on a first start. A damaged
    // file is said in one line and ignored (the next save replaces it).
    std::optional<WindowPlace> load() const;
    // Follows the window from now on: its last size and place in a window
    // (not full screen, not maximised) are what save() keeps.
    void watch(SDL_Window* w);
    // Writes the window's place now (whole, or not at all).
    void save();

    // The file's text for a place, and a place from such a text (none, with
    // `why`, when it does not hold one).
    static std::string encode(const WindowPlace& p);
    static std::optional<WindowPlace> decode(const std::string& text, std::string& why);

private:
    static int onEvent(void* self, SDL_Event* ev);
    void note();
    std::filesystem::path file_;
    SDL_Window* window_ = nullptr;
    std::optional<WindowPlace> windowed_;  // the last place seen in a window
};

}  // namespace lk
