// The desktop game played through SDL's own event queue, as a player's
// keyboard, window manager and game controller deliver it: the mute key,
// the window kept between runs, the banner after a resize, and rooms 1 to 3
// played with a controller alone.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "engine/engine.hpp"
#include "platform/common/temp_dir.hpp"
#include "platform/sdl/controller.hpp"
#include "platform/sdl/desktop.hpp"
#include "platform/sdl/sdl_device.hpp"
#include "platform/sdl/window_settings.hpp"
#include "sdl_events.hpp"
#include "platform/sdl/sdl_input.hpp"

namespace {

namespace fs = std::filesystem;

using lkt::keyPress;
using lkt::push;

void stick(SDL_GameControllerAxis axis, double v) {
    SDL_Event ev{};
    ev.type = SDL_CONTROLLERAXISMOTION;
    ev.caxis.axis = Uint8(axis);
    ev.caxis.value = Sint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    push(ev);
}

void button(SDL_GameControllerButton b, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    ev.cbutton.button = Uint8(b);
    ev.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    push(ev);
}

// The game's one window.
SDL_Window* gameWindow() {
    for (Uint32 id = 1; id < 256; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

// A desktop game on SDL's offscreen driver with folders of its own, played
// by `play` after each update until it returns false.
class DesktopPlay : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("XDG_CACHE_HOME", (tmp.path() / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
        setenv("LATCHKEY_WINDOW_SIZE", "800x480", 1);
    }
    void TearDown() override {
        unsetenv("LATCHKEY_WINDOW_SIZE");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        unsetenv("SDL_RENDER_DRIVER");
    }
    int run(std::function<bool(lk::Engine&, long)> play, const std::string& record = "") {
        lk::DesktopOptions o;
        o.dataDir = (tmp.path() / "data").string();
        o.recordFile = record;
        o.unthrottled = true;
        o.afterUpdate = std::move(play);
        return lk::runDesktop(o);
    }
    lk::TempDir tmp{"lk-desk-play-"};
};

TEST_F(DesktopPlay, MWorksBothSoundSwitchesAsTheirPressesDoAndNotWhileTyping) {
    struct Seen {
        int music, effects;
        double alpha;
    };
    std::vector<Seen> seen;
    auto look = [&](lk::Engine& e) {
        seen.push_back({e.obj("valikud.mySoundButton").state(), e.obj("valikud.mySoundFX").state(),
                        e.obj("valikud.mySoundButton").alpha});
    };
    const fs::path script = tmp.path() / "muted.lks";
    ASSERT_EQ(run(
                  [&](lk::Engine& e, long frame) {
                      switch (frame) {
                          case 3: keyPress(SDLK_m); break;
                          case 6: look(e); keyPress(SDLK_m); break;
                          case 9: look(e); e.setFocus(e.find("passField.hotPass")); keyPress(SDLK_m); break;
                          case 12: look(e); return false;
                      }
                      return true;
                  },
                  script.string()),
              0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].music, 2);
    EXPECT_EQ(seen[0].effects, 2);
    EXPECT_EQ(seen[0].alpha, 0.5);
    EXPECT_EQ(seen[1].music, 1);
    EXPECT_EQ(seen[1].effects, 1);
    EXPECT_EQ(seen[1].alpha, 1);
    EXPECT_EQ(seen[2].music, 1) << "an M typed into the code field muted the game";
    // The recording says it as a key the headless game knows.
    std::ifstream in(script);
    std::stringstream text;
    text << in.rdbuf();
    std::string rec = text.str();
    size_t first = rec.find("key mute\n");
    ASSERT_NE(first, std::string::npos) << rec;
    EXPECT_NE(rec.find("key mute\n", first + 1), std::string::npos) << rec;
}

TEST_F(DesktopPlay, TheWindowOpensWhereItWasLeftInFullScreenOrNot) {
    unsetenv("LATCHKEY_WINDOW_SIZE");  // a measured size is never kept
    const fs::path file = tmp.path() / "config" / "latchkey" / "window.json";
    ASSERT_EQ(run([&](lk::Engine&, long frame) {
                  SDL_Window* w = gameWindow();
                  if (!w) return false;
                  if (frame == 2) {
                      SDL_SetWindowPosition(w, 33, 44);
                      SDL_SetWindowSize(w, 700, 420);
                  }
                  if (frame == 4) keyPress(SDLK_F11);
                  return frame < 8;
              }),
              0);
    std::string why;
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto kept = lk::WindowSettings::decode(text, why);
    ASSERT_TRUE(kept) << why << "\n" << text;
    EXPECT_EQ(kept->x, 33);
    EXPECT_EQ(kept->y, 44);
    EXPECT_EQ(kept->w, 700);
    EXPECT_EQ(kept->h, 420);
    EXPECT_TRUE(kept->fullscreen);

    // Full screen again at the next start; and what it keeps is still the
    // window's own place, not the size of the screen.
    bool fullAtStart = false;
    ASSERT_EQ(run([&](lk::Engine&, long frame) {
                  SDL_Window* win = gameWindow();
                  if (win && frame == 1) fullAtStart = SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                  return win && frame < 3;
              }),
              0);
    EXPECT_TRUE(fullAtStart);
    std::ifstream again(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), text);

    // In a window, it opens at that place and size.
    std::ofstream(file, std::ios::trunc) << lk::WindowSettings::encode({33, 44, 700, 420, false});
    int x = 0, y = 0, w = 0, h = 0;
    Uint32 flags = 0;
    ASSERT_EQ(run([&](lk::Engine&, long) {
                  SDL_Window* win = gameWindow();
                  if (!win) return false;
                  SDL_GetWindowPosition(win, &x, &y);
                  SDL_GetWindowSize(win, &w, &h);
                  flags = SDL_GetWindowFlags(win);
                  return false;
              }),
              0);
    EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 420);
}

