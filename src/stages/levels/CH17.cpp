// Stage 10: spot the differences. Two copies of one picture cover the door;
// each of the six differences is marked in both when either is pressed, and
// with all six found the pictures slide apart.
#include <array>
#include <string>

#include "stages/level.hpp"

namespace lk {
namespace {

constexpr int kPairs = 6;

class LevelCH17 : public Level {
public:
    LevelCH17(StageHost& g, int code) : Level(g, code) {
        // No opening condition and no locked branch: the pictures keep the
        // door out of reach until they have slid away.
        door.opening = nullptr;
        door.locked = nullptr;
    }

    void setup() override {
        hello_ = &o("hello");
        kitty_ = &o("kitty");
        for (int k = 0; k < kPairs; ++k) {
            a_[k] = &o("hello.a" + std::to_string(k + 1), 2);
            b_[k] = &o("kitty.a" + std::to_string(k + 1) + "_2", 2);
        }
        vitt = kPairs;
        show(std::to_string(vitt));
    }

    void arm() override {
        for (int k = 0; k < kPairs; ++k) {
            auto found = [this, k](Obj&) { spotted(k); };
            onPress(*a_[k], name(k), found);
            onPress(*b_[k], name(k), found);
        }
        onTick("differencesCH17", [this] {
            for (Obj* a : a_)
                if (a->state() != 2) return;
            show("");
            fx("slideMaal");
            offTick("differencesCH17");
            engine().tween(owner(), *hello_, Prop::X, hello_->x, -180, 5);
            engine().tween(owner(), *kitty_, Prop::X, kitty_->x, 870, 5);
        });
    }

private:
    static std::string name(int k) { return "spotCH17_" + std::to_string(k + 1); }

    void spotted(int k) {
        vitt -= 1;
        show(std::to_string(vitt));
        offPress(*a_[k], name(k));
        offPress(*b_[k], name(k));
        fx("collectItem");
        a_[k]->nextState();
        b_[k]->nextState();
    }

    void show(const std::string& t) {
        for (const char* f : {"erinevus1", "erinevus2"}) {
            Obj& field = o(f);
            if (field.text) field.text->text = t;
        }
    }

    int vitt = kPairs;
    Obj* hello_ = nullptr;
    Obj* kitty_ = nullptr;
    std::array<Obj*, kPairs> a_{};
    std::array<Obj*, kPairs> b_{};
};

}  // namespace

LATCHKEY_LEVEL(LevelCH17)

}  // namespace lk
