// Stage 32: three scratch cards on the wall. The prize box on the table gives
// a coin; with the coin selected the finger scratches the cards away, and the
// bottom card hides the key. The other two are blanks.
#include <array>
#include <memory>
#include <string>

#include "engine/scratch.hpp"
#include "stages/inventory.hpp"
#include "stages/level.hpp"

namespace lk {
namespace {

constexpr double kLineSize = 70;
constexpr double kClearBelow = 300;  // untouched box, in square pixels

struct Card {
    const char* covering;
    Rect area;  // 96 x 96, top-left on the stage
    bool key;
};
constexpr std::array<Card, 3> kCards = {{
    {"maskeeCH35", {696, 307, 96, 96}, true},
    {"maskeeCH35_1", {696, 107, 96, 96}, false},
    {"maskeeCH35_2", {696, 207, 96, 96}, false},
}};

class LevelCH35 : public Level {
public:
    LevelCH35(StageHost& g, int code) : Level(g, code), key_(*this, 1), coin_(*this, 4) {
        exclusive({&key_, &coin_});
        doorNeeds(key_);
        // The first press opens the prize box; the coin is taken at the next.
        coin_.canCollect = [this] {
            Obj& box = coin_.scene();
            if (box.state() == 2) return true;
            fx("winning");
            box.showState(2);
            olemas_->visible = true;
            return false;
        };
    }

    void setup() override {
        o("itCH35_4", 2);
        olemas_ = &o("olemas");
        olemas_->visible = false;
        for (size_t i = 0; i < kCards.size(); ++i) {
            const Card& c = kCards[i];
            // The first card's clip is eraserClipCH35, the others' eraserClipCH35_1 ...
            std::string clip = "eraserClipCH35";
            if (i > 0) clip.append("_").append(std::to_string(i));
            auto s = std::make_unique<ScratchSurface>(engine(), owner(), clip, o(c.covering),
                                                      c.area, kLineSize);
            s->pad().clearBelow = kClearBelow;
            s->mayStart = [this] { return coin_.slot().state() == 2 && coin_.selected(); };
            const bool key = c.key;
            s->onCleared = [this, key] {
                if (!key) {
                    rejected();
                    return;
                }
                fx("poss");
                key_.slot().showState(2);
                key_.armToggle();
            };
            surfaces_[i] = std::move(s);
        }
    }

    void arm() override {
        coin_.armCollect();
        coin_.armToggle();
        for (auto& s : surfaces_) s->arm();
    }

    void cleanupExtra() override {
        for (auto& s : surfaces_)
            if (s) s->remove();
    }

private:
    SlotItem key_;
    SlotItem coin_;
    Obj* olemas_ = nullptr;
    std::array<std::unique_ptr<ScratchSurface>, 3> surfaces_;
};

}  // namespace

LATCHKEY_LEVEL(LevelCH35)

}  // namespace lk