// After a resize the banner is drawn at once at the bottom of the new size,
// with no input to wake the window.
TEST_F(DesktopPlay, AfterAResizeTheBannerIsDrawnAtOnceInItsNewPlace) {
    setenv("SDL_RENDER_DRIVER", "software", 1);  // its window keeps what was drawn, to be read back
    setenv("LATCHKEY_WINDOW_SIZE", "800x600", 1);  // room for the banner's strip below the stage
    // The banner is centred in the black strip below the stage: lit in the
    // middle of the strip's bottom, black at its ends.
    auto bannerAt = [](SDL_Window* w, int x, int y) {
        SDL_Renderer* r = SDL_GetRenderer(w);
        auto lit = [&](int px0) {
            Uint32 px = 0;
            SDL_Rect one{px0, y, 1, 1};
            return r && SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &px, 4) == 0 && (px & 0xffffff) != 0;
        };
        return lit(x) && !lit(4);
    };
    long resizedAt = 0;
    bool before = false, after = false, later = false;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run([&](lk::Engine&, long frame) {
                  SDL_Window* w = gameWindow();
                  if (!w) return false;
                  int ww = 0, wh = 0;
                  SDL_GetWindowSize(w, &ww, &wh);
                  if (!resizedAt) {
                      // The banner arrives a little after start, on the wall clock.
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                      if (bannerAt(w, ww / 2, wh - 8)) {
                          before = true;
                          SDL_SetWindowSize(w, 1000, 640);
                          resizedAt = frame;
                      }
                      return std::chrono::steady_clock::now() - start < std::chrono::seconds(60);  // slow under an emulator
                  }
                  // Up to three updates run between two frames when the game
                  // catches up, so the third is past the first frame drawn.
                  if (frame == resizedAt + 3) after = bannerAt(w, ww / 2, wh - 8);
                  if (frame == resizedAt + 9) later = bannerAt(w, ww / 2, wh - 8);
                  return frame < resizedAt + 9;
              }),
              0);
    ASSERT_TRUE(before) << "no banner shown before the resize";
    EXPECT_TRUE(after) << "the banner was not drawn in its new place at the first frame";
    EXPECT_TRUE(later) << "the banner was not drawn in its new place at all";
}

