// Stage 16: hold the device flat, face up, and still. The readings show on
// the board; while they stay at 0, 0 and 1 the calm meter fills, and full,
// it opens the door. A tilt past the dead band empties it again.
#include <cmath>

#include "engine/number_text.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

// One decimal, halves upward: 0.05 -> 0.1, -0.05 -> 0.
double roundTenth(double v) {
    double r = std::floor(v * 10 + 0.5) / 10;
    return r == 0 ? 0.0 : r;  // no "-0" on the board
}

// Shortest decimal form: 0, -0.3, 1.
std::string shortest(double v) { return shortestText(v); }

class LevelCH16 : public Level {
public:
    LevelCH16(StageHost& g, int code) : Level(g, code) {
        door.opening = [this] { return full(); };
        // no locked branch: the closed door is silent until the meter is full
    }

    void setup() override {
        o("skipLevelCH16");
        stress_ = &o("stress", 2);
        xx_ = &field("xx");
        yy_ = &field("yy");
        zz_ = &field("zz");
    }

    void arm() override {
        engine().setAccelInterval(0);  // a fresh reader: the platform's own interval
        on(&engine().accelerometer(), Ev::Accel, "accelCH16", [this](Event& ev) { reading(ev.ax, ev.ay, ev.az); });
        onTick("stressCH16", [this] {
            if (!full()) return;
            fx("poss");
            engine().off("accelCH16", &engine().accelerometer(), Ev::Accel);
            offTick("stressCH16");
        });
    }

private:
    Obj& field(const std::string& name) {
        Obj& f = o(name);
        if (!f.text) throw ArtError("assets/rooms/CH16.svg", name, "needs a text field");
        return f;
    }

    bool full() const { return stress_->state() == stress_->stateCount(); }

    void reading(double ax, double ay, double az) {
        const double x = roundTenth(ax), y = roundTenth(ay), z = roundTenth(az);
        xx_->text->text = "X axis = " + shortest(x);
        yy_->text->text = "Y axis = " + shortest(y);
        zz_->text->text = "Z axis = " + shortest(z);
        if (stress_->state() == 1) {
            if (x > -0.1 && x < 0.1 && y > -0.1 && y < 0.1 && z > 0.9 && z < 1.1) stress_->play(2);
        } else if (x > 0.1 || x < -0.1 || y > 0.1 || y < -0.1 || z < 0.9 || z > 1.1) {
            stress_->showState(1);
            stress_->stop();
        }
    }

    Obj* stress_ = nullptr;
    Obj* xx_ = nullptr;
    Obj* yy_ = nullptr;
    Obj* zz_ = nullptr;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH16)

}  // namespace lk
