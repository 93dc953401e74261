// Stage 52: a stopwatch and a board of three time windows. Each attempt is
// stopped by the reading on the watch: inside its window it turns green and
// the next window is due; outside it shows red and may be tried again. The
// third window passed brings the key.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/engine.hpp"
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

struct TextFormat {
    std::uint32_t colour;
};

// Tenths shown as whole seconds, a point and the tenths digit: 45 -> "4.5".
std::string tenthsText(int tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); }

// The shown reading in tenths; an empty or unreadable text reads as 0.
int readTenths(const std::string& text) {
    const char* s = text.c_str();
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) return 0;
    return static_cast<int>(std::lround(v * 10));
}

class LevelCH51 : public Level {
public:
    LevelCH51(StageHost& g, int code) : Level(g, code), key_(*this, 1) {
        doorNeeds(key_);
    }

    void setup() override {
        o("start_stop", 2);
        time_ = &field("time_txt");
        for (int k = 0; k < 3; ++k) {
            vast_[k] = &field("vast" + std::to_string(k + 1));
            try_[k] = &o("try" + std::to_string(k + 1), 3);
            nl_[k] = &o("nl" + std::to_string(k + 1));
            nl_[k]->visible = k == 0;
        }
        key_.scene().visible = false;
        timeCH51 = 0;
        esimeneVaatus = teineVaatus = kolmasVaatus = false;
    }

    void arm() override {
        key_.armToggle();
        timerCH51 = &engine().timer(owner(), "timerCH51", 100, 0);
        on(timerCH51, Ev::Timer, "aegCH51", [this](Event&) {
            ++timeCH51;
            time_->text->text = tenthsText(timeCH51);
        });
        formatF = {0xFF0000};
        formatO = {0x009900};
        timeCH51 = 0;
        esimeneVaatus = teineVaatus = kolmasVaatus = false;
        onPress("start_stop", [this](Obj& button) { press(button); });
        key_.armCollect();
    }

private:
    Obj& field(const std::string& name) {
        Obj& f = o(name);
        if (!f.text) throw ArtError("assets/rooms/CH51.svg", name, "needs a text field");
        return f;
    }

    bool& passed(int k) { return k == 0 ? esimeneVaatus : k == 1 ? teineVaatus : kolmasVaatus; }

    // The first attempt not yet passed (attempts are passed in order only).
    int openAttempt() {
        for (int k = 0; k < 3; ++k)
            if (!passed(k)) return k;
        return -1;
    }

    void press(Obj& button) {
        int k = openAttempt();
        if (k < 0) return;
        fx("beep");
        if (!timerCH51->running()) {
            button.showState(2);
            timerCH51->reset();
            timeCH51 = 0;
            timerCH51->start();
            return;
        }
        button.showState(1);
        judge(k);
        timerCH51->stop();
    }

    void judge(int k) {
        static constexpr int kFrom[3] = {40, 70, 110}, kTo[3] = {50, 80, 120};
        const std::string shown = time_->text->text;
        int t = readTenths(shown);
        vast_[k]->text->text = shown;
        time_->text->text.clear();
        if (t < kFrom[k] || t > kTo[k]) {
            rejected();
            try_[k]->showState(2);
            vast_[k]->text->colour = formatF.colour;
            return;
        }
        fx("poss");
        passed(k) = true;
        try_[k]->showState(3);
        vast_[k]->text->colour = formatO.colour;
        nl_[k]->visible = false;
        if (k < 2)
            nl_[k + 1]->visible = true;
        else
            key_.scene().visible = true;
    }

    SlotItem key_;
    Timer* timerCH51 = nullptr;
    int timeCH51 = 0;
    // Attempts 1, 2, 3 passed.
    bool esimeneVaatus = false, teineVaatus = false, kolmasVaatus = false;
    TextFormat formatF{}, formatO{};
    Obj* time_ = nullptr;
    Obj* vast_[3] = {};
    Obj* try_[3] = {};
    Obj* nl_[3] = {};
};

}  // namespace

LATCHKEY_LEVEL(LevelCH51)

}  // namespace lk