// Rooms 1 to 3 from the menu, with the controller alone: the left stick
// takes the pointer to each thing, A presses it. The pointer is the finger
// the game sees, so where it is can be read from the engine.
TEST_F(DesktopPlay, AControllerAloneWalksFromTheMenuThroughRoomsOneToThree) {
    struct Step {
        const char* object;
        const char* leadsTo;  // the screen the press leads to, or none
    };
    const std::vector<Step> steps = {
        {"titlePanel.playBut", "lefkalv1"}, {"uksCH1", nullptr},  {"uksCH1", "lefkalv2"},
        {"vaas", nullptr},                  {"votiCH2", nullptr}, {"votiCH2_k", nullptr},
        {"uksCH2", nullptr},                {"uksCH2", "lefkalv3"}, {"kiviCH3", nullptr},
        {"kiviCH3_k", nullptr},             {"votiCH3", nullptr}, {"votiCH3", nullptr},
        {"votiCH3_k", nullptr},             {"uksCH3", nullptr},  {"uksCH3", "lefkalv4"},
    };
    size_t at = 0;
    enum { Aim, Settle, Pressed, Waiting } phase = Aim;
    long since = 0;
    std::string stuck, screen;
    ASSERT_EQ(run([&](lk::Engine& e, long frame) {
                  screen = e.screenLabel();
                  if (at == steps.size()) return false;
                  const Step& s = steps[at];
                  if (frame > 8000) {
                      stuck = std::string("gave up at ") + s.object + " on " + screen;
                      return false;
                  }
                  switch (phase) {
                      case Aim: {
                          std::optional<lk::Pt> to;
                          if (lk::Obj* o = e.find(s.object)) to = e.pointOn(*o);
                          if (!to) return true;  // not there yet (an exit still playing)
                          lk::Pt p = e.fingerAt();
                          double dx = to->x - p.x, dy = to->y - p.y, d = std::hypot(dx, dy);
                          if (d < 1.5) {
                              stick(SDL_CONTROLLER_AXIS_LEFTX, 0);
                              stick(SDL_CONTROLLER_AXIS_LEFTY, 0);
                              phase = Settle;
                              since = frame;
                              return true;
                          }
                          // Pushed further the further it is, past the dead zone.
                          double m = std::clamp(d / 60, 0.03, 1.0);
                          double k = lk::ControllerPointer::kDeadZone + m * (1 - lk::ControllerPointer::kDeadZone);
                          stick(SDL_CONTROLLER_AXIS_LEFTX, dx / d * k);
                          stick(SDL_CONTROLLER_AXIS_LEFTY, dy / d * k);
                          return true;
                      }
                      case Settle:
                          if (frame - since < 4) return true;
                          button(SDL_CONTROLLER_BUTTON_A, true);
                          phase = Pressed;
                          return true;
                      case Pressed:
                          button(SDL_CONTROLLER_BUTTON_A, false);
                          phase = Waiting;
                          since = frame;
                          return true;
                      case Waiting:
                          if (s.leadsTo ? screen != s.leadsTo && frame - since < 600 : frame - since < 40) return true;
                          if (s.leadsTo && screen != s.leadsTo) {
                              stuck = std::string("pressing ") + s.object + " did not lead to " + s.leadsTo;
                              return false;
                          }
                          ++at;
                          phase = Aim;
                          return true;
                  }
                  return true;
              }),
              0);
    EXPECT_EQ(stuck, "");
    EXPECT_EQ(screen, "lefkalv4");
}

// With no motion sensor the right stick tilts, as the arrow keys do: pushed
// right, the right edge goes down; Y held turns the device face down. The
// readings are what the recording keeps.
TEST_F(DesktopPlay, TheRightStickTiltsAndYTurnsFaceDownWhereNoSensorReads) {
    setenv("LATCHKEY_BENCH_SCREEN", "lefkalv19", 1);  // a room that reads the accelerometer
    const fs::path script = tmp.path() / "tilted.lks";
    ASSERT_EQ(run(
                  [&](lk::Engine&, long frame) {
                      if (frame == 3) stick(SDL_CONTROLLER_AXIS_RIGHTX, 1.0);
                      if (frame == 8) {
                          stick(SDL_CONTROLLER_AXIS_RIGHTX, 0);
                          stick(SDL_CONTROLLER_AXIS_RIGHTY, -1.0);
                      }
                      if (frame == 13) {
                          stick(SDL_CONTROLLER_AXIS_RIGHTY, 0.1);  // inside the dead zone: at rest
                          button(SDL_CONTROLLER_BUTTON_Y, true);
                      }
                      return frame < 18;
                  },
                  script.string()),
              0);
    unsetenv("LATCHKEY_BENCH_SCREEN");
    std::ifstream in(script);
    std::string line;
    std::vector<std::array<double, 3>> readings;
    while (std::getline(in, line)) {
        std::array<double, 3> a{};
        if (std::sscanf(line.c_str(), "accel %lf %lf %lf", &a[0], &a[1], &a[2]) == 3) readings.push_back(a);
    }
    auto seen = [&](double x, double y, double z) {
        for (auto& a : readings)
            if (std::fabs(a[0] - x) < 1e-9 && std::fabs(a[1] - y) < 1e-9 && std::fabs(a[2] - z) < 1e-9) return true;
        return false;
    };
    const double m = lk::KeyboardTilt::kMaxTilt;
    EXPECT_TRUE(seen(-m, 0, 1)) << "no reading tilted right";
    EXPECT_TRUE(seen(0, -m, 1)) << "no reading tilted towards the top";
    bool faceDown = false;
    for (auto& a : readings) faceDown |= a[2] == -1;
    EXPECT_TRUE(faceDown) << "no reading face down";
}

// Start opens the options panel where a finger would, and closes it again;
// B is the back key, which on the desktop leaves every screen as it is.
TEST_F(DesktopPlay, StartOpensAndClosesTheOptionsAndBChangesNoScreen) {
    std::vector<double> panelY;
    std::string before, after;
    ASSERT_EQ(run([&](lk::Engine& e, long frame) {
                  switch (frame) {
                      case 3: button(SDL_CONTROLLER_BUTTON_START, true); break;
                      case 6: panelY.push_back(e.obj("valikud").y); button(SDL_CONTROLLER_BUTTON_START, true); break;
                      case 9:
                          panelY.push_back(e.obj("valikud").y);
                          before = e.screenLabel();
                          button(SDL_CONTROLLER_BUTTON_B, true);
                          break;
                      case 12: after = e.screenLabel(); return false;
                  }
                  return true;
              }),
              0);
    ASSERT_EQ(panelY.size(), 2u);
    EXPECT_EQ(panelY[0], 263);
    EXPECT_EQ(panelY[1], -160);
    EXPECT_EQ(before, "menuScreen");
    EXPECT_EQ(after, before);
}

// Where nothing can open a link (no xdg-open on the path), the game says so
// with the address, once for each address however often it is pressed.
TEST(Links, WithNothingToOpenThemTheAddressIsSaidOnce) {
    lk::TempDir tmp{"lk-links-"};
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", tmp.path().c_str(), 1);  // an empty folder
    const fs::path err = tmp.path() / "stderr";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    {
        lk::SdlDevice device;
        for (int i = 0; i < 3; ++i) device.openLink("https://latchkey.game/more/escape");
        device.openLink("https://latchkey.game/rate");
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    setenv("PATH", oldPath.c_str(), 1);
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text,
              "latchkey: nothing here can open links (no xdg-open); the address is https://latchkey.game/more/escape\n"
              "latchkey: nothing here can open links (no xdg-open); the address is https://latchkey.game/rate\n");
}

}  // namespace
